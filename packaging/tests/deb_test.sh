#!/usr/bin/env bash
# Builds the Debian package with CPack into a scratch folder, checks its control fields and its
# exact list of files, unpacks it into a throwaway root and runs the unpacked lumaro-cli: its
# version and one CSV to vCard conversion; lintian must find nothing about its copyright file
# or changelog. The build tree must be up to date.
# Usage: deb_test.sh --cpack CPACK --config CPackConfig.cmake --scratch DIR --version V
#                    --site-url URL --window 0|1 --appstreamcli A --desktop-file-validate D
#                    --lintian L
set -euo pipefail

while (($#)); do
  case $1 in
    --cpack) cpack=$2 ;;
    --config) config=$2 ;;
    --scratch) scratch=$2 ;;
    --version) version=$2 ;;
    --site-url) site_url=$2 ;;
    --window) window=$2 ;;
    --appstreamcli) appstreamcli=$2 ;;
    --desktop-file-validate) desktop_file_validate=$2 ;;
    --lintian) lintian=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch"
if ! "$cpack" --config "$config" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$scratch/out/lumaro_${version}_${arch}.deb
if [[ ! -f $deb ]]; then
  cat "$scratch/cpack.log"
  echo "FAIL: no $(basename "$deb") was built; the folder holds: $(ls "$scratch/out")"
  exit 1
fi

# ---- control fields ----
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == lumaro ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)', not $arch"
[[ $(field Section) == utils ]] || fail "Section is '$(field Section)'"
[[ $(field Homepage) == "$site_url" ]] || fail "Homepage is '$(field Homepage)', not $site_url"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
description=$(field Description)
[[ $(head -n1 <<<"$description") == "contacts converter between spreadsheets and vCard files" ]] ||
  fail "the description's first line is '$(head -n1 <<<"$description")'"
[[ $(wc -l <<<"$description") -gt 3 ]] || fail "the description has no long text: $description"
# Depends comes from dpkg-shlibdeps: the C library, and the libraries each program links.
depends=$(field Depends)
expected_libraries=(libc6 libstdc++6 libicu72 libzip4 libdeflate0)
((window)) && expected_libraries+=(libgtk-3-0 libwebkit2gtk-4.1-0)
for library in "${expected_libraries[@]}"; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] || fail "Depends lacks $library: $depends"
done

# ---- files: exactly these, owned by root, none writable by others ----
expected=(
  ./usr/bin/lumaro-cli
  ./usr/share/doc/lumaro/changelog.gz
  ./usr/share/doc/lumaro/copyright
  ./usr/share/man/man1/lumaro-cli.1.gz
)
if ((window)); then
  expected+=(
    ./usr/bin/lumaro
    ./usr/share/applications/ru.lumaro.desktop.desktop
    ./usr/share/icons/hicolor/128x128/apps/ru.lumaro.desktop.png
    ./usr/share/icons/hicolor/256x256/apps/ru.lumaro.desktop.png
    ./usr/share/icons/hicolor/32x32/apps/ru.lumaro.desktop.png
    ./usr/share/icons/hicolor/scalable/apps/ru.lumaro.desktop.svg
    ./usr/share/man/man1/lumaro.1.gz
    ./usr/share/metainfo/ru.lumaro.desktop.metainfo.xml
  )
fi
listing=$(dpkg-deb --contents "$deb")
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
[[ $files == "$want" ]] || fail "the package's files differ from the expected ones:"$'\n'"$(diff <(echo "$want") <(echo "$files"))"
awk '$2 != "root/root" {print}' <<<"$listing" | grep . && fail "entries not owned by root/root (above)"
awk '$1 ~ /^.....w|^........w/ {print}' <<<"$listing" | grep . && fail "entries writable by group or others (above)"

# ---- the unpacked files ----
root=$scratch/root
dpkg-deb --extract "$deb" "$root"
for program in "$root"/usr/bin/*; do
  missing=$(ldd "$program" | grep 'not found' || true)
  [[ -z $missing ]] || fail "$(basename "$program") needs libraries that are not on the system: $missing"
  file_type=$(od -An -c -N4 "$program" | tr -d ' ')
  [[ $file_type == '177ELF' ]] || fail "$(basename "$program") is not an ELF executable"
  if readelf --sections "$program" 2>/dev/null | grep -q '\.debug_info'; then
    fail "$(basename "$program") was not stripped"
  fi
done
cli=$root/usr/bin/lumaro-cli
[[ $("$cli" --version) == "$version" ]] || fail "the unpacked lumaro-cli --version printed '$("$cli" --version)'"

work=$scratch/work
mkdir -p "$work"
printf 'Name,Phone,Email\nИван Петров,+7 912 345-67-89,ivan@example.org\nAnna Smith,+1 202 555 0143,anna@example.com\n' >"$work/contacts.csv"
summary=$(cd "$work" && "$cli" convert contacts.csv -o contacts.vcf 2>&1) || fail "the conversion failed: $summary"
[[ $summary == "contacts.csv -> contacts.vcf: 2 contacts written" ]] || fail "the conversion printed '$summary'"
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Петров;Иван;;;\r\nFN:Иван Петров\r\nTEL;TYPE=CELL:+7 912 345-67-89\r\nEMAIL;TYPE=INTERNET:ivan@example.org\r\nEND:VCARD\r\n\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;Anna;;;\r\nFN:Anna Smith\r\nTEL;TYPE=CELL:+1 202 555 0143\r\nEMAIL;TYPE=INTERNET:anna@example.com\r\nEND:VCARD\r\n\r\n' >"$work/expected.vcf"
cmp -s "$work/expected.vcf" "$work/contacts.vcf" ||
  fail "the vCard differs from the expected one:"$'\n'"$(diff <(cat -A "$work/expected.vcf") <(cat -A "$work/contacts.vcf" 2>&1))"

# ---- licence and changelog ----
doc=$root/usr/share/doc/lumaro
[[ $(head -n1 "$doc/copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fail "the copyright file is not in the machine-readable format: $(head -n1 "$doc/copyright")"
grep -qx 'License: Expat' "$doc/copyright" || fail "the copyright file names no Expat (MIT) licence"
gzip -dc "$doc/changelog.gz" >"$scratch/changelog"
changelog_version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version 2>&1) ||
  fail "dpkg-parsechangelog cannot read changelog.gz: $changelog_version"
[[ $changelog_version == "$version" ]] || fail "the changelog's latest entry is '$changelog_version', not $version"
# lintian's other findings (hardening flags, stripped sections) are not this test's subject.
lintian_report=$("$lintian" --display-info --pedantic "$deb" 2>&1 | grep -E '^[EWIPX]: ' || true)
about_licence=$(grep -Ei 'copyright|changelog|licen[cs]e|dep5' <<<"$lintian_report" || true)
[[ -z $about_licence ]] || fail "lintian on the copyright file or the changelog:"$'\n'"$about_licence"

for page in "$root"/usr/share/man/man1/*.1.gz; do
  gzip --test "$page" 2>/dev/null || fail "$(basename "$page") is not gzip data"
done

if ((window)); then
  # Each PNG is as large as its folder says: bytes 16 to 23 of a PNG hold its width and height.
  for size in 32 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/ru.lumaro.desktop.png
    [[ $(od -An -c -N8 "$png" | tr -d ' ') == '211PNG\r\n032\n' ]] || fail "$png is not a PNG"
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
    [[ $dims == "${size}x${size}" ]] || fail "the ${size}x${size} icon is $dims"
  done
  "$desktop_file_validate" "$root/usr/share/applications/ru.lumaro.desktop.desktop" ||
    fail "the installed desktop entry does not validate"
  grep -qx 'Exec=lumaro %f' "$root/usr/share/applications/ru.lumaro.desktop.desktop" ||
    fail "the desktop entry does not start lumaro with the file"
  # The metainfo, the desktop entry it launches and the icon, checked together as installed.
  if ! tree_report=$("$appstreamcli" validate-tree --no-net "$root" 2>&1); then
    fail "appstreamcli validate-tree rejects the unpacked tree:"$'\n'"$tree_report"
  fi
fi

if ((failures)); then
  echo "$failures failure(s); the package is $deb"
  exit 1
fi
rm -rf "$scratch"
echo "package $(basename "$deb"): fields, files and the unpacked lumaro-cli as expected"

#!/usr/bin/env bash
# The manual pages render without a groff warning, and lumaro-cli(1) describes every command
# and option that `lumaro-cli --help` lists, for the version that `--version` prints.
# Usage: manual_pages_test.sh --groff GROFF --cli LUMARO_CLI PAGE.1...
set -euo pipefail

groff="" cli=""
pages=()
while (($#)); do
  case $1 in
    --groff) groff=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    *) pages+=("$1"); shift ;;
  esac
done
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for page in "${pages[@]}"; do
  # -ww turns on every warning, -z renders to nothing; anything said on stderr is a fault.
  if ! warnings=$(LC_ALL=C.UTF-8 "$groff" -man -ww -z -b -Tutf8 "$page" 2>&1) || [[ -n $warnings ]]; then
    fail "$(basename "$page") does not render cleanly:"$'\n'"$warnings"
  fi
done

cli_page=""
for page in "${pages[@]}"; do [[ $(basename "$page") == lumaro-cli.1 ]] && cli_page=$page; done
if [[ -z $cli_page ]]; then
  fail "lumaro-cli.1 was not given"
else
  # The page's text as a reader sees the names: roff's \- is a plain hyphen.
  text=$(sed -e 's/\\-/-/g' -e 's/\\&//g' -e 's/\\f[BIRP]//g' "$cli_page")
  help=$("$cli" --help)
  commands=$(sed -nE 's/^  lumaro-cli ([a-z]+) .*/\1/p' <<<"$help" | sort -u)
  options=$(grep -oE '(^|[][ (|])--?[a-z][a-z-]*' <<<"$help" | sed -E 's/^[][ (|]//' | sort -u)
  [[ $(wc -w <<<"$commands") -ge 5 ]] || fail "found too few commands in --help: $commands"
  [[ $(wc -w <<<"$options") -ge 10 ]] || fail "found too few options in --help: $options"
  for command in $commands; do
    grep -qE "^\.(B|BI) \"?$command( |\"|$)" <<<"$text" || fail "lumaro-cli.1 does not describe the command $command"
  done
  for option in $options; do
    grep -qE -- "(^|[ \"(])$option([ ,\"]|$)" <<<"$text" || fail "lumaro-cli.1 does not describe the option $option"
  done
  version=$("$cli" --version)
  grep -q "^\.TH LUMARO-CLI 1 .*\"Lumaro $version\"" "$cli_page" ||
    fail "lumaro-cli.1 does not name version $version in its title line"
fi

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "manual pages: ${#pages[@]} rendered cleanly, lumaro-cli.1 covers --help"

"""Side-by-side benchmark: lumaro-cli against the Python and Node libraries a user might script
instead, on the same generated files, each stage as a whole process.

Every command runs once as a warm-up (its output is checked), then RUNS times; in each round
the commands of a stage run one after another in an order rotated by the round, so slow drift
of the machine spreads over all of them. Wall time is taken around the child process; peak
memory comes from three more runs under GNU time. The table goes to bench/RESULTS.md.

Each stage also runs lumaro-floor (bench/floor.cpp), the unavoidable work of the stage in one
process: it starts with lumaro-cli's libraries, reads the input (inflating the package members a
reader must read) and writes lumaro-cli's own output bytes as lumaro-cli writes them (an XLSX
deflated from its members, the file flushed and renamed). Lumaro's time over the floor's is the
"limit" column.

Usage: python3 run.py --cli build/cli/lumaro-cli --floor build/bench/lumaro-floor [--work DIR]
       [--runs N] [--results FILE] [--stage NAME ...]
"""
import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Debian's, with the python3-* packages of `make bench-deps`

# Every stage: whole process at most 100 ms, at least 20 times faster than the fastest other
# tool (5 times where that tool needs under 0.3 s, near its own start-up), within 3 times of
# the floor, peak memory under 100 MB.
TARGET_MS = 100.0
TARGET_RATIO = 20.0
TARGET_RATIO_QUICK = 5.0
QUICK_TOOL_S = 0.3
TARGET_LIMIT = 3.0
TARGET_MB = 100.0


KEPT_HEADING = "## Where the time goes"
OURS = "lumaro-cli"
OURS_RAM = "lumaro-cli, output on a RAM disk"
FLOOR = "floor (the unavoidable work)"

# Package members a reader cannot do without, inflated by the floor where the input has them.
FLOOR_MEMBERS = ["_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
                 "xl/worksheets/sheet1.xml", "xl/workbook.bin", "xl/_rels/workbook.bin.rels",
                 "xl/sharedStrings.bin", "xl/worksheets/sheet1.bin", "content.xml"]


def py(stage):
    return lambda src, dst: [PYTHON, os.path.join(HERE, "baselines.py"), stage, src, dst]


def node(stage):
    return lambda src, dst: ["node", os.path.join(HERE, "baselines.mjs"), stage, src, dst]


# name, title, our input (XLSB and ODS under an .xlsx name: the program takes workbooks by
# those extensions and recognises the kind from the bytes), their input, output extension,
# expected contacts, target stage, other tools.
STAGES = [
    ("vcf-xlsx", "vCard → XLSX", "contacts.vcf", "contacts.vcf", "xlsx", 10000, True,
     [("vobject + xlsxwriter", py("vobject-xlsxwriter")), ("vobject + openpyxl", py("vobject-openpyxl")),
      ("Node xlsx", node("xlsx-write"))]),
    ("csv-vcf", "CSV (windows-1251, ;) → vCard", "contacts-1251.csv", "contacts-1251.csv", "vcf", 10000, True,
     [("csv + vobject", py("csv-vobject")), ("Node papaparse", node("papaparse-vcard"))]),
    ("xlsx-vcf", "XLSX → vCard", "sheet.xlsx", "sheet.xlsx", "vcf", 5000, True,
     [("openpyxl + vobject", py("openpyxl-vobject")), ("Node xlsx", node("xlsx-read-vcard"))]),
    ("csv-utf8-vcf", "CSV (UTF-8, ,) → vCard", "contacts-utf8.csv", "contacts-utf8.csv", "vcf", 10000, False,
     [("csv + vobject", py("csv-vobject")), ("Node papaparse", node("papaparse-vcard"))]),
    ("xls-vcf", "XLS → vCard", "sheet.xls", "sheet.xls", "vcf", 5000, False,
     [("xlrd + vobject", py("xlrd-vobject")), ("Node xlsx", node("xlsx-read-vcard"))]),
    ("xlsb-vcf", "XLSB → vCard", "sheet-xlsb.xlsx", "sheet.xlsb", "vcf", 5000, False,
     [("Node xlsx", node("xlsx-read-vcard"))]),
    ("ods-vcf", "ODS → vCard", "sheet-ods.xlsx", "sheet.ods", "vcf", 5000, False,
     [("Node xlsx", node("xlsx-read-vcard"))]),
    ("vcf-csv", "vCard → CSV", "contacts.vcf", "contacts.vcf", "csv", 10000, False,
     [("vobject + csv", py("vobject-csv")), ("Node papaparse", node("papaparse-write"))]),
]


def generate(work):
    subprocess.run(["node", os.path.join(HERE, "generate.mjs"), work], check=True)
    subprocess.run([PYTHON, os.path.join(HERE, "make_xlsx.py"), work], check=True)
    for kind in ("xlsb", "ods"):
        shutil.copyfile(os.path.join(work, f"sheet.{kind}"), os.path.join(work, f"sheet-{kind}.xlsx"))


def run_once(argv):
    """Wall seconds of one child process; fails on a non-zero exit."""
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {' '.join(argv)}\n{done.stderr.decode(errors='replace')}")
    return wall


def peak_mib(argv):
    """The child's peak resident set in MiB, through GNU time. The rusage of a child started
    from here would not do: Linux counts the forking parent's resident set into it."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=True)
    return int(done.stderr.strip().splitlines()[-1]) / 1024.0


def count_contacts(path, kind):
    if kind == "vcf":
        with open(path, encoding="utf-8") as f:
            return f.read().count("BEGIN:VCARD")
    if kind == "csv":
        import csv

        with open(path, encoding="utf-8-sig", newline="") as f:
            header = f.readline()
            delimiter = ";" if header.count(";") > header.count(",") else ","
            return sum(1 for _ in csv.reader(f, delimiter=delimiter))
    with zipfile.ZipFile(path) as z:  # rows of the first sheet, less the header
        xml = z.read("xl/worksheets/sheet1.xml").decode()
        return xml.count("<row ") - 1


def floor_payload(output, ext, folder):
    """What the floor writes: lumaro-cli's output itself, or for a package a folder of its
    members ("names" and one file each), which the floor deflates as lumaro-cli does."""
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    elif os.path.exists(folder):
        os.remove(folder)
    if ext != "xlsx":
        shutil.copyfile(output, folder)
        return folder
    os.makedirs(folder)
    with zipfile.ZipFile(output) as z:
        names = [info.filename for info in z.infolist()]
        for i, name in enumerate(names):
            with open(os.path.join(folder, str(i)), "wb") as f:
                f.write(z.read(name))
    with open(os.path.join(folder, "names"), "w", encoding="utf-8") as f:
        f.write("".join(name + "\n" for name in names))
    return folder


def floor_members(path):
    if not zipfile.is_zipfile(path):
        return []
    with zipfile.ZipFile(path) as z:
        present = set(z.namelist())
    return [name for name in FLOOR_MEMBERS if name in present]


def tool_versions(cli):
    def out(argv):
        try:
            return subprocess.run(argv, capture_output=True, text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            return "?"

    def deb(pkg):
        return out(["dpkg-query", "-W", "-f=${Version}", pkg])

    def npm(pkg):
        import json

        with open(os.path.join(HERE, "node_modules", pkg, "package.json")) as f:
            return json.load(f)["version"]

    return [
        ("lumaro-cli", out([cli, "--version"])),
        ("Python", platform.python_version() if sys.executable == PYTHON else out([PYTHON, "-V"]).split()[-1]),
        ("vobject", deb("python3-vobject")), ("openpyxl", deb("python3-openpyxl")),
        ("xlsxwriter", deb("python3-xlsxwriter")), ("xlrd", deb("python3-xlrd")),
        ("Node", out(["node", "--version"])), ("xlsx (npm)", npm("xlsx")), ("papaparse (npm)", npm("papaparse")),
    ]


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "?"


def ms(seconds):
    return f"{seconds * 1000:.1f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--floor", required=True, help="lumaro-floor (bench/floor.cpp)")
    parser.add_argument("--work", default=None, help="folder for the inputs and outputs (default: beside the CLI)")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--results", default=os.path.join(HERE, "..", "RESULTS.md"))
    parser.add_argument("--stage", action="append", help="run only these stages")
    args = parser.parse_args()
    if args.runs < 5:
        parser.error("--runs must be at least 5")
    cli = os.path.abspath(args.cli)
    floor = os.path.abspath(args.floor)
    work = os.path.abspath(args.work or os.path.join(os.path.dirname(cli), "..", "bench-compare"))
    stages = [s for s in STAGES if not args.stage or s[0] in args.stage]

    generate(work)
    out_dir = os.path.join(work, "out")
    os.makedirs(out_dir, exist_ok=True)

    # lumaro-cli flushes its output to disk before it renames it into place; the same command
    # writing to a RAM disk shows how much of its time that flush takes on this machine.
    ram_dir = "/dev/shm/lumaro-bench-compare" if os.path.isdir("/dev/shm") else None
    if ram_dir:
        os.makedirs(ram_dir, exist_ok=True)

    # Every command of a stage: (label, argv, output path); ours first.
    plans = []
    for name, title, ours_in, theirs_in, ext, expected, target, others in stages:
        ours = os.path.join(out_dir, f"{name}.lumaro.{ext}")
        commands = [(OURS, [cli, "convert", os.path.join(work, ours_in), "-o", ours], ours)]
        if ram_dir:
            ours_ram = os.path.join(ram_dir, f"{name}.lumaro.{ext}")
            commands.append((OURS_RAM, [cli, "convert", os.path.join(work, ours_in), "-o", ours_ram], ours_ram))
        for i, (label, make) in enumerate(others):
            dst = os.path.join(out_dir, f"{name}.other{i}.{ext}")
            commands.append((label, make(os.path.join(work, theirs_in), dst), dst))
        plans.append((name, title, ours_in, ext, expected, target, commands))
    floor_dir = os.path.join(work, "floor")
    os.makedirs(floor_dir, exist_ok=True)

    load = os.getloadavg()[0]
    for name, _, _, ext, expected, _, commands in plans:
        for label, argv, dst in commands:
            run_once(argv)
            got = count_contacts(dst, ext)
            if got != expected:
                sys.exit(f"{name}: {label} wrote {got} contacts, expected {expected}")
    # The floor writes exactly lumaro-cli's bytes; checked once here.
    for name, _, ours_in, ext, _, _, commands in plans:
        ours_out = commands[0][2]
        source = os.path.join(work, ours_in)
        payload = floor_payload(ours_out, ext, os.path.join(floor_dir, f"{name}.{ext}.payload"))
        dst = os.path.join(out_dir, f"{name}.floor.{ext}")
        argv = [floor, source, payload, dst, *floor_members(source)]
        run_once(argv)
        with open(ours_out, "rb") as a, open(dst, "rb") as b:
            if a.read() != b.read():
                sys.exit(f"{name}: the floor's output differs from lumaro-cli's")
        commands.append((FLOOR, argv, dst))
    print(f"warm-up done, outputs checked; {args.runs} runs of {sum(len(p[6]) for p in plans)} commands",
          file=sys.stderr)

    samples = {(p[0], c[0]): ([], []) for p in plans for c in p[6]}
    for round_index in range(args.runs):
        for name, _, _, _, _, _, commands in plans:
            shift = round_index % len(commands)
            for label, argv, _ in commands[shift:] + commands[:shift]:
                samples[(name, label)][0].append(run_once(argv))
        print(f"round {round_index + 1}/{args.runs}", file=sys.stderr)
    for name, _, _, _, _, _, commands in plans:
        for label, argv, _ in commands:
            samples[(name, label)][1].extend(peak_mib(argv) for _ in range(3))

    lines = [
        "# Lumaro against other tools",
        "",
        f"Written by `make bench-compare` (bench/compare/run.py), which keeps the section \"{KEPT_HEADING[3:]}\""
        " and everything after it as written by hand.",
        "",
        f"- Date: {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC",
        f"- Machine: {os.cpu_count()} cores, {cpu_model()}, {platform.system()} {platform.release()}",
        f"- Load average at start: {load:.1f}",
        f"- Runs: {args.runs} per command after one warm-up, commands alternated in rotated order;"
        " whole processes, wall time from start to exit.",
        "- Versions: " + ", ".join(f"{k} {v}" for k, v in tool_versions(cli)),
        "",
        "Ratio: the tool's median wall time divided by lumaro-cli's (how many times faster Lumaro is).",
        "Peak memory: the largest maximum resident set of three more runs under GNU time (/usr/bin/time -f %M).",
        "",
        "| Stage | Input | Tool | Median ms | Min ms | Peak MB | Ratio |",
        "| --- | --- | --- | ---: | ---: | ---: | ---: |",
    ]
    summary = [
        "",
        "## Targets",
        "",
        f"Every stage: Lumaro at most {TARGET_MS:.0f} ms, at least {TARGET_RATIO:.0f} times faster than the"
        f" fastest other tool ({TARGET_RATIO_QUICK:.0f} times where that tool needs under {QUICK_TOOL_S} s),"
        f" within {TARGET_LIMIT:.0f} times of the floor, peak memory under {TARGET_MB:.0f} MB.",
        "",
        "The targets are judged on lumaro-cli writing into the work folder; the last column gives its median"
        " (and ratio) when it writes to a RAM disk instead, where flushing the output costs nothing."
        " Limit: Lumaro's median over the floor's.",
        "",
        "| Stage | Lumaro median ms | Fastest other tool | Its median ms | Ratio | Needed | Floor ms | Limit |"
        " Peak MB | Met | On a RAM disk ms |",
        "| --- | ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: | --- | ---: |",
    ]
    for name, title, ours_in, _, expected, target, commands in plans:
        ours_wall = statistics.median(samples[(name, OURS)][0])
        ours_peak = max(samples[(name, OURS)][1])
        fastest = None
        for label, _, _ in commands:
            walls, peaks = samples[(name, label)]
            median = statistics.median(walls)
            ratio = "—" if label.startswith(OURS) or label == FLOOR else f"{median / ours_wall:.1f}×"
            lines.append(f"| {title} | {expected:,} contacts | {label} | {ms(median)} | {ms(min(walls))} |"
                         f" {max(peaks):.1f} | {ratio} |")
            if not label.startswith(OURS) and label != FLOOR and (fastest is None or median < fastest[1]):
                fastest = (label, median)
        ratio = fastest[1] / ours_wall
        needed = TARGET_RATIO_QUICK if fastest[1] < QUICK_TOOL_S else TARGET_RATIO
        floor_wall = statistics.median(samples[(name, FLOOR)][0])
        limit = ours_wall / floor_wall
        checks = (("time", ours_wall * 1000 <= TARGET_MS), ("ratio", ratio >= needed),
                  ("limit", limit <= TARGET_LIMIT), ("memory", ours_peak < TARGET_MB))
        misses = [what for what, ok in checks if not ok]
        ram = "—"
        if (name, OURS_RAM) in samples:
            ram_wall = statistics.median(samples[(name, OURS_RAM)][0])
            ram = f"{ms(ram_wall)} ({fastest[1] / ram_wall:.1f}×)"
        summary.append(f"| {title} | {ms(ours_wall)} | {fastest[0]} | {ms(fastest[1])} | {ratio:.1f}× |"
                       f" {needed:.0f}× | {ms(floor_wall)} | {limit:.1f}× | {ours_peak:.1f} |"
                       f" {'no: ' + ', '.join(misses) if misses else 'yes'} | {ram} |")
    notes = [
        "",
        "Notes:",
        "- Inputs come from bench/compare/generate.mjs (fixed seed; the XLS, XLSB and ODS files written by the npm"
        " xlsx package) and make_xlsx.py (the XLSX file, written by xlsxwriter).",
        "- lumaro-cli writes its output as a temporary file, flushes it to disk (fsync) and renames it into place,"
        " so that an interrupted run never leaves a partial file; the other tools write without flushing.",
        "- lumaro-cli guesses the encoding, the delimiter and the column mapping, and cleans and checks every"
        " value; the other tools are told the layout and the encoding and check nothing.",
        "- lumaro-cli reads the XLSB and ODS files under an .xlsx name: it takes workbooks by the .xlsx and .xls"
        " extensions and recognises the kind from the bytes.",
        "- The floor (bench/floor.cpp, lumaro-floor) starts with lumaro-cli's libraries, reads the input, inflates"
        " the package members a reader must read, and writes lumaro-cli's own output as lumaro-cli does (an XLSX"
        " deflated from its members, flushed and renamed); it also reads those output bytes from a file.",
        "- Neither npm package handles vCard: the Node commands split and write the cards with a few lines of"
        " plain JavaScript (bench/compare/baselines.mjs), a lower bound for a real vCard library.",
    ]
    text = "\n".join(lines + summary + notes) + "\n"
    # A hand-written part from its heading on (the analysis of a run) is kept as it is.
    try:
        with open(args.results, encoding="utf-8") as f:
            old = f.read()
        if KEPT_HEADING in old:
            text += "\n" + old[old.index(KEPT_HEADING):]
    except FileNotFoundError:
        pass
    with open(args.results, "w", encoding="utf-8") as f:
        f.write(text)
    if ram_dir:
        shutil.rmtree(ram_dir, ignore_errors=True)  # the RAM disk is memory: leave nothing there
    print(text)


if __name__ == "__main__":
    main()

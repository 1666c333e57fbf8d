"""Two builds of lumaro-cli on the side-by-side benchmark's inputs, alternated run by run, for
the before and after figures of a change.

Usage: python3 before_after.py RUNS DIR OLD_CLI NEW_CLI
DIR holds the inputs that run.py generates (build/bench-compare); the outputs go there too.
"""
import os
import statistics
import subprocess
import sys
import time

STAGES = [("vCard → XLSX", "contacts.vcf", "xlsx"), ("CSV → vCard", "contacts-1251.csv", "vcf"),
          ("XLSX → vCard", "sheet.xlsx", "vcf"), ("vCard → CSV", "contacts.vcf", "csv")]


def run(cli, directory, source, ext):
    argv = [cli, "convert", os.path.join(directory, source), "-o", os.path.join(directory, f"before-after.{ext}")]
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    runs, directory, old, new = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    times = {}
    for _, source, ext in STAGES:  # one warm-up each
        run(old, directory, source, ext)
        run(new, directory, source, ext)
    for r in range(runs):
        for title, source, ext in STAGES:
            for cli in (old, new) if r % 2 == 0 else (new, old):
                times.setdefault((title, cli), []).append(run(cli, directory, source, ext))
    for title, _, _ in STAGES:
        before = statistics.median(times[(title, old)]) * 1000
        after = statistics.median(times[(title, new)]) * 1000
        print(f"{title}: before {before:.1f} ms, after {after:.1f} ms ({(after - before) / before * 100:+.0f} %)")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Runs benchmark programs that compare with SQLite several times and prints
the median of each comparison: both sides' wall and CPU times and the ratio
SQLite / engine (above 1: the engine is faster), each ratio taken within one
run, where both sides met the same load.

    bench/compare.py                        # the usual programs, 3 runs each
    bench/compare.py --runs 5 statement_execution ddl
    bench/compare.py --build build/release --markdown

Every program prints its comparisons as "compare ..." lines
(bench/sqlite_support.h, PrintComparison).
"""

import argparse
import os
import re
import statistics
import subprocess
import sys

PROGRAMS = [
    "btree", "datafile", "statement_execution", "query_plan", "result_set", "ddl",
    "relation_keys", "table_writes", "interpreter", "conditions", "fulltext_index",
]

COLOUR = re.compile(r"\x1b\[[0-9;]*m")
LINE = re.compile(r"^compare (.+?)\s+engine\s+(\S+) s cpu\s+(\S+) s\s+SQLite\s+(\S+) s cpu\s+(\S+) s")


def run_program(path):
    done = subprocess.run([path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stdout)
        raise SystemExit(f"{path} failed ({done.returncode})")
    found = []
    for line in done.stdout.splitlines():
        # The line after a benchmark table may start with its colour reset.
        m = LINE.match(COLOUR.sub("", line))
        if m:
            found.append((m.group(1).strip(), *map(float, m.groups()[1:])))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="*", default=PROGRAMS)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--markdown", action="store_true", help="a Markdown table")
    args = parser.parse_args()

    rows = {}  # what -> list of (engine wall, engine cpu, sqlite wall, sqlite cpu)
    order = []
    for name in args.programs:
        path = os.path.join(args.build, "bench", "bench_" + name)
        for run in range(args.runs):
            print(f"# {name} run {run + 1}/{args.runs}", file=sys.stderr, flush=True)
            for what, *times in run_program(path):
                if what not in rows:
                    rows[what] = []
                    order.append(what)
                rows[what].append(times)

    def median(values):
        return statistics.median(values)

    if args.markdown:
        print("| comparison | engine wall s | SQLite wall s | ratio wall | engine CPU s | "
              "SQLite CPU s | ratio CPU |")
        print("|---|---:|---:|---:|---:|---:|---:|")
    for what in order:
        runs = rows[what]
        ew = median([r[0] for r in runs])
        ec = median([r[1] for r in runs])
        sw = median([r[2] for r in runs])
        sc = median([r[3] for r in runs])
        rw = median([r[2] / r[0] for r in runs if r[0] > 0])
        rc = median([r[3] / r[1] for r in runs if r[1] > 0])
        if args.markdown:
            print(f"| {what} | {ew:.4f} | {sw:.4f} | {rw:.2f} | {ec:.4f} | {sc:.4f} | {rc:.2f} |")
        else:
            print(f"{what:34s} engine {ew:9.4f} s cpu {ec:9.4f} s   SQLite {sw:9.4f} s "
                  f"cpu {sc:9.4f} s   ratio wall {rw:6.2f} cpu {rc:6.2f}   ({len(runs)} runs)")


if __name__ == "__main__":
    main()

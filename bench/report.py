#!/usr/bin/env python3
"""Medians of a benchmark run, and their ratios to a reference benchmark
measured in the same run.

  bench/report.py build/bench/bin/pbkdf2_bench Sha256CompressionFloor [counter]

Runs the program with repetitions and prints, for every benchmark, the
median of the counter (ns_per_iteration by default; real_time for the time
of a run) and its ratio to the reference's median: the reference run with
the same argument where there is one (NewBcryptPassword/10 against
LibxcryptCryptRn/10), otherwise the reference's first run.
"""
import json
import subprocess
import sys


def main():
    program, reference = sys.argv[1], sys.argv[2]
    counter = sys.argv[3] if len(sys.argv) > 3 else "ns_per_iteration"
    out = subprocess.run(
        [program, "--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json"] + sys.argv[4:],
        check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        if counter == "real_time":
            medians[b["run_name"]] = b["real_time"]
            unit = b["time_unit"]
        else:
            medians[b["run_name"]] = b[counter] * 1e9
            unit = "ns"
    first = next(v for k, v in medians.items() if k.startswith(reference))
    for name, value in medians.items():
        argument = name[name.find("/"):] if "/" in name else ""
        base = medians.get(reference + argument, first)
        print(f"{name:40s} {value:12.2f} {unit}  {value / base:6.2f}x")


if __name__ == "__main__":
    main()

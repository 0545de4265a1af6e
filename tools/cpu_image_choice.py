#!/usr/bin/env python3
"""Which figure of the steady-state single-thread images' CPU times varies
least with nothing changed: their median or their least, for the choice of
--metric cpu's figure (docs/gate.md).

    tools/cpu_image_choice.py --bench build/offscreen-bench --pairs 30 --dir /tmp/cpu

Runs the benchmark with --json twice a pair, one run after the other, and
prints for each figure (the CPU time of a steady-state image, its median
and its least; the same on the monotonic clock; the multithreaded phase's
CPU and wall time) the standard deviation of the per-pair log ratio (the
unit of a run-by-run comparison) and its mean.
"""
import argparse
import json
import math
import os
import statistics
import subprocess


def run(bench, directory):
    out = os.path.join(directory, "run.json")
    images = [os.path.join(directory, "slot%d.ppm" % i) for i in range(4)]
    subprocess.run([bench, "--json=" + out] + images, check=True, stdout=subprocess.DEVNULL,
                   cwd=directory)
    with open(out) as f:
        doc = json.load(f)
    steady = [i for i in doc["images"] if i["phase"] == "single_thread" and not i["first_use"]]
    cpu = [i["cpu_end_ns"] - i["cpu_start_ns"] for i in steady]
    wall = [i["end_ns"] - i["start_ns"] for i in steady]
    threaded = doc["phases"]["multithreaded"]
    return {"CPU time of an image, median": statistics.median(cpu),
            "CPU time of an image, least": min(cpu),
            "wall time of an image, median": statistics.median(wall),
            "wall time of an image, least": min(wall),
            "CPU time of the multithreaded phase": threaded["cpu_ns"],
            "wall time of the multithreaded phase": threaded["ns"]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bench", default="build/offscreen-bench")
    parser.add_argument("--pairs", type=int, default=30)
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    bench = os.path.abspath(args.bench)
    with open("/proc/loadavg") as f:
        print("load average at the start:", " ".join(f.read().split()[:3]))
    pairs = [(run(bench, args.dir), run(bench, args.dir)) for _ in range(args.pairs)]
    for key in pairs[0][0]:
        logs = [math.log(b[key] / a[key]) for a, b in pairs]
        print("%-38s spread %6.2f%%, mean %+6.2f%%, median value %8.2f ms" % (
            key, 100 * statistics.stdev(logs), 100 * statistics.fmean(logs),
            statistics.median(a[key] for a, _ in pairs) / 1e6))
    with open("/proc/loadavg") as f:
        print("load average at the end:", " ".join(f.read().split()[:3]))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

#!/usr/bin/env python3
"""Runs the benchmark over and over under the slowdown preload and writes
one CSV row per run: the phases and every image in nanoseconds, for the
study of the regression gate (docs/gate-method.md).

    tools/gate_collect.py --build build --seconds 60 --setting osmesa:0:A \
        --setting osmesa:0:B --block 1 --out /tmp/drift.csv

Each --setting is BACKEND:PERCENT:LABEL[:NAME=VALUE,...] (the variables are
set for the benchmark on top of this environment); the settings take turns
run by run (A B A B ...), so that a machine whose load changes meanwhile
affects them alike. --runs N stops after N rounds, --seconds S after S seconds, whichever
comes first. Rows are appended to --out (a header is written to a new file).

A row, all times in ns: block, label, backend, percent, env (the variables
set), run (its round in the block), unix_time (the run's start), load1
(1-minute load average at its start), wall_ns (from starting the process to
reaping it), single_ns and multi_ns (the phases, between the benchmark's own
stopwatch readings), single_cpu_ns and multi_cpu_ns (the process's CPU time
over each phase), steady_cpu_ns (the median CPU time of the process over the
single-thread images that were not their context's first), single_added_ns
and multi_added_ns (how much of each phase the preload added: in the
single-thread phase the sum of its waits; in the multithreaded phase, per
cycle of four images, how much later the cycle's last image returned than
it finished), stretch_lo_ppm and stretch_hi_ppm (the smallest and largest
stretch of an image, (DONE - BOUND) / (END - BOUND) - 1, in millionths),
first_mask (bit i set when image i was the first with its context; images
0-15 are the single-thread phase in order, 16-31 the multithreaded one in
the order they finished), then img0 ... img31: each image from its binding
to the return of the call that finished it.
"""
import argparse
import csv
import os
import statistics
import subprocess
import sys
import tempfile
import time

IMAGES = 32


def parse_setting(text):
    backend, percent, label, *variables = text.split(":", 3)
    env = dict(v.split("=", 1) for v in variables[0].split(",")) if variables else {}
    return backend, percent, label, env


def read_log(path):
    """The stopwatch readings and the image records of one run's log."""
    readings, images = [], []
    with open(path) as f:
        for line in f:
            word = line.split()
            if word[0] == "stopwatch":
                readings.append((int(word[1]), int(word[2])))
            elif word[0] == "image":
                images.append((word[1],) + tuple(int(w) for w in word[2:9]))
            else:
                raise ValueError("log %s: unexpected line %r" % (path, line))
    return readings, images


def one_run(bench, preload, backend, percent, variables, workdir):
    """The row's figures of one run, from wall_ns on."""
    log = os.path.join(workdir, "log")
    env = dict(os.environ, LD_PRELOAD=preload, SLOWDOWN_PERCENT=percent,
               SLOWDOWN_LOG=log, **variables)
    start = time.monotonic_ns()
    done = subprocess.run([bench, "--backend=" + backend], cwd=workdir, env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.monotonic_ns() - start
    if done.returncode != 0:
        raise RuntimeError("the benchmark failed: " + done.stderr.decode(errors="replace"))
    readings, images = read_log(log)
    os.unlink(log)
    if len(readings) != 4 or len(images) != IMAGES:
        raise RuntimeError("log with %d readings and %d images" % (len(readings), len(images)))
    single = [i for i in images if i[0] == "main"]
    multi = [i for i in images if i[0] == "worker"]
    if len(single) != 16 or len(multi) != 16:
        raise RuntimeError("not 16 images per phase")
    mask = 0
    durations = []
    stretches = []
    for k, (_, _, first, bound, end, done, _, _) in enumerate(single + multi):
        mask |= first << k
        durations.append(done - bound)
        stretches.append(round(((done - bound) / (end - bound) - 1) * 1e6))
    steady_cpu = statistics.median(i[7] - i[6] for i in single if not i[2])
    single_added = sum(i[5] - i[4] for i in single)
    by_start = sorted(multi, key=lambda i: i[3])
    cycles = [by_start[c:c + 4] for c in range(0, 16, 4)]
    multi_added = sum(max(i[5] for i in c) - max(i[4] for i in c) for c in cycles)
    return [wall, readings[1][0] - readings[0][0], readings[3][0] - readings[2][0],
            readings[1][1] - readings[0][1], readings[3][1] - readings[2][1], steady_cpu,
            single_added, multi_added, min(stretches), max(stretches), "%x" % mask] + durations


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--setting", action="append", required=True)
    parser.add_argument("--runs", type=int, default=10**9)
    parser.add_argument("--seconds", type=float, default=float("inf"))
    parser.add_argument("--block", default="1")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    bench = os.path.abspath(os.path.join(args.build, "offscreen-bench"))
    preload = os.path.abspath(os.path.join(args.build, "tests/faults/libslowdown.so"))
    settings = [parse_setting(s) for s in args.setting]
    new = not os.path.exists(args.out)
    with open(args.out, "a", newline="") as out, tempfile.TemporaryDirectory() as workdir:
        writer = csv.writer(out, lineterminator="\n")
        if new:
            writer.writerow(["block", "label", "backend", "percent", "env", "run", "unix_time",
                             "load1", "wall_ns", "single_ns", "multi_ns", "single_cpu_ns",
                             "multi_cpu_ns", "steady_cpu_ns", "single_added_ns",
                             "multi_added_ns", "stretch_lo_ppm", "stretch_hi_ppm",
                             "first_mask"] +
                            ["img%d" % i for i in range(IMAGES)])
        began = time.monotonic()
        run = 0
        while run < args.runs and time.monotonic() - began < args.seconds:
            run += 1
            for backend, percent, label, variables in settings:
                unix_time = time.time()
                load1 = os.getloadavg()[0]
                figures = one_run(bench, preload, backend, percent, variables, workdir)
                env = " ".join("%s=%s" % v for v in variables.items())
                writer.writerow([args.block, label, backend, percent, env, run,
                                 "%.3f" % unix_time, "%.2f" % load1] + figures)
            out.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Counts the instructions of the benchmark's steady-state single-thread
images under valgrind's callgrind, for the study of a gate on counted
instructions (docs/gate.md).

    tools/count_instructions.py --build build --runs 2 --dir /tmp/counted \\
        [--backend osmesa] [--loop TURNS] [--out counts.csv]

Each run renders with LP_NUM_THREADS=0 (llvmpipe on the rendering thread)
under callgrind, which counts only inside the back end's render_into_slot
(--collect-atstart=no, --toggle-collect) and writes one dump as each call
returns (--dump-after): one dump per image, whatever runs between images
left out. The first 16 dumps are the single-thread phase in order; its
first four images are their contexts' first and are left out; the figure
is the mean of the other 12. Every run is under the slowdown preload, with
SLOWDOWN_LOOP=TURNS, --loop TURNS (a fixed loop after each image; default
0), written with 13 digits: a run with the loop and one without differ
in that value alone, not in the length of their environment.

Counts move when the program's paths or environment move, so every run has
the same ones: the benchmark is started from / with no path arguments (the
dumps go to --dir, made if missing and emptied of earlier dumps, named on
valgrind's command line, which the program does not see), and with an environment
of PATH=/usr/bin:/bin, LP_NUM_THREADS=0, LD_PRELOAD and SLOWDOWN_LOOP
alone. Prints one line per run: the run, the seconds
it took, the per steady image count, and the 16 images' counts; --out
appends the same as CSV.

--check TURNS (a test of the design, labelled valgrind in CTest) makes two
runs and a third with SLOWDOWN_LOOP=TURNS, and fails unless the two agree
to the instruction on every steady image and the third is higher per
steady image by 3 to 7 instructions a turn (the loop's, once per image: 6
from GCC 12 and 14, 4 from GCC 16; twice per image would be 8 or more).
"""
import argparse
import csv
import glob
import os
import shutil
import subprocess
import sys
import time

SINGLE_IMAGES = 16
FIRST_USES = 4


def render_symbol(module):
    """The demangled name of the back end's render_into_slot in module."""
    listing = subprocess.run(["nm", "-C", module], check=True, capture_output=True,
                             text=True).stdout
    for line in listing.splitlines():
        name = line.split(" ", 2)[-1]
        if "::render_into_slot(" in name:
            return name
    sys.exit(f"count_instructions: no render_into_slot in {module}")


def image_counts(directory):
    """The counts of the dumps in directory, in the order they were written."""
    dumps = glob.glob(os.path.join(directory, "callgrind.out.*"))
    numbered = sorted((int(p.rsplit(".", 1)[1]), p) for p in dumps
                      if p.rsplit(".", 1)[1].isdigit())
    counts = []
    for _, path in numbered:
        with open(path) as f:
            total = next((line.split()[1] for line in f if line.startswith("totals:")), None)
        counts.append(int(total) if total is not None else 0)
    return counts


def one_run(args, symbol):
    for old in glob.glob(os.path.join(args.dir, "callgrind.out*")):
        os.remove(old)
    env = {"PATH": "/usr/bin:/bin", "LP_NUM_THREADS": "0",
           "LD_PRELOAD": os.path.abspath(os.path.join(args.build, "tests/faults/libslowdown.so")),
           "SLOWDOWN_LOOP": f"{args.loop:013d}"}
    bench = os.path.abspath(os.path.join(args.build, "offscreen-bench"))
    command = ["valgrind", "--tool=callgrind", "--dump-instr=no", "--collect-atstart=no",
               f"--toggle-collect={symbol}", f"--dump-after={symbol}",
               "--callgrind-out-file=" + os.path.join(args.dir, "callgrind.out"),
               bench, f"--backend={args.backend}"]
    start = time.monotonic()
    done = subprocess.run(command, cwd="/", env=env, capture_output=True, text=True)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        sys.exit(f"count_instructions: the run failed ({done.returncode}):\n{done.stderr}")
    counts = image_counts(args.dir)
    if len(counts) < SINGLE_IMAGES:
        sys.exit(f"count_instructions: {len(counts)} dumps, not {SINGLE_IMAGES} or more")
    single = counts[:SINGLE_IMAGES]
    steady = single[FIRST_USES:]
    return seconds, sum(steady) / len(steady), single


def check(args, symbol):
    """Two runs alike to the instruction, a third raised by the loop."""
    _, first, first_images = one_run(args, symbol)
    _, second, second_images = one_run(args, symbol)
    args.loop = args.check
    _, looped, _ = one_run(args, symbol)
    failed = False
    if first_images[FIRST_USES:] != second_images[FIRST_USES:]:
        print("count_instructions: two runs differ on the steady images:\n  "
              f"{first_images[FIRST_USES:]}\n  {second_images[FIRST_USES:]}")
        failed = True
    added = looped - first
    print(f"per steady image: {first:.1f}, {second:.1f}; with {args.check} turns "
          f"{looped:.1f} (+{added:.1f}, {added / args.check:.2f} a turn)")
    if not 3 * args.check <= added <= 7 * args.check:
        print("count_instructions: the loop did not add 3 to 7 instructions a turn to each image")
        failed = True
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--backend", default="osmesa")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--loop", type=int, default=0)
    parser.add_argument("--out")
    parser.add_argument("--check", type=int, metavar="TURNS")
    args = parser.parse_args()
    args.dir = os.path.abspath(args.dir)
    os.makedirs(args.dir, exist_ok=True)
    module = os.path.join(args.build, "backends", f"offscreen-bench-backend-{args.backend}.so")
    symbol = render_symbol(module)
    if shutil.which("valgrind") is None:
        sys.exit("count_instructions: valgrind is not installed (Debian's package valgrind)")
    if args.check is not None:
        return check(args, symbol)
    for run in range(args.runs):
        seconds, per_image, single = one_run(args, symbol)
        print(f"run {run}: {seconds:.1f} s, {per_image:.1f} per steady image; "
              + " ".join(str(c) for c in single), flush=True)
        if args.out:
            new = not os.path.exists(args.out)
            with open(args.out, "a", newline="") as f:
                w = csv.writer(f)
                if new:
                    w.writerow(["unix_time", "backend", "loop", "seconds", "per_steady_image"] +
                               [f"img{i}" for i in range(SINGLE_IMAGES)])
                w.writerow([int(time.time()), args.backend, args.loop, f"{seconds:.1f}",
                            f"{per_image:.1f}"] + single)


if __name__ == "__main__":
    sys.exit(main())

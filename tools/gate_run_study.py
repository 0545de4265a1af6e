#!/usr/bin/env python3
"""The measured study of the report's sequential gate (docs/gate.md): the
real offscreen-bench-report against a saved baseline, each repeat under the
slowdown preload at a chosen level, beside today's phase gate on the same
baseline read as format 2.

    tools/gate_run_study.py gate --build build --levels 0,1,2,5 --repeats 20 \\
        --max-time 60 --fail-if-slower 0 --out /tmp/gate-study.jsonl
    tools/gate_run_study.py gate --build build --rules '' --interleaved 0,1,2,5 \\
        --repeats 20 --max-time 60 --fail-if-slower 0 --out /tmp/gate-study.jsonl
    tools/gate_run_study.py check --build build --percent 3 --pairs 2
    tools/gate_run_study.py overhead --build build --pairs 30
    tools/gate_run_study.py summary /tmp/gate-study.jsonl --svg docs/gate-detection.svg

`gate` makes one baseline first (-n 30, no slowdown), then takes the levels
in turn, repeat by repeat (0 1 2 5 0 1 2 5 ...), so that a change of the
machine's load meanwhile falls on every level alike; each repeat runs the
sequential gate (--max-time, --fail-if-slower) and then today's gate (-n 10
against the same baseline with its format set to 2, which compares the
phases), and at the --interleaved levels the sequential gate without a
baseline, configuration 2 being configuration 1 under the preload
(--rules '' runs that alone, and makes no baseline). Each cycle of the levels holds a LOCK file
(--lock, when given) while it measures, and waits first until the 1-minute
load average is below --max-load or --wait seconds have passed. One JSON
line per report: level, rule, exit status, seconds, how it ended, the load
before and after.

`noise` reads a report's JSON export of many runs without a change (-n 400
under the preload at 0%) and says how its runs vary: per run, between the
two runs of a round, and block by block, which is the drift that a saved
baseline meets.

`check` makes a baseline and runs the gate as a CI job would, --percent
slower and unchanged in turn, printing each exit status.

`overhead` runs the benchmark alternately with and without --json under the
preload at 0% (which times both phases in ns through SLOWDOWN_LOG either
way) and prints the mean ratio of each phase with and without, with a 95%
interval.
"""
import argparse
import fcntl
import gzip
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

PHASE_GATE_RUNS = 10


def load1():
    return os.getloadavg()[0]


def wait_for_quiet(max_load, wait_s):
    began = time.monotonic()
    while load1() >= max_load and time.monotonic() - began < wait_s:
        time.sleep(10)
    return load1()


def report(build, args, percent, workdir):
    """One report, under the preload unless percent is None; its exit status,
    seconds and JSON."""
    out = os.path.join(workdir, "r.json")
    env = dict(os.environ)
    if percent is not None:
        env.update(LD_PRELOAD=os.path.join(build, "tests/faults/libslowdown.so"),
                   SLOWDOWN_PERCENT=str(percent))
    env.pop("SLOWDOWN_LOG", None)
    start = time.monotonic()
    done = subprocess.run([os.path.join(build, "offscreen-bench-report")] + args + ["--json", out],
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.monotonic() - start
    try:
        with open(out) as f:
            doc = json.load(f)
        os.unlink(out)
    except (OSError, ValueError):
        doc = None
    return done.returncode, seconds, doc, done.stderr.decode(errors="replace")


class held_lock:
    """The measurement lock, when one is named, held while measuring."""

    def __init__(self, path):
        self.path = path

    def __enter__(self):
        self.file = open(self.path, "a") if self.path else None
        if self.file:
            fcntl.flock(self.file, fcntl.LOCK_EX)

    def __exit__(self, *exc):
        if self.file:
            self.file.close()


def make_baseline(build, workdir, lock):
    """A saved baseline of 30 runs, as format 3 and as format 2."""
    base = os.path.join(workdir, "base.json")
    old = os.path.join(workdir, "base-format-2.json")
    with held_lock(lock):
        status, seconds, doc, err = report(build, ["-n", "30"], 0, workdir)
    if status != 0 or doc is None:
        sys.exit("the baseline failed: " + err)
    with open(base, "w") as f:
        json.dump(doc, f)
    doc["format_version"] = 2
    with open(old, "w") as f:
        json.dump(doc, f)
    return base, old


def gate(args):
    build = os.path.abspath(args.build)
    levels = [float(x) for x in args.levels.split(",")]
    interleaved = [float(x) for x in args.interleaved.split(",")] if args.interleaved else []
    chosen = [r for r in args.rules.split(",") if r]
    preload = os.path.join(build, "tests/faults/libslowdown.so")
    with tempfile.TemporaryDirectory() as workdir, open(args.out, "a") as out:
        base, old = make_baseline(build, workdir, args.lock) if chosen else (None, None)
        made = time.time()
        for repeat in range(1, args.repeats + 1):
            before = wait_for_quiet(args.max_load, args.wait)
            with held_lock(args.lock):
                for level in levels:
                    rules = []
                    if "sequential" in chosen:
                        rules.append(("sequential", ["--baseline", base, "--fail-if-slower",
                                                     str(args.fail_if_slower), "--max-time",
                                                     str(args.max_time)], level))
                    if "phases" in chosen:
                        rules.append(("phases", ["--baseline", old, "--fail-if-slower",
                                                 str(args.fail_if_slower), "-n",
                                                 str(PHASE_GATE_RUNS)], level))
                    if level in interleaved:
                        # Both configurations run under the preload, 1 at 0%
                        # and 2 at the level, so that at 0% they differ only
                        # in a variable that nothing reads (the report
                        # refuses a configuration given twice): the
                        # preload's own cost is on both sides. The report
                        # itself runs without it.
                        rules.append(("interleaved", [
                            "--config", "LD_PRELOAD=%s SLOWDOWN_PERCENT=0 STUDY_SIDE=1" % preload,
                            "--config", "LD_PRELOAD=%s SLOWDOWN_PERCENT=%g STUDY_SIDE=2" % (
                                preload, level),
                            "--fail-if-slower", str(args.fail_if_slower),
                            "--max-time", str(args.max_time)], None))
                    for rule, rule_args, percent in rules:
                        start_load = load1()
                        status, seconds, doc, err = report(build, rule_args, percent, workdir)
                        seq = (doc or {}).get("sequential") or {}
                        row = {"repeat": repeat, "level": level, "rule": rule, "status": status,
                               "seconds": round(seconds, 2), "end": seq.get("end"),
                               "looks": seq.get("looks"), "load_before": round(start_load, 2),
                               "load_after": round(load1(), 2),
                               "minutes_after_baseline": round((time.time() - made) / 60, 2)}
                        if status not in (0, 1):
                            row["error"] = err[-500:]
                        out.write(json.dumps(row) + "\n")
                        out.flush()
            print("repeat %d done, load %.1f before" % (repeat, before), file=sys.stderr)
    return 0


def check(args):
    """The gate as a CI job runs it: a saved baseline, then reports with
    --fail-if-slower and --max-time, at --percent and unchanged in turn."""
    build = os.path.abspath(args.build)
    with tempfile.TemporaryDirectory() as workdir:
        base, _ = make_baseline(build, workdir, args.lock)
        for pair in range(1, args.pairs + 1):
            for percent in (args.percent, 0):
                with held_lock(args.lock):
                    load = load1()
                    status, seconds, doc, err = report(
                        build, ["--baseline", base, "--fail-if-slower", str(args.fail_if_slower),
                                "--max-time", str(args.max_time)], percent, workdir)
                print("%g%% slower: exit %d after %.0f s, load %.1f; %s" % (
                    percent, status, seconds, load, (err.splitlines() or ["(nothing on stderr)"])[0]))
    return 0


def phases_of_log(path):
    readings = []
    with open(path) as f:
        for line in f:
            word = line.split()
            if word[0] == "stopwatch":
                readings.append(int(word[1]))
    return readings[1] - readings[0], readings[3] - readings[2]


def overhead(args):
    build = os.path.abspath(args.build)
    bench = os.path.join(build, "offscreen-bench")
    ratios = {"single": [], "multi": []}
    with tempfile.TemporaryDirectory() as workdir:
        log = os.path.join(workdir, "log")
        env = dict(os.environ, LD_PRELOAD=os.path.join(build, "tests/faults/libslowdown.so"),
                   SLOWDOWN_PERCENT="0", SLOWDOWN_LOG=log)
        loads = [load1()]
        for pair in range(args.pairs):
            got = {}
            # Which goes first alternates, so that an order effect cancels.
            for with_json in ((True, False) if pair % 2 else (False, True)):
                extra = ["--json", os.path.join(workdir, "run.json")] if with_json else []
                subprocess.run([bench] + extra, env=env, cwd=workdir, check=True,
                               stdout=subprocess.DEVNULL)
                got[with_json] = phases_of_log(log)
            for i, name in enumerate(("single", "multi")):
                ratios[name].append(math.log(got[True][i] / got[False][i]))
        loads.append(load1())
    for name, r in ratios.items():
        m, s = statistics.fmean(r), statistics.stdev(r) / math.sqrt(len(r))
        print("%s phase, with --json / without: %.2f%% (95%%: %.2f%% to %.2f%%), %d pairs, "
              "load %.1f to %.1f" % (name, 100 * math.expm1(m), 100 * math.expm1(m - 2.0 * s),
                                     100 * math.expm1(m + 2.0 * s), len(r), loads[0], loads[1]))
    return 0


def binomial_cdf(k, n, p):
    """P(X <= k) for X binomial(n, p)."""
    return sum(math.comb(n, i) * p ** i * (1 - p) ** (n - i) for i in range(k + 1))


def rate_interval(found, n):
    """The Clopper-Pearson 95% interval of a rate of found in n: it holds the
    true rate at least 95% of the time, where the Wilson interval held it only
    92.6% of the time at 20 reports and a rate of 5% (simulated)."""
    def bisect(too_low):
        lo, hi = 0.0, 1.0
        for _ in range(60):
            mid = (lo + hi) / 2
            lo, hi = (mid, hi) if too_low(mid) else (lo, mid)
        return (lo + hi) / 2
    # low: P(X >= found) = 2.5%; high: P(X <= found) = 2.5%.
    low = 0.0 if found == 0 else bisect(lambda p: 1 - binomial_cdf(found - 1, n, p) < 0.025)
    high = 1.0 if found == n else bisect(lambda p: binomial_cdf(found, n, p) > 0.025)
    return low, high


def noise(args):
    """How the runs of one report without a change vary: per run, between
    successive runs (what a run-by-run comparison sees, one round of two
    runs), and the means of blocks of successive runs against what
    independent runs would give (what a saved baseline sees: the drift)."""
    with (gzip.open if args.report.endswith(".gz") else open)(args.report, "rt") as f:
        configurations = json.load(f)["configurations"]
    runs = configurations[0]["runs"]
    figures = (("steady_image_ns", "steady-state image"),
               ("multithreaded_ns", "multithreaded phase"),
               ("cpu_image_ns", "CPU time of a steady-state image"),
               ("cpu_multithreaded_ns", "CPU time of the multithreaded phase"))
    for key, name in figures:
        logs = [math.log(r[key]) for r in runs if r.get(key)]
        if len(logs) < 3:
            continue
        pairs = [logs[i + 1] - logs[i] for i in range(0, len(logs) - 1, 2)]
        per_run = statistics.stdev(logs)
        print("%s: %d runs, %.2f%% per run, %.2f%% between the two runs of a round" % (
            name, len(logs), 100 * per_run, 100 * statistics.stdev(pairs)))
        for block in (5, 15, 30, 65, 130):
            means = [statistics.fmean(logs[i:i + block])
                     for i in range(0, len(logs) - block + 1, block)]
            if len(means) >= 3:
                print("  blocks of %3d runs: their means vary by %.2f%%, independent runs "
                      "would give %.2f%% (%d blocks)" % (
                          block, 100 * statistics.stdev(means),
                          100 * per_run / math.sqrt(block), len(means)))
    # Each later configuration against configuration 1, round by round (the
    # report's runs of a round follow each other): the spread of the
    # per-round log ratio, and its mean, with nothing changed (A/A) or with
    # a change.
    for k, other in enumerate(configurations[1:], start=2):
        label = other.get("label", "configuration %d" % k)
        for key, name in figures:
            pairs = [math.log(b[key] / a[key]) for a, b in zip(runs, other["runs"])
                     if a.get(key) and b.get(key)]
            if len(pairs) < 3:
                continue
            mean = statistics.fmean(pairs)
            sd = statistics.stdev(pairs)
            print("configuration %d (%s) / 1, %s: %d rounds, per-round log ratio %+.2f%% "
                  "(95%% interval %+.2f%% to %+.2f%%), spread %.2f%%" % (
                      k, label, name, len(pairs), 100 * mean,
                      100 * (mean - 1.96 * sd / math.sqrt(len(pairs))),
                      100 * (mean + 1.96 * sd / math.sqrt(len(pairs))), 100 * sd))
    return 0


def summary(args):
    rows = [json.loads(line) for line in open(args.results)]
    failed = [r for r in rows if r["status"] not in (0, 1)]
    if failed:
        print("%d reports did not run to an end (status 2 or a failure), left out" % len(failed))
    rows = [r for r in rows if r["status"] in (0, 1)]
    levels = sorted({r["level"] for r in rows})
    print("| rule | slowdown | reports | found slower (95% interval of the rate) | time to "
          "verdict: median / 95th pct / largest | ended | load (median, max) |")
    print("|---|---|---|---|---|---|---|")
    table, counts = {}, {}
    for rule in ("sequential", "phases", "interleaved"):
        for level in levels:
            rs = [r for r in rows if r["rule"] == rule and r["level"] == level]
            if not rs:
                continue
            found = sum(r["status"] == 1 for r in rs)
            times = sorted(r["seconds"] for r in rs)
            p95 = times[min(len(times) - 1, math.ceil(0.95 * len(times)) - 1)]
            ends = {}
            for r in rs:
                ends[r["end"] or "fixed"] = ends.get(r["end"] or "fixed", 0) + 1
            loads = [r["load_before"] for r in rs]
            table[(rule, level)] = (found / len(rs),) + rate_interval(found, len(rs))
            counts[(rule, level)] = len(rs)
            _, low, high = table[(rule, level)]
            print("| %s | %g%% | %d | %d (%.0f%%; %.0f to %.0f%%) | %.0f / %.0f / %.0f s | %s "
                  "| %.1f, %.1f |" % (
                {"sequential": "group-sequential, saved baseline",
                 "phases": "today's, phases, -n 10, saved baseline",
                 "interleaved": "group-sequential, interleaved"}[rule],
                level, len(rs), found, 100 * found / len(rs), 100 * low, 100 * high,
                statistics.median(times), p95,
                times[-1], ", ".join("%s %d" % kv for kv in sorted(ends.items())),
                statistics.median(loads), max(max(loads), max(r["load_after"] for r in rs))))
    if args.svg:
        draw(table, counts, levels, args.svg)
    return 0


def draw(table, counts, levels, path):
    w, h, left, bottom, top, right = 720, 420, 70, 60, 60, 230
    span = max(levels) or 1

    def x(level):
        return left + (w - left - right) * level / span

    def y(rate):
        return h - bottom - (h - bottom - top) * rate

    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'font-family="sans-serif" font-size="13">' % (w, h),
             '<rect width="100%" height="100%" fill="white"/>',
             '<text x="%d" y="22" font-size="15">Reports that found the build slower, '
             'measured on this machine</text>' % left,
             '<text x="%d" y="42" fill="#555">--fail-if-slower 0, budget 60 s; at 0%% the '
             'false alarms; bars: 95%% intervals of the rates</text>' % left]
    for rate in (0, 0.25, 0.5, 0.75, 1):
        parts.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#ddd"/>' % (
            left, w - right, y(rate), y(rate)))
        parts.append('<text x="%d" y="%.1f" text-anchor="end">%d%%</text>' % (
            left - 6, y(rate) + 4, 100 * rate))
    for level in levels:
        parts.append('<text x="%.1f" y="%d" text-anchor="middle">%g%%</text>' % (
            x(level), h - bottom + 18, level))
    parts.append('<text x="%.1f" y="%d" text-anchor="middle">slowdown of every image '
                 '(preload)</text>' % ((left + w - right) / 2, h - bottom + 40))
    parts.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#c00" '
                 'stroke-dasharray="4 3"/>' % (left, w - right, y(0.95), y(0.95)))
    parts.append('<text x="%d" y="%.1f" fill="#c00">95%%</text>' % (left + 4, y(0.95) - 4))
    parts.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#c00" '
                 'stroke-dasharray="1 3"/>' % (left, w - right, y(0.05), y(0.05)))
    parts.append('<text x="%d" y="%.1f" fill="#c00">5%%</text>' % (left + 4, y(0.05) - 4))
    row = 0
    for rule, colour, name, marker, shift in (
            ("interleaved", "#2ca02c", "sequential, run by run", "circle", -7),
            ("sequential", "#1f77b4", "sequential, saved baseline", "square", 0),
            ("phases", "#ff7f0e", "phases (before), baseline", "diamond", 7)):
        points = [(x(l) + shift, y(table[(rule, l)][0])) for l in levels if (rule, l) in table]
        if not points:
            continue
        for l in levels:
            if (rule, l) in table:
                _, low, high = table[(rule, l)]
                parts.append('<line x1="%.1f" x2="%.1f" y1="%.1f" y2="%.1f" stroke="%s" '
                             'stroke-width="1.5" opacity="0.7"/>' % (
                                 x(l) + shift, x(l) + shift, y(low), y(high), colour))
        dash = ' stroke-dasharray="6 3"' if rule != "interleaved" else ""
        parts.append('<polyline fill="none" stroke="%s" stroke-width="2"%s points="%s"/>' % (
            colour, dash, " ".join("%.1f,%.1f" % p for p in points)))
        for px, py in points:
            parts.append(mark(marker, px, py, colour))
        ly = top + 10 + 40 * row
        lx = w - right + 20
        parts.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="%s" stroke-width="2"%s/>' % (
            lx, lx + 24, ly, ly, colour, dash))
        parts.append(mark(marker, lx + 12, ly, colour))
        n = sorted({counts[(rule, l)] for l in levels if (rule, l) in counts})
        parts.append('<text x="%d" y="%d">%s</text>' % (lx + 32, ly + 4, name))
        parts.append('<text x="%d" y="%d" fill="#555">%s reports a point</text>' % (
            lx + 32, ly + 20, "–".join(str(v) for v in (n[0], n[-1])) if n[0] != n[-1] else n[0]))
        row += 1
    parts.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(parts) + "\n")


def mark(shape, px, py, colour):
    if shape == "square":
        return '<rect x="%.1f" y="%.1f" width="8" height="8" fill="%s"/>' % (px - 4, py - 4, colour)
    if shape == "diamond":
        return '<polygon points="%.1f,%.1f %.1f,%.1f %.1f,%.1f %.1f,%.1f" fill="%s"/>' % (
            px, py - 5, px + 5, py, px, py + 5, px - 5, py, colour)
    return '<circle cx="%.1f" cy="%.1f" r="4" fill="%s"/>' % (px, py, colour)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    g = sub.add_parser("gate")
    g.add_argument("--build", default="build")
    g.add_argument("--levels", default="0,1,2,5")
    g.add_argument("--interleaved", default="",
                   help="levels at which to run the interleaved gate too")
    g.add_argument("--rules", default="sequential,phases",
                   help="the rules against the saved baseline to run at every level; "
                        "'' for none (then no baseline is made)")
    g.add_argument("--repeats", type=int, default=20)
    g.add_argument("--max-time", type=float, default=60)
    g.add_argument("--fail-if-slower", type=float, default=0)
    g.add_argument("--max-load", type=float, default=3)
    g.add_argument("--wait", type=float, default=300)
    g.add_argument("--lock", default="")
    g.add_argument("--out", required=True)
    o = sub.add_parser("overhead")
    o.add_argument("--build", default="build")
    o.add_argument("--pairs", type=int, default=30)
    c = sub.add_parser("check")
    c.add_argument("--build", default="build")
    c.add_argument("--percent", type=float, default=3)
    c.add_argument("--pairs", type=int, default=2)
    c.add_argument("--max-time", type=float, default=60)
    c.add_argument("--fail-if-slower", type=float, default=1)
    c.add_argument("--lock", default="")
    n = sub.add_parser("noise", help="the noise of a report's runs: per run, per round, "
                                      "and of blocks of runs")
    n.add_argument("report", help="a report's JSON export without a change, -n 400 or so")
    s = sub.add_parser("summary")
    s.add_argument("results")
    s.add_argument("--svg", default="")
    args = parser.parse_args()
    return {"gate": gate, "check": check, "overhead": overhead, "noise": noise,
            "summary": summary}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())

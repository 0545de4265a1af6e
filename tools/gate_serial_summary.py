#!/usr/bin/env python3
"""The figures of tools/gate-serial-study: for each level, the reports
that found configuration 2 slower (Clopper-Pearson 95% interval), the time
to a verdict, how the reports ended, the load; and the spread of the
per-round log ratio of each figure, pooled over the reports of a level
(the quantity the gate's power rests on: docs/gate-method.md, section 6);
and, for the serial figure, the bias of the sides: the mean log ratio of
the odd rounds less that of the even ones (configuration 1 on the first
half of the CPUs, then on the second), over the reports of a level, and
the spread of the unit its interval is of, the mean of two rounds, one
with configuration 1 on each half (rounds 1 and 2, 3 and 4, ...).

    tools/gate_serial_summary.py [--rounds OUT.jsonl.gz] WORKDIR LOG...

With --rounds, also writes each report's serial figures round by round
(configuration 1's and 2's, in ns), a line a report, for tools/gate_study.py
crossover to replay.

LOG: the lines the study printed; WORKDIR: where its reports' JSON went
(WORKDIR/STREAM/rPAIR-LEVEL.json). Reports that did not run (no JSON, or
a run that failed) are counted apart.
"""
import json
import math
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gate_study import clopper_pearson  # noqa: E402


def spreads(doc):
    """The per-round log ratios of configuration 2 to 1, for each figure."""
    first, second = doc["configurations"][0]["runs"], doc["configurations"][1]["runs"]
    found = {}
    for key in ("serial_image_ns", "steady_image_ns", "multithreaded_ns"):
        found[key] = [math.log(b[key] / a[key]) for a, b in zip(first, second)
                      if a.get(key) and b.get(key)]
    return found


def pooled_sd(series):
    """The sd of each series' values about its own mean, pooled; and how
    many values."""
    ss, df, n = 0.0, 0, 0
    for values in series:
        if len(values) > 1:
            m = statistics.fmean(values)
            ss += math.fsum((v - m) ** 2 for v in values)
            df += len(values) - 1
            n += len(values)
    return math.sqrt(ss / df) if df else math.nan, n


def units_of(values, per=2):
    """The means of each `per` consecutive values, a last incomplete group
    left out."""
    return [math.fsum(values[i:i + per]) / per for i in range(0, len(values) - per + 1, per)]


def write_rounds(by_level, path):
    import gzip
    with gzip.open(path, "wt") as out:
        for level in sorted(by_level, key=float, reverse=True):
            for r in by_level[level]["ran"]:
                first, second = r["doc"]["configurations"][0]["runs"], r["doc"]["configurations"][1]["runs"]
                out.write(json.dumps({
                    "stream": r["stream"], "pair": r["pair"], "level": float(level),
                    "end": r["end"], "elapsed_seconds": r["elapsed"], "load1": max(r["load"]),
                    "serial_first_ns": [a.get("serial_image_ns") for a in first],
                    "serial_second_ns": [b.get("serial_image_ns") for b in second]}) + "\n")


def main():
    args = sys.argv[1:]
    rounds_out = None
    if args[:1] == ["--rounds"]:
        rounds_out, args = args[1], args[2:]
    work, logs = args[0], args[1:]
    by_level = {}
    for path in logs:
        for line in open(path):
            f = line.split()
            if len(f) < 4 or line.startswith("#") or not f[3].isdigit():
                continue
            stream, pair, level, status = f[0], f[1], f[2], int(f[3])
            json_path = os.path.join(work, stream, "r%s-%s.json" % (pair, level))
            entry = by_level.setdefault(level, {"ran": [], "failed": 0})
            if len(f) < 9 or not os.path.exists(json_path):
                entry["failed"] += 1
                continue
            entry["ran"].append({"stream": stream, "pair": int(pair), "status": status, "end": f[5],
                                 "elapsed": float(f[6]), "load": (float(f[7]), float(f[8])),
                                 "doc": json.load(open(json_path))})
    if rounds_out:
        write_rounds(by_level, rounds_out)
    print("| level | reports | found slower (95% interval) | time to verdict: median / largest | "
          "ended | load (median, max) | did not run |")
    print("|---|---|---|---|---|---|---|")
    for level in sorted(by_level, key=float, reverse=True):
        e = by_level[level]
        ran = e["ran"]
        n = len(ran)
        k = sum(r["end"] == "slower" for r in ran)
        lo, hi = clopper_pearson(k, n) if n else (math.nan, math.nan)
        times = sorted(r["elapsed"] for r in ran)
        ends = {}
        for r in ran:
            ends[r["end"]] = ends.get(r["end"], 0) + 1
        loads = [max(r["load"]) for r in ran]
        print("| %s%% | %d | %d (%.0f%%; %.0f to %.0f%%) | %.0f / %.0f s | %s | %.0f, %.0f | %d |" % (
            level, n, k, 100 * k / n if n else math.nan, 100 * lo, 100 * hi,
            statistics.median(times) if times else math.nan, times[-1] if times else math.nan,
            ", ".join("%s %d" % kv for kv in sorted(ends.items())),
            statistics.median(loads) if loads else math.nan, max(loads) if loads else math.nan,
            e["failed"]))
    print()
    print("| level | figure | rounds | spread of the per-round log ratio (pooled sd) | rounds per report (median) |")
    print("|---|---|---|---|---|")
    for level in sorted(by_level, key=float, reverse=True):
        pooled = {}
        rounds = []
        for r in by_level[level]["ran"]:
            s = spreads(r["doc"])
            rounds.append(len(s["serial_image_ns"]))
            for key, values in s.items():
                if len(values) > 1:
                    m = statistics.fmean(values)
                    pooled.setdefault(key, []).extend(v - m for v in values)
        for key, d in pooled.items():
            sd = math.sqrt(math.fsum(v * v for v in d) / max(1, len(d) - len(rounds)))
            print("| %s%% | %s | %d | %.1f%% | %.0f |" % (level, key, len(d), 100 * sd,
                                                         statistics.median(rounds)))
    side_bias(by_level)
    print()
    print("| level | units of two rounds | spread of the unit, serial figure (pooled sd) | "
          "over rounds alone it would be (round's spread / sqrt 2) | seconds a round (median over "
          "reports) |")
    print("|---|---|---|---|---|")
    for level in sorted(by_level, key=float, reverse=True):
        serial = [spreads(r["doc"])["serial_image_ns"] for r in by_level[level]["ran"]]
        unit_sd, units = pooled_sd(units_of(v) for v in serial)
        round_sd, _ = pooled_sd(serial)
        # The warm-up runs of the two configurations count as one round.
        per_round = [r["elapsed"] / (len(v) + 1) for r, v in zip(by_level[level]["ran"], serial)
                     if v]
        print("| %s%% | %d | %.2f%% | %.2f%% | %.2f |" % (
            level, units, 100 * unit_sd, 100 * round_sd / math.sqrt(2),
            statistics.median(per_round) if per_round else math.nan))


def side_bias(by_level):
    print()
    print("| level | reports | odd less even rounds, serial figure: mean (sd over reports) |")
    print("|---|---|---|")
    for level in sorted(by_level, key=float, reverse=True):
        biases = []
        for r in by_level[level]["ran"]:
            values = spreads(r["doc"])["serial_image_ns"]
            odd, even = values[0::2], values[1::2]
            if odd and even:
                biases.append(statistics.fmean(odd) - statistics.fmean(even))
        if len(biases) > 1:
            print("| %s%% | %d | %+.2f%% (%.2f%%) |" % (level, len(biases), 100 * statistics.fmean(biases),
                                                      100 * statistics.stdev(biases)))


if __name__ == "__main__":
    main()

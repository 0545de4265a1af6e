#!/usr/bin/env python3
"""The study behind the report's sequential gate (docs/gate-method.md): what
the runs of this machine look like, how far a saved baseline drifts, whether
the slowdown preload slows what it should, and, by simulation on the
measured runs, the false-alarm rate, detection rate and time to a verdict of
the candidate stopping rules beside today's fixed-n bootstrap gate.

    tools/gate_study.py describe tools/data/gate-drift.csv.gz
    tools/gate_study.py pairs    tools/data/gate-drift.csv.gz A B
    tools/gate_study.py drift    tools/data/gate-drift.csv.gz
    tools/gate_study.py verify   tools/data/gate-verify.csv.gz
    tools/gate_study.py simulate --seed 18 --trials 400 --jobs 6 \
        --results /tmp/results.json \
        tools/data/gate-drift.csv.gz tools/data/gate-verify.csv.gz
    tools/gate_study.py chart    /tmp/results.json docs/gate-method-detection.svg
    tools/gate_study.py needed   --seed 18 --trials 1000 --rule gs --studentised \
        --round-s 0.86
    tools/gate_study.py summary  OUT.csv.gz RUNS.csv...   (drops the per-image columns)
    tools/gate_study.py check    (the statistics against known values)
    tools/gate_study.py intervals --trials 4000 --block-length 5
                                 (the coverage of the report's interval of a mean)
    tools/gate_study.py visible  (what "could see X% or more" promises)
    tools/gate_study.py crossover --trials 4000 [REPORT.json...]
                                 (the serial figure's unit of one round or two)

The data come from tools/gate_collect.py (the commands that collected them
are in docs/gate-method.md); files may be gzip-compressed. Python 3 and its
standard library only; the same seed gives the same figures, however many
--jobs share the work. `simulate` takes about 20 minutes with 6 jobs.
"""
import argparse
import csv
import gzip
import io
import math
import random
import statistics
import sys
from statistics import NormalDist

NORMAL = NormalDist()
ALPHA = 0.05
# What a report spends besides the runs: the Mesa query and the start-up of
# each configuration, and per run the report's own work (reading the
# output, comparing four images), measured as 13.5 s for 21 runs whose
# processes took 12.8 s.
REPORT_START_S = 0.5
REPORT_PER_RUN_S = 0.03


# ---- the data ------------------------------------------------------------------

class Run:
    """One run of the benchmark, as tools/gate_collect.py wrote it."""
    __slots__ = ("block", "label", "backend", "percent", "env", "round", "time", "load",
                 "wall", "single", "multi", "single_cpu", "multi_cpu", "steady_cpu",
                 "single_added", "multi_added", "stretch_lo", "stretch_hi", "mask",
                 "images", "steady_images", "first_images", "steady")

    def __init__(self, row):
        self.block, self.label, self.backend = row["block"], row["label"], row["backend"]
        self.percent, self.env = float(row["percent"]), row["env"]
        self.round, self.time, self.load = int(row["run"]), float(row["unix_time"]), float(row["load1"])
        for name in ("wall", "single", "multi", "single_cpu", "multi_cpu", "single_added",
                     "multi_added"):
            setattr(self, name, int(row[name + "_ns"]))
        self.steady_cpu = float(row["steady_cpu_ns"])
        self.stretch_lo, self.stretch_hi = int(row["stretch_lo_ppm"]), int(row["stretch_hi_ppm"])
        self.mask = int(row["first_mask"], 16)
        if "img0" in row:
            self.images = [int(row["img%d" % i]) for i in range(32)]
            self.steady_images = [self.images[i] for i in range(16) if not self.mask >> i & 1]
            self.first_images = [self.images[i] for i in range(32) if self.mask >> i & 1]
            # The figure of a run: its median single-thread image that was
            # not its context's first.
            self.steady = statistics.median(self.steady_images)
        else:
            # a summary row (see `summarise`): the figure without the images
            self.images = self.steady_images = self.first_images = None
            self.steady = float(row["steady_ns"])

    def figure(self, name):
        if name == "steady_mean":
            return statistics.fmean(self.steady_images)
        if name == "steady_trimmed":
            # without the two shortest and the two longest
            return statistics.fmean(sorted(self.steady_images)[2:-2])
        if name == "both":
            # the geometric mean of the two gated figures: its ratio is the
            # geometric mean of theirs
            return math.sqrt(self.steady * self.multi)
        return {"steady": self.steady, "multi": self.multi, "single": self.single,
                "cpu": self.steady_cpu}[name]


def read_runs(paths):
    runs = []
    for path in paths:
        raw = open(path, "rb").read()
        if path.endswith(".gz"):
            raw = gzip.decompress(raw)
        runs += [Run(row) for row in csv.DictReader(io.StringIO(raw.decode()))]
    return runs


def group(runs, key):
    groups = {}
    for r in runs:
        groups.setdefault(key(r), []).append(r)
    return groups


# ---- statistics ------------------------------------------------------------------

def quantile(values, p):
    v = sorted(values)
    i = p * (len(v) - 1)
    lo = int(i)
    hi = min(lo + 1, len(v) - 1)
    return v[lo] + (v[hi] - v[lo]) * (i - lo)


def cv(values):
    return statistics.stdev(values) / statistics.fmean(values)


def autocorrelation(values, lag=1):
    m = statistics.fmean(values)
    num = sum((values[i] - m) * (values[i + lag] - m) for i in range(len(values) - lag))
    den = sum((x - m) ** 2 for x in values)
    return num / den if den > 0 else 0.0


def hac_lags(n):
    """Bartlett-kernel lags for n values: the runs of this machine are
    correlated over a few seconds (see `describe`)."""
    return max(1, min(n - 1, round(n ** (1 / 3))))


def mean_and_variance(values, clip=None):
    """The mean of the values and a Newey-West (Bartlett kernel) estimate of
    the variance of that mean, which stays honest when successive values are
    correlated. With clip, values further than clip robust standard
    deviations (1.4826 x the median absolute deviation) from the median are
    first pulled in to that distance (Huber's winsorising)."""
    x = values
    n = len(x)
    if n < 2:
        return (x[0] if x else math.nan), math.inf
    if clip is not None:
        middle = statistics.median(x)
        scale = 1.4826 * statistics.median(abs(v - middle) for v in x)
        if scale > 0:
            lo, hi = middle - clip * scale, middle + clip * scale
            x = [lo if v < lo else hi if v > hi else v for v in x]
    m = math.fsum(x) / n
    d = [v - m for v in x]
    plain = math.fsum(v * v for v in d) / n
    lags = hac_lags(n)
    long_run = plain
    for lag in range(1, lags + 1):
        gamma = math.fsum(d[t] * d[t - lag] for t in range(lag, n)) / n
        long_run += 2 * (1 - lag / (lags + 1)) * gamma
    # A long-run variance below the plain one would claim that the runs
    # cancel each other's noise; the plain one is the floor.
    return m, max(long_run, plain) / (n - 1)


def _beta_fraction(a, b, x):
    """The continued fraction of the incomplete beta function (modified
    Lentz), as src/stats/student_t.cpp computes it."""
    tiny = 1e-300

    def guard(v):
        return tiny if abs(v) < tiny else v
    c, d = 1.0, 1 / guard(1 - (a + b) * x / (a + 1))
    h = d
    for m in range(1, 1001):
        m2 = 2.0 * m
        term = m * (b - m) * x / ((a - 1 + m2) * (a + m2))
        d = 1 / guard(1 + term * d)
        c = guard(1 + term / c)
        h *= d * c
        term = -(a + m) * (a + b + m) * x / ((a + m2) * (a + 1 + m2))
        d = 1 / guard(1 + term * d)
        c = guard(1 + term / c)
        h *= d * c
        if abs(d * c - 1) < 1e-15:
            break
    return h


def _incomplete_beta(a, b, x):
    if x <= 0:
        return 0.0
    if x >= 1:
        return 1.0
    front = math.exp(math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b)
                     + a * math.log(x) + b * math.log1p(-x))
    if x < (a + 1) / (a + b + 2):
        return front * _beta_fraction(a, b, x) / a
    return 1 - front * _beta_fraction(b, a, 1 - x) / b


def t_cdf(t, df):
    """P(T <= t), Student's t with df degrees of freedom (df need not be whole)."""
    if math.isinf(df):
        return NORMAL.cdf(t)
    t2 = t * t
    tail = (1 - _incomplete_beta(0.5, df / 2, t2 / (df + t2)) if t2 < df
            else _incomplete_beta(df / 2, 0.5, df / (df + t2)))
    return 1 - tail / 2 if t > 0 else tail / 2


_T_QUANTILES = {}


def t_quantile(p, df):
    """Student's t quantile, exact (bisection on t_cdf), as the report's."""
    key = (p, df)
    if key in _T_QUANTILES:
        return _T_QUANTILES[key]
    if math.isinf(df):
        return NORMAL.inv_cdf(p)
    if p == 0.5:
        return 0.0
    tail = min(p, 1 - p)
    lo, hi = 0.0, 1.0
    while t_cdf(-hi, df) > tail and hi < 1e300:
        hi *= 2
    for _ in range(200):
        if hi - lo <= 1e-15 * hi:
            break
        mid = (lo + hi) / 2
        if t_cdf(-mid, df) > tail:
            lo = mid
        else:
            hi = mid
    t = (lo + hi) / 2
    _T_QUANTILES[key] = -t if p < 0.5 else t
    return _T_QUANTILES[key]


def t_of_z(z, df):
    """The quantile of Student's t with df degrees of freedom at the tail
    probability of the normal quantile z."""
    return t_quantile(NORMAL.cdf(z), df)


AR1_MIN_RUNS = 10


def mean_estimate(values):
    """The report's estimate of a mean (stats::newey_west_mean): the mean,
    the variance of the mean and its degrees of freedom. Newey-West floored
    at s^2/n with n - 1 df; from AR1_MIN_RUNS values on, also floored at the
    AR(1) variance of the bias-corrected lag-1 correlation (0 to 0.9), with
    (n - 1)(1 - rho)/(1 + rho) df."""
    x = values
    n = len(x)
    if n < 2:
        return (x[0] if x else math.nan), math.inf, 0.0
    m, nw = mean_and_variance(x)
    if n < AR1_MIN_RUNS:
        return m, nw, n - 1.0
    d = [v - m for v in x]
    plain = math.fsum(v * v for v in d) / n
    rho = (math.fsum(d[t] * d[t - 1] for t in range(1, n)) / n) / plain if plain > 0 else 0.0
    rho = min(max(rho + (1 + 3 * rho) / n, 0.0), 0.9)
    ar1 = plain * (1 + rho) / (1 - rho) / (n - 1)
    return m, max(nw, ar1), max(1.0, (n - 1) * (1 - rho) / (1 + rho))


def interval_coverage(args, out):
    """How often the report's 95% interval of a mean holds the true mean, and
    its median width against Student's, at 5, 10, 20 and 50 runs: on
    independent normal runs, and on this machine's recorded runs by a moving
    block bootstrap (blocks of --block-length runs, the truth the mean of
    the whole series): one configuration's runs in order (the 400 quiet runs
    of gate-quiet-runs.json.gz) and the per-round log ratio of two
    configurations of the same settings (A and B of gate-drift.csv.gz)."""
    import json
    rng = random.Random(args.seed)
    series = {}
    quiet = json.loads(gzip.decompress(open(args.quiet, "rb").read()))
    for key, name in (("steady_image_ns", "one configuration, steady image"),
                      ("multithreaded_ns", "one configuration, multithreaded phase")):
        series[name] = [math.log(r[key]) for r in quiet["configurations"][0]["runs"]]
    runs = read_runs([args.drift])
    for figure, name in (("steady", "per-round log ratio A/B, steady image"),
                         ("multi", "per-round log ratio A/B, multithreaded phase")):
        series[name] = [math.log(b.figure(figure)) - math.log(a.figure(figure))
                        for a, b in rounds_of(runs, "A", "B")]
    print("| runs | series | held (95% interval of the rate) | median width / Student's |", file=out)
    print("|---|---|---|---|", file=out)
    for n in (5, 10, 20, 50):
        cells = [("independent normal runs", None)] + list(series.items())
        for name, s in cells:
            truth = 0.0 if s is None else math.fsum(s) / len(s)
            held, widths = 0, []
            for _ in range(args.trials):
                if s is None:
                    x = [rng.gauss(0, 1) for _ in range(n)]
                else:
                    x = []
                    while len(x) < n:
                        i = rng.randrange(len(s) - args.block_length + 1)
                        x += s[i:i + args.block_length]
                    x = x[:n]
                m, v, df = mean_estimate(x)
                h = t_quantile(0.975, df) * math.sqrt(v)
                held += abs(m - truth) <= h
                mean = math.fsum(x) / n
                student = t_quantile(0.975, n - 1) * math.sqrt(
                    math.fsum((u - mean) ** 2 for u in x) / (n - 1) / n)
                widths.append(h / student if student > 0 else 1.0)
            lo, hi = clopper_pearson(held, args.trials)
            print("| %d | %s | %.1f%% (%.1f to %.1f%%) | %.3f |" % (
                n, name, 100 * held / args.trials, 100 * lo, 100 * hi,
                statistics.median(widths)), file=out, flush=True)
    return 0


def bisect_down(decreasing, target, lo, hi, steps):
    """The bracket (lo, hi) around where a decreasing function falls to
    target, after `steps` halvings."""
    for _ in range(steps):
        mid = (lo + hi) / 2
        if decreasing(mid) > target:
            lo = mid
        else:
            hi = mid
    return lo, hi


def visible_study(args, out):
    """What "could see X% or more" promises: a report's half-width h from
    its own runs gives X = e^h - 1; a slowdown of X, and of twice X, in a
    second report of as many runs with the same noise, is called slower
    how often (independent runs, the report's estimate and exact t)."""
    rng = random.Random(args.seed)
    print("| runs | noise per run | found at X | found at 2X |", file=out)
    print("|---|---|---|---|", file=out)
    for n in (5, 10, 30):
        for sigma in (0.03, 0.07):
            found = {1.0: 0, 2.0: 0}
            for multiple in found:
                for _ in range(args.trials):
                    m, v, df = mean_estimate([rng.gauss(0, sigma) for _ in range(n)])
                    shift = multiple * t_quantile(0.975, df) * math.sqrt(v)
                    m, v, df = mean_estimate([rng.gauss(shift, sigma) for _ in range(n)])
                    found[multiple] += m - t_quantile(0.975, df) * math.sqrt(v) > 0
            print("| %d | %.0f%% | %.1f%% | %.1f%% |" % (
                n, 100 * sigma, 100 * found[1.0] / args.trials, 100 * found[2.0] / args.trials),
                file=out)
    return 0


def clopper_pearson(k, n, confidence=0.95):
    """The exact (Clopper-Pearson) interval of a rate of k in n."""
    a = (1 - confidence) / 2

    def at_most(k, p):
        if p <= 0 or p >= 1:
            return 1.0 if p <= 0 else float(k >= n)
        front = math.lgamma(n + 1)
        return math.fsum(math.exp(front - math.lgamma(i + 1) - math.lgamma(n - i + 1)
                                  + i * math.log(p) + (n - i) * math.log1p(-p))
                         for i in range(k + 1))

    low = 0.0 if k == 0 else sum(bisect_down(lambda p: at_most(k - 1, p), 1 - a, 0.0, 1.0, 60)) / 2
    high = 1.0 if k == n else sum(bisect_down(lambda p: at_most(k, p), a, 0.0, 1.0, 60)) / 2
    return low, high


# ---- the intervals of the candidate rules -------------------------------------------

def mixture_half_width(variance, rho, alpha=ALPHA):
    """Half-width of the two-sided normal-mixture confidence sequence (Robbins)
    for an estimate of variance V: with information I = 1/V,
    sqrt(2 (1 + I rho^2) / (I^2 rho^2) * ln(sqrt(1 + I rho^2) / alpha)).
    Valid at every look at once, however many looks, however they are chosen."""
    if not math.isfinite(variance):
        return math.inf
    r = rho * rho / variance
    return math.sqrt(2 * variance * (1 + r) / r * math.log(math.sqrt(1 + r) / alpha))


def pocock_spending(t, alpha=ALPHA):
    return alpha * math.log(1 + (math.e - 1) * min(t, 1.0))


def obrien_fleming_spending(t, alpha=ALPHA):
    if t <= 0:
        return 0.0
    return 2 * (1 - NORMAL.cdf(NORMAL.inv_cdf(1 - alpha / 2) / math.sqrt(min(t, 1.0))))


def group_sequential_bounds(fractions, spending, alpha=ALPHA, points=161):
    """Two-sided boundaries c_k (on the z scale) of a group-sequential design
    whose k-th look has information fraction fractions[k] and may have spent
    spending(t_k) of alpha by then (Lan and DeMets), by numerical integration
    of the score process on a grid (Jennison and Turnbull, chapter 19)."""
    bounds = []
    grid, density = None, None
    spent = 0.0
    previous = 0.0
    for t in fractions:
        target = spending(t, alpha) - spent
        step = t - previous
        if grid is None:
            # nothing spent yet (an O'Brien-Fleming-type start): a bound
            # beyond reach
            c = NORMAL.inv_cdf(1 - target / 2) if target > 1e-15 else 8.0
        else:
            sd = math.sqrt(step)

            def crossing(c):
                b = c * math.sqrt(t)
                return sum(w * (NORMAL.cdf((-b - s) / sd) + 1 - NORMAL.cdf((b - s) / sd))
                           for s, w in zip(grid, density))

            c = bisect_down(crossing, target, 0.5, 8.0, 50)[1]
        b = c * math.sqrt(t)
        new_grid = [-b + 2 * b * i / (points - 1) for i in range(points)]
        simpson = [(1 if i in (0, points - 1) else 4 if i % 2 else 2) * (2 * b / (points - 1)) / 3
                   for i in range(points)]
        if grid is None:
            values = [NORMAL.pdf(u / math.sqrt(t)) / math.sqrt(t) for u in new_grid]
        else:
            sd = math.sqrt(step)
            values = [sum(w * NORMAL.pdf((u - s) / sd) / sd for s, w in zip(grid, density))
                      for u in new_grid]
        density = [v * w for v, w in zip(values, simpson)]
        grid = new_grid
        spent += target
        previous = t
        bounds.append(c)
    return bounds


# ---- one simulated report ------------------------------------------------------------

class Rule:
    """A way of turning the figures so far into an interval for each
    compared ratio (log scale) and deciding when to look."""

    def __init__(self, name, kind, min_runs=10, rho=0.02, look_every_s=5.0, first_look_s=10.0,
                 max_time_s=60.0, spending=pocock_spending, fixed_runs=None, resamples=2000,
                 clip=None, studentised=False, drift=0.0, figures=None, alpha=ALPHA):
        self.name, self.kind, self.min_runs, self.rho = name, kind, min_runs, rho
        # figures: what the rule compares, if not the gate's two figures;
        # alpha: its intervals' two-sided error
        self.figures, self.alpha = figures, alpha
        # drift: the standard deviation (log) of a saved baseline's shift
        # between sessions, added to the variance of a comparison with one
        self.clip, self.studentised, self.drift = clip, studentised, drift
        self.look_every_s, self.first_look_s, self.max_time_s = look_every_s, first_look_s, max_time_s
        self.fixed_runs, self.resamples = fixed_runs, resamples
        if kind == "group-sequential":
            looks = []
            t = first_look_s
            while t < max_time_s - 1e-9:
                looks.append(t)
                t += look_every_s
            looks.append(max_time_s)
            self.look_times = looks
            self.bounds = group_sequential_bounds([t / max_time_s for t in looks], spending, alpha)

    def half_width(self, variance, look, df):
        if self.kind == "sequence":
            h = mixture_half_width(variance, self.rho, self.alpha)
        elif self.kind == "group-sequential":
            h = self.bounds[look] * math.sqrt(variance)
        else:
            h = NORMAL.inv_cdf(1 - self.alpha / 2) * math.sqrt(variance)
        if self.studentised and math.isfinite(h):
            # the same tail probability from Student's t with the degrees of
            # freedom of the variance estimate, for its uncertainty at few runs
            z = h / math.sqrt(variance)
            h *= t_of_z(z, df) / z
        return h


def bootstrap_median_ratio(now, before, rng, resamples):
    """Today's interval, as src/stats/median_ratio.cpp makes it for times in
    ticks of 10 ms: a percentile bootstrap of median(now) / median(before),
    widened to every ratio that the medians, each known to half a tick,
    leave possible."""
    ratios = []
    for _ in range(resamples):
        a = statistics.median(rng.choices(now, k=len(now)))
        b = statistics.median(rng.choices(before, k=len(before)))
        ratios.append(a / b if b > 0 else math.inf)
    ratios.sort()
    lo = ratios[math.floor(0.025 * resamples)]
    hi = ratios[math.ceil(0.975 * resamples) - 1]
    now_low = statistics.median(max(0.0, t - 0.5) for t in now)
    now_high = statistics.median(t + 0.5 for t in now)
    before_low = statistics.median(max(0.0, t - 0.5) for t in before)
    before_high = statistics.median(t + 0.5 for t in before)
    lo = min(lo, now_low / before_high)
    hi = max(hi, now_high / before_low if before_low > 0 else math.inf)
    return lo, hi


class Trial:
    """One simulated report: a stream of runs (or rounds of two runs) with
    their costs, compared ratio by ratio, stopped by a rule."""

    def __init__(self, figures, gate_percent=None, precision_percent=None):
        self.figures = figures
        self.gate = math.log(1 + gate_percent / 100) if gate_percent is not None else None
        self.precision = (math.log(1 + precision_percent / 100)
                          if precision_percent is not None else None)

    def run(self, rule, stream, baseline, rng, truth):
        """stream yields (cost_s, {figure: log value}) for the baseline case,
        where baseline is {figure: the baseline's log values}, or
        (cost_s, {figure: log difference B - A}) for the interleaved case,
        where baseline is None. Returns (verdict, seconds, covered), verdict
        "slower", "not slower" or "unclear" (the time ran out: no clear
        slowdown, which passes)."""
        series = {f: [] for f in self.figures}
        if baseline is not None and rule.kind != "today":
            baseline_runs = len(baseline[self.figures[0]])
            baseline = {f: mean_and_variance(baseline[f], rule.clip) for f in self.figures}
        elapsed = REPORT_START_S
        look = 0
        kind = rule.kind
        raw = {f: [] for f in self.figures}
        for cost, values in stream:
            elapsed += cost
            if kind == "today":
                for f in self.figures:
                    raw[f].append(values[f])
                if len(raw[self.figures[0]]) < rule.fixed_runs:
                    continue
                return self._today(rule, raw, baseline, rng, elapsed, truth)
            for f in self.figures:
                series[f].append(values[f])
            n = len(series[self.figures[0]])
            last = elapsed >= rule.max_time_s
            if kind == "group-sequential":
                if look >= len(rule.look_times):
                    last = True
                elif elapsed < rule.look_times[look] and not last:
                    continue
            elif kind == "fixed":
                if not last:
                    continue
            if n < rule.min_runs and not last:
                continue
            intervals = {}
            for f in self.figures:
                estimate, variance = mean_and_variance(series[f], rule.clip)
                df = n - 1
                if baseline is not None:
                    base_mean, base_variance = baseline[f]
                    estimate -= base_mean
                    # Welch and Satterthwaite's degrees of freedom
                    df = (variance + base_variance) ** 2 / (
                        variance ** 2 / (n - 1) + base_variance ** 2 / (baseline_runs - 1))
                    drift = rule.drift.get(f, 0.0) if isinstance(rule.drift, dict) else rule.drift
                    variance += base_variance + drift ** 2
                h = rule.half_width(variance, min(look, len(getattr(rule, "bounds", [0])) - 1), df)
                intervals[f] = (estimate - h, estimate + h)
            look += 1
            verdict = self._verdict(intervals, last)
            if verdict is not None:
                covered = all(lo <= truth[f] <= hi for f, (lo, hi) in intervals.items())
                return verdict, elapsed, covered
        return "unclear", elapsed, None

    def _verdict(self, intervals, last):
        if self.gate is not None:
            if any(lo > self.gate for lo, hi in intervals.values()):
                return "slower"
            if all(hi < self.gate for lo, hi in intervals.values()):
                return "not slower"
        if self.precision is not None:
            if all(hi - lo <= 2 * self.precision for lo, hi in intervals.values()):
                return "precise"
        return "unclear" if last else None

    def _today(self, rule, raw, baseline, rng, elapsed, truth):
        """Today's gate at its fixed number of runs: the bootstrap interval of
        the ratio of medians of the phase times as the benchmark prints
        them, in hundredths of a second, widened to their rounding."""
        intervals = {}
        for f in self.figures:
            if baseline is None:
                now = [round(math.exp(v[1]) / 1e7) for v in raw[f]]
                before = [round(math.exp(v[0]) / 1e7) for v in raw[f]]
            else:
                now = [round(math.exp(v) / 1e7) for v in raw[f]]
                before = baseline[f]
            lo, hi = bootstrap_median_ratio(now, before, rng, rule.resamples)
            intervals[f] = (math.log(lo) if lo > 0 else -math.inf,
                            math.log(hi) if math.isfinite(hi) and hi > 0 else math.inf)
        verdict = self._verdict(intervals, True)
        covered = all(lo <= truth[f] <= hi for f, (lo, hi) in intervals.items())
        return verdict, elapsed, covered


# ---- streams from the measured runs ---------------------------------------------------

def run_cost(run, slowdown):
    """What a run costs a report: its process, slowed where its images are,
    and the report's own work."""
    return (run.wall + slowdown * (run.single + run.multi)) * 1e-9 + REPORT_PER_RUN_S


def moving_blocks(items, length, rng):
    """An endless stream of items drawn as blocks of `length` consecutive
    ones from random places (a moving-block bootstrap): runs close in time
    stay together, with the correlation they have."""
    n = len(items)
    while True:
        start = rng.randrange(n)
        for i in range(length):
            yield items[(start + i) % n]


def baseline_stream(runs, figures, slowdown, rng, block_length, offset=None):
    """The current report's runs, slowed by `slowdown`; offset (log, per
    figure) moves them where they should lie without it."""
    shift = {f: math.log(1 + slowdown) + (offset[f] if offset else 0.0) for f in figures}
    for r in moving_blocks(runs, block_length, rng):
        yield run_cost(r, slowdown), {f: math.log(r.figure(f)) + shift[f] for f in figures}


def interleaved_stream(pairs, figures, slowdown, rng, block_length, today=False, offset=None):
    """Rounds of two runs (A, then B slowed by `slowdown`); the values are
    the log differences B - A (today: both log values, A first). offset (log,
    per figure) moves B where it should lie without the slowdown."""
    shift = {f: math.log(1 + slowdown) + (offset[f] if offset else 0.0) for f in figures}
    for a, b in moving_blocks(pairs, block_length, rng):
        cost = run_cost(a, 0) + run_cost(b, slowdown)
        if today:
            yield cost, {f: (math.log(a.figure(f)), math.log(b.figure(f)) + shift[f])
                         for f in figures}
        else:
            yield cost, {f: math.log(b.figure(f)) - math.log(a.figure(f)) + shift[f]
                         for f in figures}


def centring(pairs, figures):
    """The offsets that make B's figures lie, on average, where A's do: A and
    B ran alike, and what tells them apart in the measured runs is noise,
    which a simulation without a slowdown must not take for one."""
    return {f: -statistics.fmean(math.log(b.figure(f)) - math.log(a.figure(f)) for a, b in pairs)
            for f in figures}


def rounds_of(runs, first_label, second_label):
    """The rounds of a block in which both labels ran, in order."""
    by_round = {}
    for r in runs:
        by_round.setdefault(r.round, {})[r.label] = r
    return [(v[first_label], v[second_label]) for k, v in sorted(by_round.items())
            if first_label in v and second_label in v]


# ---- describe --------------------------------------------------------------------------

def describe(runs, out):
    """The figures of the data, per setting (label and back end)."""
    for (backend, label, env), rs in sorted(group(runs, lambda r: (r.backend, r.label, r.env)).items()):
        blocks = group(rs, lambda r: r.block)
        steady = [r.steady for r in rs]
        within = [cv(r.steady_images) for r in rs]
        # between runs within a block: the spread of per-run medians about
        # their block's mean, pooled over blocks (log scale)
        pooled = []
        lag1 = []
        for b, br in blocks.items():
            logs = [math.log(r.steady) for r in sorted(br, key=lambda r: r.time)]
            m = statistics.fmean(logs)
            pooled += [x - m for x in logs]
            if len(logs) > 5:
                lag1.append(autocorrelation(logs))
        between_block_sd = math.sqrt(sum(x * x for x in pooled) / (len(pooled) - len(blocks)))
        # intraclass correlation of the log image times within a run
        k = len(rs[0].steady_images)
        means = [statistics.fmean(math.log(x) for x in r.steady_images) for r in rs]
        grand = statistics.fmean(means)
        msb = k * sum((m - grand) ** 2 for m in means) / (len(rs) - 1)
        msw = sum(sum((math.log(x) - m) ** 2 for x in r.steady_images)
                  for r, m in zip(rs, means)) / (len(rs) * (k - 1))
        var_between = max(0.0, (msb - msw) / k)
        icc = var_between / (var_between + msw)
        successive = statistics.fmean(
            autocorrelation([math.log(x) for x in r.steady_images]) for r in rs)
        first = [x for r in rs for x in r.first_images]
        multi = [r.multi for r in rs]
        rate = [16e9 / r.multi for r in rs]
        overhead = [(r.wall - r.single - r.multi) / 1e6 for r in rs]
        wall = [r.wall / 1e9 for r in rs]
        loads = [r.load for r in rs]
        print("%s %s%s: %d runs in %d blocks, load %.1f to %.1f (median %.1f)" % (
            backend, label, " " + env if env else "", len(rs), len(blocks), min(loads), max(loads),
            statistics.median(loads)), file=out)
        print("  steady-state image: median %.2f ms; CV within a run %.1f%% (median over runs);"
              " CV of run medians %.1f%% overall, %.1f%% within a block;"
              " lag-1 correlation of successive runs %.2f" % (
                  statistics.median(steady) / 1e6, 100 * statistics.median(within),
                  100 * cv(steady), 100 * between_block_sd, statistics.fmean(lag1) if lag1 else 0),
              file=out)
        print("  within a run: intraclass correlation of log image times %.2f,"
              " lag-1 correlation of successive images %.2f" % (icc, successive), file=out)
        print("  first use of a context: median %.2f ms (%.2f x steady state)" % (
            statistics.median(first) / 1e6, statistics.median(first) / statistics.median(steady)),
            file=out)
        print("  single-thread phase: median %.1f ms, CV %.1f%%; multithreaded phase: median"
              " %.1f ms, CV %.1f%%, %.0f images/s (median)" % (
                  statistics.median([r.single for r in rs]) / 1e6, 100 * cv([r.single for r in rs]),
                  statistics.median(multi) / 1e6, 100 * cv(multi), statistics.median(rate)), file=out)
        print("  process: %.0f ms a run outside the phases (median), %.3f s a run in all;"
              " %.0f runs in 30 s (%.0f with the report's own %.0f ms a run)" % (
                  statistics.median(overhead), statistics.median(wall), 30 / statistics.median(wall),
                  30 / (statistics.median(wall) + REPORT_PER_RUN_S), 1000 * REPORT_PER_RUN_S),
              file=out)
        cpu = [r.steady_cpu for r in rs]
        print("  CPU time of the process over a steady-state image: median %.2f ms, CV of run"
              " medians %.1f%%" % (statistics.median(cpu) / 1e6, 100 * cv(cpu)), file=out)
        # how the load goes with the figure: the slope of log(steady) on the load
        lx = statistics.fmean(loads)
        ly = statistics.fmean(math.log(s) for s in steady)
        sxx = sum((l - lx) ** 2 for l in loads)
        if sxx > 0:
            slope = sum((l - lx) * (math.log(s) - ly) for l, s in zip(loads, steady)) / sxx
            corr = slope * math.sqrt(sxx / sum((math.log(s) - ly) ** 2 for s in steady))
            print("  load: correlation with log steady-state time %.2f, %+.1f%% per unit of"
                  " load average" % (corr, 100 * slope), file=out)


# ---- drift ------------------------------------------------------------------------------

def block_summary(rs, figure):
    return mean_and_variance([math.log(r.figure(figure))
                              for r in sorted(rs, key=lambda r: r.time)])


def block_shifts(blocks, order, label, figure):
    """Every block against every later one: the shift of the mean log figure
    of `label`'s runs, the sampling variance of that shift, and the minutes
    between the blocks."""
    sums = [block_summary([r for r in blocks[b] if r.label == label], figure) for b in order]
    times = [min(r.time for r in blocks[b]) for b in order]
    found = []
    for j in range(len(order)):
        for k in range(j + 1, len(order)):
            found.append((sums[k][0] - sums[j][0], sums[j][1] + sums[k][1],
                          (times[k] - times[j]) / 60))
    return found


def excess_drift(shifts):
    """The standard deviation of the shifts beyond what the blocks' own
    noise explains: the drift of the machine between sessions (log)."""
    sd2 = statistics.fmean(d * d for d, v, lag in shifts)
    return math.sqrt(max(0.0, sd2 - statistics.fmean(v for d, v, lag in shifts)))


def drift(runs, out, figures=("steady", "multi")):
    """Blocks of runs without any change, taken minutes apart: how far one
    block's figure lies from another's (a saved baseline against a later
    run), and how far two settings run by run in one block lie apart."""
    blocks = group(runs, lambda r: r.block)
    order = sorted(blocks, key=lambda b: min(r.time for r in blocks[b]))
    t0 = min(r.time for r in runs)
    print("block  start(min)  load   " + "  ".join(
        "%s A/A1  B/A  C/C1" % f for f in figures), file=out)
    first = {}
    for b in order:
        rs = blocks[b]
        line = "%-5s  %9.1f  %5.1f  " % (b, (min(r.time for r in rs) - t0) / 60,
                                         statistics.fmean(r.load for r in rs))
        for f in figures:
            m = {lab: block_summary([r for r in rs if r.label == lab], f)[0] for lab in "ABC"}
            first.setdefault(f, m)
            line += "  %s %5.3f %5.3f %5.3f" % (" " * (len(f) - 1), math.exp(m["A"] - first[f]["A"]),
                                               math.exp(m["B"] - m["A"]),
                                               math.exp(m["C"] - first[f]["C"]))
        print(line, file=out)
    # the summaries also for the CPU time over a steady-state image
    for f in figures + ("cpu",):
        for lab in ("A", "C"):
            found = block_shifts(blocks, order, lab, f)
            shifts = [d for d, v, lag in found]
            lags = [lag for d, v, lag in found]
            sd = math.sqrt(statistics.fmean(d * d for d in shifts))
            expected = math.sqrt(statistics.fmean(v for d, v, lag in found))
            excess = excess_drift(found)
            print("%s, setting %s, a block against a later one (%d pairs, %.0f to %.0f min apart):"
                  " RMS shift %.2f%%, largest %.2f%%, %.0f%% of pairs beyond 2%%;"
                  " the blocks' own noise explains %.2f%%, drift beyond it %.2f%%" % (
                      f, lab, len(shifts), min(lags), max(lags), 100 * sd,
                      100 * max(abs(d) for d in shifts),
                      100 * sum(abs(d) > math.log(1.02) for d in shifts) / len(shifts),
                      100 * expected, 100 * excess), file=out)
            for lo, hi in ((0, 10), (10, 30), (30, 1e9)):
                sel = [d for d, l in zip(shifts, lags) if lo <= l < hi]
                if sel:
                    print("    %3.0f-%s min apart: %2d pairs, RMS shift %.2f%%" % (
                        lo, "%.0f" % hi if hi < 1e9 else "  ", len(sel),
                        100 * math.sqrt(statistics.fmean(d * d for d in sel))), file=out)
        # interleaved: A against B of the same block
        diffs, noise = [], []
        for b in order:
            pairs = rounds_of(blocks[b], "A", "B")
            m, v = mean_and_variance([math.log(bb.figure(f)) - math.log(a.figure(f))
                                      for a, bb in pairs])
            diffs.append(m)
            noise.append(v)
        print("%s, interleaved A and B of one block (%d blocks): RMS of the log ratio %.2f%%,"
              " its expected noise %.2f%%, largest %.2f%%" % (
                  f, len(diffs), 100 * math.sqrt(statistics.fmean(d * d for d in diffs)),
                  100 * math.sqrt(statistics.fmean(noise)), 100 * max(abs(d) for d in diffs)),
              file=out)


# ---- verify ------------------------------------------------------------------------------

def verify(runs, out):
    """Each block of the verification interleaves runs without the slowdown
    (base) and with it (slow): how much longer the slow runs' figures are,
    and how much of each phase the preload added."""
    print("back end  slowdown  rounds  load   image stretch      phase added (within the run)"
          "            slow/base, 95% interval (between runs)", file=out)
    print("                                   least    p99 most  single     multi   (at 0%)       "
          "steady                 single                 multi", file=out)
    for block, rs in sorted(group(runs, lambda r: r.block).items(),
                            key=lambda kv: (kv[1][0].backend, kv[1][0].percent if kv[1][0].percent else
                                            max(r.percent for r in kv[1]))):
        pairs = rounds_of(rs, "base", "slow")
        f = pairs[0][1].percent / 100
        slow = [p[1] for p in pairs]
        stretch_least = min(r.stretch_lo for r in slow) / 1e4
        stretch_p99 = quantile([r.stretch_hi for r in slow], 0.99) / 1e4
        single_added = statistics.fmean(r.single_added / (r.single - r.single_added) for r in slow)
        multi_added = statistics.fmean(r.multi_added / (r.multi - r.multi_added) for r in slow)
        # what the preload's own book-keeping adds without a slowdown
        base_added = statistics.fmean(a.single_added / (a.single - a.single_added)
                                      for a, b in pairs)
        line = "%-8s  %6.0f%%  %6d  %5.1f   %6.3f%%  %6.2f%%   %7.3f%%  %7.3f%%  %6.3f%%   " % (
            rs[0].backend, 100 * f, len(pairs), statistics.fmean(r.load for r in rs),
            stretch_least, stretch_p99, 100 * single_added, 100 * multi_added, 100 * base_added)
        for fig in ("steady", "single", "multi"):
            m, v = mean_and_variance([math.log(b.figure(fig)) - math.log(a.figure(fig))
                                      for a, b in pairs])
            h = 1.96 * math.sqrt(v)
            line += " %6.2f%% (%5.1f..%5.1f)" % (100 * (math.exp(m) - 1),
                                                  100 * (math.exp(m - h) - 1),
                                                  100 * (math.exp(m + h) - 1))
        print(line, file=out)
    # Did the waits change the images themselves? The slow runs' images
    # without their waits against the base runs' images.
    print("\nunstretched images of the slow runs against the base runs (steady-state median):",
          file=out)
    for block, rs in sorted(group(runs, lambda r: r.block).items()):
        pairs = rounds_of(rs, "base", "slow")
        f = pairs[0][1].percent / 100
        m, v = mean_and_variance([math.log(b.steady / (1 + f)) - math.log(a.steady)
                                  for a, b in pairs])
        h = 1.96 * math.sqrt(v)
        print("  %-12s %+6.2f%% (95%% interval %+.2f%% to %+.2f%%)" % (
            block, 100 * (math.exp(m) - 1), 100 * (math.exp(m - h) - 1),
            100 * (math.exp(m + h) - 1)), file=out)


# ---- summary rows ---------------------------------------------------------------------------

SUMMARY_COLUMNS = ("block", "label", "backend", "percent", "env", "run", "unix_time", "load1",
                   "wall_ns", "single_ns", "multi_ns", "single_cpu_ns", "multi_cpu_ns",
                   "steady_cpu_ns", "single_added_ns", "multi_added_ns", "stretch_lo_ppm",
                   "stretch_hi_ppm", "first_mask")


def summary_rows(paths, out_path):
    """The rows of tools/gate_collect.py with the per-image columns replaced
    by the run's figure, steady_ns (its median steady-state single-thread
    image): all that `verify` and `simulate` read, in a third of the room."""
    rows = []
    for path in paths:
        raw = open(path, "rb").read()
        if path.endswith(".gz"):
            raw = gzip.decompress(raw)
        for row in csv.DictReader(io.StringIO(raw.decode())):
            steady = Run(row).steady
            rows.append([row[c] for c in SUMMARY_COLUMNS] + ["%.1f" % steady])
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    writer.writerow(list(SUMMARY_COLUMNS) + ["steady_ns"])
    writer.writerows(rows)
    data = text.getvalue().encode()
    with open(out_path, "wb") as f:
        f.write(gzip.compress(data, 9, mtime=0) if out_path.endswith(".gz") else data)


# ---- pairs ---------------------------------------------------------------------------------

def pairs_noise(runs, first, second, out):
    """Two labels run round by round: the spread of the log ratio of their
    figures per round, what a round costs, and their product, the variance
    a second of such rounds buys: the smaller, the sooner a gate decides."""
    for f in ("steady", "steady_mean", "steady_trimmed", "single", "multi", "both", "cpu"):
        d, cost = [], []
        for b, rs in sorted(group(runs, lambda r: r.block).items()):
            for a, bb in rounds_of(rs, first, second):
                d.append(math.log(bb.figure(f)) - math.log(a.figure(f)))
                cost.append(run_cost(a, 0) + run_cost(bb, 0))
        sd = statistics.stdev(d)
        per_s = sd * sd * statistics.fmean(cost)
        print("%s against %s, %s: %d rounds, sd of the log ratio %.1f%%, %.2f s a round, variance"
              " x seconds %.4f" % (second, first, f, len(d), 100 * sd, statistics.fmean(cost),
                                    per_s), file=out)


# ---- simulate ------------------------------------------------------------------------------

# The figures compared: the steady-state image time of the single-thread
# phase and the multithreaded phase's time (its images per second, inverted);
# today's gate compares the two phases as printed.
FIGURES = ("steady", "multi")
TODAY_FIGURES = ("single", "multi")
ALL_FIGURES = ("steady", "single", "multi", "both")


def rules(max_time_s):
    """The rules compared: today's gate, a fixed interval (once, and naively
    after every run), two group-sequential designs and the confidence
    sequence. All but today's look first after 10 runs a side."""
    return [
        Rule("today, 10 runs a side", "today", fixed_runs=10),
        Rule("today, 30 runs a side", "today", fixed_runs=30),
        Rule("fixed interval at %.0f s" % max_time_s, "fixed", max_time_s=max_time_s),
        Rule("fixed interval, every run (naive)", "naive", max_time_s=max_time_s),
        Rule("group-sequential, Pocock-type, looks every 5 s", "group-sequential",
             max_time_s=max_time_s, studentised=True),
        Rule("group-sequential, O'Brien-Fleming-type, every 5 s", "group-sequential",
             max_time_s=max_time_s, spending=obrien_fleming_spending, studentised=True),
        Rule("confidence sequence, rho 0.02", "sequence", rho=0.02, max_time_s=max_time_s,
             studentised=True),
    ]


def summarise(outcomes):
    """Fraction found slower, times to a verdict (median, 95th percentile,
    largest) and coverage of the final intervals."""
    n = len(outcomes)
    slower = sum(v == "slower" for v, t, c in outcomes) / n
    times = sorted(t for v, t, c in outcomes)
    covered = [c for v, t, c in outcomes if c is not None]
    return slower, statistics.median(times), quantile(times, 0.95), times[-1], (
        sum(covered) / len(covered) if covered else float("nan"))


# The cases of a simulation, set before the worker processes start (they
# inherit them): name -> function(rng, slowdown, today) -> (stream, baseline).
CASES = {}


def simulate_cell(cell):
    """One cell of a table: a case, a rule, a slowdown, a gate, so many
    trials, from a seed of its own (the same whichever process runs it)."""
    case, rule, slowdown, gate, precision, trials, seed = cell
    rng = random.Random("%s %s %s %s %s %s" % (seed, case, rule.name, slowdown, gate, precision))
    trial = Trial(rule.figures or (TODAY_FIGURES if rule.kind == "today" else FIGURES),
                  gate_percent=gate, precision_percent=precision)
    truth = {f: math.log(1 + slowdown) for f in ALL_FIGURES}
    outcomes = []
    for _ in range(trials):
        stream, baseline = CASES[case](rng, slowdown, rule.kind == "today")
        outcomes.append(trial.run(rule, stream, baseline, rng, truth))
    return summarise(outcomes)


def simulate_tables(tables, trials, seed, jobs, out, results_path=None):
    """tables: (case, rules, slowdowns, gate, precision) each; printed in
    order, computed by `jobs` processes, and written as JSON to
    results_path if given (for `chart`)."""
    cells = [(case, rule, s, gate, precision, trials, seed)
             for case, rule_list, slowdowns, gate, precision in tables
             for rule in rule_list for s in slowdowns]
    if jobs > 1:
        import multiprocessing
        with multiprocessing.get_context("fork").Pool(jobs) as pool:
            results = pool.map(simulate_cell, cells, chunksize=1)
    else:
        results = [simulate_cell(c) for c in cells]
    if results_path:
        import json
        with open(results_path, "w") as f:
            json.dump([{"case": c[0], "rule": c[1].name, "budget_s": c[1].max_time_s,
                        "slowdown": c[2], "gate": c[3],
                        "precision": c[4], "trials": trials, "slower": r[0], "median_s": r[1],
                        "p95_s": r[2], "max_s": r[3], "coverage": r[4]}
                       for c, r in zip(cells, results)], f, indent=1)
    results = iter(results)
    for case, rule_list, slowdowns, gate, precision in tables:
        print("\n%s, %s, budget %g s (%d trials a cell): found slower, then the time to a"
              " verdict in s: median, 95th percentile, largest%s" % (
                  case, "gate %g%%" % gate if gate is not None else "precision %g%%" % precision,
                  rule_list[0].max_time_s, trials,
                  "; coverage of the final interval" if precision else ""), file=out)
        print("  %-50s" % "rule" + "".join("%-26s" % ("   %g%%" % (100 * s)) for s in slowdowns),
              file=out)
        for rule in rule_list:
            line = "  %-50s" % rule.name
            for _ in slowdowns:
                slower, median, p95, most, covered = next(results)
                cell = "%5.1f%% %4.0f %4.0f %4.0f" % (100 * slower, median, p95, most)
                if precision:
                    cell += " %3.0f%%" % (100 * covered)
                line += "  %-24s" % cell
            print(line.rstrip(), file=out)


def simulate(runs, verify_runs, args, out):
    figures = ALL_FIGURES
    blocks = group(runs, lambda r: r.block)
    order = sorted(blocks, key=lambda b: min(r.time for r in blocks[b]))
    block_length = args.block_length
    slowdowns = [0.0, 0.01, 0.02, 0.03, 0.05]
    rule_list = rules(args.max_time)

    # Interleaved: A and B of the drift blocks, the same setting, round by
    # round, B moved to lie where A does.
    pairs = [p for b in order for p in rounds_of(blocks[b], "A", "B")]
    centre = centring(pairs, figures)

    def interleaved(rng, slowdown, today):
        return interleaved_stream(pairs, figures, slowdown, rng, block_length, today, centre), None

    # Against a saved baseline: the baseline is block j's runs of one setting
    # (A and B, about 100 runs), and the current report runs in a later block
    # k, with whatever the machine drifted meanwhile. Without drift: the
    # baseline is block j's A runs and the report its B runs, moved to lie
    # where A's do.
    later_pairs = [(j, k) for j in range(len(order)) for k in range(j + 1, len(order))]

    def by_time(rs, labels):
        return [r for r in sorted(rs, key=lambda r: r.time) if r.label in labels]

    def saved(later):
        def make(rng, slowdown, today):
            if later:
                j, k = rng.choice(later_pairs)
                base = by_time(blocks[order[j]], "AB")
                current = by_time(blocks[order[k]], "AB")
                offset = None
            else:
                j = rng.randrange(len(order))
                base = by_time(blocks[order[j]], "A")
                current = by_time(blocks[order[j]], "B")
                offset = centring(rounds_of(blocks[order[j]], "A", "B"), figures)
            if today:
                baseline = {f: [round(r.figure(f) / 1e7) for r in base] for f in figures}
            else:
                baseline = {f: [math.log(r.figure(f)) for r in base] for f in figures}
            return baseline_stream(current, figures, slowdown, rng, block_length, offset), baseline
        return make

    CASES["interleaved (A and B of one report)"] = interleaved
    CASES["saved baseline, same block (no drift)"] = saved(False)
    CASES["saved baseline, a later block (with drift)"] = saved(True)

    # The measured case: alternating runs of the verification without and
    # with the preload's slowdown (the figures as measured, nothing added).
    measured_levels = {}
    for backend in sorted(set(r.backend for r in verify_runs)):
        by_percent = {}
        for b, rs in group([r for r in verify_runs if r.backend == backend],
                           lambda r: r.block).items():
            by_percent[max(r.percent for r in rs) / 100] = rounds_of(rs, "base", "slow")

        def make(rng, slowdown, today, by_percent=by_percent):
            return measured_stream(by_percent[slowdown], figures, rng, block_length, today), None
        CASES["measured slowdown, %s, interleaved" % backend] = make
        measured_levels[backend] = [p for p in sorted(by_percent) if p <= 0.05]

    gates = [float(g) for g in args.gates.split(",")]
    tables = []
    # beside the chosen rule: without Student's t, and one figure (the
    # geometric mean of the two) gated alone at a one-sided 5%
    variants = [
        Rule("group-sequential, Pocock-type, normal quantile", "group-sequential",
             max_time_s=args.max_time),
        Rule("group-sequential, Pocock-type, one combined figure", "group-sequential",
             max_time_s=args.max_time, studentised=True, figures=("both",), alpha=2 * ALPHA),
    ]
    for gate in gates:
        for case in ("interleaved (A and B of one report)", "saved baseline, same block (no drift)",
                     "saved baseline, a later block (with drift)"):
            tables.append((case, rule_list + (variants if case.startswith("interleaved") and
                                              gate == gates[0] else []), slowdowns, gate, None))
    # against a baseline with drift, the drift measured here allowed for in
    # the variance (per figure, from the same blocks)
    allowance = {f: excess_drift(block_shifts(blocks, order, "A", f)) for f in FIGURES}
    tables.append(("saved baseline, a later block (with drift)",
                   [Rule("group-sequential, Pocock-type, drift %.0f%% and %.0f%% allowed" % (
                       100 * allowance["steady"], 100 * allowance["multi"]), "group-sequential",
                       max_time_s=args.max_time, studentised=True, drift=allowance)],
                   [0.0, 0.05, 0.5, 1.0, 2.0], gates[0], None))
    # the same noise with a budget of 300 s: how long a 2% slowdown takes
    tables.append(("interleaved (A and B of one report)",
                   [r for r in rules(300.0) if r.name.startswith("group-sequential, Pocock")],
                   [0.0, 0.02], gates[0], None))
    for backend, levels in measured_levels.items():
        tables.append(("measured slowdown, %s, interleaved" % backend,
                       [r for r in rule_list if r.kind in ("today", "sequence", "group-sequential")],
                       levels, gates[0], None))
    # the precision mode, with a budget of 300 s: the time to the precision
    # asked for, and the coverage of the interval at the stop
    long_rules = [r for r in rules(300.0) if r.kind in ("sequence", "group-sequential", "naive")]
    for precision in (2, 5):
        tables.append(("interleaved (A and B of one report)", long_rules, [0.0, 0.02], None,
                       precision))
    simulate_tables(tables, args.trials, args.seed, args.jobs, out, args.results)


def measured_stream(pairs, figures, rng, block_length, today):
    for a, b in moving_blocks(pairs, block_length, rng):
        cost = run_cost(a, 0) + run_cost(b, 0)
        if today:
            yield cost, {f: (math.log(a.figure(f)), math.log(b.figure(f))) for f in figures}
        else:
            yield cost, {f: math.log(b.figure(f)) - math.log(a.figure(f)) for f in figures}


# ---- needed -------------------------------------------------------------------------------

def needed(args, out):
    """How quiet the runs must be for the targets: independent rounds of two
    runs whose log difference has standard deviation sd, a round costing
    round_s, under the confidence sequence; the largest sd at which a 2%
    slowdown is found in 95% of reports, with a median time within 30 s and
    none beyond 60 s."""
    rule = {"gs": Rule("group-sequential", "group-sequential", max_time_s=60,
                       studentised=args.studentised),
            "cs": Rule("confidence sequence", "sequence", rho=args.rho, max_time_s=60,
                       studentised=args.studentised)}[args.rule]
    print("%s: per-round sd of log(B/A) against the 2%% slowdown, rounds of %.2f s:" % (
        rule.name, args.round_s), file=out)
    for sd in (0.01, 0.015, 0.02, 0.025, 0.03, 0.035, 0.04, 0.05, 0.07, 0.10):
        rng = random.Random("%s %s" % (args.seed, sd))
        outcomes = {}
        for slowdown in (0.0, 0.02):
            trial = Trial(("x",), gate_percent=0)

            def stream():
                while True:
                    yield args.round_s, {"x": rng.gauss(math.log(1 + slowdown), sd)}
            outcomes[slowdown] = summarise(
                [trial.run(rule, stream(), None, rng, {"x": math.log(1 + slowdown)})
                 for _ in range(args.trials)])
        print("  sd %4.1f%%: no slowdown found slower %4.1f%%; 2%% found %5.1f%%, median %5.1f s,"
              " 95th pct %5.1f s" % (100 * sd, 100 * outcomes[0.0][0], 100 * outcomes[0.02][0],
                                     outcomes[0.02][1], outcomes[0.02][2]), file=out)


# ---- crossover ----------------------------------------------------------------------------

def sequential_report(d, round_s, per, rule, start_s, truth, last_at_end=False):
    """The report's sequential rule on per-round log ratios d (configuration
    2 over 1), as src/report/sequential_rule.cpp runs it: a look at the end
    of the first round after each planned time once 10 rounds are in, the
    last look at the last round that ends within the budget, the interval
    of the mean of units of `per` consecutive rounds (a round whose partner
    has not run is left out), gate 0%; with last_at_end, the last round of d
    is the last look (a recorded report that ran its whole budget). Returns
    (verdict, seconds, covered)."""
    elapsed, look = start_s, 0
    for n in range(1, len(d) + 1):
        elapsed += round_s
        last = elapsed + round_s >= rule.max_time_s or (last_at_end and n == len(d))
        if not last and (look >= len(rule.look_times) or elapsed < rule.look_times[look]
                         or n < 10):
            continue
        while look + 1 < len(rule.look_times) and (last or elapsed >= rule.look_times[look + 1]):
            look += 1
        units = [math.fsum(d[i:i + per]) / per for i in range(0, n - per + 1, per)]
        m, v, df = mean_estimate(units)
        h = t_of_z(rule.bounds[min(look, len(rule.bounds) - 1)], df) * math.sqrt(v)
        look += 1
        covered = m - h <= truth <= m + h
        if m - h > 0:
            return "slower", elapsed, covered
        if m + h < 0:
            return "not slower", elapsed, covered
        if last:
            return "unclear", elapsed, covered
    return "unclear", elapsed, None


def side_biased_rounds(rng, n, slowdown, noise, bias_sd, phi=1.0):
    """n rounds' log ratios: the slowdown, a side bias (the rounds with
    configuration 1 on the first half less those with it on the second:
    +half in odd rounds, -half in even ones) and each round's own noise.
    With phi 1 the bias is drawn once a report; below 1 it moves from round
    to round as an AR(1) of that correlation, of the same sd."""
    bias = rng.gauss(0, bias_sd)
    found = []
    for i in range(n):
        if i and phi < 1:
            bias = phi * bias + math.sqrt(1 - phi * phi) * rng.gauss(0, bias_sd)
        found.append(math.log(1 + slowdown) + (bias if i % 2 == 0 else -bias) / 2
                     + rng.gauss(0, noise))
    return found


def spread_figures(reports, per):
    """Pooled sd of each report's units about its mean, and the sd over the
    reports of the odd rounds' mean less the even ones'."""
    pooled, ss, biases = 0, 0.0, []
    for d in reports:
        units = [math.fsum(d[i:i + per]) / per for i in range(0, len(d) - per + 1, per)]
        if len(units) > 1:
            m = statistics.fmean(units)
            ss += sum((u - m) ** 2 for u in units)
            pooled += len(units) - 1
        if len(d) > 1:
            biases.append(statistics.fmean(d[0::2]) - statistics.fmean(d[1::2]))
    return math.sqrt(ss / max(1, pooled)), statistics.stdev(biases) if len(biases) > 1 else math.nan


def recorded_rounds(paths):
    """The per-round log ratios of the serial figure, configuration 2 over
    1, of each report, with its level and its seconds a round (the warm-up
    counted as one): from reports' JSON, the level as their file name gives
    it (rPAIR-LEVEL.json), or from the rounds tools/gate_serial_summary.py
    --rounds wrote (.jsonl or .jsonl.gz, a report a line)."""
    import json
    import os
    found = []

    def add(level, first, second, elapsed, end):
        d = [math.log(b / a) for a, b in zip(first, second) if a and b]
        found.append((level, d, elapsed / (len(d) + 1) if elapsed and d else math.nan,
                      end == "budget"))
    for path in paths:
        if ".jsonl" in path:
            opener = gzip.open if path.endswith(".gz") else open
            with opener(path, "rt") as lines:
                for line in lines:
                    r = json.loads(line)
                    add(r["level"], r["serial_first_ns"], r["serial_second_ns"],
                        r["elapsed_seconds"], r["end"])
            continue
        doc = json.load(open(path))
        first, second = doc["configurations"][0]["runs"], doc["configurations"][1]["runs"]
        add(float(os.path.basename(path).rsplit("-", 1)[1].split(".")[0]),
            [a.get("serial_image_ns") for a in first], [b.get("serial_image_ns") for b in second],
            (doc.get("sequential") or {}).get("elapsed_seconds"),
            (doc.get("sequential") or {}).get("end"))
    return found


def crossover(args, out):
    """The unit of the serial figure's interval, one round or two (one with
    configuration 1 on each half), on simulated reports whose halves differ
    by a per-report side bias, and on recorded reports: the coverage of the
    95% interval at a fixed number of rounds, and the report's sequential
    rule (gate 0%, looks every 5 s from 10 s) for 0% and 2%."""
    rule = Rule("group-sequential", "group-sequential", max_time_s=args.max_time)
    rounds = int(args.max_time / args.round_s) + 2
    print("Simulated: round noise %.1f%%, side bias sd %.1f%% (odd less even rounds; %s), "
          "rounds of %.2f s, %d reports a cell" % (
              100 * args.noise, 100 * args.bias,
              "drawn once a report" if args.bias_phi >= 1 else
              "an AR(1) of %.2f from round to round" % args.bias_phi,
              args.round_s, args.trials), file=out)
    sample = [side_biased_rounds(random.Random("%s spread %d" % (args.seed, i)), 30, 0.0,
                                 args.noise, args.bias, args.bias_phi) for i in range(1000)]
    (round_sd, bias_sd), (unit_sd, _) = spread_figures(sample, 1), spread_figures(sample, 2)
    print("(30 rounds a report: spread of a round %.2f%%, of a unit of two %.2f%%, odd less even "
          "rounds %.2f%% sd over reports)" % (100 * round_sd, 100 * unit_sd, 100 * bias_sd),
          file=out)
    print("| unit | 95% interval held at 10 / 20 / 30 rounds (0%) | false alarms | 2% found "
          "(95% interval) | median / 95th pct time | interval held at the verdict (0%, 2%) |",
          file=out)
    print("|---|---|---|---|---|---|", file=out)
    for per in (1, 2):
        rng = random.Random("%s %d" % (args.seed, per))
        held = {10: 0, 20: 0, 30: 0}
        for _ in range(args.trials):
            d = side_biased_rounds(rng, 30, 0.0, args.noise, args.bias, args.bias_phi)
            for n in held:
                units = [math.fsum(d[i:i + per]) / per for i in range(0, n - per + 1, per)]
                m, v, df = mean_estimate(units)
                held[n] += abs(m) <= t_quantile(0.975, df) * math.sqrt(v)
        outcomes = {}
        for slowdown in (0.0, 0.02):
            outcomes[slowdown] = [
                sequential_report(side_biased_rounds(rng, rounds, slowdown, args.noise, args.bias,
                                                     args.bias_phi),
                                  args.round_s, per, rule, args.start_s, math.log(1 + slowdown))
                for _ in range(args.trials)]
        found = sum(v == "slower" for v, t, c in outcomes[0.02])
        alarms = sum(v == "slower" for v, t, c in outcomes[0.0])
        lo, hi = clopper_pearson(found, args.trials)
        times = sorted(t for v, t, c in outcomes[0.02])
        cover = ["%.1f%%" % (100 * statistics.fmean(c for v, t, c in outcomes[s] if c is not None))
                 for s in (0.0, 0.02)]
        print("| %d round%s | %s | %.1f%% | %.1f%% (%.1f to %.1f%%) | %.1f / %.1f s | %s |" % (
            per, "" if per == 1 else "s", " / ".join("%.1f%%" % (100 * held[n] / args.trials)
                                                     for n in held),
            100 * alarms / args.trials, 100 * found / args.trials, 100 * lo, 100 * hi,
            statistics.median(times), quantile(times, 0.95), ", ".join(cover)), file=out)
    if not args.recorded:
        return 0
    reports = recorded_rounds(args.recorded)
    print("\nRecorded: %d reports (%s); the 95%% interval at the first 10 and 20 rounds, and "
          "the spread of the unit (pooled sd of each report's units about its mean):" % (
              len(reports), ", ".join("%g%%: %d" % (level, sum(r[0] == level for r in reports))
                                      for level in sorted({r[0] for r in reports}))), file=out)
    print("| unit | level | held at 10 rounds | held at 20 rounds | spread of the unit | median z at "
          "20 rounds |", file=out)
    print("|---|---|---|---|---|---|", file=out)
    for per in (1, 2):
        for level in sorted({r[0] for r in reports}):
            truth = math.log(1 + level / 100) if level == 0 else None
            held, tried, pooled, zs = {10: 0, 20: 0}, {10: 0, 20: 0}, [], []
            for l, d, round_s, whole in reports:
                if l != level:
                    continue
                units_all = [math.fsum(d[i:i + per]) / per for i in range(0, len(d) - per + 1, per)]
                if len(units_all) > 1:
                    mean_all = statistics.fmean(units_all)
                    pooled.append((sum((u - mean_all) ** 2 for u in units_all), len(units_all) - 1))
                for n in held:
                    if len(d) < n:
                        continue
                    units = [math.fsum(d[i:i + per]) / per for i in range(0, n - per + 1, per)]
                    m, v, df = mean_estimate(units)
                    if n == 20:
                        zs.append(m / math.sqrt(v))
                    if truth is not None:
                        tried[n] += 1
                        held[n] += abs(m - truth) <= t_quantile(0.975, df) * math.sqrt(v)
            spread = math.sqrt(sum(s for s, k in pooled) / max(1, sum(k for s, k in pooled)))
            print("| %d round%s | %g%% | %s | %s | %.2f%% | %.2f |" % (
                per, "" if per == 1 else "s", level,
                *["%d of %d" % (held[n], tried[n]) if truth is not None else "-" for n in (10, 20)],
                100 * spread, statistics.median(zs) if zs else math.nan), file=out)
    print("\nThe rule replayed on the recorded rounds, at each report's own time a round (the "
          "warm-up counted as one), the last look at the last round of a report that ran its "
          "budget: a report whose rounds end before a verdict (it stopped sooner, on the other "
          "unit) counts as ran out", file=out)
    print("| unit | level | found slower | not slower | budget | ran out | median time (of those "
          "decided) |", file=out)
    print("|---|---|---|---|---|---|---|", file=out)
    for per in (1, 2):
        for level in sorted({r[0] for r in reports}):
            ends, times = {"slower": 0, "not slower": 0, "unclear": 0, "ran out": 0}, []
            for l, d, round_s, whole in reports:
                if l != level or not math.isfinite(round_s):
                    continue
                v, t, c = sequential_report(d, round_s, per, rule, round_s, 0.0, whole)
                v = "ran out" if c is None else v
                ends[v] += 1
                if c is not None:
                    times.append(t)
            print("| %d round%s | %g%% | %d | %d | %d | %d | %.1f s |" % (
                per, "" if per == 1 else "s", level, ends["slower"], ends["not slower"],
                ends["unclear"], ends["ran out"], statistics.median(times) if times else math.nan),
                file=out)
    return 0


# ---- chart --------------------------------------------------------------------------------

CHART_RULES = (("today, 30 runs a side", "#7f7f7f", "6 4"),
               ("group-sequential, Pocock-type, looks every 5 s", "#1f77b4", ""),
               ("confidence sequence, rho 0.02", "#ff7f0e", ""))
CHART_CASES = ("interleaved (A and B of one report)", "saved baseline, same block (no drift)",
               "saved baseline, a later block (with drift)")


def chart(results_path, svg_path):
    """Detection rate against slowdown, one panel per case, gate 0%: an SVG."""
    import json
    from xml.sax.saxutils import escape
    cells = [c for c in json.load(open(results_path)) if c["budget_s"] == 60]
    width, height, panel_w, gap, top, left = 1000, 460, 280, 36, 80, 60
    plot_h = 230
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'viewBox="0 0 %d %d" font-family="sans-serif" font-size="12">' % (
                 width, height, width, height),
             '<rect width="100%" height="100%" fill="white"/>',
             '<text x="%d" y="24" font-size="15">Found slower (gate 0%%, budget 60 s) against the '
             'slowdown of every image, resampled from runs of this machine</text>' % left,
             '<text x="%d" y="44" fill="#555">at 0%% the rate is the false-alarm rate; %d '
             'simulated reports a point</text>' % (left, cells[0]["trials"] if cells else 0)]
    for p, case in enumerate(CHART_CASES):
        x0 = left + p * (panel_w + gap)
        parts.append('<text x="%d" y="%d" font-size="13">%s</text>' % (x0, top - 10, escape(case)))
        parts.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#333"/>' % (
            x0, top, panel_w, plot_h))
        for v in (0, 25, 50, 75, 95, 100):
            y = top + plot_h * (1 - v / 100)
            parts.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="%s"/>' % (
                x0, x0 + panel_w, y, y, "#c33" if v == 95 else "#ddd"))
            if p == 0 and v != 95:
                parts.append('<text x="%d" y="%.1f" text-anchor="end">%d%%</text>' % (
                    x0 - 6, y + 4, v))
        parts.append('<text x="%d" y="%.1f" fill="#c33" text-anchor="end">95%%</text>' % (
            x0 + panel_w - 4, top + plot_h * 0.05 + 14))
        shown = {name for name, colour, dash in CHART_RULES}
        slowdowns = sorted({c["slowdown"] for c in cells if c["case"] == case and c["gate"] == 0
                            and c["rule"] in shown})
        top_s = max(slowdowns) if slowdowns else 0.05

        def px(s):
            return x0 + panel_w * s / top_s
        for s in slowdowns:
            parts.append('<text x="%.1f" y="%d" text-anchor="middle">%g%%</text>' % (
                px(s), top + plot_h + 16, 100 * s))
        for name, colour, dash in CHART_RULES:
            pts = sorted((c["slowdown"], c["slower"]) for c in cells
                         if c["case"] == case and c["rule"] == name and c["gate"] == 0)
            if not pts:
                continue
            path = " ".join("%.1f,%.1f" % (px(s), top + plot_h * (1 - v)) for s, v in pts)
            parts.append('<polyline points="%s" fill="none" stroke="%s" stroke-width="2"%s/>' % (
                path, colour, ' stroke-dasharray="%s"' % dash if dash else ""))
            for s, v in pts:
                parts.append('<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>' % (
                    px(s), top + plot_h * (1 - v), colour))
    parts.append('<text x="%d" y="%d" text-anchor="middle">slowdown of every image</text>' % (
        width / 2, top + plot_h + 36))
    for i, (name, colour, dash) in enumerate(CHART_RULES):
        x = left
        y = top + plot_h + 66 + 20 * i
        parts.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="%s" stroke-width="2"%s/>' % (
            x, x + 24, y - 4, y - 4, colour, ' stroke-dasharray="%s"' % dash if dash else ""))
        parts.append('<text x="%d" y="%d">%s</text>' % (x + 30, y, escape(name)))
    parts.append("</svg>")
    with open(svg_path, "w") as f:
        f.write("\n".join(parts) + "\n")


# ---- check ---------------------------------------------------------------------------------

def check(out):
    """The statistics above against values known from elsewhere, for
    whoever ports them: prints each and fails on a mismatch."""
    failures = 0

    def expect(what, got, want, tolerance):
        nonlocal failures
        ok = all(abs(g - w) <= tolerance for g, w in zip(got, want)) and len(got) == len(want)
        failures += not ok
        print("%s %s: %s (expected %s)" % ("ok  " if ok else "FAIL", what,
                                           ", ".join("%.4f" % g for g in got),
                                           ", ".join("%.4f" % w for w in want)), file=out)

    # Lan and DeMets' Pocock-type boundaries as the literature tabulates
    # them: two-sided alpha 0.05, five equally spaced looks
    expect("Pocock-type boundaries, 5 looks",
           group_sequential_bounds([0.2, 0.4, 0.6, 0.8, 1.0], pocock_spending),
           [2.438, 2.427, 2.410, 2.397, 2.386], 0.002)
    # one look spends everything: the fixed interval
    expect("one look", group_sequential_bounds([1.0], pocock_spending), [1.95996], 1e-4)
    # Student's t, 97.5% quantile
    expect("t quantiles (df 1, 2, 5, 10, 30, 120)",
           [t_quantile(0.975, df) for df in (1, 2, 5, 10, 30, 120)],
           [12.7062, 4.3027, 2.5706, 2.2281, 2.0423, 1.9799], 5e-5)
    # the report's estimate of a mean (tests/stats/sequential_test.cpp)
    y, previous = [], 0.0
    for i in range(20):
        previous = 0.5 * previous + (i % 7 - 3) * 0.1
        y.append(previous)
    expect("the report's mean estimate: variance, df", list(mean_estimate(y)[1:]),
           [0.012405737417570104, 4.129056331389461], 1e-9)
    # Newey-West against its definition, on an autocorrelated series
    rng = random.Random(1)
    x = [0.0]
    for _ in range(60):
        x.append(0.6 * x[-1] + rng.gauss(0, 1))
    x = x[1:]
    n, m, lags = len(x), statistics.fmean(x), hac_lags(len(x))

    def gamma(lag):
        return sum((x[t] - m) * (x[t - lag] - m) for t in range(lag, n)) / n
    direct = (gamma(0) + 2 * sum((1 - l / (lags + 1)) * gamma(l) for l in range(1, lags + 1))) / (n - 1)
    expect("Newey-West variance of the mean", [mean_and_variance(x)[1]], [direct], 1e-12)
    # the normal mixture at rho^2 = 4 V: sqrt(2 * 5/4 * ln(sqrt(5)/0.05)) sqrt(V)
    expect("normal-mixture half-width / sqrt(V)", [mixture_half_width(1e-4, 0.02) / 0.01],
           [math.sqrt(2.5 * math.log(math.sqrt(5) / 0.05))], 1e-9)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    for name in ("describe", "drift", "verify"):
        p = sub.add_parser(name)
        p.add_argument("data", nargs="+")
    sub.add_parser("check")
    p = sub.add_parser("summary")
    p.add_argument("out")
    p.add_argument("data", nargs="+")
    p = sub.add_parser("pairs")
    p.add_argument("data")
    p.add_argument("first")
    p.add_argument("second")
    p = sub.add_parser("simulate")
    p.add_argument("drift_data")
    p.add_argument("verify_data", nargs="?")
    p.add_argument("--seed", type=int, default=18)
    p.add_argument("--trials", type=int, default=400)
    p.add_argument("--max-time", type=float, default=60.0)
    p.add_argument("--gates", default="0,1")
    p.add_argument("--block-length", type=int, default=10)
    p.add_argument("--jobs", type=int, default=1)
    p.add_argument("--results", help="also writes every cell as JSON, for `chart`")
    p = sub.add_parser("intervals")
    p.add_argument("--quiet", default="tools/data/gate-quiet-runs.json.gz")
    p.add_argument("--drift", default="tools/data/gate-drift.csv.gz")
    p.add_argument("--seed", type=int, default=24)
    p.add_argument("--trials", type=int, default=4000)
    p.add_argument("--block-length", type=int, default=5)
    p = sub.add_parser("visible")
    p.add_argument("--seed", type=int, default=24)
    p.add_argument("--trials", type=int, default=4000)
    p = sub.add_parser("chart")
    p.add_argument("results")
    p.add_argument("svg")
    p = sub.add_parser("crossover")
    p.add_argument("--seed", type=int, default=24)
    p.add_argument("--trials", type=int, default=4000)
    p.add_argument("--noise", type=float, default=0.04)
    p.add_argument("--bias", type=float, default=0.03)
    p.add_argument("--bias-phi", type=float, default=1.0)
    p.add_argument("--round-s", type=float, default=2.0)
    p.add_argument("--start-s", type=float, default=2.0)
    p.add_argument("--max-time", type=float, default=60.0)
    p.add_argument("recorded", nargs="*",
                   help="reports' JSON, named rPAIR-LEVEL.json, or gate_serial_summary.py's --rounds")
    p = sub.add_parser("needed")
    p.add_argument("--seed", type=int, default=18)
    p.add_argument("--trials", type=int, default=400)
    p.add_argument("--round-s", type=float, default=0.8)
    p.add_argument("--rho", type=float, default=0.02)
    p.add_argument("--rule", choices=("gs", "cs"), default="gs")
    p.add_argument("--studentised", action="store_true")
    args = parser.parse_args()
    out = sys.stdout
    if args.command == "describe":
        describe(read_runs(args.data), out)
    elif args.command == "drift":
        drift(read_runs(args.data), out)
    elif args.command == "verify":
        verify(read_runs(args.data), out)
    elif args.command == "simulate":
        simulate(read_runs([args.drift_data]),
                 read_runs([args.verify_data]) if args.verify_data else [], args, out)
    elif args.command == "check":
        return check(out)
    elif args.command == "summary":
        summary_rows(args.data, args.out)
    elif args.command == "pairs":
        pairs_noise(read_runs([args.data]), args.first, args.second, out)
    elif args.command == "chart":
        chart(args.results, args.svg)
    elif args.command == "intervals":
        return interval_coverage(args, out)
    elif args.command == "visible":
        return visible_study(args, out)
    elif args.command == "crossover":
        return crossover(args, out)
    elif args.command == "needed":
        needed(args, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())

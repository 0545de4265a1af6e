// The ratio of two sets of runs' medians with its confidence interval, and
// the interval widened to what the benchmark's rounding leaves possible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace stats {

// The ratio of two sets of runs' medians, median(now) / median(before), with
// a percentile bootstrap confidence interval: each of `resamples` rounds
// draws as many runs as each set has, with replacement, from each set on its
// own and takes the ratio of the two medians; the interval is the middle
// `confidence` of those ratios. The draws come from a fixed seed, so the
// same figures always give the same interval. All NaN when a set is empty or
// the baseline's median is not above 0; a round whose baseline median is 0
// counts as an unbounded ratio.
struct ratio_interval {
  double ratio = std::numeric_limits<double>::quiet_NaN();
  double low = ratio, high = ratio;
};
constexpr int bootstrap_resamples = 10000;
constexpr std::uint64_t bootstrap_seed = 20261221;
constexpr double confidence = 0.95;
// The error rate of a two-sided interval of that confidence, shared by
// every interval and gate.
constexpr double alpha = 1 - confidence;
ratio_interval median_ratio(const std::vector<double>& now, const std::vector<double>& before,
                            int resamples = bootstrap_resamples,
                            std::uint64_t seed = bootstrap_seed);

// The fewest runs each side needs for the interval of median_ratio(),
// widened to the rounding, to be shown. From 5 runs on, it held the true
// ratio in at least 94% of the simulated comparisons of every kind (97.8% on
// average), and lay wholly above it in at most 2.5%; with 4 it held it in
// 92% and lay above it in 4%, with 2 in 67% and 18% (the simulation in
// tests/stats/interval_coverage.cpp, its figures in docs/report.md).
constexpr std::size_t min_interval_runs = 5;

// The least and the most that a figure can be.
struct bounds {
  double low = std::numeric_limits<double>::quiet_NaN();
  double high = low;
};

// Each time as the benchmark measured it before printing it rounded to the
// resolution: within half a tick of what it printed, never below 0.
std::vector<bounds> rounded_times(const std::vector<double>& seconds);

// Where the median lies of figures each known only within its bounds: from
// the median of the lows to the median of the highs, as the median never
// falls when a figure rises. NaN without figures.
bounds median_bounds(const std::vector<bounds>& figures);

// The interval widened, where it is narrower, to every ratio now / before
// that the bounds of the two medians leave possible: rounding alone keeps
// runs that all print 0.51 s against 0.50 s from telling a change of 0% from
// one of 4%. The upper end is unbounded when before.low is 0. An interval
// without ends stays without them.
ratio_interval widened_to_bounds(const ratio_interval& r, const bounds& now, const bounds& before);

// What an interval says of the ratio: wholly below 1, wholly above it,
// either side of it, or nothing (no ratio, or no interval).
enum class change { lower, higher, unclear, unknown };
change change_of(const ratio_interval& r);

}  // namespace stats

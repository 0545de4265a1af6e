// Summary statistics of repeated benchmark runs, and the rules that flag a
// noisy set of runs or a single run that stands apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace report {

// The benchmark prints its runtimes in whole hundredths of a second.
constexpr double resolution_seconds = 0.01;

// A run is an outlier when it lies further than this many robust standard
// deviations from the median (see outliers()).
constexpr double outlier_limit = 3.0;
// Fewer runs than this say too little about their spread to single one out.
constexpr std::size_t outlier_min_runs = 5;
// Scales the median absolute deviation to a standard deviation for normally
// distributed figures.
constexpr double mad_to_sigma = 1.4826;
// A set of runs whose standard deviation exceeds this fraction of its mean
// earns a warning.
constexpr double spread_limit = 0.10;
// Medians below this many seconds are within ten ticks of the resolution.
constexpr double coarse_below_seconds = 10 * resolution_seconds;

// All of these return NaN where the figure does not exist: the median, mean,
// minimum and maximum of no values, the standard deviation of fewer than two.
double median(std::vector<double> values);
double mean(const std::vector<double>& values);
double sample_stddev(const std::vector<double>& values);  // divides by n - 1
double median_absolute_deviation(const std::vector<double>& values);

struct summary {
  std::size_t count = 0;
  double median = std::numeric_limits<double>::quiet_NaN();
  double mean = median, stddev = median, min = median, max = median;
};
summary summarise(const std::vector<double>& values);

// Standard deviation over mean; NaN when either is missing or the mean is 0.
double relative_spread(const summary& s);

// Indexes of the values further than outlier_limit robust standard deviations
// from the median. The robust standard deviation is mad_to_sigma times the
// median absolute deviation, but never less than floor: figures quantised to
// 10 ms often have a deviation of 0, which would make every value that is a
// single tick away an outlier. Sets of fewer than outlier_min_runs values
// have none.
std::vector<std::size_t> outliers(const std::vector<double>& values,
                                  double floor = resolution_seconds);

// Element-wise numerator[i] / denominator[i] for the pairs whose denominator
// is above 0; a time of 0.00 s makes the ratio undefined, and such pairs are
// counted, not guessed.
struct ratio_set {
  std::vector<double> ratios;        // the defined ratios, in order
  std::vector<std::size_t> indexes;  // the pair each ratio came from
  std::size_t undefined = 0;         // pairs left out
};
ratio_set ratios(const std::vector<double>& numerator,
                 const std::vector<double>& denominator);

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
ratio_interval median_ratio(const std::vector<double>& now,
                            const std::vector<double>& before,
                            int resamples = bootstrap_resamples,
                            std::uint64_t seed = bootstrap_seed);

// The fewest runs each side needs for the interval of median_ratio(),
// widened to the rounding, to be shown. From 5 runs on, it held the true
// ratio in at least 94% of the simulated comparisons of every kind (97.8% on
// average), and lay wholly above it in at most 2.5%; with 4 it held it in
// 92% and lay above it in 4%, with 2 in 67% and 18% (the simulation in
// tests/report/interval_coverage.cpp, its figures in docs/report.md).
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
ratio_interval widened_to_bounds(const ratio_interval& r, const bounds& now,
                                 const bounds& before);

// What an interval says of the ratio: wholly below 1, wholly above it,
// either side of it, or nothing (no ratio, or no interval).
enum class change { lower, higher, unclear, unknown };
change change_of(const ratio_interval& r);

// The chance that each of `above` values lies above each of `below` others
// when all of them are independent draws from one continuous distribution,
// 1 / C(above + below, above): the smallest p-value that rank_sum_p_value()
// can give sets of these sizes. 1 when either set is empty.
double chance_all_above(std::size_t above, std::size_t below);

// The one-sided p-value of the Wilcoxon rank-sum (Mann-Whitney) test that
// `higher` tends to lie above `lower`: the chance, when all the values are
// independent draws from one continuous distribution, of a U at least as
// large as theirs, U being the number of pairs (one value of each set) in
// which the value of `higher` is the larger; a tie does not count, so that
// ties never speak for `higher`. Exact
// while the sets' sizes multiply to at most rank_sum_exact_pairs, from a
// normal approximation with a continuity correction beyond. 1 when either
// set is empty.
constexpr std::size_t rank_sum_exact_pairs = 2500;
double rank_sum_p_value(const std::vector<double>& higher, const std::vector<double>& lower);

}  // namespace report

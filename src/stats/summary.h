// Summary statistics of repeated benchmark runs, and the rules that flag a
// noisy set of runs or a single run that stands apart.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace stats {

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
// The median of values, which it reorders; values must not be empty.
double median_in_place(std::vector<double>& values);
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
ratio_set ratios(const std::vector<double>& numerator, const std::vector<double>& denominator);

}  // namespace stats

/*
 * Reduces a series of figures to its median, moments and extremes, finds the values that stand
 * apart, and divides one series by another. The median carries the robust part: the deviation
 * measure takes it twice, and the outlier test builds on both. Figures that do not exist travel as
 * NaN, while series of unequal length raise an exception.
 */
#include "stats/summary.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace stats {

namespace {

constexpr double missing = std::numeric_limits<double>::quiet_NaN();

}  // namespace

double median_in_place(std::vector<double>& values) {
  const std::size_t n = values.size(), mid = n / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  const double upper = values[mid];
  if (n % 2 == 1) return upper;
  // nth_element leaves nothing greater than upper before mid, so the lower middle value is that
  // part's maximum: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
  return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid)) +
          upper) /
         2;
}

double median(std::vector<double> values) {
  if (values.empty()) return missing;
  return median_in_place(values);
}

double mean(const std::vector<double>& values) {
  if (values.empty()) return missing;
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

double sample_stddev(const std::vector<double>& values) {
  // For no values the unsigned size() - 1 below would wrap around.
  if (values.size() < 2) return missing;
  const double m = mean(values);
  double squares = 0;
  for (double v : values) squares += (v - m) * (v - m);
  return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

double median_absolute_deviation(const std::vector<double>& values) {
  if (values.empty()) return missing;
  const double m = median(values);
  std::vector<double> deviations;
  deviations.reserve(values.size());
  for (double v : values) deviations.push_back(std::fabs(v - m));
  // One wild value barely moves this: 1, 2, 3, 4, 100 has deviations 2, 1, 0, 1, 97, whose median
  // is 1.
  return median(deviations);
}

summary summarise(const std::vector<double>& values) {
  summary s;
  s.count = values.size();
  s.median = median(values);
  s.mean = mean(values);
  s.stddev = sample_stddev(values);
  // On an empty range min_element returns end(), which must not be dereferenced.
  s.min = values.empty() ? missing : *std::min_element(values.begin(), values.end());
  s.max = values.empty() ? missing : *std::max_element(values.begin(), values.end());
  return s;
}

double relative_spread(const summary& s) {
  if (std::isnan(s.stddev) || std::isnan(s.mean) || s.mean == 0) return missing;
  return s.stddev / s.mean;
}

std::vector<std::size_t> outliers(const std::vector<double>& values, double floor) {
  std::vector<std::size_t> found;
  if (values.size() < outlier_min_runs) return found;
  const double m = median(values);
  // With identical middle runs and a floor of 0.01, the limit is about 0.03: a run 0.04 away is
  // flagged, one 0.03 away is not.
  const double sigma = std::max(mad_to_sigma * median_absolute_deviation(values), floor);
  // A little slack so that a distance of exactly the limit, computed from
  // decimal figures, does not count by rounding.
  const double limit = outlier_limit * sigma * (1 + 1e-9);
  for (std::size_t i = 0; i < values.size(); ++i)
    if (std::fabs(values[i] - m) > limit) found.push_back(i);
  return found;
}

ratio_set ratios(const std::vector<double>& numerator, const std::vector<double>& denominator) {
  if (numerator.size() != denominator.size())
    throw std::invalid_argument("ratios: the two series differ in length");
  ratio_set set;
  for (std::size_t i = 0; i < numerator.size(); ++i) {
    // A negative or NaN denominator fails this test too and counts as undefined.
    if (denominator[i] > 0) {
      set.ratios.push_back(numerator[i] / denominator[i]);
      set.indexes.push_back(i);
    } else {
      ++set.undefined;
    }
  }
  return set;
}

}  // namespace stats

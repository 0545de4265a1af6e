#include "report/stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

namespace report {

namespace {

constexpr double missing = std::numeric_limits<double>::quiet_NaN();

// The median of values, which it reorders.
double median_in_place(std::vector<double>& values) {
  const std::size_t n = values.size(), mid = n / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid),
                   values.end());
  const double upper = values[mid];
  if (n % 2 == 1) return upper;
  return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid)) +
          upper) / 2;
}

// Fills sample with draws, with replacement, from values. The remainder of
// a 64-bit draw is as good as uniform for counts of runs (its bias is below
// 2^-50), and, unlike the standard distributions, the same in every
// standard library.
void resample(const std::vector<double>& values, std::mt19937_64& rng,
              std::vector<double>& sample) {
  for (double& v : sample) v = values[rng() % values.size()];
}

}  // namespace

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
  return median(deviations);
}

summary summarise(const std::vector<double>& values) {
  summary s;
  s.count = values.size();
  s.median = median(values);
  s.mean = mean(values);
  s.stddev = sample_stddev(values);
  s.min = values.empty() ? missing
                         : *std::min_element(values.begin(), values.end());
  s.max = values.empty() ? missing
                         : *std::max_element(values.begin(), values.end());
  return s;
}

double relative_spread(const summary& s) {
  if (std::isnan(s.stddev) || std::isnan(s.mean) || s.mean == 0) return missing;
  return s.stddev / s.mean;
}

std::vector<std::size_t> outliers(const std::vector<double>& values,
                                  double floor) {
  std::vector<std::size_t> found;
  if (values.size() < outlier_min_runs) return found;
  const double m = median(values);
  const double sigma =
      std::max(mad_to_sigma * median_absolute_deviation(values), floor);
  // A little slack so that a distance of exactly the limit, computed from
  // decimal figures, does not count by rounding.
  const double limit = outlier_limit * sigma * (1 + 1e-9);
  for (std::size_t i = 0; i < values.size(); ++i)
    if (std::fabs(values[i] - m) > limit) found.push_back(i);
  return found;
}

ratio_set ratios(const std::vector<double>& numerator,
                 const std::vector<double>& denominator) {
  if (numerator.size() != denominator.size())
    throw std::invalid_argument("ratios: the two series differ in length");
  ratio_set set;
  for (std::size_t i = 0; i < numerator.size(); ++i) {
    if (denominator[i] > 0) {
      set.ratios.push_back(numerator[i] / denominator[i]);
      set.indexes.push_back(i);
    } else {
      ++set.undefined;
    }
  }
  return set;
}

ratio_interval median_ratio(const std::vector<double>& now,
                            const std::vector<double>& before, int resamples,
                            std::uint64_t seed) {
  ratio_interval r;
  if (now.empty() || before.empty() || resamples < 1) return r;
  const double base = median(before);
  if (!(base > 0)) return r;
  r.ratio = median(now) / base;

  std::mt19937_64 rng(seed);
  std::vector<double> a(now.size()), b(before.size()), found;
  found.reserve(static_cast<std::size_t>(resamples));
  for (int i = 0; i < resamples; ++i) {
    resample(now, rng, a);
    resample(before, rng, b);
    const double denominator = median_in_place(b);
    found.push_back(denominator > 0 ? median_in_place(a) / denominator
                                    : std::numeric_limits<double>::infinity());
  }
  std::sort(found.begin(), found.end());
  const double tail = (1 - confidence) / 2;
  const auto count = static_cast<double>(found.size());
  r.low = found[static_cast<std::size_t>(std::floor(tail * count))];
  r.high = found[static_cast<std::size_t>(std::ceil((1 - tail) * count)) - 1];
  return r;
}

std::vector<bounds> rounded_times(const std::vector<double>& seconds) {
  std::vector<bounds> found;
  found.reserve(seconds.size());
  for (double t : seconds)
    found.push_back({std::max(0.0, t - resolution_seconds / 2), t + resolution_seconds / 2});
  return found;
}

bounds median_bounds(const std::vector<bounds>& figures) {
  std::vector<double> lows, highs;
  lows.reserve(figures.size());
  highs.reserve(figures.size());
  for (const bounds& b : figures) {
    lows.push_back(b.low);
    highs.push_back(b.high);
  }
  return {median(lows), median(highs)};
}

ratio_interval widened_to_bounds(const ratio_interval& r, const bounds& now,
                                 const bounds& before) {
  if (std::isnan(r.low) || std::isnan(r.high) || std::isnan(now.low) ||
      std::isnan(before.low))
    return r;
  ratio_interval wide = r;
  wide.low = std::min(r.low, now.low / before.high);
  wide.high = std::max(r.high, before.low > 0 ? now.high / before.low
                                              : std::numeric_limits<double>::infinity());
  return wide;
}

change change_of(const ratio_interval& r) {
  if (std::isnan(r.ratio) || std::isnan(r.low) || std::isnan(r.high)) return change::unknown;
  // The slack keeps a ratio of equal medians that rounding moved off 1 out.
  if (r.high < 1 - 1e-9) return change::lower;
  if (r.low > 1 + 1e-9) return change::higher;
  return change::unclear;
}

double chance_all_above(std::size_t above, std::size_t below) {
  // above! below! / (above + below)!, as a product of factors below 1, which
  // neither overflows nor loses precision.
  double chance = 1;
  for (std::size_t i = 1; i <= above; ++i)
    chance *= static_cast<double>(i) / static_cast<double>(below + i);
  return chance;
}

double rank_sum_p_value(const std::vector<double>& higher, const std::vector<double>& lower) {
  const std::size_t n = higher.size(), m = lower.size();
  if (n == 0 || m == 0) return 1;
  // The pairs in which the value of `higher` is the larger, by bisection in
  // the sorted `lower`: n log m, for sets of thousands of runs.
  std::vector<double> sorted = lower;
  std::sort(sorted.begin(), sorted.end());
  std::size_t above = 0;
  for (double h : higher)
    above += static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), h) -
                                      sorted.begin());
  const double u = static_cast<double>(above);
  if (n * m > rank_sum_exact_pairs) {
    const double pairs = static_cast<double>(n * m);
    const double mean = pairs / 2;
    const double sd = std::sqrt(pairs * static_cast<double>(n + m + 1) / 12);
    return std::min(1.0, 0.5 * std::erfc((u - 0.5 - mean) / sd / std::sqrt(2.0)));
  }
  // The distribution of U over every arrangement of a values of one set and
  // b of the other: the largest of them belongs to the first with chance
  // a / (a + b), and is then above all b of the second. Row by row over a,
  // of the probabilities of U = 0, 1, ..., a b: only sums of positive terms,
  // which lose no precision. The distribution is the same with the sets'
  // sizes swapped, so the smaller one is b, which keeps the rows short.
  const std::size_t rows = std::max(n, m), columns = std::min(n, m);
  std::vector<std::vector<double>> previous(columns + 1), current(columns + 1);
  for (std::size_t b = 0; b <= columns; ++b) previous[b] = {1};  // a = 0: U is 0
  for (std::size_t a = 1; a <= rows; ++a) {
    current[0] = {1};
    for (std::size_t b = 1; b <= columns; ++b) {
      std::vector<double> p(a * b + 1, 0);
      const double first = static_cast<double>(a) / static_cast<double>(a + b);
      for (std::size_t k = 0; k < previous[b].size(); ++k) p[k + b] += first * previous[b][k];
      for (std::size_t k = 0; k < current[b - 1].size(); ++k) p[k] += (1 - first) * current[b - 1][k];
      current[b] = std::move(p);
    }
    std::swap(previous, current);
  }
  const std::vector<double>& distribution = previous[columns];
  double chance = 0;
  for (std::size_t k = above; k < distribution.size(); ++k) chance += distribution[k];
  return std::min(1.0, chance);
}

}  // namespace report

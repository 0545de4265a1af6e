#include "stats/median_ratio.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "stats/summary.h"

namespace stats {

namespace {

// Fills sample with draws, with replacement, from values. The remainder of
// a 64-bit draw is as good as uniform for counts of runs (its bias is below
// 2^-50), and, unlike the standard distributions, the same in every
// standard library.
void resample(const std::vector<double>& values, std::mt19937_64& rng,
              std::vector<double>& sample) {
  // Needs non-empty values, since the remainder by 0 is undefined; median_ratio() returns early on
  // empty sets.
  for (double& v : sample) v = values[rng() % values.size()];
}

}  // namespace

ratio_interval median_ratio(const std::vector<double>& now, const std::vector<double>& before,
                            int resamples, std::uint64_t seed) {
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

ratio_interval widened_to_bounds(const ratio_interval& r, const bounds& now, const bounds& before) {
  if (std::isnan(r.low) || std::isnan(r.high) || std::isnan(now.low) || std::isnan(before.low))
    return r;
  ratio_interval wide = r;
  wide.low = std::min(r.low, now.low / before.high);
  wide.high = std::max(
      r.high, before.low > 0 ? now.high / before.low : std::numeric_limits<double>::infinity());
  return wide;
}

change change_of(const ratio_interval& r) {
  // An infinite high is not NaN, so an interval without an upper limit can still come out as
  // higher or unclear.
  if (std::isnan(r.ratio) || std::isnan(r.low) || std::isnan(r.high)) return change::unknown;
  // The slack keeps a ratio of equal medians that rounding moved off 1 out.
  if (r.high < 1 - 1e-9) return change::lower;
  if (r.low > 1 + 1e-9) return change::higher;
  return change::unclear;
}

}  // namespace stats

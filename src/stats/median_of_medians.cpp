/*
 * Divides each group's median by the median of all the group medians, then repeats this on
 * resampled runs to get an interval. One generator serves the groups in turn, so their order and
 * sizes affect the draws. Within a round the drawn medians are gathered first, because the shared
 * denominator needs them all before a ratio can be formed.
 */
#include "stats/median_of_medians.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "stats/summary.h"

namespace stats {

namespace {

double middle_of(std::vector<double>& medians) {
  if (medians.empty()) return std::numeric_limits<double>::quiet_NaN();
  return median_in_place(medians);
}

}  // namespace

double median_of_medians(const std::vector<std::vector<double>>& groups) {
  std::vector<double> medians;
  for (const std::vector<double>& g : groups)
    if (!g.empty()) medians.push_back(median(g));
  return middle_of(medians);
}

std::vector<ratio_interval> ratios_to_median_of_medians(
    const std::vector<std::vector<double>>& groups, int resamples, std::uint64_t seed) {
  std::vector<ratio_interval> found(groups.size());
  const double centre = median_of_medians(groups);
  // The negated test also catches a NaN centre, which arises when no group has a figure.
  if (!(centre > 0) || resamples < 1) return found;
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (!groups[g].empty()) found[g].ratio = median(groups[g]) / centre;

  // As median_ratio() draws: the remainder of a 64-bit draw, the same in
  // every standard library.
  std::mt19937_64 rng(seed);
  std::vector<std::vector<double>> ratios(groups.size());
  std::vector<double> sample, medians_drawn(groups.size()), present;
  for (int i = 0; i < resamples; ++i) {
    present.clear();
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (groups[g].empty()) continue;
      sample.resize(groups[g].size());
      for (double& v : sample) v = groups[g][rng() % groups[g].size()];
      medians_drawn[g] = median_in_place(sample);
      present.push_back(medians_drawn[g]);
    }
    // Taking the median may reorder present, so medians_drawn keeps each median at its group's
    // index.
    const double middle = middle_of(present);
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (!groups[g].empty())
        ratios[g].push_back(middle > 0 ? medians_drawn[g] / middle
                                       : std::numeric_limits<double>::infinity());
  }
  const double tail = (1 - confidence) / 2;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (ratios[g].empty()) continue;
    std::sort(ratios[g].begin(), ratios[g].end());
    const auto count = static_cast<double>(ratios[g].size());
    // With 10000 ratios and a tail of 0.025 the ends are indices 250 and 9749; a single ratio
    // gives index 0 for both.
    found[g].low = ratios[g][static_cast<std::size_t>(std::floor(tail * count))];
    found[g].high = ratios[g][static_cast<std::size_t>(std::ceil((1 - tail) * count)) - 1];
  }
  return found;
}

}  // namespace stats

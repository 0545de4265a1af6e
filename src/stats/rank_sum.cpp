#include "stats/rank_sum.h"

#include <algorithm>
#include <cmath>

namespace stats {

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
      for (std::size_t k = 0; k < current[b - 1].size(); ++k)
        p[k] += (1 - first) * current[b - 1][k];
      current[b] = std::move(p);
    }
    std::swap(previous, current);
  }
  const std::vector<double>& distribution = previous[columns];
  double chance = 0;
  for (std::size_t k = above; k < distribution.size(); ++k) chance += distribution[k];
  return std::min(1.0, chance);
}

}  // namespace stats

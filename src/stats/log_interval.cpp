/*
 * Averages the logarithms of the positive, finite figures and takes the mean and its Student t
 * limits back through exp, so the interval reaches equally far in ratio, not in difference, on
 * both sides of the centre.
 */
#include "stats/log_interval.h"

#include <cmath>

#include "stats/median_ratio.h"
#include "stats/student_t.h"

namespace stats {

bool log_interval::overlaps(const log_interval& other) const {
  return has_interval() && other.has_interval() && low <= other.high && other.low <= high;
}

log_interval geometric_interval(const std::vector<double>& values) {
  std::vector<double> logs;
  for (double v : values)
    if (v > 0 && std::isfinite(v)) logs.push_back(std::log(v));
  log_interval r;
  r.count = logs.size();
  if (logs.empty()) return r;
  double sum = 0;
  for (double l : logs) sum += l;
  const double mean = sum / static_cast<double>(logs.size());
  // The values 1 and 4 give 2 here.
  r.centre = std::exp(mean);
  // With one value n - 1 would be 0, a divisor below.
  if (logs.size() < 2) return r;
  double squares = 0;
  for (double l : logs) squares += (l - mean) * (l - mean);
  const double n = static_cast<double>(logs.size());
  const double half = student_t_quantile(1 - alpha / 2, n - 1) * std::sqrt(squares / (n - 1) / n);
  r.low = std::exp(mean - half);
  r.high = std::exp(mean + half);
  return r;
}

}  // namespace stats

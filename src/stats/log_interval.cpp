#include "stats/log_interval.h"

#include <cmath>

#include "stats/sequential.h"

namespace stats {

bool log_interval::overlaps(const log_interval& other) const {
  return has_interval() && other.has_interval() && low <= other.high && other.low <= high;
}

double student_t_975(std::size_t df) {
  // To four decimals, from the tables; beyond them the Cornish-Fisher
  // expansion is as close.
  static const double table[] = {12.7062, 4.3027, 3.1824, 2.7764, 2.5706, 2.4469, 2.3646,
                                 2.3060,  2.2622, 2.2281, 2.2010, 2.1788, 2.1604, 2.1448,
                                 2.1314,  2.1199, 2.1098, 2.1009, 2.0930, 2.0860, 2.0796,
                                 2.0739,  2.0687, 2.0639, 2.0595, 2.0555, 2.0518, 2.0484,
                                 2.0452,  2.0423};
  if (df >= 1 && df <= sizeof table / sizeof table[0]) return table[df - 1];
  return t_of_z(1.959964, static_cast<double>(df));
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
  r.centre = std::exp(mean);
  if (logs.size() < 2) return r;
  double squares = 0;
  for (double l : logs) squares += (l - mean) * (l - mean);
  const double n = static_cast<double>(logs.size());
  const double half = student_t_975(logs.size() - 1) * std::sqrt(squares / (n - 1) / n);
  r.low = std::exp(mean - half);
  r.high = std::exp(mean + half);
  return r;
}

}  // namespace stats

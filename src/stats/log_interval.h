// A figure that noise multiplies, such as a throughput, summed up over
// repeated runs: the geometric mean with the Student t interval of the mean
// of the logarithms. Exact when the noise is log-normal; the runs' spread
// here (6-30%) is closer to that than to a noise added.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace stats {

struct log_interval {
  std::size_t count = 0;  // the figures above 0 that it was drawn from
  // The geometric mean, and the interval around it (NaN with fewer than two
  // figures: one run says nothing of its noise).
  double centre = std::numeric_limits<double>::quiet_NaN();
  double low = centre, high = centre;

  bool has_interval() const { return count >= 2; }
  // Both have an interval and they share a part: noise alone may set one
  // above the other.
  bool overlaps(const log_interval& other) const;
};

// The 95% interval of the geometric mean of the values above 0 (others are
// left out). In a simulation of log-normal noise of 3 to 30% with 2 to 20
// runs (tests/stats/log_interval_test.cpp) it held the true value 95.0 ±
// 0.7% of the time.
log_interval geometric_interval(const std::vector<double>& values);

}  // namespace stats

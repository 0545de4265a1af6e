// The simulation behind docs/gate-method.md's note on the variance: the
// false alarms of a fixed 95% interval at 60 runs and of the sequential rule
// (looks at 10, 15, ... 60 runs) against a baseline of 40 runs, both sides
// AR(1) series with the given correlation and no change. A program to run
// by hand (stats_false_alarms), not a test.
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "stats/sequential.h"

int main() {
  constexpr int reports = 3000, baseline_runs = 40, most_runs = 60;
  std::vector<double> fractions;
  for (int n = 10; n <= most_runs; n += 5) fractions.push_back(n / double(most_runs));
  const std::vector<double> bounds = stats::group_sequential_bounds(fractions, 0.05);
  for (const double phi : {0.0, 0.2, 0.45}) {
    std::mt19937_64 rng(18);
    std::normal_distribution<double> noise(0, 0.1);
    auto series = [&](int n) {
      std::vector<double> x;
      double p = noise(rng) / std::sqrt(1 - phi * phi);
      for (int i = 0; i < n; ++i) x.push_back(p = phi * p + noise(rng));
      return x;
    };
    int sequential = 0, fixed = 0;
    for (int r = 0; r < reports; ++r) {
      const stats::mean_estimate base = stats::newey_west_mean(series(baseline_runs));
      const std::vector<double> now = series(most_runs);
      bool any = false;
      for (std::size_t k = 0; k < fractions.size(); ++k) {
        const int n = 10 + 5 * static_cast<int>(k);
        const stats::mean_estimate d = stats::difference(
            stats::newey_west_mean(std::vector<double>(now.begin(), now.begin() + n)), base);
        const stats::log_ratio_interval g = stats::interval_at(d, bounds[k]);
        any = any || g.low > 1 || g.high < 1;
        if (k + 1 == fractions.size()) {
          const stats::log_ratio_interval f = stats::interval_at(d, stats::fixed_boundary(0.05));
          fixed += f.low > 1 || f.high < 1;
        }
      }
      sequential += any;
    }
    std::printf("correlation %.2f: fixed interval at 60 runs %.1f%%, sequential %.1f%%\n", phi,
                100.0 * fixed / reports, 100.0 * sequential / reports);
  }
}

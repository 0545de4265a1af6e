// The interval of a geometric mean: its figures on values worked out by
// hand, and how often it holds the true value under simulated noise.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "stats/log_interval.h"

namespace {

TEST(log_interval, figures_worked_out_by_hand) {
  // logs 0 and ln 4: mean ln 2, standard deviation ln 4 / sqrt 2, standard
  // error ln 4 / 2 = ln 2; t(1) = tan(0.475π) = 12.706204736.
  const stats::log_interval r = stats::geometric_interval({1, 4});
  EXPECT_NEAR(r.centre, 2, 1e-12);
  EXPECT_NEAR(r.low, 2 * std::exp(-std::tan(0.475 * M_PI) * std::log(2.0)), 1e-12);
  EXPECT_NEAR(r.high, 2 * std::exp(std::tan(0.475 * M_PI) * std::log(2.0)), 1e-8);
  const stats::log_interval one = stats::geometric_interval({5, 0, -1});
  EXPECT_EQ(one.count, 1u);
  EXPECT_NEAR(one.centre, 5, 1e-12);
  EXPECT_FALSE(one.has_interval());
  EXPECT_TRUE(std::isnan(one.low));
  EXPECT_FALSE(one.overlaps(one));
  EXPECT_EQ(stats::geometric_interval({}).count, 0u);
  const stats::log_interval same = stats::geometric_interval({3, 3, 3});
  EXPECT_EQ(same.low, same.high);
  EXPECT_TRUE(same.overlaps(stats::geometric_interval({2.9, 3.1})));
  EXPECT_FALSE(same.overlaps(stats::geometric_interval({3.1, 3.1, 3.1})));
  // Beyond the tables' whole df: 121 runs take t at 120 degrees of freedom.
  std::vector<double> spread;
  for (int i = 0; i < 121; ++i) spread.push_back(std::exp(i % 2 ? 0.1 : -0.1));
  const double mean = -0.1 / 121;
  double squares = 0;
  for (double v : spread) squares += (std::log(v) - mean) * (std::log(v) - mean);
  const double se = std::sqrt(squares / 120 / 121);
  EXPECT_NEAR(std::log(stats::geometric_interval(spread).high) - mean, 1.9799 * se, 1e-4 * se);
}

// Log-normal noise of 3 to 30% on 2 to 20 runs: the 95% interval holds the
// true value 95% of the time, in each cell.
TEST(log_interval, holds_the_true_value_95_percent_of_the_time) {
  std::mt19937_64 random(20261222);
  for (double noise : {0.03, 0.1, 0.3})
    for (std::size_t runs : {2, 3, 5, 8, 20}) {
      std::normal_distribution<double> draw(std::log(100.0), noise);
      const int trials = 20000;
      int held = 0;
      std::vector<double> values(runs);
      for (int t = 0; t < trials; ++t) {
        for (double& v : values) v = std::exp(draw(random));
        const stats::log_interval r = stats::geometric_interval(values);
        held += r.low <= 100 && 100 <= r.high;
      }
      // 20000 trials: a standard error of 0.15%.
      EXPECT_NEAR(held / static_cast<double>(trials), 0.95, 0.007)
          << "noise " << noise << ", " << runs << " runs";
    }
}

// Two points of the same rate: their intervals overlap 99.4% of the time,
// while each centre lies within the other's interval only about 80% of the
// time, which the search would take too often for a difference.
TEST(log_interval, two_points_of_one_rate_overlap) {
  std::mt19937_64 random(7);
  std::normal_distribution<double> draw(std::log(100.0), 0.07);
  for (std::size_t runs : {3, 5, 10}) {
    const int trials = 20000;
    int overlap = 0, mutual = 0;
    std::vector<double> a(runs), b(runs);
    for (int t = 0; t < trials; ++t) {
      for (double& v : a) v = std::exp(draw(random));
      for (double& v : b) v = std::exp(draw(random));
      const stats::log_interval x = stats::geometric_interval(a), y = stats::geometric_interval(b);
      overlap += x.overlaps(y);
      mutual += x.low <= y.centre && y.centre <= x.high && y.low <= x.centre && x.centre <= y.high;
    }
    EXPECT_NEAR(overlap / static_cast<double>(trials), 0.994, 0.003) << runs;
    EXPECT_NEAR(mutual / static_cast<double>(trials), 0.82, 0.03) << runs;
  }
}

}  // namespace

// The sequential gate's statistics against values known from elsewhere
// (the literature's Pocock-type boundaries, Student's t, the study's own
// reference implementation in tools/gate_study.py), and a simulation of the
// promise that matters: looked at again and again, the gate's false alarms
// stay within alpha, where a fixed interval's do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "stats/sequential.h"
#include "stats/student_t.h"

namespace {

TEST(sequential, boundaries_are_those_of_the_literature_and_of_the_study) {
  struct {
    std::vector<double> fractions;
    std::vector<double> bounds;
    double tolerance;
  } const cases[] = {
      // Lan and DeMets' Pocock-type values, five equal looks, alpha 0.05.
      {{0.2, 0.4, 0.6, 0.8, 1.0}, {2.438, 2.427, 2.410, 2.397, 2.386}, 0.002},
      // One look spends everything: the fixed interval.
      {{1.0}, {1.959964}, 1e-5},
      // A budget of 60 s, looks every 5 s from 10 s (tools/gate_study.py).
      {{10 / 60.0, 15 / 60.0, 20 / 60.0, 25 / 60.0, 30 / 60.0, 35 / 60.0, 40 / 60.0, 45 / 60.0,
        50 / 60.0, 55 / 60.0, 1.0},
       {2.495115, 2.606209, 2.594152, 2.575476, 2.557785, 2.542085, 2.528312, 2.516211, 2.505522,
        2.496020, 2.487518},
       1e-4},
  };
  for (const auto& c : cases) {
    const std::vector<double> got = stats::group_sequential_bounds(c.fractions, 0.05);
    ASSERT_EQ(got.size(), c.bounds.size());
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_NEAR(got[k], c.bounds[k], c.tolerance) << "look " << k + 1;
  }
  EXPECT_EQ(stats::look_times(60),
            (std::vector<double>{10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60}));
  EXPECT_EQ(stats::look_times(12), (std::vector<double>{10, 12}));
  EXPECT_EQ(stats::look_times(10), (std::vector<double>{10}));
}

TEST(sequential, quantiles_and_variances) {
  EXPECT_NEAR(stats::normal_quantile(0.975), 1.959964, 1e-6);
  EXPECT_NEAR(stats::normal_cdf(1.959964), 0.975, 1e-6);

  // An autocorrelated series: its Newey-West variance is tools/gate_study.py's
  // mean_and_variance (0.0037747); with 20 values the AR(1) floor (lag-1
  // correlation 0.516, 0.643 once corrected) binds, worked out apart.
  std::vector<double> x;
  double previous = 0;
  for (int i = 0; i < 20; ++i) x.push_back(previous = 0.5 * previous + (i % 7 - 3) * 0.1);
  const stats::mean_estimate e = stats::newey_west_mean(x);
  EXPECT_NEAR(e.mean, -0.04110234260559083, 1e-12);
  EXPECT_NEAR(e.variance, 0.012405737417570104, 1e-12);
  EXPECT_NEAR(e.df, 4.129056331389461, 1e-9);  // 19(1 - ρ)/(1 + ρ)
  // Independent values: the AR(1) floor does not bind, nor lower the df.
  std::vector<double> flat;
  for (int i = 0; i < 30; ++i) flat.push_back((i * 7919) % 13 - 6.0);
  const stats::mean_estimate independent = stats::newey_west_mean(flat);
  double s2 = 0;
  for (double v : flat) s2 += (v - independent.mean) * (v - independent.mean);
  EXPECT_GE(independent.variance, s2 / 30 / 29 * (1 - 1e-12));
  EXPECT_EQ(stats::newey_west_lags(8), 2u);
  EXPECT_EQ(stats::newey_west_lags(27), 3u);
  EXPECT_EQ(stats::newey_west_lags(64), 4u);
  // Alternating values cancel in a long-run variance: the plain one is the floor.
  const stats::mean_estimate alternating = stats::newey_west_mean({1, -1, 1, -1, 1, -1, 1, -1});
  EXPECT_NEAR(alternating.variance, 1.0 / 7, 1e-12);
  EXPECT_NEAR(alternating.df, 7, 1e-12);
  EXPECT_TRUE(std::isinf(stats::newey_west_mean({1}).variance));

  // Welch: equal sides keep 2(n - 1) degrees of freedom.
  stats::mean_estimate a;
  a.mean = 0.1;
  a.variance = 0.01;
  a.df = 9;
  stats::mean_estimate b = a;
  b.mean = 0;
  const stats::mean_estimate d = stats::difference(a, b);
  EXPECT_NEAR(d.mean, 0.1, 1e-12);
  EXPECT_NEAR(d.variance, 0.02, 1e-12);
  EXPECT_NEAR(d.df, 18, 1e-9);
  const stats::log_ratio_interval r = stats::interval_at(d, 1.959964);
  EXPECT_NEAR(r.ratio, std::exp(0.1), 1e-12);
  EXPECT_NEAR(std::log(r.high) - 0.1,
              stats::student_t_quantile(stats::normal_cdf(1.959964), 18) * std::sqrt(0.02), 1e-12);
  EXPECT_EQ(stats::verdict_against(r, 0.5), stats::gate_verdict::slower);
  EXPECT_EQ(stats::verdict_against(r, 2.0), stats::gate_verdict::not_slower);
  EXPECT_EQ(stats::verdict_against(r, 1.1), stats::gate_verdict::undecided);
}

// The ratio of two geometric means of independent runs (the scaling
// command's share of the fastest) with the fixed 95% interval of the
// difference of their mean logs: under log-normal noise of 3 to 30% (40,000
// trials a cell) it held the true ratio 95.0 to 97.7% of the time with 3 to
// 20 runs a side or 2 on both, and 93.6% where one side had 2 runs and the
// other 5 (Welch's degrees of freedom are generous there); it lay wholly
// above it at most 3.3% of the time.
TEST(sequential, the_ratio_of_two_geometric_means_holds_the_true_ratio) {
  std::mt19937_64 random(20270104);
  const double truth = 0.8;
  const std::pair<std::size_t, std::size_t> run_counts[] = {{2, 2},   {3, 3}, {5, 5}, {10, 10},
                                                            {20, 20}, {2, 5}, {5, 2}, {5, 20}};
  for (double noise : {0.03, 0.1, 0.3})
    for (const auto& [n_a, n_b] : run_counts) {
      SCOPED_TRACE(testing::Message()
                   << "noise " << noise << ", " << n_a << " and " << n_b << " runs");
      std::normal_distribution<double> a(std::log(100 * truth), noise), b(std::log(100.0), noise);
      const int trials = 10000;
      int held = 0, above = 0;
      std::vector<double> x(n_a), y(n_b);
      for (int t = 0; t < trials; ++t) {
        for (double& v : x) v = std::exp(a(random));
        for (double& v : y) v = std::exp(b(random));
        const stats::log_ratio_interval r =
            stats::interval_at(stats::difference(stats::newey_west_mean(stats::logs_of(x)),
                                                 stats::newey_west_mean(stats::logs_of(y))),
                               stats::fixed_boundary(0.05));
        held += r.low <= truth && truth <= r.high;
        above += r.low > truth;
      }
      // 10000 trials: a standard error of 0.25 points; the margins are
      // 3.5 of them.
      const bool lopsided = n_a != n_b && std::min(n_a, n_b) == 2;
      EXPECT_GE(held / double(trials), (lopsided ? 0.936 : 0.95) - 0.009);
      EXPECT_LE(held / double(trials), 0.985);
      EXPECT_LE(above / double(trials), (lopsided ? 0.033 : 0.025) + 0.006);
    }
}

// Reports without any change, each against a baseline of its own, looked at
// after every 5 runs from 10 to 60 as the report looks every 5 s: the share
// that ever calls the run slower (D - h > 0) must stay within alpha / 2, and
// either way within alpha. Runs are independent, or correlated as an AR(1)
// series (0.2; at the 0.45 measured within a minute here the false alarms
// are 6.6%, docs/gate.md). The fixed interval, looked at as often, fails it,
// which shows that the test can tell.
TEST(sequential, repeated_looks_keep_the_false_alarms_within_alpha) {
  for (const double phi : {0.0, 0.2}) {
    SCOPED_TRACE(phi);
    constexpr int reports = 1500, baseline_runs = 40, most_runs = 60;
    const double alpha = 0.05;
    std::vector<double> fractions;
    for (int n = 10; n <= most_runs; n += 5) fractions.push_back(n / double(most_runs));
    const std::vector<double> bounds = stats::group_sequential_bounds(fractions, alpha);
    const double fixed = stats::fixed_boundary(alpha);
    std::mt19937_64 rng(18);
    std::normal_distribution<double> noise(0, 0.1);
    auto series = [&](int n) {
      std::vector<double> x;
      double previous = noise(rng) / std::sqrt(1 - phi * phi);  // stationary from the start
      for (int i = 0; i < n; ++i) x.push_back(previous = phi * previous + noise(rng));
      return x;
    };
    int slower = 0, either = 0, naive_either = 0;
    for (int r = 0; r < reports; ++r) {
      const stats::mean_estimate base = stats::newey_west_mean(series(baseline_runs));
      const std::vector<double> now = series(most_runs);
      bool up = false, any = false, naive = false;
      for (std::size_t k = 0; k < fractions.size(); ++k) {
        const int n = 10 + 5 * static_cast<int>(k);
        const stats::mean_estimate d = stats::difference(
            stats::newey_west_mean(std::vector<double>(now.begin(), now.begin() + n)), base);
        const stats::log_ratio_interval g = stats::interval_at(d, bounds[k]);
        up = up || g.low > 1;
        any = any || g.low > 1 || g.high < 1;
        const stats::log_ratio_interval f = stats::interval_at(d, fixed);
        naive = naive || f.low > 1 || f.high < 1;
      }
      slower += up;
      either += any;
      naive_either += naive;
    }
    // 1500 reports: a rate of 5% is known to ±1.1 points (one standard error 0.56).
    EXPECT_LE(slower / double(reports), alpha / 2 + 0.01);
    EXPECT_LE(either / double(reports), alpha + 0.01);
    EXPECT_GT(naive_either / double(reports), alpha + 0.03);
  }
}

}  // namespace

namespace {

// Independent runs, 5 to 50 of them: the interval of the mean at a fixed
// 95% holds the true mean at least 94% of the time, and with 5 runs it is
// hardly wider than Student's (its median width within 10%), where the
// AR(1) floor built on 5 runs' correlation had made it many times as wide.
TEST(sequential, the_interval_of_a_mean_holds_and_is_no_wider_than_it_must_be) {
  std::mt19937_64 rng(20270104);
  std::normal_distribution<double> noise(0, 0.07);
  const double boundary = stats::fixed_boundary(0.05);
  for (std::size_t n : {5, 10, 20, 50}) {
    SCOPED_TRACE(n);
    constexpr int trials = 20000;  // a standard error of 0.15% on the coverage
    int held = 0;
    std::vector<double> ratios;
    for (int t = 0; t < trials; ++t) {
      std::vector<double> x(n);
      for (double& v : x) v = noise(rng);
      const stats::mean_estimate e = stats::newey_west_mean(x);
      const stats::log_ratio_interval r = stats::interval_at(e, boundary);
      held += r.low <= 1 && 1 <= r.high;
      double squares = 0;
      for (double v : x) squares += (v - e.mean) * (v - e.mean);
      const double student =
          stats::student_t_quantile(0.975, double(n - 1)) * std::sqrt(squares / (n - 1) / n);
      ratios.push_back(r.half_width / student);
    }
    EXPECT_GE(held / double(trials), 0.94);
    std::nth_element(ratios.begin(), ratios.begin() + trials / 2, ratios.end());
    if (n == 5) {
      EXPECT_LE(ratios[trials / 2], 1.10);
    }
  }
}

}  // namespace

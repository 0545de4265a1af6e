// The statistics of repeated runs, on fixed figures whose results are worked
// out by hand, and the interval's coverage in a short simulation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "coverage_simulation.h"
#include "stats/median_ratio.h"
#include "stats/rank_sum.h"
#include "stats/summary.h"

namespace {

using namespace stats;
using values = std::vector<double>;

struct central_case {
  values input;
  double median, mean;
};

TEST(stats_summary, median_and_mean_of_odd_and_even_counts) {
  const central_case cases[] = {
      {{5}, 5, 5},
      {{3, 1, 2}, 2, 2},         // odd: the middle one, order ignored
      {{4, 1, 3, 2}, 2.5, 2.5},  // even: the mean of the middle two
      {{0.26, 0.25, 0.31, 0.27, 0.26, 0.26}, 0.26, 1.61 / 6},
      {{1, 1, 1, 100}, 1, 25.75},  // the median ignores the one far off
  };
  for (const central_case& c : cases) {
    EXPECT_DOUBLE_EQ(median(c.input), c.median) << c.input.size() << " values";
    EXPECT_DOUBLE_EQ(mean(c.input), c.mean) << c.input.size() << " values";
  }
  EXPECT_TRUE(std::isnan(median({})));
  EXPECT_TRUE(std::isnan(mean({})));
}

TEST(stats_summary, sample_standard_deviation_divides_by_n_minus_one) {
  // Squared deviations from the mean 5 add up to 32.
  EXPECT_DOUBLE_EQ(sample_stddev({2, 4, 4, 4, 5, 5, 7, 9}), std::sqrt(32.0 / 7));
  EXPECT_DOUBLE_EQ(sample_stddev({0.16, 0.18}), std::sqrt(0.0002));
  EXPECT_DOUBLE_EQ(sample_stddev({3, 3, 3}), 0);
  EXPECT_TRUE(std::isnan(sample_stddev({0.5})));
  EXPECT_TRUE(std::isnan(sample_stddev({})));
}

TEST(stats_summary, median_absolute_deviation) {
  // Median 2; deviations 1 1 0 0 2 4 7, whose median is 1.
  EXPECT_DOUBLE_EQ(median_absolute_deviation({1, 1, 2, 2, 4, 6, 9}), 1);
  EXPECT_DOUBLE_EQ(median_absolute_deviation({0.2, 0.2, 0.2}), 0);
}

TEST(stats_summary, summary_and_relative_spread) {
  const summary s = summarise({0.30, 0.20, 0.25, 0.25});
  EXPECT_EQ(s.count, 4u);
  EXPECT_DOUBLE_EQ(s.median, 0.25);
  EXPECT_DOUBLE_EQ(s.mean, 0.25);
  EXPECT_DOUBLE_EQ(s.min, 0.20);
  EXPECT_DOUBLE_EQ(s.max, 0.30);
  EXPECT_NEAR(s.stddev, std::sqrt(0.005 / 3), 1e-12);
  EXPECT_NEAR(relative_spread(s), std::sqrt(0.005 / 3) / 0.25, 1e-12);

  const summary none = summarise({});
  EXPECT_EQ(none.count, 0u);
  EXPECT_TRUE(std::isnan(none.min) && std::isnan(none.max));
  EXPECT_TRUE(std::isnan(relative_spread(summarise({0.1}))));
  EXPECT_TRUE(std::isnan(relative_spread(summarise({0, 0}))));  // mean 0
}

struct outlier_case {
  const char* what;
  values input;
  std::vector<std::size_t> expected;
};

TEST(stats_summary, outlier_rule) {
  // Nine runs of 0.16 s and a tenth.
  auto with = [](double last) {
    values v(10, 0.16);
    v[9] = last;
    return v;
  };
  const outlier_case cases[] = {
      // MAD 0: the floor of one tick (0.01 s) makes the limit 0.03 s.
      {"four ticks off a constant", with(0.20), {9}},
      {"three ticks off a constant", with(0.19), {}},
      {"below as well as above", with(0.12), {9}},
      // Median 4, MAD 2, robust sigma 2.97: only 100 is beyond 8.9.
      {"spread figures", {1, 2, 3, 4, 5, 6, 100}, {6}},
      {"two far off", {0.2, 0.2, 0.2, 0.2, 0.2, 0.9, 0.9}, {5, 6}},
      {"five runs are enough", {0.16, 0.16, 0.16, 0.16, 0.40}, {4}},
      {"four runs are too few", {0.16, 0.16, 0.16, 0.40}, {}},
      {"none", {0.25, 0.26, 0.27, 0.26, 0.25, 0.28}, {}},
  };
  for (const outlier_case& c : cases) EXPECT_EQ(outliers(c.input), c.expected) << c.what;
}

TEST(stats_summary, ratios_leave_out_zero_denominators) {
  // Binary fractions, so that the quotients are exact.
  const ratio_set set = ratios({0.5, 0.3, 0.75, 0.25}, {0.25, 0.0, 0.5, 0.125});
  EXPECT_EQ(set.ratios, (values{2.0, 1.5, 2.0}));
  EXPECT_EQ(set.indexes, (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(set.undefined, 1u);
  EXPECT_DOUBLE_EQ(median(set.ratios), 2.0);

  const ratio_set none = ratios({0.1, 0.2}, {0, 0});
  EXPECT_TRUE(none.ratios.empty());
  EXPECT_EQ(none.undefined, 2u);
  EXPECT_THROW(ratios({1, 2}, {1}), std::invalid_argument);
}

struct interval_case {
  const char* what;
  values now, before;
  double ratio, low, high;
  change verdict;
};

// Cases whose bootstrap distribution can be worked out by hand: against a
// constant baseline, the resampled median of {1, 2} is 1, 1.5 or 2 with
// chances 1/4, 1/2, 1/4, and that of {1, 2, 3} is 1 or 3 with chance 7/27
// each, so the 2.5% and 97.5% points are the extremes.
TEST(stats_median_ratio, ratio_of_medians_with_its_bootstrap_interval) {
  const values steady = {0.25, 0.26, 0.26, 0.27, 0.26, 0.25, 0.26, 0.27, 0.26, 0.26};
  values later = steady, sooner = steady;
  for (double& v : later) v += 0.04;
  for (double& v : sooner) v -= 0.04;
  const interval_case cases[] = {
      {"two runs against a constant", {1, 2}, {1, 1, 1}, 1.5, 1, 2, change::unclear},
      {"three runs against a constant", {1, 2, 3}, {1, 1, 1}, 2, 1, 3, change::unclear},
      {"all tied, equal", values(8, 0.26), values(8, 0.26), 1, 1, 1, change::unclear},
      // One tick in every run is a change, however small.
      {"all tied, one tick apart", values(8, 0.27), values(8, 0.26), 0.27 / 0.26, 0.27 / 0.26,
       0.27 / 0.26, change::higher},
      {"the same runs", steady, steady, 1, 0.26 / 0.265, 0.265 / 0.26, change::unclear},
      // Every resampled median of the later runs lies above every one of
      // the baseline's (0.29 ... 0.31 against 0.25 ... 0.27).
      {"clearly slower", later, steady, 0.30 / 0.26, 0.30 / 0.265, 0.30 / 0.255, change::higher},
      {"clearly faster", sooner, steady, 0.22 / 0.26, 0.22 / 0.265, 0.22 / 0.255, change::lower},
  };
  for (const interval_case& c : cases) {
    const ratio_interval r = median_ratio(c.now, c.before);
    EXPECT_NEAR(r.ratio, c.ratio, 1e-9) << c.what;
    EXPECT_NEAR(r.low, c.low, 0.02) << c.what;
    EXPECT_NEAR(r.high, c.high, 0.02) << c.what;
    EXPECT_LE(r.low, r.ratio) << c.what;
    EXPECT_GE(r.high, r.ratio) << c.what;
    EXPECT_EQ(change_of(r), c.verdict) << c.what;
  }
  // The constant cases are exact, not within Monte Carlo noise.
  const ratio_interval exact = median_ratio({1, 2}, {1, 1, 1});
  EXPECT_EQ(exact.low, 1);
  EXPECT_EQ(exact.high, 2);
}

TEST(stats_median_ratio, the_interval_is_reproducible_and_honest_about_gaps) {
  const values now = {0.31, 0.29, 0.35, 0.30, 0.28, 0.33}, before = {0.30, 0.27, 0.29, 0.31};
  const ratio_interval a = median_ratio(now, before), b = median_ratio(now, before);
  EXPECT_EQ(a.low, b.low);  // the fixed seed: the same figures, the same interval
  EXPECT_EQ(a.high, b.high);
  const ratio_interval other = median_ratio(now, before, bootstrap_resamples, 7);
  EXPECT_NEAR(other.low, a.low, 0.02);  // another seed: within noise
  EXPECT_NEAR(other.high, a.high, 0.02);

  EXPECT_EQ(change_of(median_ratio({}, before)), change::unknown);
  EXPECT_EQ(change_of(median_ratio(now, {})), change::unknown);
  EXPECT_EQ(change_of(median_ratio(now, {0, 0, 0.1})), change::unknown);  // median 0
  // A baseline of 0.00 s in two of three runs: some resamples have no
  // ratio, which makes the interval unbounded above rather than guessed.
  const ratio_interval open = median_ratio({0.1, 0.1, 0.1}, {0, 0.1, 0.1});
  EXPECT_TRUE(std::isinf(open.high));
  EXPECT_EQ(change_of(open), change::unclear);
}

TEST(stats_median_ratio, the_interval_widens_to_what_the_rounding_leaves_possible) {
  // Half a tick either way of what was printed, never below 0.
  const std::vector<bounds> rounded = rounded_times({0.50, 0.00});
  ASSERT_EQ(rounded.size(), 2u);
  EXPECT_DOUBLE_EQ(rounded[0].low, 0.495);
  EXPECT_DOUBLE_EQ(rounded[0].high, 0.505);
  EXPECT_EQ(rounded[1].low, 0);
  EXPECT_DOUBLE_EQ(rounded[1].high, 0.005);

  // The median of the lows to the median of the highs.
  const bounds odd = median_bounds({{5, 6}, {1, 2}, {3, 4}});
  EXPECT_EQ(odd.low, 3);
  EXPECT_EQ(odd.high, 4);
  const bounds even = median_bounds({{1, 2}, {3, 5}});
  EXPECT_EQ(even.low, 2);
  EXPECT_EQ(even.high, 3.5);
  EXPECT_TRUE(std::isnan(median_bounds({}).low));

  const struct {
    const char* what;
    ratio_interval r;
    bounds now, before;
    double low, high;
  } cases[] = {
      {"tied runs a tick apart",
       {1.02, 1.02, 1.02},
       {0.505, 0.515},
       {0.495, 0.505},
       0.505 / 0.505,
       0.515 / 0.495},
      {"a bootstrap wider than the rounding",
       {1, 0.9, 1.1},
       {0.495, 0.505},
       {0.495, 0.505},
       0.9,
       1.1},
      {"one end wider", {1, 0.97, 1.001}, {0.495, 0.505}, {0.495, 0.505}, 0.97, 0.505 / 0.495},
      {"a baseline that may have been 0",
       {2, 2, 2},
       {0.005, 0.015},
       {0, 0.005},
       1,
       std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) {
    const ratio_interval wide = widened_to_bounds(c.r, c.now, c.before);
    EXPECT_EQ(wide.ratio, c.r.ratio) << c.what;
    EXPECT_DOUBLE_EQ(wide.low, c.low) << c.what;
    EXPECT_DOUBLE_EQ(wide.high, c.high) << c.what;
  }
  // No interval stays none; and none says nothing.
  const ratio_interval none = widened_to_bounds({}, {0.495, 0.505}, {0.495, 0.505});
  EXPECT_TRUE(std::isnan(none.low) && std::isnan(none.high));
  ratio_interval bare;
  bare.ratio = 1.5;
  EXPECT_EQ(change_of(bare), change::unknown);
}

// One cell of the simulation behind min_interval_runs and the widening
// (stats_interval_coverage; docs/report.md), smaller: with as few runs as
// the report gives an interval for, it still holds the true slow-down at
// about the rate it claims, and a gate set at exactly that slow-down rarely
// fails.
TEST(stats_median_ratio, the_fewest_runs_shown_an_interval_give_one_that_holds) {
  const coverage::noise spread{"cv 7%", 0.07, 0};
  for (const double seconds : {0.104, 0.213, 0.517}) {
    coverage::cell c{min_interval_runs, min_interval_runs, &spread, seconds, 1.05};
    const int simulations = 400;
    coverage::simulate(c, simulations, 2000, 20261221);
    EXPECT_GE(c.wide_holds, 0.92 * simulations) << seconds << " s";
    EXPECT_LE(c.wide_above, 0.04 * simulations) << seconds << " s";
  }
}

}  // namespace

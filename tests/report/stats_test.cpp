// The report's statistics and their analysis, on fixed figures whose results
// are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "coverage_simulation.h"
#include "fixed_runs.h"
#include "report/results.h"
#include "report/stats.h"

namespace {

using namespace report;
using values = std::vector<double>;

struct central_case {
  values input;
  double median, mean;
};

TEST(report_stats, median_and_mean_of_odd_and_even_counts) {
  const central_case cases[] = {
      {{5}, 5, 5},
      {{3, 1, 2}, 2, 2},               // odd: the middle one, order ignored
      {{4, 1, 3, 2}, 2.5, 2.5},        // even: the mean of the middle two
      {{0.26, 0.25, 0.31, 0.27, 0.26, 0.26}, 0.26, 1.61 / 6},
      {{1, 1, 1, 100}, 1, 25.75},      // the median ignores the one far off
  };
  for (const central_case& c : cases) {
    EXPECT_DOUBLE_EQ(median(c.input), c.median) << c.input.size() << " values";
    EXPECT_DOUBLE_EQ(mean(c.input), c.mean) << c.input.size() << " values";
  }
  EXPECT_TRUE(std::isnan(median({})));
  EXPECT_TRUE(std::isnan(mean({})));
}

TEST(report_stats, sample_standard_deviation_divides_by_n_minus_one) {
  // Squared deviations from the mean 5 add up to 32.
  EXPECT_DOUBLE_EQ(sample_stddev({2, 4, 4, 4, 5, 5, 7, 9}), std::sqrt(32.0 / 7));
  EXPECT_DOUBLE_EQ(sample_stddev({0.16, 0.18}), std::sqrt(0.0002));
  EXPECT_DOUBLE_EQ(sample_stddev({3, 3, 3}), 0);
  EXPECT_TRUE(std::isnan(sample_stddev({0.5})));
  EXPECT_TRUE(std::isnan(sample_stddev({})));
}

TEST(report_stats, median_absolute_deviation) {
  // Median 2; deviations 1 1 0 0 2 4 7, whose median is 1.
  EXPECT_DOUBLE_EQ(median_absolute_deviation({1, 1, 2, 2, 4, 6, 9}), 1);
  EXPECT_DOUBLE_EQ(median_absolute_deviation({0.2, 0.2, 0.2}), 0);
}

TEST(report_stats, summary_and_relative_spread) {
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

TEST(report_stats, outlier_rule) {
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
  for (const outlier_case& c : cases)
    EXPECT_EQ(outliers(c.input), c.expected) << c.what;
}

TEST(report_stats, ratios_leave_out_zero_denominators) {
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
TEST(report_baseline_stats, ratio_of_medians_with_its_bootstrap_interval) {
  const values steady = {0.25, 0.26, 0.26, 0.27, 0.26, 0.25, 0.26, 0.27, 0.26, 0.26};
  values later = steady, sooner = steady;
  for (double& v : later) v += 0.04;
  for (double& v : sooner) v -= 0.04;
  const interval_case cases[] = {
      {"two runs against a constant", {1, 2}, {1, 1, 1}, 1.5, 1, 2, change::unclear},
      {"three runs against a constant", {1, 2, 3}, {1, 1, 1}, 2, 1, 3, change::unclear},
      {"all tied, equal", values(8, 0.26), values(8, 0.26), 1, 1, 1, change::unclear},
      // One tick in every run is a change, however small.
      {"all tied, one tick apart", values(8, 0.27), values(8, 0.26), 0.27 / 0.26,
       0.27 / 0.26, 0.27 / 0.26, change::higher},
      {"the same runs", steady, steady, 1, 0.26 / 0.265, 0.265 / 0.26, change::unclear},
      // Every resampled median of the later runs lies above every one of
      // the baseline's (0.29 ... 0.31 against 0.25 ... 0.27).
      {"clearly slower", later, steady, 0.30 / 0.26, 0.30 / 0.265, 0.30 / 0.255,
       change::higher},
      {"clearly faster", sooner, steady, 0.22 / 0.26, 0.22 / 0.265, 0.22 / 0.255,
       change::lower},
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

TEST(report_baseline_stats, the_interval_is_reproducible_and_honest_about_gaps) {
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

TEST(report_baseline_stats, the_interval_widens_to_what_the_rounding_leaves_possible) {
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
      {"tied runs a tick apart", {1.02, 1.02, 1.02}, {0.505, 0.515}, {0.495, 0.505},
       0.505 / 0.505, 0.515 / 0.495},
      {"a bootstrap wider than the rounding", {1, 0.9, 1.1}, {0.495, 0.505}, {0.495, 0.505},
       0.9, 1.1},
      {"one end wider", {1, 0.97, 1.001}, {0.495, 0.505}, {0.495, 0.505}, 0.97, 0.505 / 0.495},
      {"a baseline that may have been 0", {2, 2, 2}, {0.005, 0.015}, {0, 0.005}, 1,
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
// (report_interval_coverage; docs/report.md), smaller: with as few runs as
// the report gives an interval for, it still holds the true slow-down at
// about the rate it claims, and a gate set at exactly that slow-down rarely
// fails.
TEST(report_baseline_stats, the_fewest_runs_shown_an_interval_give_one_that_holds) {
  const coverage::noise spread{"cv 7%", 0.07, 0};
  for (const double seconds : {0.104, 0.213, 0.517}) {
    coverage::cell c{min_interval_runs, min_interval_runs, &spread, seconds, 1.05};
    const int simulations = 400;
    coverage::simulate(c, simulations, 2000, 20261221);
    EXPECT_GE(c.wide_holds, 0.92 * simulations) << seconds << " s";
    EXPECT_LE(c.wide_above, 0.04 * simulations) << seconds << " s";
  }
}

// A finding's kind and what tells it apart, as one comparable line.
std::string line_of(const finding& f) {
  return std::to_string(static_cast<int>(f.kind)) +
         (f.phase == phase_id::single ? " single" : " threaded") + " run " +
         std::to_string(f.run) + " count " + std::to_string(f.count) + "/" +
         std::to_string(f.total);
}

std::vector<std::string> shown(const std::vector<finding>& findings) {
  std::vector<std::string> lines;
  for (const finding& f : findings) lines.push_back(line_of(f));
  return lines;
}

finding expect(finding_kind kind, phase_id phase = phase_id::single, int run = 0,
               std::size_t count = 0, std::size_t total = 0) {
  finding f{kind};
  f.phase = phase;
  f.run = run;
  f.count = count;
  f.total = total;
  return f;
}

TEST(report_analysis, figures_warnings_and_notes_of_a_configuration) {
  report_data data;
  data.runs = 6;
  data.configs.push_back(config_of(
      {{26, 8}, {26, 0}, {27, 9}, {26, 8}, {40, 8}, {26, 10}}));
  analyse(data);
  const configuration& c = data.configs[0];

  EXPECT_DOUBLE_EQ(c.single.stats.median, 0.26);
  EXPECT_DOUBLE_EQ(c.threaded.stats.median, 0.08);
  EXPECT_EQ(c.single.outlier_runs, std::vector<int>{5});    // 0.40 s
  EXPECT_EQ(c.threaded.outlier_runs, std::vector<int>{2});  // 0.00 s
  // Run 2's speed-up is undefined and left out of the ratios.
  EXPECT_EQ(c.speedup.undefined_runs, std::vector<int>{2});
  EXPECT_EQ(c.speedup.stats.count, 5u);
  // 3.25, 3, 3.25, 5, 2.6: median 3.25.
  EXPECT_NEAR(c.speedup.stats.median, 3.25, 1e-9);

  // Warnings first, phase by phase, then the notes; the single-thread
  // median of 0.26 s is not coarse.
  using k = finding_kind;
  const phase_id threaded = phase_id::threaded;
  EXPECT_EQ(shown(c.findings),
            shown({expect(k::wide_spread), expect(k::outlier, phase_id::single, 5),
                   expect(k::wide_spread, threaded), expect(k::outlier, threaded, 2),
                   expect(k::coarse_median, threaded),
                   expect(k::speedup_partly_undefined, phase_id::single, 0, 1, 6)}));
  // With the figures that the sentences quote.
  EXPECT_NEAR(c.findings[0].value, c.single.spread, 1e-12);
  EXPECT_DOUBLE_EQ(c.findings[0].limit, spread_limit);
  EXPECT_DOUBLE_EQ(c.findings[1].value, 0.40);
  EXPECT_DOUBLE_EQ(c.findings[1].reference, 0.26);
  EXPECT_DOUBLE_EQ(c.findings[4].value, 0.08);
  EXPECT_TRUE(c.findings[3].is_warning());
  EXPECT_FALSE(c.findings[4].is_warning());
}

TEST(report_analysis, steady_runs_give_no_warning) {
  report_data data;
  data.runs = 5;
  data.configs.push_back(config_of({{45, 16}, {46, 16}, {45, 17}, {44, 16}, {45, 16}}));
  analyse(data);
  EXPECT_TRUE(data.configs[0].findings.empty());
}

TEST(report_analysis, undefined_speed_up_when_every_threaded_time_is_zero) {
  report_data data;
  data.runs = 2;
  data.configs.push_back(config_of({{3, 0}, {2, 0}}));
  analyse(data);
  EXPECT_EQ(data.configs[0].speedup.stats.count, 0u);
  // 0.03 and 0.02 s also vary widely and lie within ten ticks of the
  // resolution; 0.00 s has no spread at all.
  using k = finding_kind;
  EXPECT_EQ(shown(data.configs[0].findings),
            shown({expect(k::wide_spread), expect(k::coarse_median),
                   expect(k::coarse_median, phase_id::threaded),
                   expect(k::speedup_undefined, phase_id::single, 0, 2, 2)}));
}

TEST(report_analysis, ratios_to_the_first_configuration_pair_runs_by_round) {
  report_data data;
  data.runs = 3;
  data.configs.push_back(config_of({{20, 10}, {40, 20}, {30, 10}}));
  data.configs.push_back(config_of({{60, 20}, {80, 20}, {30, 30}}, {{"X", "1"}}));
  data.configs[1].pixels_differing_from_first = 3;
  analyse(data);
  const configuration& second = data.configs[1];
  // Round by round: 3, 2, 1 for the single thread, 2, 1, 3 for the threads.
  EXPECT_NEAR(second.single_vs_first.stats.median, 2.0, 1e-9);
  EXPECT_NEAR(second.single_vs_first.stats.min, 1.0, 1e-9);
  EXPECT_NEAR(second.single_vs_first.stats.max, 3.0, 1e-9);
  EXPECT_NEAR(second.threaded_vs_first.stats.median, 2.0, 1e-9);
  EXPECT_NEAR(second.threaded_vs_first.stats.min, 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(data.configs[0].single_vs_first.stats.median, 1.0);
  using k = finding_kind;
  EXPECT_EQ(shown(second.findings),
            shown({expect(k::wide_spread), expect(k::wide_spread, phase_id::threaded),
                   expect(k::images_differ_from_first, phase_id::single, 0, 3)}));

  EXPECT_EQ(run_name(data, 1, 2), "run 2 of 3 of configuration 2 (X=1)");
  EXPECT_EQ(run_name(data, 0, 0), "warm-up run of configuration 1 (unchanged environment)");
  data.configs.pop_back();
  EXPECT_EQ(run_name(data, 0, 3), "run 3 of 3");
  EXPECT_EQ(run_name(data, 0, 0), "warm-up run");
}

TEST(report_analysis, images_agree_only_without_mismatches) {
  report_data data;
  data.runs = 2;
  data.configs.push_back(config_of({{20, 10}, {20, 10}}));
  EXPECT_TRUE(data.images_agree());
  data.configs[0].runs[1].mismatches.push_back({2, 1});
  EXPECT_FALSE(data.images_agree());
  data.configs[0].runs[1].mismatches.clear();
  data.configs[0].warmup.mismatches.push_back({1, 7});
  EXPECT_FALSE(data.images_agree());
}

}  // namespace

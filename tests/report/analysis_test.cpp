// The report's analysis of its runs, on fixed figures whose results are
// worked out by hand: the figures, warnings and notes of a configuration,
// and the ratios between configurations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixed_runs.h"
#include "report/results.h"
#include "report/sequential_rule.h"
#include "stats/summary.h"

namespace {

using namespace report;

// A finding's kind and what tells it apart, as one comparable line.
std::string line_of(const finding& f) {
  return std::to_string(static_cast<int>(f.kind)) +
         (f.phase == phase_id::single ? " single" : " threaded") + " run " + std::to_string(f.run) +
         " count " + std::to_string(f.count) + "/" + std::to_string(f.total);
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
  data.opts.runs = 6;
  data.configurations.push_back(config_of({{26, 8}, {26, 0}, {27, 9}, {26, 8}, {40, 8}, {26, 10}}));
  analyse(data);
  const configuration& c = data.configurations[0];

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
  EXPECT_DOUBLE_EQ(c.findings[0].limit, stats::spread_limit);
  EXPECT_DOUBLE_EQ(c.findings[1].value, 0.40);
  EXPECT_DOUBLE_EQ(c.findings[1].reference, 0.26);
  EXPECT_DOUBLE_EQ(c.findings[4].value, 0.08);
  EXPECT_TRUE(c.findings[3].is_warning());
  EXPECT_FALSE(c.findings[4].is_warning());
}

TEST(report_analysis, steady_runs_give_no_warning) {
  report_data data;
  data.opts.runs = 5;
  data.configurations.push_back(config_of({{45, 16}, {46, 16}, {45, 17}, {44, 16}, {45, 16}}));
  analyse(data);
  EXPECT_TRUE(data.configurations[0].findings.empty());
}

TEST(report_analysis, undefined_speed_up_when_every_threaded_time_is_zero) {
  report_data data;
  data.opts.runs = 2;
  data.configurations.push_back(config_of({{3, 0}, {2, 0}}));
  analyse(data);
  EXPECT_EQ(data.configurations[0].speedup.stats.count, 0u);
  // 0.03 and 0.02 s also vary widely and lie within ten ticks of the
  // resolution; 0.00 s has no spread at all.
  using k = finding_kind;
  EXPECT_EQ(shown(data.configurations[0].findings),
            shown({expect(k::wide_spread), expect(k::coarse_median),
                   expect(k::coarse_median, phase_id::threaded),
                   expect(k::speedup_undefined, phase_id::single, 0, 2, 2)}));
}

TEST(report_analysis, ratios_to_the_first_configuration_pair_runs_by_round) {
  report_data data;
  data.opts.runs = 3;
  data.configurations.push_back(config_of({{20, 10}, {40, 20}, {30, 10}}));
  data.configurations.push_back(config_of({{60, 20}, {80, 20}, {30, 30}}, {{"X", "1"}}));
  data.configurations[1].pixels_differing_from_first = 3;
  analyse(data);
  const configuration& second = data.configurations[1];
  // Round by round: 3, 2, 1 for the single thread, 2, 1, 3 for the threads.
  EXPECT_NEAR(second.single_vs_first.stats.median, 2.0, 1e-9);
  EXPECT_NEAR(second.single_vs_first.stats.min, 1.0, 1e-9);
  EXPECT_NEAR(second.single_vs_first.stats.max, 3.0, 1e-9);
  EXPECT_NEAR(second.threaded_vs_first.stats.median, 2.0, 1e-9);
  EXPECT_NEAR(second.threaded_vs_first.stats.min, 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(data.configurations[0].single_vs_first.stats.median, 1.0);
  using k = finding_kind;
  EXPECT_EQ(shown(second.findings),
            shown({expect(k::wide_spread), expect(k::wide_spread, phase_id::threaded),
                   expect(k::images_differ_from_first, phase_id::single, 0, 3)}));

  EXPECT_EQ(run_name(data, 1, 2), "run 2 of 3 of configuration 2 (X=1)");
  EXPECT_EQ(run_name(data, 0, 0), "warm-up run of configuration 1 (unchanged environment)");
  data.configurations.pop_back();
  EXPECT_EQ(run_name(data, 0, 3), "run 3 of 3");
  EXPECT_EQ(run_name(data, 0, 0), "warm-up run");
}

TEST(report_analysis, images_agree_only_without_mismatches) {
  report_data data;
  data.opts.runs = 2;
  data.configurations.push_back(config_of({{20, 10}, {20, 10}}));
  EXPECT_TRUE(data.images_agree());
  data.configurations[0].runs[1].mismatches.push_back({2, 1});
  EXPECT_FALSE(data.images_agree());
  data.configurations[0].runs[1].mismatches.clear();
  data.configurations[0].warmup.mismatches.push_back({1, 7});
  EXPECT_FALSE(data.images_agree());
}

}  // namespace

namespace {

// When the sequential rule looks, on fixed times rather than a clock: the
// last look is the last round that ends within the budget, one more round
// as long as the longest so far ending after it, so that a report ends by
// its budget; before that a look comes at the first round at or after each
// look's time (10 s, then every 5 s), once every configuration has 10 runs.
// An end-to-end run cannot hold its elapsed time to such bounds: a round
// on a loaded machine may take longer than every one before it.
// Without a gate or --precision nothing but the budget ends it.
TEST(report_sequential_rule, the_last_look_is_the_last_round_that_ends_within_the_budget) {
  struct round {
    double elapsed, longest;  // seconds: its end, the longest round so far
    bool stops;
    std::size_t looks;  // taken by then
  };
  const struct {
    const char* what;
    double budget;
    std::size_t runs;  // of the configuration at each round
    std::vector<round> rounds;
  } cases[] = {
      {"short rounds: the last before 10 s",
       10,
       10,
       {{5.0, 1.0, false, 0}, {8.9, 1.0, false, 0}, {9.2, 1.0, true, 1}}},
      {"a long round: one more would end after the budget",
       10,
       10,
       {{5.0, 4.0, false, 0}, {6.5, 4.0, true, 1}}},
      // A round that passes two look times (20 s and 25 s) takes one look.
      {"looks at 10 s and 15 s, one for 20 s and 25 s, then the last",
       30,
       10,
       {{9.9, 0.5, false, 0},
        {10.1, 0.5, false, 1},
        {12.0, 0.5, false, 1},
        {15.3, 0.5, false, 2},
        {29.0, 0.5, false, 3},
        {29.6, 0.5, true, 4}}},
      {"too few runs for a look, but not for the last",
       30,
       5,
       {{10.1, 0.5, false, 0}, {29.6, 0.5, true, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    report_data data;
    data.gate.active = true;
    data.gate.budget_seconds = c.budget;
    std::vector<std::pair<int, int>> centis(c.runs, {20, 10});
    data.configurations.push_back(config_of(centis));
    for (run_record& r : data.configurations[0].runs) r.figures = {true, 2e8, 1e8, 1.25e7, 1.25e7};
    sequential_rule rule(c.budget, 1);
    for (const round& r : c.rounds) {
      SCOPED_TRACE(r.elapsed);
      EXPECT_EQ(rule.look_and_stop(data, r.elapsed, r.longest), r.stops);
      EXPECT_EQ(data.gate.looks, r.looks);
    }
    EXPECT_EQ(data.gate.end, sequential_end::budget);
    EXPECT_DOUBLE_EQ(data.gate.elapsed_seconds, c.rounds.back().elapsed);
  }
}

}  // namespace

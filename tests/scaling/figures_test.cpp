// The figures of each point on fixed timings, and the lines that the
// command and its workers exchange.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fixed_points.h"
#include "scaling/protocol.h"
#include "scaling/results.h"
#include "stats/rank_sum.h"
#include "stats/summary.h"

namespace {

using namespace scaling;

// Two configurations; the first measured in both modes, the second only at
// K = 2, so that it has no speed-up.
scaling_data sample() {
  scaling_data data;
  data.opts.images = 4;
  data.opts.runs = 3;
  data.configurations.resize(2);
  data.configurations[0].backend = "osmesa";
  data.configurations[1].backend = "egl";
  data.points = {
      // 4 images of 25, 20 and 30 ms: 40, 50 and 33.3 images per second.
      point_of(0, mode::threads, 1,
               {run_of(1, {25}, 4, 30), run_of(2, {20}, 4, 40), run_of(3, {30}, 4, 50)}),
      // The last worker ends the run: 100, 80 and 160 ms for 8 images.
      point_of(0, mode::threads, 2,
               {run_of(1, {20, 25}, 4), run_of(2, {20, 20}, 4), run_of(3, {40, 30}, 4)}),
      point_of(0, mode::threads, 4, {run_of(1, {40, 40, 40, 40}, 4)}),
      // Its own K = 1, not that of the threads: 20 images per second.
      point_of(0, mode::processes, 1, {run_of(1, {50}, 4)}),
      point_of(0, mode::processes, 2, {run_of(1, {50, 50}, 4)}),
      point_of(1, mode::threads, 2, {run_of(1, {25, 25}, 4, 60)}),
  };
  analyse(data);
  return data;
}

struct figure_case {
  std::size_t point;
  double median, min, max, speedup, efficiency;
  double first_ms, image_ms;
};

TEST(scaling_figures, from_fixed_timings) {
  const double none = no_figure;
  const figure_case cases[] = {
      {0, 40, 100.0 / 3, 50, 1, 1, 40, 25},   {1, 80, 50, 100, 2, 1, 40, 22.5},
      {2, 100, 100, 100, 2.5, 0.625, 40, 40}, {3, 20, 20, 20, 1, 1, 40, 50},
      {4, 40, 40, 40, 2, 1, 40, 50},          {5, 80, 80, 80, none, none, 60, 25},
  };
  const scaling_data data = sample();
  auto near = [](double expected, double actual) {
    return std::isnan(expected) ? std::isnan(actual)
                                : std::fabs(expected - actual) < 1e-9 * (1 + std::fabs(expected));
  };
  for (const figure_case& c : cases) {
    const point& p = data.points[c.point];
    SCOPED_TRACE(point_name(data, p));
    const point_figures& f = p.figures;
    EXPECT_TRUE(near(c.median, f.median)) << f.median;
    EXPECT_TRUE(near(c.min, f.min)) << f.min;
    EXPECT_TRUE(near(c.max, f.max)) << f.max;
    EXPECT_TRUE(near(c.speedup, f.speedup)) << f.speedup;
    EXPECT_TRUE(near(c.efficiency, f.efficiency)) << f.efficiency;
    EXPECT_TRUE(near(c.first_ms / 1000, f.first_image)) << f.first_image;
    EXPECT_TRUE(near(c.image_ms / 1000, f.image)) << f.image;
  }
  EXPECT_EQ(point_name(data, data.points[4]), "osmesa, processes, K=2, unchanged environment");
}

TEST(scaling_figures, a_differing_pixel_anywhere_means_the_images_disagree) {
  scaling_data data = sample();
  EXPECT_TRUE(data.images_agree());
  data.points[2].runs[0].workers[3].images[1].differing = 1;
  EXPECT_FALSE(data.images_agree());
  data = sample();
  data.points[1].runs[2].workers[0].first.differing = 7;
  EXPECT_FALSE(data.images_agree());
}

// The kinds of a point's findings, in order.
std::vector<finding_kind> kinds_of(const point& p) {
  std::vector<finding_kind> kinds;
  for (const finding& f : p.findings) kinds.push_back(f.kind);
  return kinds;
}

struct findings_case {
  const char* what;
  std::vector<double> one, k;  // images per second of each run, K = 1 and K = 4
  std::vector<finding_kind> at_one, at_k;
};

TEST(scaling_findings, noise_is_flagged_and_a_measured_efficiency_above_100_explained) {
  using fk = finding_kind;
  const findings_case cases[] = {
      // K = 1 from 5.7 to 9.6 images per second and 130% at K = 4, with no
      // warning before: both spreads are wide, and K = 4's slowest run over
      // 4 × K = 1's fastest is 78%.
      {"wide K = 1 runs",
       {5.7, 7.0, 9.6},
       {30, 36.4, 38},
       {fk::wide_spread},
       {fk::wide_spread, fk::efficiency_within_noise}},
      {"every pairing above 100%",
       {10.0, 10.1, 10.2},
       {44, 45, 46},
       {},
       {fk::efficiency_above_linear}},
      {"one pairing below 100% of three runs",
       {10.0, 10.1, 11.2},
       {44, 45, 46},
       {},
       {fk::efficiency_within_noise}},
      {"one pairing below 100% of five runs",
       {10.0, 10.1, 10.2, 10.3, 11.2},
       {44, 45, 46, 44.5, 45.5},
       {},
       {fk::efficiency_above_linear}},
      {"a pairing of exactly 100%",
       {10.0, 10.1, 11.0},
       {44, 45, 46},
       {},
       {fk::efficiency_within_noise}},
      {"two runs each can be apart by chance",
       {10.0, 10.2},
       {44, 46},
       {},
       {fk::efficiency_on_few_runs}},
      {"one run each", {10.0}, {44}, {}, {fk::efficiency_on_few_runs}},
      {"below 100%: nothing to say", {10.0, 10.1, 10.2}, {38, 39, 40}, {}, {}},
      {"a spread of 8% is within the limit", {9.2, 10.0, 10.8}, {36, 38, 40}, {}, {}},
  };
  for (const findings_case& c : cases) {
    SCOPED_TRACE(c.what);
    scaling_data data;
    data.configurations.resize(1);
    data.points = {rated_point(0, mode::processes, 1, c.one),
                   rated_point(0, mode::processes, 4, c.k)};
    analyse(data);
    EXPECT_EQ(kinds_of(data.points[0]), c.at_one);
    EXPECT_EQ(kinds_of(data.points[1]), c.at_k);
  }

  // The figures of the first case.
  scaling_data data;
  data.configurations.resize(1);
  data.points = {rated_point(0, mode::processes, 1, {5.7, 7.0, 9.6}),
                 rated_point(0, mode::processes, 4, {30, 36.4, 38})};
  analyse(data);
  const finding& spread = data.points[0].findings.at(0);
  EXPECT_NEAR(spread.value, stats::relative_spread(stats::summarise({5.7, 7.0, 9.6})), 1e-6);
  EXPECT_EQ(spread.limit, stats::spread_limit);
  EXPECT_TRUE(spread.is_warning());
  const finding& noise = data.points[1].findings.at(1);
  EXPECT_NEAR(noise.value, 1.3, 1e-6);
  EXPECT_NEAR(noise.low, 30 / (4 * 9.6), 1e-6);
  EXPECT_NEAR(noise.high, 38 / (4 * 5.7), 1e-6);
  // K = 4's runs over 4 are 7.5, 9.1 and 9.5: 6 of the 9 pairings above
  // K = 1's runs, which 7 of the 20 arrangements of six runs reach.
  EXPECT_NEAR(noise.chance, 7.0 / 20, 1e-12);
  EXPECT_TRUE(noise.is_warning());
}

TEST(scaling_findings, the_chance_of_runs_so_far_apart) {
  const struct {
    std::size_t above, below;
    double chance;
  } apart[] = {{3, 3, 1.0 / 20},       {2, 2, 1.0 / 6}, {1, 1, 0.5}, {5, 3, 1.0 / 56},
               {10, 10, 1.0 / 184756}, {0, 4, 1},       {4, 0, 1}};
  for (const auto& c : apart)
    EXPECT_NEAR(stats::chance_all_above(c.above, c.below), c.chance, c.chance * 1e-12)
        << c.above << " above " << c.below;

  // The rank-sum test's p-value, counted by hand from the arrangements.
  const struct {
    const char* what;
    std::vector<double> higher, lower;
    double chance;
  } ranked[] = {
      {"wholly apart", {4, 5, 6}, {1, 2, 3}, 1.0 / 20},
      {"wholly apart, sizes 3 and 2", {4, 5, 6}, {1, 2}, 1.0 / 10},
      {"one pair the wrong way: U = 8 of 9", {3.5, 5, 6}, {1, 2, 4}, 2.0 / 20},
      {"U = 6: 3 + 2 + 1 + 1 of 20", {7.5, 9.1, 9.5}, {5.7, 7.0, 9.6}, 7.0 / 20},
      {"wholly below", {1, 2, 3}, {4, 5, 6}, 1},
      {"a tie does not count for the higher", {3, 5, 6}, {1, 2, 3}, 2.0 / 20},
      {"one empty set", {}, {1, 2}, 1},
  };
  for (const auto& c : ranked)
    EXPECT_NEAR(stats::rank_sum_p_value(c.higher, c.lower), c.chance, 1e-12) << c.what;

  // At the boundary of the exact sizes, 50 runs against 50 shifted by 5.5,
  // and beyond it, one more run on top: the exact figures, from a count of
  // the arrangements in whole numbers, are 0.0367676 and 0.0265206; the
  // normal approximation of the second is within 0.001 of it.
  std::vector<double> a, b;
  for (int i = 0; i < 50; ++i) {
    a.push_back(i + 5.5);
    b.push_back(i);
  }
  EXPECT_NEAR(stats::rank_sum_p_value(a, b), 0.0367676, 1e-6);
  a.push_back(54.5);
  EXPECT_NEAR(stats::rank_sum_p_value(a, b), 0.0265206, 0.001);
}

// How often analyse() calls an efficiency above 100% measured (the note) when
// each run's images per second carry independent noise of a log-normal
// spread `sigma` around a true efficiency.
double measured_rate(double efficiency, double sigma, std::size_t runs, int trials,
                     std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> noise(0, sigma);
  int measured = 0;
  for (int t = 0; t < trials; ++t) {
    std::vector<double> one, four;
    for (std::size_t r = 0; r < runs; ++r) {
      one.push_back(20 * std::exp(noise(rng)));
      four.push_back(4 * 20 * efficiency * std::exp(noise(rng)));
    }
    scaling_data data;
    data.configurations.resize(1);
    data.points = {rated_point(0, mode::threads, 1, one, 1),
                   rated_point(0, mode::threads, 4, four, 1)};
    analyse(data);
    for (const finding& f : data.points[1].findings)
      measured += f.kind == finding_kind::efficiency_above_linear;
  }
  return static_cast<double>(measured) / trials;
}

TEST(scaling_findings, linear_scaling_is_called_measured_no_more_often_than_the_limit) {
  // With exactly linear scaling the test passes, whatever the spread, as
  // often as its p-value allows: with 3 runs each only runs wholly apart,
  // 1 time in 20 (the limit); with 4, a U of 15 or 16 of 16, 2 times in 70;
  // with 10 (exact) and 60 (the normal approximation) about 5%. 8000
  // trials put a rate within about 0.8 points of 5% (three standard errors).
  const int trials = 8000;
  for (double sigma : {0.03, 0.08, 0.3}) {
    SCOPED_TRACE(sigma);
    const double three = measured_rate(1.0, sigma, 3, trials, 1);
    EXPECT_LE(three, chance_limit + 0.008);
    EXPECT_GE(three, chance_limit - 0.008);
    EXPECT_NEAR(measured_rate(1.0, sigma, 4, trials, 2), 2.0 / 70, 0.006);
    // Two runs: never measured, however far apart.
    EXPECT_EQ(measured_rate(1.0, sigma, 2, 500, 3), 0);
    EXPECT_EQ(measured_rate(1.5, sigma, 2, 500, 4), 0);
  }
  EXPECT_LE(measured_rate(1.0, 0.08, 10, 4000, 6), chance_limit + 0.011);
  EXPECT_LE(measured_rate(1.0, 0.08, 60, 1000, 7), chance_limit + 0.021);
  // A true efficiency of 130% under the machine's usual 8% noise is called
  // measured in most runs of the command; one of 110% more often with more
  // runs, as the warning's "more runs may help" says.
  EXPECT_GE(measured_rate(1.3, 0.08, 3, 2000, 5), 0.9);
  const double few = measured_rate(1.1, 0.08, 3, 2000, 8);
  const double more = measured_rate(1.1, 0.08, 10, 2000, 9);
  EXPECT_GT(more, few + 0.2) << few << " with 3 runs, " << more << " with 10";
}

TEST(scaling_protocol, every_message_reads_back_as_written) {
  const std::vector<image_record> images = {{5, 16000000, 0}, {16000001, 33000000, 3}};
  worker_message m;
  ASSERT_TRUE(parse_message("ready", m));
  EXPECT_EQ(m.what, worker_message::kind::ready);

  std::string line = first_line(3, images[1]);
  ASSERT_EQ(line.back(), '\n');
  line.pop_back();
  ASSERT_TRUE(parse_message(line, m)) << line;
  EXPECT_EQ(m.what, worker_message::kind::first);
  EXPECT_EQ(m.worker, 3);
  ASSERT_EQ(m.images.size(), 1u);
  EXPECT_EQ(m.images[0].start_ns, 16000001);
  EXPECT_EQ(m.images[0].end_ns, 33000000);
  EXPECT_EQ(m.images[0].differing, 3u);

  line = images_line(12, images);
  line.pop_back();
  ASSERT_TRUE(parse_message(line, m)) << line;
  EXPECT_EQ(m.what, worker_message::kind::images);
  EXPECT_EQ(m.worker, 12);
  ASSERT_EQ(m.images.size(), 2u);
  EXPECT_EQ(m.images[1].differing, 3u);

  line = fail_line(2, "cannot bind\nthe context");
  line.pop_back();
  ASSERT_TRUE(parse_message(line, m)) << line;
  EXPECT_EQ(m.what, worker_message::kind::fail);
  EXPECT_EQ(m.worker, 2);
  EXPECT_EQ(m.text, "cannot bind the context");

  std::int64_t at = 0;
  line = go_line(1234567890123);
  line.pop_back();
  ASSERT_TRUE(parse_go(line, at));
  EXPECT_EQ(at, 1234567890123);
}

TEST(scaling_protocol, refuses_what_a_worker_does_not_say) {
  const char* lines[] = {
      "",
      "ready now",
      "hello",
      "first",
      "first 1",
      "first 1 5 6",
      "first 1 6 5 0",
      "first 0 1 2 0",
      "first -1 1 2 0",
      "first 1 1 2 -1",
      "first 1 1 2 0 3 4 0",
      "first 1 1 2 0 ",
      "first 1  1 2 0",
      "first x 1 2 0",
      "images 1",
      "images 1 1 2",
      "images 1 1 2 0 ",
      "images 1 1 2 0x",
      "fail",
      "fail x text",
      "first 1 1 99999999999999999999 0",
  };
  for (const char* line : lines) {
    worker_message m;
    EXPECT_FALSE(parse_message(line, m)) << "'" << line << "'";
  }
  const char* gos[] = {"", "go", "go ", "go -5", "go 12x", "go 1 2", "ready", "go 1 "};
  for (const char* line : gos) {
    std::int64_t at;
    EXPECT_FALSE(parse_go(line, at)) << "'" << line << "'";
  }
}

}  // namespace

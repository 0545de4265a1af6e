// The search of --recommend on known surfaces of timings, with noise from a
// seeded generator and a simulated clock: it finds the known best, takes
// the simplest of a tie, keeps to the latency limit and ends within its
// budget.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "scaling/search.h"
#include "stats/log_interval.h"

namespace {

using namespace scaling;
using namespace scaling::search;

constexpr int images = 16;

// A stand-in for the workers: each run of a point renders at the surface's
// images per second times log-normal noise, and moves the clock on by what
// such a run takes (a start of 0.2 s, then K × 16 images at that rate).
struct bench {
  std::function<double(const candidate&)> surface;
  double noise = 0.03;
  std::mt19937_64 random{20261222};
  double now = 0;
  int runs = 0;

  measure_fn measurer() {
    return [this](const candidate& c, sample& s) {
      std::normal_distribution<double> draw(0, noise);
      s.images_per_second = surface(c) * std::exp(draw(random));
      const int k = c.shape.workers();
      s.seconds = k * images / s.images_per_second;
      s.image_seconds = k / s.images_per_second;
      now += 0.2 + s.seconds;
      ++runs;
      return true;
    };
  }
  clock_fn clock() {
    return [this] { return now; };
  }
};

space machine(int cpus, std::size_t configs = 1) {
  return {cpus, std::vector<bool>(configs, true)};
}

int lp_of(const candidate& c, int cpus) { return c.lp_threads == lp_unset ? cpus : c.lp_threads; }

// A single peak at 5 processes of 2 threads with LP_NUM_THREADS=2, falling
// off smoothly on a logarithmic scale: only refinement reaches it (the coarse
// pass has P from 1, 2, 4, 8, 15 and LP_NUM_THREADS 1, 4 and unset).
double peak(const candidate& c) {
  const double p = std::log2(c.shape.processes / 5.0), t = std::log2(c.shape.threads / 2.0),
               lp = std::log2((lp_of(c, 15) + 1) / 3.0);
  return 40 + 260 * std::exp(-(p * p + t * t + lp * lp) / 4);
}

std::string name(const candidate& c) {
  return std::to_string(c.shape.processes) + "x" + std::to_string(c.shape.threads) +
         " LP=" + std::to_string(c.lp_threads) + " config " + std::to_string(c.config);
}

TEST(scaling_search, finds_the_known_best_beyond_the_coarse_grid) {
  for (double noise : {0.01, 0.05}) {
    SCOPED_TRACE(noise);
    bench b{peak, noise};
    limits l;
    l.budget_seconds = 300;
    const outcome o = run_search(machine(15), l, b.measurer(), b.clock());
    ASSERT_NE(o.recommended, none);
    const candidate best{0, 2, {5, 2}};
    const candidate& got = o.points[o.recommended].point;
    if (noise < 0.02) {
      EXPECT_EQ(name(o.points[o.fastest].point), name(best));
    }
    // Within the noise of the peak, and measured more than once.
    EXPECT_GT(peak(got), 0.95 * peak(best)) << name(got);
    EXPECT_GE(o.points[o.recommended].runs.size(), 2u);
    EXPECT_LE(o.seconds, l.budget_seconds);
    EXPECT_FALSE(o.failed);
    // The coarse pass alone never measures 5 processes.
    bool refined = false;
    for (const measured& m : o.points)
      refined = refined || (m.found == phase::refinement && m.point.shape.processes == 5);
    EXPECT_TRUE(refined);
  }
}

// A tie at the top: 8 workers as one process of 8 threads or 2 of 4, with
// LP_NUM_THREADS unset, render 400 images per second, anything else at
// most 300. Noise alone orders the two; the simpler is one process. (On a
// plateau of many equal points the fastest measured is the luckiest of
// them, and the simplest's figure falls below its interval more often: the
// search then recommends a point of the plateau that is not the simplest.)
double two_at_the_top(const candidate& c) {
  const bool top = c.shape.workers() == 8 && c.shape.processes <= 2 && c.lp_threads == lp_unset;
  return top ? 400 : 37.5 * std::min(c.shape.workers(), 8);
}

TEST(scaling_search, recommends_the_simplest_of_a_tie) {
  // Over 20 seeds: noise tells two equal points apart now and then (the
  // rotation looks again after every round, and each look may), but most
  // searches end tied and recommend the simpler: 15 of 20 here.
  int simplest = 0, tied = 0;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    bench b{two_at_the_top};
    b.random.seed(seed);
    limits l;
    l.budget_seconds = 120;
    const outcome o = run_search(machine(15), l, b.measurer(), b.clock());
    ASSERT_NE(o.recommended, none);
    EXPECT_EQ(o.recommended, o.simplest);
    EXPECT_EQ(o.points[o.recommended].point.shape.workers(), 8) << seed;
    simplest += name(o.points[o.recommended].point) == name({0, lp_unset, {1, 8}});
    tied += !o.told_apart;
  }
  EXPECT_GE(simplest, 13);
  EXPECT_GE(tied, 13);
  // Two configurations alike: the earlier one.
  bench b{[](const candidate& c) { return c.shape.workers() == 1 ? 100.0 : 10.0; }};
  space two = machine(2, 2);
  two.searches_lp = {false, false};
  const outcome o = run_search(two, limits{}, b.measurer(), b.clock());
  EXPECT_EQ(name(o.points[o.recommended].point), name({0, lp_unset, {1, 1}}));
}

// Throughput that grows with the processes while each image takes longer:
// 15 processes are fastest, but with images below 50 ms the best is the
// most processes whose images stay below it.
TEST(scaling_search, keeps_to_the_latency_limit) {
  // K processes at r = 50 sqrt(K) images per second: an image takes K / r =
  // sqrt(K) / 50, below 50 ms up to K = 6. Everything else renders more
  // images per second, each in 52.6 ms.
  bench b{[](const candidate& c) {
            return c.shape.threads == 1 && c.lp_threads == lp_unset
                       ? 50 * std::sqrt(c.shape.processes)
                       : 19.0 * c.shape.workers();
          },
          0.002};
  limits l;
  l.budget_seconds = 200;
  l.max_latency_seconds = 0.050;
  const outcome o = run_search(machine(15), l, b.measurer(), b.clock());
  ASSERT_NE(o.recommended, none);
  const measured& got = o.points[o.recommended];
  EXPECT_LT(got.image_seconds, 0.050);
  EXPECT_EQ(name(got.point), name({0, lp_unset, {6, 1}}));
  for (const measured& m : o.points) {
    if (m.point.shape.processes >= 8 && m.point.shape.threads == 1 &&
        m.point.lp_threads == lp_unset) {
      EXPECT_FALSE(m.eligible) << name(m.point);
    }
  }
  // A limit that nothing meets: nothing to recommend.
  bench none_fast{peak};
  l.max_latency_seconds = 1e-6;
  const outcome nothing = run_search(machine(15), l, none_fast.measurer(), none_fast.clock());
  EXPECT_EQ(nothing.recommended, none);
  EXPECT_FALSE(nothing.points.empty());
}

// Slow points cost many seconds (one worker at 2 images per second takes
// 8 s a run): whatever the budget, the search ends within it, predicting
// each point from what it measured; a budget too small for the coarse pass
// leaves points out and says so.
TEST(scaling_search, ends_within_its_budget) {
  for (double budget : {10.0, 30.0, 120.0, 600.0}) {
    SCOPED_TRACE(budget);
    bench b{
        [](const candidate& c) { return 2.0 * c.shape.workers() * (c.lp_threads == 1 ? 1 : 3); }};
    limits l;
    l.budget_seconds = budget;
    const outcome o = run_search(machine(15), l, b.measurer(), b.clock());
    EXPECT_LE(b.now, budget);
    EXPECT_EQ(o.seconds, b.now);
    EXPECT_NE(o.recommended, none);
    if (budget <= 30) {
      EXPECT_TRUE(o.budget_ended);
      EXPECT_GT(o.left_out, 0u);
    }
  }
  // The first point cannot be predicted: it is run whatever the budget, and
  // nothing after it.
  bench slow{[](const candidate&) { return 1.0; }};
  limits l;
  l.budget_seconds = 3;
  const outcome first = run_search(machine(15), l, slow.measurer(), slow.clock());
  EXPECT_EQ(slow.runs, 1);
  EXPECT_TRUE(first.budget_ended);
  // A measurer that fails ends the search there.
  bench b{peak};
  int calls = 0;
  const measure_fn failing = [&](const candidate& c, sample& s) {
    return ++calls < 3 && b.measurer()(c, s);
  };
  const outcome o = run_search(machine(15), limits{}, failing, b.clock());
  EXPECT_TRUE(o.failed);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(o.points.size(), 2u);
}

// What counts as within the fastest's noise, on intervals of this machine:
// the fastest of 21 runs at 342.6 (321.6 … 365.0) and a simpler point of 5
// runs at 309.1 (296.7 … 322.1), whose intervals overlap by a hair, were
// once taken for a tie and the simpler one recommended, 9.8% slower.
TEST(scaling_search, within_noise_needs_the_figure_inside_the_fastest_interval) {
  const stats::log_interval fastest{21, 342.6, 321.6, 365.0};
  const struct {
    const char* what;
    stats::log_interval p;
    bool tied;
  } cases[] = {
      {"overlapping, its figure below the fastest's interval", {5, 309.1, 296.7, 322.1}, false},
      {"overlapping, its figure inside", {5, 330.0, 310.0, 351.0}, true},
      {"apart", {5, 300.0, 290.0, 310.0}, false},
      {"run once, within the widened interval", {1, 320.0, 320.0, 320.0}, true},
      {"run once, far below", {1, 200.0, 200.0, 200.0}, false},
      {"never run", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(within_noise(fastest, c.p), c.tied);
  }
  // A fastest run too few times to compare ties with nothing.
  EXPECT_FALSE(within_noise({2, 342.6, 200.0, 500.0}, {5, 340.0, 330.0, 350.0}));
}

TEST(scaling_search, modes_and_simplicity) {
  EXPECT_EQ(mode_of({1, 1}), mode::threads);
  EXPECT_EQ(mode_of({1, 4}), mode::threads);
  EXPECT_EQ(mode_of({4, 1}), mode::processes);
  EXPECT_EQ(mode_of({2, 4}), mode::hybrid);
  EXPECT_TRUE(simpler({0, 4, {1, 8}}, {0, lp_unset, {2, 1}}));
  EXPECT_TRUE(simpler({0, 4, {2, 1}}, {0, lp_unset, {2, 2}}));
  EXPECT_TRUE(simpler({0, 4, {2, 2}}, {1, lp_unset, {2, 2}}));
  EXPECT_TRUE(simpler({0, lp_unset, {2, 2}}, {0, 1, {2, 2}}));
  EXPECT_TRUE(simpler({0, 1, {2, 2}}, {0, 2, {2, 2}}));
  EXPECT_FALSE(simpler({0, 2, {2, 2}}, {0, 2, {2, 2}}));
}

}  // namespace

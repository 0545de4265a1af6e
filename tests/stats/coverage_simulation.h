// The simulation behind the report's interval rules: sets of runs drawn
// with the noise of this machine and printed rounded to 10 ms as the
// benchmark prints them, and how often the interval of the ratio of their
// medians holds the true ratio. Run in full by stats_interval_coverage
// (interval_coverage.cpp); stats_test checks one cell of it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "stats/median_ratio.h"
#include "stats/summary.h"

namespace coverage {

using namespace stats;

// How the times of a cell vary.
struct noise {
  const char* name;
  double cv;          // of the log-normal spread: standard deviation over median
  double slow_share;  // of the runs that are in addition 30% slower, as a busy machine makes some
};

struct cell {
  std::size_t runs;           // now
  std::size_t baseline_runs;  // in the baseline
  const noise* spread;
  double seconds;  // the baseline's true median
  double ratio;    // the true ratio of the medians, now / baseline
  // Out of the simulations: how often each interval holds the true ratio,
  // and how often it lies wholly above it (so that a gate set at exactly
  // the true slow-down would fail).
  int plain_holds = 0, plain_above = 0, wide_holds = 0, wide_above = 0;
};

// Standard normal draws by Box-Muller, the same in every standard library.
inline double normal(std::mt19937_64& rng) {
  constexpr double two_pi = 6.283185307179586;
  const double u = (static_cast<double>(rng() >> 11) + 0.5) / 9007199254740992.0;
  const double v = static_cast<double>(rng() >> 11) / 9007199254740992.0;
  return std::sqrt(-2 * std::log(u)) * std::cos(two_pi * v);
}

inline double uniform(std::mt19937_64& rng) {
  return static_cast<double>(rng() >> 11) / 9007199254740992.0;
}

// Times around a median as the benchmark prints them ("%.2f"). The slow
// runs make the true median higher than `median`; a cell compares two sides
// of the same noise, so the true ratio stays the ratio of their scales.
inline std::vector<double> printed_runs(std::size_t n, double median, const noise& spread,
                                        std::mt19937_64& rng) {
  const double sigma = std::sqrt(std::log(1 + spread.cv * spread.cv));
  std::vector<double> times(n);
  for (double& t : times) {
    const double slow = uniform(rng) < spread.slow_share ? 1.3 : 1;
    t = std::round(median * slow * std::exp(sigma * normal(rng)) * 100) / 100;
  }
  return times;
}

// Adds `simulations` comparisons to the cell's counts: the plain percentile
// bootstrap, and the interval the report shows, widened to the rounding.
inline void simulate(cell& c, int simulations, int resamples, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  for (int s = 0; s < simulations; ++s) {
    const std::vector<double> before = printed_runs(c.baseline_runs, c.seconds, *c.spread, rng);
    const std::vector<double> now = printed_runs(c.runs, c.seconds * c.ratio, *c.spread, rng);
    const ratio_interval plain = median_ratio(now, before, resamples, rng());
    const ratio_interval wide = widened_to_bounds(plain, median_bounds(rounded_times(now)),
                                                  median_bounds(rounded_times(before)));
    // An interval without ends (a median of 0.00 s) holds nothing.
    auto holds = [&](const ratio_interval& r) { return r.low <= c.ratio && c.ratio <= r.high; };
    c.plain_holds += holds(plain);
    c.plain_above += plain.low > c.ratio;
    c.wide_holds += holds(wide);
    c.wide_above += wide.low > c.ratio;
  }
}

}  // namespace coverage

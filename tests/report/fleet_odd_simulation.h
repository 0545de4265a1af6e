// Simulated fleets for the odd rule: nodes whose medians differ by a
// machine-to-machine spread, runs that vary about them, and one node made
// slower or none; how often the rule names a node odd, and which.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "report/fleet/fleet.h"
#include "stats/median_of_medians.h"

namespace fleet_simulation {

struct cell {
  int nodes = 3;
  int runs = 10;
  double between = 0.03;  // sd of log(node median): the spread from machine to machine
  double within = 0.05;   // sd of log(run / node median)
  double slower = 0;      // node 0's extra time, a fraction; 0 for an A/A fleet
  double tolerance = 0.10;
  // Outcomes over the fleets simulated.
  int fleets = 0;
  int any_odd = 0;    // a node named odd
  int only_slow = 0;  // node 0 named odd, and no other
  int other_odd = 0;  // a node other than node 0 named odd
};

// Simulates `fleets` fleets of the cell from seed, with `resamples`
// bootstrap rounds each, and counts what the rule named.
inline void simulate(cell& c, int fleets, int resamples, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0, 1);
  for (int f = 0; f < fleets; ++f) {
    std::vector<std::vector<double>> groups(static_cast<std::size_t>(c.nodes));
    for (int n = 0; n < c.nodes; ++n) {
      const double centre = std::exp(c.between * normal(rng)) * (n == 0 ? 1 + c.slower : 1);
      for (int r = 0; r < c.runs; ++r)
        groups[static_cast<std::size_t>(n)].push_back(centre * std::exp(c.within * normal(rng)));
    }
    const std::vector<stats::ratio_interval> ratios =
        stats::ratios_to_median_of_medians(groups, resamples, rng());
    bool slow_odd = false, other = false;
    for (int n = 0; n < c.nodes; ++n) {
      const report::fleet::standing s = report::fleet::standing_of(
          ratios[static_cast<std::size_t>(n)], static_cast<std::size_t>(c.runs), c.tolerance);
      const bool odd = s == report::fleet::standing::above || s == report::fleet::standing::below;
      (n == 0 ? slow_odd : other) |= odd;
    }
    ++c.fleets;
    c.any_odd += slow_odd || other;
    c.only_slow += slow_odd && !other;
    c.other_odd += other;
  }
}

}  // namespace fleet_simulation

// How often the fleet's odd rule names a node odd: in A/A fleets (no node
// different, so every odd node is a false one) and in fleets with one node
// slower, for this machine's noise (docs/fleet.md gives the measured
// spreads) and around it, for the tolerances a user might choose.
//
//   report_fleet_odd_simulation [FLEETS [RESAMPLES]]
//
// FLEETS per cell (default 1000), RESAMPLES bootstrap rounds each (default
// 2000; the command's own 10,000 moves the rates by less than their own
// noise). Each cell has a seed of its own: the same arguments print the same
// figures. Prints one tab-separated line per cell.
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "fleet_odd_simulation.h"

int main(int argc, char** argv) {
  const int fleets = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int resamples = argc > 2 ? std::atoi(argv[2]) : 2000;
  std::vector<fleet_simulation::cell> cells;
  for (int runs : {10, 20})
    for (double between : {0.01, 0.03, 0.05})
      for (double within : {0.03, 0.06})
        for (double tolerance : {0.05, 0.10, 0.15})
          for (double slower : {0.0, 0.25, 0.5}) {
            fleet_simulation::cell c;
            c.runs = runs;
            c.between = between;
            c.within = within;
            c.tolerance = tolerance;
            c.slower = slower;
            cells.push_back(c);
          }
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (std::size_t i = t; i < cells.size(); i += threads)
        fleet_simulation::simulate(cells[i], fleets, resamples, 20270104 + i);
    });
  for (std::thread& t : pool) t.join();
  std::printf("runs\tbetween\twithin\ttolerance\tslower\tfleets\tany_odd\tonly_slow\tother_odd\n");
  for (const fleet_simulation::cell& c : cells)
    std::printf("%d\t%.2f\t%.2f\t%.2f\t%.2f\t%d\t%.3f\t%.3f\t%.3f\n", c.runs, c.between, c.within,
                c.tolerance, c.slower, c.fleets, c.any_odd / double(c.fleets),
                c.only_slow / double(c.fleets), c.other_odd / double(c.fleets));
}

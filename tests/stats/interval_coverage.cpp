// How often the report's 95% interval for the ratio of two medians holds the
// true ratio, for 2 to 12 runs whose times are printed, as the benchmark
// prints them, rounded to 10 ms, with the noise of this machine (a
// coefficient of variation of 6% to 8%). Its figures decide the fewest runs
// that the report gives an interval for (min_interval_runs) and the widening
// to the rounding (widened_to_bounds); docs/report.md records them.
//
//   stats_interval_coverage [SIMULATIONS [RESAMPLES]]
//
// SIMULATIONS pairs of sets of runs per cell (default 2000), RESAMPLES
// bootstrap rounds each (default the report's own, 10,000). Each cell draws
// from a seed of its own, so the same arguments print the same figures. With
// the defaults it takes about 40 minutes of CPU time, spread over the CPUs
// it may run on (taskset limits them).
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "coverage_simulation.h"

namespace {

using namespace coverage;

const noise noises[] = {{"cv 6%", 0.06, 0},
                        {"cv 7%", 0.07, 0},
                        {"cv 8%", 0.08, 0},
                        {"cv 7%, 1 in 10 runs 30% slower", 0.07, 0.1}};

// For each number of runs, the mean over the cells that `chosen` picks and
// the worst of them.
template <typename Pick>
void print_summary(const char* title, const std::vector<cell>& cells, int simulations,
                   Pick chosen) {
  std::printf("\n# %s: the mean over the cells, and the worst cell\n"
              "runs\tplain_holds\tworst\tplain_above\tworst\twide_holds\tworst\t"
              "wide_above\tworst\n",
              title);
  const int cell::*figures[] = {&cell::plain_holds, &cell::plain_above, &cell::wide_holds,
                                &cell::wide_above};
  for (std::size_t n = 2; n <= 12; ++n) {
    std::printf("%zu", n);
    for (std::size_t f = 0; f < 4; ++f) {
      const bool holds = f % 2 == 0;  // the worst is the least; of "above", the most
      double sum = 0, worst = holds ? 1 : 0;
      int count = 0;
      for (const cell& c : cells) {
        if (c.runs != n || !chosen(c)) continue;
        const double rate = c.*figures[f] / double(simulations);
        sum += rate;
        ++count;
        worst = holds ? std::min(worst, rate) : std::max(worst, rate);
      }
      std::printf("\t%.3f\t%.3f", sum / count, worst);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int simulations = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int resamples = argc > 2 ? std::atoi(argv[2]) : stats::bootstrap_resamples;
  if (simulations < 1 || resamples < 1) {
    std::fprintf(stderr, "usage: stats_interval_coverage [SIMULATIONS [RESAMPLES]]\n");
    return 2;
  }
  std::vector<cell> cells;
  for (std::size_t n = 2; n <= 12; ++n)
    for (std::size_t baseline_runs : {n, std::size_t{10}})
      for (const noise& spread : noises)
        // Medians and a change that fall between ticks: at 0.10 s and 1.1,
        // whose times tie on whole ticks, the interval would hold the true
        // ratio exactly or miss it by the rounding of the ratio of two ticks.
        for (double seconds : {0.104, 0.213, 0.517})
          for (double ratio : {1.0, 1.05})
            cells.push_back({n, baseline_runs, &spread, seconds, ratio});

  // Cells taken in turn by a thread for each CPU this may run on.
  cpu_set_t cpus;
  const int threads = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  std::vector<std::thread> pool;
  for (int t = 0; t < std::max(1, threads); ++t)
    pool.emplace_back([&, t] {
      for (std::size_t i = static_cast<std::size_t>(t); i < cells.size();
           i += static_cast<std::size_t>(std::max(1, threads)))
        simulate(cells[i], simulations, resamples, 20261221 + i);
    });
  for (std::thread& t : pool) t.join();

  std::printf("# %d simulations a cell, %d resamples each. holds: the 95%% interval holds "
              "the true ratio; above: it lies wholly above it. plain: the percentile "
              "bootstrap; wide: widened to the rounding\n",
              simulations, resamples);
  std::printf("runs\tbaseline_runs\tnoise\tmedian_s\tratio\tplain_holds\tplain_above\t"
              "wide_holds\twide_above\n");
  for (const cell& c : cells)
    std::printf("%zu\t%zu\t%s\t%.3f\t%.2f\t%.3f\t%.3f\t%.3f\t%.3f\n", c.runs, c.baseline_runs,
                c.spread->name, c.seconds, c.ratio, c.plain_holds / double(simulations),
                c.plain_above / double(simulations), c.wide_holds / double(simulations),
                c.wide_above / double(simulations));

  print_summary("as many runs on each side, cv 6% to 8%", cells, simulations, [](const cell& c) {
    return c.baseline_runs == c.runs && c.spread->slow_share == 0;
  });
  print_summary("runs now against 10 in the baseline, cv 6% to 8%", cells, simulations,
                [](const cell& c) { return c.baseline_runs == 10 && c.spread->slow_share == 0; });
  print_summary(
      "as many runs on each side, cv 7% and 1 in 10 runs 30% slower", cells, simulations,
      [](const cell& c) { return c.baseline_runs == c.runs && c.spread->slow_share > 0; });
  return 0;
}

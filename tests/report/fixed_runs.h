// Report data made from fixed figures, for the tests of the analysis and of
// the export formats.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "report/results.h"

// A configuration whose runs have the given times in hundredths.
inline report::configuration config_of(const std::vector<std::pair<int, int>>& centis,
                                       std::vector<report::env_setting> settings = {}) {
  report::configuration c =
      report::make_configuration({std::nullopt, std::nullopt, settings, std::nullopt});
  int n = 0;
  for (const auto& [single, threaded] : centis) {
    report::run_record r;
    r.number = ++n;
    r.times.single_centis = single;
    r.times.threaded_centis = threaded;
    c.runs.push_back(r);
  }
  return c;
}

// The figures in ns of one run, in ms: its steady-state single-thread image
// and multithreaded phase as timed, and the process's CPU time of each.
struct run_ms {
  double steady, threaded, cpu_image, cpu_threaded;
};

// A configuration of config_of()'s runs (0.20 s and 0.10 s each), which
// have these figures in ns, each run's figures also scaled by its own
// small factor from `jitter` (taken in turn) so that the runs vary.
inline report::configuration timed_config_of(const std::vector<run_ms>& runs,
                                             std::vector<report::env_setting> settings = {},
                                             const std::vector<double>& jitter = {1}) {
  report::configuration c =
      config_of(std::vector<std::pair<int, int>>(runs.size(), {20, 10}), std::move(settings));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const double f = jitter[i % jitter.size()] * 1e6;
    report::image_figures& figures = c.runs[i].figures;
    figures.known = true;
    figures.single_ns = 16 * runs[i].steady * f;
    figures.steady_ns = figures.first_use_ns = figures.steady_fastest_ns = runs[i].steady * f;
    figures.threaded_ns = runs[i].threaded * f;
    if (!std::isnan(runs[i].cpu_image)) {
      figures.cpu_image_ns = runs[i].cpu_image * f;
      figures.cpu_threaded_ns = runs[i].cpu_threaded * f;
    }
  }
  return c;
}

// Report data made from fixed figures, for the tests of the analysis and of
// the export formats.
#pragma once

#include <utility>
#include <vector>

#include "report/results.h"

// A configuration whose runs have the given times in hundredths.
inline report::configuration config_of(
    const std::vector<std::pair<int, int>>& centis,
    std::vector<report::env_setting> settings = {}) {
  report::configuration c = report::make_configuration({std::nullopt, std::nullopt, settings, std::nullopt});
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

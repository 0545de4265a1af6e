// The figures of a whole report and their analysis.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "report/bench_output.h"
#include "report/configuration.h"
#include "report/findings.h"
#include "report/mesa_info.h"
#include "report/stats.h"

namespace report {

constexpr int image_slots = 4;

struct slot_mismatch {
  int slot;
  std::size_t pixels;  // how many differ from the reference image
};

struct run_record {
  int number = 0;  // 0 for the warm-up run, 1 to N for the measured ones
  runtimes times;
  std::vector<slot_mismatch> mismatches;
};

struct phase_figures {
  summary stats;
  double spread = 0;                 // relative standard deviation, or NaN
  std::vector<int> outlier_runs;     // run numbers
};

struct ratio_figures {
  ratio_set set;
  summary stats;  // of set.ratios
  std::vector<int> undefined_runs;   // run numbers with a zero denominator
};

struct configuration {
  configuration_spec spec;
  // For each of spec.settings, the value the report's own environment had.
  std::vector<std::optional<std::string>> inherited;
  mesa_info mesa;
  run_record warmup;
  std::vector<run_record> runs;
  // Pixels in which this configuration's reference image differs from the
  // first configuration's (a different rasteriser may legitimately differ).
  std::size_t pixels_differing_from_first = 0;

  // Filled in by analyse().
  phase_figures single, threaded;
  ratio_figures speedup;                       // single / threaded, per run
  ratio_figures single_vs_first, threaded_vs_first;  // per round, to config 1
  std::vector<finding> findings;               // warnings first, then notes

  std::string label() const { return spec.label(); }
};

// A configuration for spec, with the report's own values of its variables.
configuration make_configuration(const configuration_spec& spec);

struct report_data {
  std::string bench_path;
  int runs = 0;
  double timeout_seconds = 0;
  long cpu_count = 0;
  bool load_known = false;
  double load_start[3] = {0, 0, 0}, load_end[3] = {0, 0, 0};
  std::string started_utc;  // ISO 8601
  std::vector<configuration> configs;

  bool images_agree() const;
};

// Fills in the summaries, ratios and findings of every configuration from
// its runs.
void analyse(report_data& data);

// "run 3 of 10", "warm-up run", with " of configuration 2 (NAME=VALUE)"
// appended when there is more than one configuration.
std::string run_name(const report_data& data, std::size_t config, int number);

}  // namespace report

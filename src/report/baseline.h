// An earlier report's JSON export, read back as the baseline to compare
// with: what each of its configurations ran and measured.
#pragma once

#include <string>
#include <vector>

#include "report/bench_output.h"
#include "report/configuration.h"

namespace report {

// The JSON export's format version. It changes whenever a reader of an
// earlier export would misread a newer one; a baseline must have exactly
// this version, as the earlier ones lack what a comparison needs (version 1
// records neither the back end a configuration ran on when it named none nor
// its image).
constexpr int json_format_version = 2;

// A baseline file larger than this is no report export (10,000 runs of a
// dozen configurations take about 30 MiB).
constexpr long long max_baseline_bytes = 256LL << 20;

struct baseline_configuration {
  int number = 0;      // in the baseline, from 1
  std::string label;
  std::string backend;  // the back end it ran on
  std::vector<env_setting> settings;
  std::vector<runtimes> runs;  // the measured runs
  std::string image_hash;      // of its reference image; "" when unknown

  // Its settings with the back end always named.
  configuration_settings as_run() const { return {backend, settings}; }
};

struct baseline {
  std::string path;
  std::string started;  // as the export has it
  std::string mesa_version;
  std::vector<baseline_configuration> configs;
};

struct loaded_baseline {
  bool ok = false;
  baseline data;
  std::string error;  // why it cannot be used, when !ok
};

// Reads an export's text. Refuses, with what is wrong, anything that is not
// JSON, not an export of this program, of another format version, or
// missing a figure it needs; two configurations with the same settings too.
loaded_baseline parse_baseline(const std::string& content);
// The same for a file, which must be readable and at most max_baseline_bytes.
loaded_baseline read_baseline(const std::string& path);

}  // namespace report

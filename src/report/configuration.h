// What one configuration of the report changes for the benchmark.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "process/env_setting.h"

namespace report {

using process::env_setting;

// A configuration may choose the benchmark's back end and set any number of
// environment variables on top of the report's own environment. The first
// configuration of a report changes nothing; each --env adds one that sets
// one variable.
struct configuration_spec {
  std::optional<std::string> backend;  // passed as --backend=NAME
  std::vector<env_setting> settings;

  bool unchanged() const { return !backend && settings.empty(); }
  // The configuration's one name, the same in every output:
  // "unchanged environment", "LP_NUM_THREADS=1", "backend=egl A=1 B=2".
  std::string label() const;
};

// A variable's value in the report's own environment, if it had one.
std::optional<std::string> inherited_value(const std::string& name);

}  // namespace report

// Test support: the configurations that a command line asks for, by label.
#pragma once

#include <string>
#include <vector>

#include "settings/configuration_settings.h"

// The label of the first configuration (configuration 1, the unchanged
// environment) and of each after it, in order.
inline std::vector<std::string> labels_of(
    const settings::configuration_settings& first,
    const std::vector<settings::configuration_settings>& rest) {
  std::vector<std::string> labels = {first.label()};
  for (const settings::configuration_settings& c : rest) labels.push_back(c.label());
  return labels;
}

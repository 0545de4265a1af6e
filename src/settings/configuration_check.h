// The check that a command's configurations can be measured as given: each
// on a back end that it may run on, a device only where one renders, and
// none measured twice on one back end, the unchanged environment included.
// The report and the scaling command each say in their own words what it
// finds.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "settings/configuration_settings.h"

namespace settings {

// The first thing that keeps a list of configurations from being measured,
// in the order looked for: the unchanged environment's device, then for
// each configuration in turn its back ends, its device, whether it is the
// unchanged environment and whether an earlier one is the same.
struct configuration_conflict {
  enum kind_type {
    none,
    unchanged_device,  // the unchanged environment's device on `backend`
    no_backend,        // configuration `index` runs on no back end measured
    device,            // configuration `index`'s device on `backend`
    unchanged,         // configuration `index` runs as the unchanged environment on `backend`
    repeat,            // configuration `index` runs as `earlier` does on `backend`
  };
  kind_type kind = none;
  std::size_t index = 0, earlier = 0;
  std::string backend;
  std::string why;  // device_refusal()'s words, for unchanged_device and device
};

// The back ends that a configuration is measured on, in order; none when it
// may be measured on none.
using backends_of_configuration =
    std::function<std::vector<std::string>(const configuration_settings&)>;

// Checks configurations, each with its device, scene and size as it runs
// (the command's own where it names none), against unchanged, the
// unchanged environment as it runs. Two configurations are the same when
// all but their back ends are (configuration_settings::same_as()) and they
// share a back end in backends_of.
configuration_conflict first_conflict(const configuration_settings& unchanged,
                                      const std::vector<configuration_settings>& configurations,
                                      const backends_of_configuration& backends_of);

}  // namespace settings

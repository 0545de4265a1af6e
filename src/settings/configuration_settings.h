// A configuration of a measurement: the back end, the EGL device, and
// environment variables (Mesa's settings) set on top of the program's own
// environment, each item a setting. Written on a command line as one
// argument such as
//   "backend=egl device=software LP_NUM_THREADS=1 GALLIUM_DRIVER=softpipe"
// or, for the report, "bench=/ci/head/offscreen-bench" (the benchmark that
// the configuration runs: two builds measured side by side)
// and shown under the same text, so that what a command prints can be given
// back to it. The report and the scaling command take configurations alike
// (--backend, --device, --env, --config) and name them alike in every
// output.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "process/env_setting.h"

namespace settings {

using process::env_setting;

// The settings of one configuration, a field for each kind: a kind added
// here (a device, say) is read by parse_settings(), written by text() and
// compared through key(), and every command and export that shows or
// matches configurations has it.
struct configuration_settings {
  std::optional<std::string> backend;   // passed as --backend=NAME
  // Passed as --device=DEVICE: a DEVICE that render::parse_device() reads.
  std::optional<std::string> device;
  std::vector<env_setting> environment;  // in the order given
  // The report's: the benchmark program this configuration runs, in place
  // of the report's --bench (the scaling command refuses it).
  std::optional<std::string> bench;

  bool unchanged() const { return !backend && !device && environment.empty() && !bench; }
  // The configuration's one name, the same in every output:
  // "unchanged environment", or its text, such as
  // "LP_NUM_THREADS=1" or "backend=egl device=0 A=1 B=2".
  std::string label() const;
  // The label of its environment alone, whatever its back end and device:
  // "unchanged environment", "A=1 B=2".
  std::string environment_label() const;
  // The label of all but its back end: "device=0 A=1", "A=1 B=2",
  // "bench=/ci/head/offscreen-bench", "unchanged environment".
  std::string label_without_backend() const;
  // The settings as parse_settings() reads them back; "" when unchanged.
  std::string text() const;
  // The same changes, whatever their order.
  bool same_as(const configuration_settings& other) const;
  // The settings as one value that compares equal exactly when same_as()
  // holds (the variables in order of name), and sorts: many
  // configurations are matched by sorting or looking up their keys, not by
  // comparing each with every other.
  using key_type = std::tuple<std::optional<std::string>, std::optional<std::string>,
                              std::vector<std::pair<std::string, std::string>>,
                              std::optional<std::string>>;
  key_type key() const;
};

struct parsed_settings {
  bool ok = false;
  configuration_settings value;
  std::string error;  // what was wrong, when !ok
};

// The one back end that renders on a chosen device.
constexpr const char* device_backend = "egl";

// Reads settings: items separated by spaces, tabs or line breaks, each "backend=NAME" (NAME
// one of backends), "device=DEVICE" (an EGL device, as --device takes it),
// "bench=PATH" (a path, not empty) or
// "NAME=VALUE" with a variable name of letters, digits and '_'. A backslash
// takes the next character as it is, so a value may hold a space
// ("A=two\ words"), a line break or a backslash ("\\"). At least one item;
// neither the back end, the device, the bench nor a variable may be given twice, and a
// device goes with no back end but device_backend.
parsed_settings parse_settings(const std::string& text, const std::vector<std::string>& backends);

// One variable as --env NAME=VALUE gives it: the value taken as it is.
parsed_settings parse_env_option(const std::string& text);

// --device DEVICE as the report and the scaling command take it: "" with
// device set, or why DEVICE is empty or malformed.
std::string read_device_option(const std::string& given, std::optional<std::string>& device);

// Why a configuration that runs on `backend` may not have its device: ""
// when it has none or runs on device_backend; otherwise "'device=DEVICE' is
// for the egl back end, not osmesa".
std::string device_refusal(const configuration_settings& settings, const std::string& backend);

}  // namespace settings

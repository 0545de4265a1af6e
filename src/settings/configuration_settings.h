// A configuration of a measurement: the back end, the EGL device, the scene
// and the image size, and environment variables (Mesa's settings) set on
// top of the program's own environment, each item a setting. Written on a
// command line as one argument such as
//   "backend=egl device=software scene=fill size=1920x1080 LP_NUM_THREADS=1"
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
#include "render/scene.h"

namespace settings {

using process::env_setting;

// The settings of one configuration, a field for each kind: a kind added
// here (a device, say) is read by parse_settings(), written by text() and
// compared through key(), and every command and export that shows or
// matches configurations has it.
struct configuration_settings {
  std::optional<std::string> backend;  // passed as --backend=NAME
  // Passed as --device=DEVICE: a DEVICE that render::parse_device() reads.
  std::optional<std::string> device;
  std::vector<env_setting> environment;  // in the order given
  // Passed as --scene=NAME and --size=WxH: what render::parse_scene() and
  // render::parse_size() read. None: the benchmark's default, the spheres
  // at 512x512. Initialised here, so that the settings of the kinds before
  // them may be written without them.
  std::optional<std::string> scene = std::nullopt;
  std::optional<std::string> size = std::nullopt;

  // The report's: the benchmark program this configuration runs, in place
  // of the report's --bench (the scaling command refuses it).
  std::optional<std::string> bench = std::nullopt;

  bool unchanged() const {
    return !backend && !device && environment.empty() && !scene && !size && !bench;
  }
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
  // The scene and size it draws, as --scene and --size name them, the
  // defaults where it gives none: "spheres", "512x512".
  std::string scene_drawn() const;
  std::string size_drawn() const;
  render::image_size size_in_pixels() const;
  // Whether the other draws the same scene at the same size: the same
  // workload, whose times mean the same.
  bool draws_as(const configuration_settings& other) const {
    return scene_drawn() == other.scene_drawn() && size_drawn() == other.size_drawn();
  }
  // The settings as parse_settings() reads them back; "" when unchanged.
  std::string text() const;
  // The same changes, whatever their order.
  bool same_as(const configuration_settings& other) const;
  // The settings as one value that compares equal exactly when same_as()
  // holds (the variables in order of name), and sorts: many
  // configurations are matched by sorting or looking up their keys, not by
  // comparing each with every other.
  using key_type = std::tuple<std::optional<std::string>, std::optional<std::string>,
                              std::vector<std::pair<std::string, std::string>>, std::string,
                              std::string, std::optional<std::string>>;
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
// "scene=NAME" and "size=WxH" (as the benchmark's --scene and --size take
// them), "bench=PATH" (a path, not empty) or "NAME=VALUE" with a variable name of letters, digits
// and '_'. A backslash takes the next character as it is, so a value may hold a space
// ("A=two\ words"), a line break or a backslash ("\\"). At least one item;
// no item but a variable's may be given twice, nor a variable, and a
// device goes with no back end but device_backend.
parsed_settings parse_settings(const std::string& text, const std::vector<std::string>& backends);

// One variable as --env NAME=VALUE gives it: the value taken as it is.
parsed_settings parse_env_option(const std::string& text);

// --device DEVICE as the report and the scaling command take it: "" with
// device set, or why DEVICE is empty or malformed.
std::string read_device_option(const std::string& given, std::optional<std::string>& device);

// The items scene=NAME and size=WxH: "" with the value set, or why it is
// malformed.
std::string read_scene_option(const std::string& given, std::optional<std::string>& scene);
std::string read_size_option(const std::string& given, std::optional<std::string>& size);

// --scene NAME and --size WxH (option names one of them) as the report and
// the scaling command take them, for every configuration that names none:
// "" with the value set, or why not ("option '--scene' needs a value (...)",
// "option '--size': malformed size '5' (...)").
std::string read_workload_option(const std::string& option, const std::string& given,
                                 std::optional<std::string>& value);

// Why a configuration that runs on `backend` may not have its device: ""
// when it has none or runs on device_backend; otherwise "'device=DEVICE' is
// for the egl back end, not osmesa".
std::string device_refusal(const configuration_settings& settings, const std::string& backend);

}  // namespace settings

// The command line of offscreen-bench-scaling.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/run_limits.h"
#include "output/export_set.h"
#include "settings/configuration_settings.h"

namespace scaling {

constexpr const char* command_name = "offscreen-bench-scaling";

constexpr int default_runs = 3;
constexpr int default_images = 16;
constexpr int max_images = 10000;
constexpr int max_workers = 256;
// The bound on runs, and a run's time limit with its default and its bound,
// are the report's too.
constexpr int max_runs = cli::max_runs;
constexpr double default_timeout_seconds = cli::default_timeout_seconds;

// threads: K slots in one process, one thread each; processes: K
// processes with one slot each.
enum class mode { threads, processes };
const char* mode_name(mode m);

struct options : cli::common_options {
  std::vector<std::string> backends;  // in the order given; empty: all built
  std::vector<mode> modes;            // empty: threads, then processes
  std::vector<int> workers;           // ascending; empty: default_workers()
  // --device: the EGL device of the unchanged environment and of every
  // configuration that names none; every back end measured must be egl.
  std::optional<std::string> device;
  // The configurations asked for with --env and --config, in order, after
  // the unchanged environment, which always comes first. Each is measured
  // on every back end, or on the one it names alone; each names the device
  // that it or --device chose, if any.
  std::vector<settings::configuration_settings> configurations;

  // The unchanged environment, on --device's device if it gives one.
  settings::configuration_settings unchanged() const { return {std::nullopt, device, {}}; }
  int runs = default_runs;
  int images = default_images;
  double timeout_seconds = default_timeout_seconds;
};

using parsed_options = cli::parsed<options>;

// Parses the arguments after argv[0] as cli::read_options does; backends
// are the ones built.
parsed_options parse_options(const std::vector<std::string>& args,
                             const std::vector<std::string>& backends);

// 1, 2, 4, ... up to cpus, and cpus itself.
std::vector<int> default_workers(int cpus);

std::string usage_line();
std::string help_text(const std::vector<std::string>& backends);

}  // namespace scaling

// The command line of offscreen-bench-scaling.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/declared_options.h"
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
// --recommend searches for three minutes unless told otherwise: enough for
// the coarse pass, its refinement and a few rounds of the best on 15 CPUs.
constexpr double default_budget_seconds = 180;

// threads: K slots in one process, one thread each; processes: K
// processes with one slot each; hybrid: P processes with T slots and T
// threads each, K = P × T workers in all.
enum class mode { threads, processes, hybrid };
const char* mode_name(mode m);

// How a point's K workers are spread over processes: P processes of T
// threads each. threads K is 1×K, processes K is K×1.
struct worker_shape {
  int processes = 1, threads = 1;
  int workers() const { return processes * threads; }
  bool operator==(const worker_shape& o) const {
    return processes == o.processes && threads == o.threads;
  }
  bool operator<(const worker_shape& o) const {
    return workers() != o.workers() ? workers() < o.workers() : processes < o.processes;
  }
};
// "2x4", as --workers takes it.
std::string shape_text(const worker_shape& s);

struct options : cli::common_options {
  std::vector<std::string> backends;  // in the order given; empty: all built
  // Empty: the modes that the --workers items call for (K items threads
  // and processes, PxT items hybrid), threads and processes without them.
  std::vector<mode> modes;
  std::vector<int> workers;          // K items, ascending; empty: default_workers()
  std::vector<worker_shape> shapes;  // PxT items, by K then P; empty: default_shapes()
  // --device: the EGL device of the unchanged environment and of every
  // configuration that names none; every back end measured must be egl.
  std::optional<std::string> device;
  // --scene and --size: the scene and size of the unchanged environment and
  // of every configuration that names none.
  std::optional<std::string> scene, size;
  // The configurations asked for with --env and --config, in order, after
  // the unchanged environment, which always comes first. Each is measured
  // on every back end, or on the one it names alone; each names the
  // device, the scene and the size that it or --device, --scene and
  // --size chose, if any.
  std::vector<settings::configuration_settings> configurations;

  // Configuration 1: the unchanged environment, on --device's device and
  // drawing --scene's scene at --size's size, where they give them.
  settings::configuration_settings first_configuration() const {
    return {std::nullopt, device, {}, scene, size};
  }
  int runs = default_runs;
  int images = default_images;
  double timeout_seconds = default_timeout_seconds;
  // --recommend: search the modes, shapes and LP_NUM_THREADS for the most
  // images per second, within the budget, among the points whose median
  // image time stays below the latency limit (infinite: none).
  bool recommend = false;
  double budget_seconds = default_budget_seconds;
  double max_latency_seconds = std::numeric_limits<double>::infinity();
  bool budget_given = false, latency_given = false, runs_given = false;
};

using parsed_options = cli::parsed<options>;

// Parses the arguments after argv[0] as cli::read_options does; backends
// are the ones built.
parsed_options parse_options(const std::vector<std::string>& args,
                             const std::vector<std::string>& backends);

// 1, 2, 4, ... up to cpus, and cpus itself.
std::vector<int> default_workers(int cpus);
// The hybrid mode's shapes by default: 1x1 (for the speed-up), then every
// P×T of two counts from default_workers() above 1 whose product is at most
// cpus.
std::vector<worker_shape> default_shapes(int cpus);
// The modes measured: those given, or those that the worker items call for.
std::vector<mode> modes_of(const options& o);

// The options as declared, --backend's help naming the back ends built:
// what the option loop, --help and the usage line come from.
cli::declared_options declared_options(const std::vector<std::string>& backends);

std::string usage_line();
std::string help_text(const std::vector<std::string>& backends);

}  // namespace scaling

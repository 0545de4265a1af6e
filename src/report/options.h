// The command line of offscreen-bench-report.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/declared_options.h"
#include "cli/run_limits.h"
#include "output/export_set.h"
#include "report/inherited_value.h"

namespace report {

constexpr const char* command_name = "offscreen-bench-report";

constexpr int default_runs = 10;
constexpr int max_runs = cli::max_runs;
constexpr double default_timeout_seconds = cli::default_timeout_seconds;

// --compare takes at most this many files: more make tables that no one
// reads, and each may keep up to schema::max_export_values values in memory.
constexpr std::size_t max_compared_files = 100;

// --fail-if-slower takes a percentage from 0 up to this.
constexpr double max_slower_percent = 10000;

// The sequential gate (docs/gate.md): its first look comes at 10 s, which
// --max-time must reach; --precision alone has a budget of 300 s.
constexpr double min_budget_seconds = 10;
constexpr double max_budget_seconds = 86400;
constexpr double default_budget_seconds = 300;
// --precision takes a percentage above 0 up to this.
constexpr double max_precision_percent = 100;

// The figures a comparison and its gate read (docs/gate.md). wall: the
// steady-state image and the multithreaded phase in ns, as timed (and the
// phases); serial: the fastest steady-state single-thread image of an extra
// run per round with LP_NUM_THREADS=0 (llvmpipe on the rendering thread),
// which cannot see llvmpipe's threading; cpu: the process's CPU time per
// steady-state single-thread image and of the multithreaded phase, which
// cannot see waiting; instructions: counted under valgrind per steady-state
// single-thread image, which cannot see memory, cache or timing effects.
enum class metric_id { wall, serial, cpu, instructions };

struct options : cli::common_options {
  int runs = default_runs;
  // --backend: the back end of configuration 1, and of every other that
  // names none; unset, the default back end.
  std::optional<std::string> backend;
  // --device: the EGL device of configuration 1, and of every other that
  // names none, as --backend's back end is; each must then run on egl.
  std::optional<std::string> device;
  // --scene and --size: the scene and size of configuration 1, and of every
  // other that names none, as --backend's back end is.
  std::optional<std::string> scene, size;
  // The configurations asked for with --env and --config, in order, after
  // configuration 1, the unchanged environment. Each names the back end,
  // the device, the scene and the size that it or --backend, --device,
  // --scene and --size chose, if any.
  std::vector<configuration_settings> configurations;
  std::string baseline_path;
  // NaN: no gate.
  double fail_if_slower_percent = std::numeric_limits<double>::quiet_NaN();
  std::string bench_path;  // empty: offscreen-bench beside this program
  double timeout_seconds = default_timeout_seconds;
  // --compare FILE FILE...: no run, the saved exports compared instead.
  std::vector<std::string> compared;
  // --max-time and --precision: run until the answer is clear, within the
  // budget. NaN: not given.
  double max_time_seconds = std::numeric_limits<double>::quiet_NaN();
  double precision_percent = std::numeric_limits<double>::quiet_NaN();
  metric_id metric = metric_id::wall;  // --metric

  // Whether the runs go on until the answer is clear rather than -n N.
  bool sequential() const {
    return !std::isnan(max_time_seconds) || !std::isnan(precision_percent);
  }
  // The budget of a sequential report, in seconds.
  double budget_seconds() const {
    return std::isnan(max_time_seconds) ? default_budget_seconds : max_time_seconds;
  }

  // Configuration 1: the unchanged environment, on --backend's back end
  // and --device's device, drawing --scene's scene at --size's size.
  configuration_settings first_configuration() const { return {backend, device, {}, scene, size}; }
};

using parsed_options = cli::parsed<options>;

// Parses the arguments after argv[0] as cli::read_options does. --backend
// and a --config may name the back ends in `backends`; two configurations
// that would run alike (the same back end, counting one that names none as
// --backend's or `default_backend`, and the same variables in any order)
// are refused, and so is a device on a back end other than egl. --compare
// takes two files or more as operands, and none of the options of a run.
parsed_options parse_options(const std::vector<std::string>& args,
                             const std::vector<std::string>& backends,
                             const std::string& default_backend);
// The same with the back ends built with this program.
parsed_options parse_options(const std::vector<std::string>& args);

// The options as declared: each with its names, value, help, and whether it
// repeats; what the option loop, --help and the usage line come from.
const cli::declared_options& declared_options();

// The one-line synopsis, and the full text of --help.
std::string usage_line();
std::string help_text();

}  // namespace report

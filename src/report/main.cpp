// offscreen-bench-report: runs offscreen-bench repeatedly, under one or more
// environment configurations interleaved run by run, checks that every run's
// images agree, and summarises the two runtimes and the speed-up.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "common/benchmark_format.h"
#include "common/clock.h"
#include "machine/cpus.h"
#include "machine/machine.h"
#include "process/child.h"
#include "render/mesh.h"
#include "report/compare/command.h"
#include "report/export/exporters.h"
#include "report/export/wording.h"
#include "report/mesa_info.h"
#include "report/options.h"
#include "report/results.h"
#include "report/run_loop.h"

namespace {

using namespace report;
using report_exports = output::export_set<report_data>;

std::string default_bench_path() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "offscreen-bench";
  self[n] = '\0';
  std::string path = self;
  const std::size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) +
         "/offscreen-bench";
}

// The configurations asked for, configuration 1 first.
std::vector<configuration> configurations(const options& opts) {
  std::vector<configuration> all = {make_configuration(opts.first_configuration())};
  for (const configuration_settings& settings : opts.configurations)
    all.push_back(make_configuration(settings));
  return all;
}

// Each configuration's scene and size checked as the benchmark checks them
// before its first context, so that a mesh or a size that no run could draw
// is refused before any run: 0, or the status of a bad command line.
int check_scenes(const options& opts) {
  const std::vector<configuration> asked = configurations(opts);
  for (std::size_t k = 0; k < asked.size(); ++k) {
    render::scene_choice scene;
    std::string why;
    if (!render::load_scene(asked[k].settings.scene, asked[k].settings.size, asked[k].backend,
                            common::slot_count, scene, why))
      return cli::usage_error(
          report::command_name, usage_line(),
          "configuration " + std::to_string(k + 1) + " (" + asked[k].label() + "): " + why);
  }
  return 0;
}

// The baseline, if one is given, read, checked to have one of the
// configurations asked for (or a gate would compare nothing and pass) and,
// for a gate, the runs an interval needs: 0 when it can be used, or the
// exit status, the reason told.
int load_baseline(const options& opts, report_data& data, cli::console& out) {
  if (opts.baseline_path.empty()) return 0;
  const output::named_export over = output::export_over(opts.exports, opts.baseline_path);
  if (!over.option.empty())
    return cli::usage_error(report::command_name, usage_line(),
                            over.option + " '" + over.path + "' would replace the baseline " +
                                opts.baseline_path + ", which is compared");
  loaded_baseline loaded = read_baseline(opts.baseline_path);
  if (!loaded.ok) {
    if (process::interrupt_signal() == 0)
      out.error("cannot use the baseline " + opts.baseline_path + ": " + loaded.error);
    return cli::stopped_status(out);
  }
  const std::vector<configuration> asked = configurations(opts);
  if (!compares_any(loaded.data, asked))
    return cli::usage_error(report::command_name, usage_line(),
                            baseline_unmatched_text(loaded.data, asked));
  if (!std::isnan(opts.fail_if_slower_percent) && opts.metric != metric_id::instructions) {
    if (const baseline_configuration* few = short_of_runs(loaded.data, asked))
      return cli::usage_error(report::command_name, usage_line(),
                              gate_short_of_runs_text(opts.baseline_path, *few));
  }
  if (opts.metric == metric_id::serial) {
    // A gate on a figure the baseline lacks would pass everything.
    for (const baseline_configuration& b : loaded.data.configurations)
      for (const image_figures& f : b.figures)
        if (!(f.serial_ns > 0)) {
          out.error("cannot use the baseline " + opts.baseline_path +
                    " with --metric serial: " + "its configuration " + std::to_string(b.number) +
                    " has no serial figures (make it with --metric serial)");
          return 2;
        }
  }
  if (opts.metric == metric_id::cpu) {
    // As for serial: the gate would pass everything.
    for (const baseline_configuration& b : loaded.data.configurations)
      for (const image_figures& f : b.figures)
        if (!f.cpu_known()) {
          out.error("cannot use the baseline " + opts.baseline_path +
                    " with --metric cpu: " + "its configuration " + std::to_string(b.number) +
                    " has no CPU times (make it again with this version's report and "
                    "benchmark, whose runs record them)");
          return 2;
        }
  }
  if (opts.metric == metric_id::instructions) {
    // A gate on a count the baseline lacks would pass everything.
    for (const baseline_configuration& b : loaded.data.configurations)
      if (!b.counted.known()) {
        out.error("cannot use the baseline " + opts.baseline_path +
                  " with --metric instructions: its configuration " + std::to_string(b.number) +
                  " has no counted instructions (make it with --metric instructions)");
        return 2;
      }
  }
  data.base = std::move(loaded.data);
  return 0;
}

// --metric instructions counts under valgrind, found before any run: 0, or
// the exit status of a refusal, the reason told.
int find_valgrind(const options& opts, report_data& data, cli::console& out) {
  if (opts.metric != metric_id::instructions) return 0;
  data.valgrind_path = process::program_in_path("valgrind");
  if (!data.valgrind_path.empty()) return 0;
  out.error("cannot count instructions: valgrind is not in PATH (install Debian's package "
            "valgrind, or use another --metric)");
  return 2;
}

// A gate without a baseline compares configuration 1 run by run only with
// the configurations of its workload: where none draws it, the gate would
// compare nothing and pass. 0, or the status of a bad command line.
int check_gate_without_baseline(const options& opts) {
  if (std::isnan(opts.fail_if_slower_percent) || !opts.baseline_path.empty()) return 0;
  const std::vector<configuration> asked = configurations(opts);
  for (std::size_t k = 1; k < asked.size(); ++k)
    if (!draws_another_workload(asked, k)) return 0;
  return cli::usage_error(report::command_name, usage_line(), first_unmatched_text(asked));
}

// Why the benchmark cannot be run, or "".
std::string unusable_benchmark(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (access(path.c_str(), X_OK) != 0) return std::strerror(errno);
  return "";
}

// Everything else that can fail before the first run: the benchmark, the
// export files, each configuration's Mesa strings.
bool prepare(report_exports& exports, report_data& data, cli::console& out) {
  const options& opts = data.opts;
  data.bench_path = opts.bench_path.empty() ? default_bench_path() : opts.bench_path;
  data.machine = machine::read_facts();
  const std::string unusable = unusable_benchmark(data.bench_path);
  if (!unusable.empty()) {
    out.error("cannot run the benchmark " + data.bench_path + ": " + unusable +
              (opts.bench_path.empty() ? " (use --bench PATH)" : ""));
    return false;
  }
  data.configurations = configurations(opts);
  for (const configuration& c : data.configurations) {
    if (!c.settings.bench) continue;
    const std::string why = unusable_benchmark(*c.settings.bench);
    if (!why.empty()) {
      out.error("cannot run the benchmark " + *c.settings.bench + " of configuration '" +
                c.label() + "': " + why);
      return false;
    }
  }
  if (!cli::open_exports(exports, out)) return false;

  for (configuration& c : data.configurations) {
    c.mesa = query_mesa(c.backend, c.settings.device, c.settings.environment, opts.timeout_seconds);
    if (process::interrupt_signal() != 0) return false;
  }
  machine::read_load(data.machine.load.start, data.machine.load.known);
  return true;
}

// The figures on standard output and in the exports, then the gate.
int report(report_data& data, report_exports& exports,
           const process::standard_descriptors& standard, cli::console& out) {
  machine::read_load(data.machine.load.end, data.machine.load.known);
  analyse(data);
  int status = cli::publish(
      data, *text_exporter(), exports,
      data.images_agree() ? "" : "images differ between slots or runs: see the messages above",
      standard, out);
  for (const gate_breach& b : gate_breaches(data)) {
    out.error(breach_text(data, b));
    status = 1;
  }
  // A budget that ran out passes what it could not call slower, and ends a
  // --precision short of it: said, not silent, but no failure (docs/gate.md).
  if (data.gate.active && data.gate.end == sequential_end::budget && status == 0) {
    if (!std::isnan(data.opts.fail_if_slower_percent))
      out.error(undecided_text(data));
    else if (!std::isnan(data.opts.precision_percent))
      out.error(imprecise_text(data));
  }
  // A pass from a gate finer than its runs can see vouches for less than
  // it seems to.
  if (status == 0)
    for (const compared_figure& f : gate_finer_than_visible(data))
      out.error("warning: " + gate_finer_than_visible_text(data, f));
  return status;
}

// The report so far, as an export replaced while the runs go on, or the
// text and exports of an interrupted report show it: the rounds that every
// configuration finished, analysed. Nothing without a finished round.
std::optional<report_data> so_far(const report_data& data, output::progress::state now) {
  std::size_t rounds = max_runs;
  for (const configuration& c : data.configurations) rounds = std::min(rounds, c.runs.size());
  if (data.configurations.empty() || rounds == 0) return std::nullopt;
  report_data copy = data;
  for (configuration& c : copy.configurations) c.runs.resize(rounds);
  copy.progress = {now, static_cast<int>(rounds), copy.gate.active ? 0 : copy.opts.runs};
  if (!copy.gate.active) copy.opts.runs = static_cast<int>(rounds);
  machine::read_load(copy.machine.load.end, copy.machine.load.known);
  analyse(copy);
  return copy;
}

// A report that a stop signal or a failed run ended: the exports to
// regular files hold the rounds that finished, marked as interrupted, or
// as failed; an interrupted one prints its text too.
void stopped_early(const report_data& data, report_exports& exports,
                   const process::standard_descriptors& standard, cli::console& out) {
  const bool interrupted = process::interrupt_signal() != 0;
  const auto stopped = so_far(
      data, interrupted ? output::progress::state::interrupted : output::progress::state::failed);
  if (!stopped) return;
  if (interrupted)
    cli::publish_so_far(*stopped, *text_exporter(), exports, standard, out);
  else
    exports.replace_files_now(*stopped, [&](const std::string& why) { out.error(why); });
}

int run_report(const options& opts, report_exports& exports,
               const process::standard_descriptors& standard) {
  if (!opts.compared.empty()) return compare::run_comparison(opts, standard);
  cli::console out(report::command_name);
  report_data data;
  data.opts = opts;
  // The budget of --max-time counts from here, warm-up runs included.
  data.gate.start_seconds = common::monotonic_seconds();
  data.gate.active = opts.sequential();
  data.gate.budget_seconds = opts.budget_seconds();
  if (const int refused = check_scenes(opts)) return refused;
  if (const int refused = check_gate_without_baseline(opts)) return refused;
  if (const int refused = find_valgrind(opts, data, out)) return refused;
  if (const int refused = load_baseline(opts, data, out)) return refused;
  // What was measured outlives a stop signal: the exports to regular
  // files are replaced after each round, and with the interrupted report.
  const auto after_round = [&] {
    if (const auto now = so_far(data, output::progress::state::running))
      exports.replace_files_now(*now, [&](const std::string& why) { out.error(why); });
  };
  if (!prepare(exports, data, out) || !run_all(data, out, after_round)) {
    stopped_early(data, exports, standard, out);
    return cli::stopped_status(out);
  }
  return report(data, exports, standard, out);
}

}  // namespace

int main(int argc, char** argv) {
  const cli::command<options, report_data> report_command = {
      report::command_name,
      [](const std::vector<std::string>& args) { return parse_options(args); },
      usage_line,
      help_text,
      {json_exporter, markdown_exporter, csv_exporter, svg_exporter, html_exporter},
      output::link_form::absolute,
      run_report};
  return cli::command_main(report_command, argc, argv);
}

// offscreen-bench-report: runs offscreen-bench repeatedly, under one or more
// environment configurations interleaved run by run, checks that every run's
// images agree, and summarises the two runtimes and the speed-up.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/ending.h"
#include "common/messages.h"
#include "machine/cpus.h"
#include "machine/machine.h"
#include "output/export_set.h"
#include "output/markdown_link.h"
#include "process/interrupts.h"
#include "process/std_descriptors.h"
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

// The configurations asked for, the unchanged environment first.
std::vector<configuration> configurations(const options& opts) {
  std::vector<configuration> configs = {make_configuration({})};
  for (const configuration_settings& given : opts.configs)
    configs.push_back(make_configuration(given));
  return configs;
}

// The baseline, if one is given, read and, for a gate, checked to have the
// runs an interval needs: 0 when it can be used, or the exit status, the
// reason told.
int load_baseline(const options& opts, report_data& data, cli::console& out) {
  if (opts.baseline_path.empty()) return 0;
  loaded_baseline loaded = read_baseline(opts.baseline_path);
  if (!loaded.ok) {
    if (process::interrupt_signal() == 0)
      out.error("cannot use the baseline " + opts.baseline_path + ": " + loaded.error);
    return cli::stopped_status(out);
  }
  if (!std::isnan(opts.fail_if_slower_percent)) {
    if (const baseline_configuration* few = short_of_runs(loaded.data, configurations(opts)))
      return cli::usage_error(report::command_name, usage_line(),
                              gate_short_of_runs_text(opts.baseline_path, *few));
  }
  data.base = std::move(loaded.data);
  return 0;
}

// Everything else that can fail before the first run: the benchmark, the
// export files, each configuration's Mesa strings.
bool prepare(const options& opts, report_exports& exports, report_data& data,
             cli::console& out) {
  data.bench_path = opts.bench_path.empty() ? default_bench_path() : opts.bench_path;
  data.runs = opts.runs;
  data.timeout_seconds = opts.timeout_seconds;
  data.cpu_count = machine::usable_cpus();
  data.started_utc = machine::utc_now();

  std::string unusable;
  struct stat st;
  if (stat(data.bench_path.c_str(), &st) != 0)
    unusable = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    unusable = "not a regular file";
  else if (access(data.bench_path.c_str(), X_OK) != 0)
    unusable = std::strerror(errno);
  if (!unusable.empty()) {
    out.error("cannot run the benchmark " + data.bench_path + ": " + unusable +
              (opts.bench_path.empty() ? " (use --bench PATH)" : ""));
    return false;
  }
  data.fail_if_slower_percent = opts.fail_if_slower_percent;

  std::string error;
  if (!exports.open(error)) {
    if (process::interrupt_signal() == 0) out.error(error);
    return false;
  }

  data.configs = configurations(opts);
  for (configuration& c : data.configs) {
    c.mesa = query_mesa(c.backend, c.given.settings, data.timeout_seconds);
    if (process::interrupt_signal() != 0) return false;
  }
  machine::read_load(data.load_start, data.load_known);
  return true;
}

// The figures on standard output and in the exports.
int report(report_data& data, report_exports& exports,
           const process::standard_descriptors& standard, cli::console& out) {
  machine::read_load(data.load_end, data.load_known);
  analyse(data);
  std::fputs(text_exporter()->render(data).c_str(), stdout);
  int status = 0;
  if (!data.images_agree()) {
    out.error("images differ between slots or runs: see the messages above");
    status = 1;
  }
  if (!cli::stdout_complete(standard, out)) status = 1;
  if (!exports.commit(data, [&](const std::string& why) { out.error(why); })) status = 1;
  for (const gate_breach& b : gate_breaches(data)) {
    out.error(breach_text(data, b));
    status = 1;
  }
  return status;
}

int run_report(const options& opts, const process::standard_descriptors& standard) {
  // Read before the command opens anything: the descriptors it was given.
  const output::given_descriptors given = output::given_descriptors::read(standard.closed);
  report_exports exports(given);
  if (!opts.json_path.empty()) exports.add("--json", opts.json_path, json_exporter());
  if (!opts.markdown_path.empty())
    exports.add("--markdown", opts.markdown_path, markdown_exporter());
  if (!opts.csv_path.empty()) exports.add("--csv", opts.csv_path, csv_exporter());
  if (!opts.svg_path.empty()) exports.add("--svg", opts.svg_path, svg_exporter());
  const std::string clash = exports.clash();
  if (!clash.empty()) return cli::usage_error(report::command_name, usage_line(), clash);

  cli::console out(report::command_name);
  report_data data;
  if (!opts.markdown_path.empty() && !opts.svg_path.empty())
    data.svg_link =
        output::markdown_link(opts.markdown_path, opts.svg_path, output::link_form::absolute,
                           given);
  if (const int refused = load_baseline(opts, data, out)) return refused;
  if (!prepare(opts, exports, data, out) || !run_all(data, out))
    return cli::stopped_status(out);
  return report(data, exports, standard, out);
}

}  // namespace

int main(int argc, char** argv) {
  common::set_program_name(report::command_name);
  // Before anything opens a file.
  const process::standard_descriptors standard = process::guard_standard_descriptors();
  if (!standard.ok) return 1;
  process::ignore_file_size_signal();

  const parsed_options parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) return cli::usage_error(report::command_name, usage_line(), parsed.error);
  if (parsed.opts.help) {
    std::fputs(help_text().c_str(), stdout);
    cli::console out(report::command_name);
    return cli::stdout_complete(standard, out) ? 0 : 1;
  }
  process::install_interrupt_handlers();
  const int status = run_report(parsed.opts, standard);
  // Everything is cleaned up by now: end the way the signal would have.
  process::end_by_interrupt();
  return status;
}

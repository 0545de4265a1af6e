// offscreen-bench-report: runs offscreen-bench repeatedly, under one or more
// environment configurations interleaved run by run, checks that every run's
// images agree, and summarises the two runtimes and the speed-up.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "output/export_set.h"
#include "process/interrupts.h"
#include "process/std_descriptors.h"
#include "report/console.h"
#include "report/export/exporters.h"
#include "render/loader.h"
#include "report/mesa_info.h"
#include "report/options.h"
#include "report/results.h"
#include "report/run_loop.h"

namespace {

using namespace report;
using report_exports = output::export_set<report_data>;

int usage_error(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n%s\nTry '%s --help' for more information.\n",
               program_name, why.c_str(), usage_line().c_str(), program_name);
  return 2;
}

// Whatever reached standard output, if it was open at the start and every
// write to it succeeded; otherwise says why not.
bool stdout_complete(const process::standard_descriptors& standard, console& out) {
  const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  const int error = standard.stdout_closed() ? EBADF : errno;
  if (flushed && !standard.stdout_closed()) return true;
  out.error(std::string("cannot write to standard output: ") + std::strerror(error));
  return false;
}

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

long cpu_count() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return sysconf(_SC_NPROCESSORS_ONLN);
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts;
  char text[32] = "";
  if (gmtime_r(&now, &parts) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

void read_load(double load[3], bool& known) { known = getloadavg(load, 3) == 3; }

// The status of a report that stopped early: by the signal that stopped
// it, or 1.
int stopped(console& out) {
  const int sig = process::interrupt_signal();
  if (sig == 0) return 1;
  out.error("interrupted");
  return 128 + sig;
}

// Everything that can fail before the first run: the benchmark, the export
// files, each configuration's Mesa strings.
bool prepare(const options& opts, report_exports& exports, report_data& data,
             console& out) {
  data.bench_path = opts.bench_path.empty() ? default_bench_path() : opts.bench_path;
  data.runs = opts.runs;
  data.timeout_seconds = opts.timeout_seconds;
  data.cpu_count = cpu_count();
  data.started_utc = utc_now();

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
  std::string error;
  if (!exports.open(error)) {
    if (process::interrupt_signal() == 0) out.error(error);
    return false;
  }

  data.configs.push_back(make_configuration({}));
  for (const configuration_spec& spec : opts.configs)
    data.configs.push_back(make_configuration(spec));
  for (configuration& c : data.configs) {
    c.mesa = query_mesa(c.spec.backend.value_or(render::default_backend()),
                        c.spec.settings, data.timeout_seconds);
    if (process::interrupt_signal() != 0) return false;
  }
  read_load(data.load_start, data.load_known);
  return true;
}

// The figures on standard output and in the exports.
int report(report_data& data, report_exports& exports,
           const process::standard_descriptors& standard, console& out) {
  read_load(data.load_end, data.load_known);
  analyse(data);
  std::fputs(text_exporter()->render(data).c_str(), stdout);
  int status = 0;
  if (!data.images_agree()) {
    out.error("images differ between slots or runs: see the messages above");
    status = 1;
  }
  if (!stdout_complete(standard, out)) status = 1;
  if (!exports.commit(data, [&](const std::string& why) { out.error(why); })) status = 1;
  return status;
}

int run_report(const options& opts, const process::standard_descriptors& standard) {
  report_exports exports;
  if (!opts.json_path.empty()) exports.add("--json", opts.json_path, json_exporter());
  if (!opts.markdown_path.empty())
    exports.add("--markdown", opts.markdown_path, markdown_exporter());
  const std::string clash = exports.clash();
  if (!clash.empty()) return usage_error(clash);

  console out;
  report_data data;
  if (!prepare(opts, exports, data, out) || !run_all(data, out)) return stopped(out);
  return report(data, exports, standard, out);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file.
  const process::standard_descriptors standard = process::guard_standard_descriptors();
  if (!standard.ok) return 1;

  const parsed_options parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) return usage_error(parsed.error);
  if (parsed.opts.help) {
    std::fputs(help_text().c_str(), stdout);
    console out;
    return stdout_complete(standard, out) ? 0 : 1;
  }
  process::install_interrupt_handlers();
  const int status = run_report(parsed.opts, standard);
  // Everything is cleaned up by now: end the way the signal would have.
  process::end_by_interrupt();
  return status;
}

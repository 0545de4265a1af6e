// offscreen-bench-report: runs offscreen-bench repeatedly, under one or more
// environment configurations interleaved run by run, checks that every run's
// images agree, and summarises the two runtimes and the speed-up.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "output/export_set.h"
#include "output/file_identity.h"
#include "process/interrupts.h"
#include "process/std_descriptors.h"
#include "report/console.h"
#include "report/export/exporters.h"
#include "report/export/wording.h"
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

// The path's bytes as a Markdown link target: everything but unreserved
// characters and '/' percent-encoded, so that spaces, brackets and
// parentheses in a path cannot end the link.
std::string link_target(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Where the Markdown export finds the SVG export: by its name when both are
// in one directory, otherwise by its absolute path; "" when the SVG goes to
// something other than a regular file (a FIFO, a terminal), which a link
// cannot reach later.
std::string markdown_link(const std::string& markdown_path, const std::string& svg_path) {
  std::string svg_target, markdown_target;
  if (!output::follow_links(svg_path, svg_target) ||
      !output::follow_links(markdown_path, markdown_target))
    return "";
  struct stat st;
  if (stat(svg_target.c_str(), &st) == 0 ? !S_ISREG(st.st_mode) : errno != ENOENT) return "";
  auto real_directory = [](const std::string& target) {
    char* real = realpath(output::directory_of(target).c_str(), nullptr);
    std::string dir = real != nullptr ? real : "";
    std::free(real);
    return dir;
  };
  const std::string svg_dir = real_directory(svg_target);
  if (svg_dir.empty()) return "";
  if (svg_dir == real_directory(markdown_target))
    return link_target(output::base_of(svg_target));
  return link_target((svg_dir == "/" ? "" : svg_dir) + "/" + output::base_of(svg_target));
}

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
  if (!opts.baseline_path.empty()) {
    loaded_baseline loaded = read_baseline(opts.baseline_path);
    if (!loaded.ok) {
      if (process::interrupt_signal() == 0)
        out.error("cannot use the baseline " + opts.baseline_path + ": " + loaded.error);
      return false;
    }
    data.base = std::move(loaded.data);
  }
  data.fail_if_slower_percent = opts.fail_if_slower_percent;

  std::string error;
  if (!exports.open(error)) {
    if (process::interrupt_signal() == 0) out.error(error);
    return false;
  }

  data.configs.push_back(make_configuration({}));
  for (const configuration_spec& spec : opts.configs)
    data.configs.push_back(make_configuration(spec));
  for (configuration& c : data.configs) {
    c.mesa = query_mesa(c.backend, c.spec.settings, data.timeout_seconds);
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
  for (const gate_breach& b : slower_than_allowed(data)) {
    out.error(breach_text(data, b));
    status = 1;
  }
  return status;
}

int run_report(const options& opts, const process::standard_descriptors& standard) {
  report_exports exports;
  if (!opts.json_path.empty()) exports.add("--json", opts.json_path, json_exporter());
  if (!opts.markdown_path.empty())
    exports.add("--markdown", opts.markdown_path, markdown_exporter());
  if (!opts.csv_path.empty()) exports.add("--csv", opts.csv_path, csv_exporter());
  if (!opts.svg_path.empty()) exports.add("--svg", opts.svg_path, svg_exporter());
  const std::string clash = exports.clash();
  if (!clash.empty()) return usage_error(clash);

  console out;
  report_data data;
  if (!opts.markdown_path.empty() && !opts.svg_path.empty())
    data.svg_link = markdown_link(opts.markdown_path, opts.svg_path);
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

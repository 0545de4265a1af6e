// offscreen-bench-scaling: how off-screen rendering scales with the number
// of workers that render at once, as threads of one process or as
// processes, on every back end and setting asked for.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/messages.h"
#include "output/export_set.h"
#include "process/interrupts.h"
#include "process/std_descriptors.h"
#include "render/loader.h"
#include "scaling/formats.h"
#include "scaling/options.h"
#include "scaling/progress.h"
#include "scaling/run_loop.h"

namespace {

using namespace scaling;
using scaling_exports = output::export_set<scaling_data>;

int usage_error(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n%s\nTry '%s --help' for more information.\n", scaling::program_name,
               why.c_str(), usage_line().c_str(), scaling::program_name);
  return 2;
}

// Whatever reached standard output, if it was open at the start and every
// write to it succeeded; otherwise says why not.
bool stdout_written(const process::standard_descriptors& standard, progress& out) {
  const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (flushed && !standard.stdout_closed()) return true;
  const int error = standard.stdout_closed() ? EBADF : errno;
  out.error(std::string("cannot write to standard output: ") + std::strerror(error));
  return false;
}

// The CPUs this process may run on.
int usable_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts;
  char text[32] = "";
  if (gmtime_r(&now, &parts) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Where a Markdown file at markdown_path finds svg_path: relative to the
// Markdown's directory, percent-encoded as a link must be; "" when the SVG
// goes to something other than a file (a FIFO, a terminal), which a link
// cannot reach later.
std::string svg_link(const std::string& markdown_path, const std::string& svg_path) {
  namespace fs = std::filesystem;
  struct stat st;
  if (stat(svg_path.c_str(), &st) == 0 ? !S_ISREG(st.st_mode) : errno != ENOENT) return "";
  std::error_code ignored;
  const fs::path svg = fs::absolute(svg_path, ignored).lexically_normal();
  const fs::path from = fs::absolute(markdown_path, ignored).lexically_normal().parent_path();
  fs::path link = svg.lexically_relative(from);
  if (link.empty()) link = svg;
  std::string text;
  for (unsigned char c : link.string()) {
    if (std::isalnum(c) || std::strchr("-._~/", c) != nullptr) {
      text += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      text += escape;
    }
  }
  return text;
}

// The configurations and points that the options ask for, in the order
// in which the tables show them.
scaling_data plan(const options& opts) {
  scaling_data data;
  data.started_utc = utc_now();
  data.cpu_count = usable_cpus();
  data.images = opts.images;
  data.runs = opts.runs;
  data.timeout_seconds = opts.timeout_seconds;
  const std::vector<std::string> backends =
      opts.backends.empty() ? render::built_backends() : opts.backends;
  for (const std::string& backend : backends) {
    configuration unchanged;
    unchanged.backend = backend;
    data.configs.push_back(unchanged);
    for (const settings::configuration_spec& setting : opts.settings) {
      if (setting.backend && *setting.backend != backend) continue;
      configuration c;
      c.backend = backend;
      c.setting.settings = setting.settings;
      data.configs.push_back(c);
    }
  }
  const std::vector<mode> modes =
      opts.modes.empty() ? std::vector<mode>{mode::threads, mode::processes} : opts.modes;
  const std::vector<int> counts =
      opts.workers.empty() ? default_workers(static_cast<int>(data.cpu_count)) : opts.workers;
  for (std::size_t k = 0; k < data.configs.size(); ++k)
    for (mode m : {mode::threads, mode::processes}) {
      if (std::find(modes.begin(), modes.end(), m) == modes.end()) continue;
      for (int workers : counts) {
        point p;
        p.config = k;
        p.how = m;
        p.workers = workers;
        data.points.push_back(p);
      }
    }
  return data;
}

void read_load(double load[3], bool& known) { known = getloadavg(load, 3) == 3; }

int measure(const options& opts, const process::standard_descriptors& standard) {
  scaling_exports exports;
  if (!opts.json_path.empty()) exports.add("--json", opts.json_path, json_format());
  if (!opts.csv_path.empty()) exports.add("--csv", opts.csv_path, csv_format());
  if (!opts.markdown_path.empty())
    exports.add("--markdown", opts.markdown_path, markdown_format());
  if (!opts.svg_path.empty()) exports.add("--svg", opts.svg_path, svg_format());
  const std::string clash = exports.clash();
  if (!clash.empty()) return usage_error(clash);

  progress out;
  scaling_data data = plan(opts);
  if (!opts.markdown_path.empty() && !opts.svg_path.empty())
    data.svg_link = svg_link(opts.markdown_path, opts.svg_path);
  std::string error;
  if (!exports.open(error)) {
    if (process::interrupt_signal() == 0) out.error(error);
    return 1;
  }
  read_load(data.load_start, data.load_known);
  if (!run_all(data, out)) {
    if (process::interrupt_signal() == 0) return 1;
    out.error("interrupted");
    return 128 + process::interrupt_signal();
  }
  read_load(data.load_end, data.load_known);
  analyse(data);

  std::fputs(text_format()->render(data).c_str(), stdout);
  int status = 0;
  if (!data.images_agree()) {
    out.error("images differ from their lone worker's: see the messages above");
    status = 1;
  }
  if (!stdout_written(standard, out)) status = 1;
  if (!exports.commit(data, [&](const std::string& why) { out.error(why); })) status = 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file.
  const process::standard_descriptors standard = process::guard_standard_descriptors();
  if (!standard.ok) return 1;
  set_program_name(scaling::program_name);

  const parsed_options parsed =
      parse_options(std::vector<std::string>(argv + 1, argv + argc), render::built_backends());
  if (!parsed.ok) return usage_error(parsed.error);
  if (parsed.opts.help) {
    std::fputs(help_text(render::built_backends()).c_str(), stdout);
    progress out;
    return stdout_written(standard, out) ? 0 : 1;
  }
  process::install_interrupt_handlers();
  const int status = measure(parsed.opts, standard);
  // Everything is cleaned up by now: end the way the signal would have.
  process::end_by_interrupt();
  return status;
}

// offscreen-bench-scaling: how off-screen rendering scales with the number
// of workers that render at once, as threads of one process or as
// processes, on every back end and setting asked for.
#include <algorithm>
#include <cstdio>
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
#include "render/loader.h"
#include "scaling/formats.h"
#include "scaling/options.h"
#include "scaling/run_loop.h"

namespace {

using namespace scaling;
using scaling_exports = output::export_set<scaling_data>;

// The configurations and points that the options ask for, in the order
// in which the tables show them.
scaling_data plan(const options& opts) {
  scaling_data data;
  data.started_utc = machine::utc_now();
  data.cpu_count = machine::usable_cpus();
  data.images = opts.images;
  data.runs = opts.runs;
  data.timeout_seconds = opts.timeout_seconds;
  const std::vector<std::string> backends =
      opts.backends.empty() ? render::built_backends() : opts.backends;
  for (const std::string& backend : backends) {
    configuration unchanged;
    unchanged.backend = backend;
    data.configs.push_back(unchanged);
    for (const settings::configuration_settings& setting : opts.settings) {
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

int measure(const options& opts, const process::standard_descriptors& standard) {
  // Read before the command opens anything: the descriptors it was given.
  const output::given_descriptors given = output::given_descriptors::read(standard.closed);
  scaling_exports exports(given);
  if (!opts.json_path.empty()) exports.add("--json", opts.json_path, json_format());
  if (!opts.csv_path.empty()) exports.add("--csv", opts.csv_path, csv_format());
  if (!opts.markdown_path.empty())
    exports.add("--markdown", opts.markdown_path, markdown_format());
  if (!opts.svg_path.empty()) exports.add("--svg", opts.svg_path, svg_format());
  const std::string clash = exports.clash();
  if (!clash.empty()) return cli::usage_error(scaling::command_name, usage_line(), clash);

  cli::console out(scaling::command_name);
  scaling_data data = plan(opts);
  if (!opts.markdown_path.empty() && !opts.svg_path.empty())
    data.svg_link =
        output::markdown_link(opts.markdown_path, opts.svg_path, output::link_form::relative,
                           given);
  std::string error;
  if (!exports.open(error)) {
    if (process::interrupt_signal() == 0) out.error(error);
    return 1;
  }
  machine::read_load(data.load_start, data.load_known);
  if (!run_all(data, out)) return cli::stopped_status(out);
  machine::read_load(data.load_end, data.load_known);
  analyse(data);

  std::fputs(text_format()->render(data).c_str(), stdout);
  int status = 0;
  if (!data.images_agree()) {
    out.error("images differ from their lone worker's: see the messages above");
    status = 1;
  }
  if (!cli::stdout_complete(standard, out)) status = 1;
  if (!exports.commit(data, [&](const std::string& why) { out.error(why); })) status = 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  common::set_program_name(scaling::command_name);
  // Before anything opens a file.
  const process::standard_descriptors standard = process::guard_standard_descriptors();
  if (!standard.ok) return 1;
  process::ignore_file_size_signal();

  const parsed_options parsed =
      parse_options(std::vector<std::string>(argv + 1, argv + argc), render::built_backends());
  if (!parsed.ok)
    return cli::usage_error(scaling::command_name, usage_line(), parsed.error);
  if (parsed.opts.help) {
    std::fputs(help_text(render::built_backends()).c_str(), stdout);
    cli::console out(scaling::command_name);
    return cli::stdout_complete(standard, out) ? 0 : 1;
  }
  process::install_interrupt_handlers();
  const int status = measure(parsed.opts, standard);
  // Everything is cleaned up by now: end the way the signal would have.
  process::end_by_interrupt();
  return status;
}

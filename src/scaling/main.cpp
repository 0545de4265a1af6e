// offscreen-bench-scaling: how off-screen rendering scales with the number
// of workers that render at once, as threads of one process or as
// processes, on every back end and configuration asked for.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "machine/cpus.h"
#include "machine/machine.h"
#include "render/loader.h"
#include "render/mesh.h"
#include "scaling/export/exporters.h"
#include "scaling/export/wording.h"
#include "scaling/options.h"
#include "scaling/recommend.h"
#include "scaling/run_loop.h"

namespace {

using namespace scaling;
using scaling_exports = output::export_set<scaling_data>;

// Each configuration asked for on each back end it is measured on, the
// unchanged environment first, in the order in which the tables show them.
std::vector<configuration> configurations(const options& opts) {
  const std::vector<std::string> backends =
      opts.backends.empty() ? render::built_backends() : opts.backends;
  std::vector<configuration> all;
  for (const std::string& backend : backends) {
    all.push_back({opts.first_configuration(), backend, {}, {}, {}});
    for (const settings::configuration_settings& settings : opts.configurations)
      if (!settings.backend || *settings.backend == backend)
        all.push_back({settings, backend, {}, {}, {}});
  }
  return all;
}

// The configurations and points that the options ask for, each point a
// configuration, a mode and a worker count.
scaling_data plan(const options& opts) {
  scaling_data data;
  data.opts = opts;
  data.machine = machine::read_facts();
  data.configurations = configurations(opts);
  // The search of --recommend adds its points as it measures them.
  if (opts.recommend) return data;
  const std::vector<mode> modes = modes_of(opts);
  const int cpus = static_cast<int>(data.machine.cpu_count);
  const std::vector<int> counts = opts.workers.empty() ? default_workers(cpus) : opts.workers;
  const std::vector<worker_shape> shapes = opts.shapes.empty() ? default_shapes(cpus) : opts.shapes;
  for (std::size_t k = 0; k < data.configurations.size(); ++k)
    for (mode m : {mode::threads, mode::processes, mode::hybrid}) {
      if (std::find(modes.begin(), modes.end(), m) == modes.end()) continue;
      if (m == mode::hybrid)
        for (const worker_shape& s : shapes) data.points.push_back(point_at(k, m, s));
      else
        for (int workers : counts)
          data.points.push_back(point_at(
              k, m, m == mode::threads ? worker_shape{1, workers} : worker_shape{workers, 1}));
    }
  return data;
}

// Each configuration's scene and size checked on each back end as the
// worker that makes its reference image checks them, so that a mesh or a
// size that no worker could draw is refused before any run: 0, or the
// status of a bad command line.
int check_scenes(const scaling_data& data) {
  for (const configuration& c : data.configurations) {
    render::scene_choice scene;
    std::string why;
    if (!render::load_scene(c.settings.scene, c.settings.size, c.backend, 1, scene, why))
      return cli::usage_error(scaling::command_name, usage_line(), c.label() + ": " + why);
  }
  return 0;
}

// The figures so far, as an export replaced while the runs go on, or the
// text and exports of an interrupted command show them: the rounds that
// every point finished (with --recommend, every run, with the
// configurations measured), analysed. Nothing before the first.
std::optional<scaling_data> so_far(const scaling_data& data, output::progress::state now) {
  std::size_t rounds = 0;
  if (data.opts.recommend) {
    for (const point& p : data.points) rounds += p.runs.size();
  } else if (!data.points.empty()) {
    rounds = static_cast<std::size_t>(max_runs);
    for (const point& p : data.points) rounds = std::min(rounds, p.runs.size());
  }
  if (rounds == 0) return std::nullopt;
  scaling_data copy = data;
  if (!data.opts.recommend)
    for (point& p : copy.points) p.runs.resize(rounds);
  copy.progress = {now, static_cast<int>(rounds), data.opts.recommend ? 0 : data.opts.runs};
  if (data.opts.recommend) copy.progress.unit = "run";
  machine::read_load(copy.machine.load.end, copy.machine.load.known);
  analyse(copy);
  return copy;
}

int measure(const options& opts, scaling_exports& exports,
            const process::standard_descriptors& standard) {
  cli::console out(scaling::command_name);
  scaling_data data = plan(opts);
  if (const int refused = check_scenes(data)) return refused;
  if (!cli::open_exports(exports, out)) return 1;
  machine::read_load(data.machine.load.start, data.machine.load.known);
  // What was measured outlives a stop signal: the exports to regular
  // files are replaced after each round (each run of --recommend), and
  // with the interrupted figures.
  const auto replace_files = [&](const scaling_data& measured) {
    if (const auto now = so_far(measured, output::progress::state::running))
      exports.replace_files_now(*now, [&](const std::string& why) { out.error(why); });
  };
  const bool done = opts.recommend ? recommend(data, out, replace_files)
                                   : run_all(data, out, [&] { replace_files(data); });
  if (!done) {
    // Stopped by a signal or a failure: the rounds that finished, so
    // marked; an interrupted command prints its text too.
    const bool interrupted = process::interrupt_signal() != 0;
    const auto stopped = so_far(
        data, interrupted ? output::progress::state::interrupted : output::progress::state::failed);
    if (stopped && interrupted)
      cli::publish_so_far(*stopped, *text_exporter(), exports, standard, out);
    else if (stopped)
      exports.replace_files_now(*stopped, [&](const std::string& why) { out.error(why); });
    return cli::stopped_status(out);
  }
  machine::read_load(data.machine.load.end, data.machine.load.known);
  analyse(data);
  if (data.recommended && data.recommended->recommended != no_point && data.recommended->too_little)
    out.error("warning: " + too_little_text(data));
  std::string failure;
  if (!data.images_agree())
    failure = "images differ from their lone worker's: see the messages above";
  else if (data.recommended && data.recommended->recommended == no_point)
    failure = "no configuration to recommend: no point measured kept its median image time "
              "below the --max-latency";
  return cli::publish(data, *text_exporter(), exports, failure, standard, out);
}

}  // namespace

int main(int argc, char** argv) {
  const cli::command<options, scaling_data> scaling_command = {
      scaling::command_name,
      [](const std::vector<std::string>& args) {
        return parse_options(args, render::built_backends());
      },
      usage_line,
      [] { return help_text(render::built_backends()); },
      {json_exporter, markdown_exporter, csv_exporter, svg_exporter, html_exporter},
      output::link_form::relative,
      measure};
  return cli::command_main(scaling_command, argc, argv);
}

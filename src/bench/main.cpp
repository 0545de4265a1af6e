// offscreen-bench: times off-screen rendering into main memory, first from
// the main thread alone, then from one worker thread per render slot, and
// writes the slots' images to the PPM paths given on the command line.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/description.h"
#include "bench/device_list.h"
#include "bench/images.h"
#include "bench/options.h"
#include "bench/phases.h"
#include "bench/run_json.h"
#include "bench/scene_list.h"
#include "bench/standard_output.h"
#include "cli/command_line.h"
#include "common/benchmark_format.h"
#include "common/messages.h"
#include "output/file_identity.h"
#include "output/output_file.h"
#include "process/interrupts.h"
#include "process/std_descriptors.h"
#include "render/loader.h"
#include "render/mesa_limits.h"
#include "render/mesh.h"

using namespace bench;

namespace {

// A descriptor 0, 1 or 2 that the caller closed would be the number of the
// next file that the program opens, and its lines or messages would be
// written into an image: /dev/null takes its place before anything else is
// opened.
bool guard_standard_descriptors(process::standard_descriptors& standard) {
  standard = process::guard_standard_descriptors();
  if (!standard.ok) return false;
  if (standard.stdout_closed()) standard_output_was_closed();
  return true;
}

// Neither a reader of standard output that goes away (SIGPIPE) nor a file
// size limit (SIGXFSZ) may end the run: the images are its results, and the
// write that meets either fails with EPIPE or EFBIG, which is reported.
void keep_writes_from_ending_the_run() {
  note_broken_pipe_disposition();
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

// The exit status of a run that got as far as it did: 0 only when it
// succeeded and everything it printed reached standard output. A reader of
// standard output that went away ends it by SIGPIPE instead, as it ends any
// Unix tool, once the run is done: no error to report.
int exit_status(bool succeeded) {
  if (standard_output_complete()) return succeeded ? 0 : 1;
  if (succeeded && broken_pipe_ends_it()) process::end_by_signal(SIGPIPE);
  return 1;
}

// Paths after the fourth have no slot: said, so that none is taken for
// written; the run goes on.
void say_paths_without_a_slot(const bench_options& opts) {
  for (std::size_t i = common::slot_count; i < opts.paths.size(); ++i)
    common::report_error("ignoring path %zu: %s: there are only %d slots, one image each", i + 1,
                         opts.paths[i].c_str(), common::slot_count);
}

bool create_slots(slot_set& set) {
  for (int i = 0; i < common::slot_count; ++i) {
    render::failure why;
    std::unique_ptr<render::slot> slot = set.backend.create_slot(i, why);
    if (slot == nullptr) {
      common::report_error_text(why);
      return false;
    }
    set.slots.push_back(std::move(slot));
  }
  return true;
}

// --verbose: what renders, asked of one of the run's own contexts, on
// stderr so that standard output stays the lines that readers parse.
bool say_what_renders(slot_set& set, const std::string& backend_name) {
  run_description description;
  render::failure why;
  if (!describe_run(backend_name, set.backend, *set.slots.front(), description, why)) {
    common::report_error_text(why);
    return false;
  }
  common::write_stderr(description_text(description));
  return true;
}

// offscreen-bench --list-devices: the EGL devices on stdout, each with what
// a small context of its own reports; nothing else is rendered.
int list_devices(device_listing format) {
  render::failure why;
  std::vector<render::device_description> devices;
  render::backend* backend = nullptr;
  if (!render::mesa_limits_allow({"egl", 1, 0}, why) ||
      (backend = render::load_backend("egl", why)) == nullptr ||
      !backend->list_devices(devices, why)) {
    common::report_error_text(why);
    return exit_status(false);
  }
  print_out("%s",
            (format == device_listing::json ? device_list_json(devices) : device_list_text(devices))
                .c_str());
  return exit_status(true);
}

// offscreen-bench --list-scenes: the scenes on stdout; nothing is rendered.
int list_scenes(scene_listing format) {
  print_out("%s", (format == scene_listing::json ? scene_list_json() : scene_list_text()).c_str());
  return exit_status(true);
}

// Before any of Mesa is loaded: the mesh read whole and checked, and the
// slots' memory at this size. False after a message.
bool prepare_scene(render::scene_choice& scene, const std::string& backend) {
  render::failure why;
  if (render::prepare_scene(scene, backend, common::slot_count, why)) return true;
  common::report_error_text(why);
  return false;
}

// Releases the slots in order 0 to 3, then the back end's own state.
void release(slot_set& set) {
  for (auto& slot : set.slots) slot.reset();
  set.backend.stop();
}

// --json FILE names an image's file too: the run would write one over the
// other. "" when it does not.
std::string json_clash(const bench_options& opts) {
  if (opts.json.empty()) return "";
  std::vector<std::pair<std::string, std::string>> targets = {{"--json", opts.json}};
  for (std::size_t i = 0; i < opts.paths.size() && i < common::slot_count; ++i)
    targets.emplace_back("the image of slot " + std::to_string(i), opts.paths[i]);
  return output::first_clash(targets);
}

// --json FILE, checked before Mesa is loaded, so that a path that cannot be
// written fails at once; nothing is created there until the run succeeds.
bool check_json_file(const bench_options& opts, const process::standard_descriptors& standard,
                     output::output_file& file) {
  if (opts.json.empty() || file.check(opts.json, output::given_descriptors::read(standard.closed)))
    return true;
  common::report_error("cannot create %s", file.error().c_str());
  return false;
}

// What rendered, for --json: asked of slot 0's context after the phases, so
// that the timed regions are those of a run without --json.
bool describe_for_json(const bench_options& opts, slot_set& set, run_description& description) {
  render::failure why;
  if (describe_run(opts.backend, set.backend, *set.slots.front(), description, why)) return true;
  common::report_error_text(why);
  return false;
}

// The run's timings as --json asks, once everything else has succeeded.
bool write_json(const bench_options& opts, const run_description& description,
                const run_timeline& timeline, output::output_file& file) {
  // Through standard output it comes after the lines printed there.
  flush_out();
  // A stop signal ends a write that a stalled reader holds, as it ends the
  // image writes; a file replaced whole is completed or dropped first.
  const process::default_stop_actions stop_at_once(file.writes_in_place());
  if (process::interrupt_signal() != 0) return false;  // it came before the line above
  if (file.commit(run_json(description, opts.device.chosen() ? opts.device.given : "", timeline)))
    return true;
  common::report_error("cannot write %s", file.error().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  process::standard_descriptors standard;
  if (!guard_standard_descriptors(standard)) return 1;
  keep_writes_from_ending_the_run();

  const parsed_bench_options parsed =
      parse_bench_options(std::vector<std::string>(argv + 1, argv + argc), render::built_backends(),
                          render::default_backend());
  if (!parsed.ok) return cli::usage_error(common::program_name(), bench_usage_line(), parsed.error);
  bench_options opts = parsed.opts;
  if (opts.help) {
    print_out("%s", bench_help_text(render::built_backends(), render::default_backend()).c_str());
    return exit_status(true);
  }
  if (opts.version) {
    print_out("%s", cli::version_text(common::program_name()).c_str());
    return exit_status(true);
  }
  if (opts.list_devices != device_listing::none) return list_devices(opts.list_devices);
  if (opts.list_scenes != scene_listing::none) return list_scenes(opts.list_scenes);
  const std::string clash = json_clash(opts);
  if (!clash.empty()) return cli::usage_error(common::program_name(), bench_usage_line(), clash);
  say_paths_without_a_slot(opts);
  output::output_file json_file;
  if (!check_json_file(opts, standard, json_file)) return exit_status(false);

  if (!prepare_scene(opts.scene, opts.backend)) return exit_status(false);

  // Before any of Mesa is loaded: the slots, and one worker per slot at once.
  render::failure why;
  if (!render::mesa_limits_allow({opts.backend, common::slot_count, common::slot_count}, why)) {
    common::report_error_text(why);
    return exit_status(false);
  }
  render::backend* backend = render::load_backend(opts.backend, why);
  if (backend == nullptr || !backend->use_device(opts.device, why)) {
    common::report_error_text(why);
    return exit_status(false);
  }
  backend->use_scene(opts.scene);
  if (!backend->start(why)) {
    common::report_error_text(why);
    return exit_status(false);
  }
  slot_set set{*backend, {}};
  if (!create_slots(set) || (opts.verbose && !say_what_renders(set, opts.backend))) {
    release(set);
    return exit_status(false);
  }

  // Allocated before the phases, and only for --json.
  std::unique_ptr<run_timeline> timeline;
  if (!opts.json.empty()) timeline = std::make_unique<run_timeline>();
  run_description description;
  if (!single_thread_phase(set, timeline.get(), opts.cycles) ||
      (!opts.single_thread_only && !threaded_phase(set, timeline.get())) ||
      (timeline != nullptr && !describe_for_json(opts, set, description))) {
    release(set);
    return exit_status(false);
  }

  const bool all_written = write_images(set, opts.paths, argv[0] != nullptr ? argv[0] : "");
  set.backend.stop();
  process::end_by_interrupt();
  print_out("%s", common::closing_text);
  const bool json_written =
      timeline == nullptr || (all_written && write_json(opts, description, *timeline, json_file));
  process::end_by_interrupt();
  return exit_status(all_written && json_written);
}

// offscreen-bench: times off-screen rendering into main memory, first from
// the main thread alone, then from one worker thread per render slot, and
// writes the slots' images to the PPM paths given on the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/options.h"
#include "bench/phases.h"
#include "common/benchmark_format.h"
#include "common/messages.h"
#include "image/ppm.h"
#include "render/loader.h"

namespace {

int usage_error(const std::string& why) {
  report_error_text(why);
  std::fprintf(stderr, "%s\nTry 'offscreen-bench --help' for more information.\n",
               bench_usage_line().c_str());
  return 2;
}

// Prints text on stdout; false (after a message) when it cannot be written.
bool print_and_flush(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    report_error("cannot write to standard output: %s", std::strerror(errno));
    return false;
  }
  return true;
}

bool create_slots(slot_set& set) {
  for (int i = 0; i < slot_count; ++i) {
    render::failure why;
    std::unique_ptr<render::slot> slot = set.backend.create_slot(i, why);
    if (slot == nullptr) {
      report_error_text(why);
      return false;
    }
    set.slots.push_back(std::move(slot));
  }
  return true;
}

// Releases the slots in order 0 to 3, then the back end's own state.
void release(slot_set& set) {
  for (auto& slot : set.slots) slot.reset();
  set.backend.stop();
}

}  // namespace

int main(int argc, char** argv) {
  const parsed_bench_options parsed =
      parse_bench_options(std::vector<std::string>(argv + 1, argv + argc),
                          render::built_backends(), render::default_backend());
  if (!parsed.ok) return usage_error(parsed.error);
  const bench_options& opts = parsed.opts;
  if (opts.help)
    return print_and_flush(bench_help_text(render::built_backends(),
                                           render::default_backend()))
               ? 0
               : 1;
  if (opts.version)
    return print_and_flush("offscreen-bench " OFFSCREEN_BENCH_VERSION "\n") ? 0 : 1;

  render::failure why;
  render::backend* backend = render::load_backend(opts.backend, why);
  if (backend == nullptr || !backend->start(why)) {
    report_error_text(why);
    return 1;
  }
  slot_set set{*backend, {}};
  if (!create_slots(set)) {
    release(set);
    return 1;
  }

  if (!single_thread_phase(set) || !threaded_phase(set)) {
    release(set);
    return 1;
  }

  bool all_written = true;
  const std::string comment = argv[0] != nullptr ? argv[0] : "";
  for (int i = 0; i < slot_count; ++i) {
    if (static_cast<std::size_t>(i) < opts.paths.size()) {
      const char* path = opts.paths[i].c_str();
      const auto announce = [&] { std::printf(write_line_format, i, path); };
      if (!write_ppm(set.slots[i]->pixels(), image_width, image_height, path, comment,
                     why, announce)) {
        report_error_text(why);
        all_written = false;
      }
    }
    set.slots[i].reset();
  }
  set.backend.stop();
  std::printf("%s", closing_text);

  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    report_error("cannot write to standard output: %s", std::strerror(errno));
    return 1;
  }
  return all_written ? 0 : 1;
}

// --metric instructions: the instructions of each single-thread image of a
// configuration, counted under valgrind's callgrind, in one run of the
// benchmark's single-thread phase alone (docs/gate.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/benchmark_format.h"
#include "process/child.h"
#include "report/inherited_value.h"

namespace report {

// The benchmark's function through which each single-thread image is
// rendered (bench/phases.h): callgrind counts from its entry to its return.
constexpr const char* counted_function = "offscreen_bench_render_image";

// The cycles of the four slots that the counted run renders (the
// benchmark's --cycles): the first, where each context compiles its
// shaders, and one of steady images, whose mean is the figure. Counts are
// exact run to run, so the phase's other two cycles would add time and no
// precision.
constexpr int counted_cycles = 2;
constexpr int counted_images = counted_cycles * common::slot_count;

// What a configuration's counted run counted, and how it was run: counts
// move with the command line, the environment and the working directory's
// length, so two counts compare exactly only when those were the same.
struct counted_figures {
  // The mean of the steady images' counts (the counted run's images that
  // were not their context's first); NaN when not counted.
  double per_image = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::uint64_t> images;     // every image of the run, in order
  std::vector<std::string> command;      // the benchmark's argv, argv[0] first
  std::vector<std::string> environment;  // its whole environment, NAME=VALUE
  std::size_t directory_length = 0;      // of its working directory's path
  std::string digest;                    // of the three above (counted_digest)

  bool known() const { return per_image > 0; }
};

// FNV-1a of the command, the environment and the directory's length, as 16
// hexadecimal digits: equal digests, the same run as far as a count feels.
std::string counted_digest(const counted_figures& f);

// The counted run of a configuration of these settings (its back end
// named) in `directory` (its working directory,
// where the dumps and its images, named image_names, go): valgrind's
// callgrind running the benchmark with --single-thread-only and
// --cycles=counted_cycles, the settings' back end, device, scene and size, and an environment of
// PATH=/usr/bin:/bin (unless the settings set PATH), the variables of
// Mesa and the dynamic loader that this program inherited
// (machine::mesa_environment(), LD_PRELOAD among them), the settings' own
// variables over them, MESA_SHADER_CACHE_DISABLE=true unless one of them
// sets it (a cold disk cache and a warm one count differently), and
// LP_NUM_THREADS=0 (replacing both): nothing else inherited, so that the
// same settings give the same environment.
// identity gets the command, environment and digest.
process::child_options counted_run_options(const std::string& valgrind, const std::string& bench,
                                           const configuration_settings& settings,
                                           const std::string& directory,
                                           const std::vector<std::string>& image_names,
                                           counted_figures& identity);

// The counts of the dumps that the run left in directory, one per image in
// the order written, into f.images and f.per_image; false, with why, when a
// dump is missing, unreadable or more than the counted_images asked for.
bool read_counted_images(const std::string& directory, counted_figures& f, std::string& why);

}  // namespace report

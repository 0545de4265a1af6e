// When each image and phase of a run began and ended, on CLOCK_MONOTONIC in
// nanoseconds, for --json, with the process's CPU clock beside it for each
// single-thread image and each phase. The phases fill it in only when they are given
// one, so that a run without --json does nothing more in its timed regions
// than before.
#pragma once

#include <cstdint>

#include "common/benchmark_format.h"

namespace bench {

enum class phase_kind { single_thread = 0, multithreaded = 1 };
constexpr int phase_count = 2;

struct image_timing {
  int slot = 0;
  int index = 0;  // within the slot and phase: its cycle, 0 to 3
  std::int64_t start_ns = 0, end_ns = 0;
  // The process's CPU clock just outside them, in the single-thread phase
  // only: there the process renders one image at a time, in the
  // multithreaded phase four at once.
  std::int64_t cpu_start_ns = 0, cpu_end_ns = 0;
};

struct phase_timing {
  std::int64_t start_ns = 0, end_ns = 0;          // beside the stopwatch's readings
  std::int64_t cpu_start_ns = 0, cpu_end_ns = 0;  // just outside them
  int images = 0;                                 // filled in, in order
  image_timing image[common::images_per_phase];
};

// Preallocated: the phases store into it and never allocate.
struct run_timeline {
  phase_timing phase[phase_count];
  phase_timing& of(phase_kind kind) { return phase[static_cast<int>(kind)]; }
  const phase_timing& of(phase_kind kind) const { return phase[static_cast<int>(kind)]; }
};

// The first image of each context: the single-thread phase's first cycle.
// The multithreaded phase renders into contexts that have rendered before.
inline bool first_use(phase_kind kind, const image_timing& image) {
  return kind == phase_kind::single_thread && image.index == 0;
}

}  // namespace bench

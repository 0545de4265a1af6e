// The two timed phases of the benchmark.
#pragma once

#include <memory>
#include <vector>

#include "bench/timeline.h"
#include "common/benchmark_format.h"
#include "render/backend.h"

// The single-thread phase renders each of its images through this one
// function: valgrind's callgrind counts an image's instructions from its
// entry to its return by this name (--toggle-collect and --dump-after, one
// dump per image), whatever the back end. C linkage and the program's
// dynamic symbol table (the link exports it) keep the name when the program
// is stripped, where a back end's own render_into_slot is lost.
extern "C" bool offscreen_bench_render_image(render::backend& backend, render::slot& slot,
                                             render::failure& why);

namespace bench {

// The render slots of a run, slot i at index i, and the back end that made them.
struct slot_set {
  render::backend& backend;
  std::vector<std::unique_ptr<render::slot>> slots;
};

// The main thread renders one image into each slot in turn, 4 cycles over
// (or cycles, from 1 to 4, given no timeline), between its banner and its
// runtime line on stdout. Returns false, without
// printing the runtime, when a slot could not be rendered (after a message).
// Given a timeline (--json), each image and the phase are timed into it;
// given none, the timed region is what it always was.
bool single_thread_phase(slot_set& set, run_timeline* timeline,
                         int cycles = common::cycles_per_phase);

// The same 16 images with one worker thread per slot, all four at once, 4
// cycles over. Returns false, without printing the runtime, when a worker
// could not be started or could not render its slot (after a message);
// every worker that was started has been joined by then.
bool threaded_phase(slot_set& set, run_timeline* timeline);

// What a worker is given: the slot it renders into, and where it leaves a
// failure.
struct worker_task {
  render::backend* backend;
  render::slot* slot;
  bool ok;
  render::failure why;
  bool timed;  // the image's start and end are wanted
  std::int64_t start_ns, end_ns;
};

// A worker's entry: renders one image into its task's slot, then lets go of
// the slot's context. The argument is the worker_task; the result is null.
void* thread_function(void* arg);

}  // namespace bench

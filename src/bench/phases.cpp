/*
 * Times the same rendering work twice, on the calling thread and with a worker thread per slot.
 * Each phase prints and flushes its banner, takes a stopwatch reading, renders cycle by cycle,
 * takes a second reading and prints the runtime only if every image succeeded. The slots' contexts
 * pass from thread to thread, so whichever thread rendered must unbind before another one renders
 * into the same slot. When a timeline is given, only the phase's own thread appends to it.
 */
#include "bench/phases.h"

#include <pthread.h>

#include <cstring>
#include <string>

#include "bench/standard_output.h"
#include "bench/stopwatch.h"
#include "common/benchmark_format.h"
#include "common/clock.h"
#include "common/messages.h"
#include "common/number_text.h"

// Must stay out of line: folded into the loop below, it would leave no entry and return for a
// profiler to find.
extern "C" __attribute__((noinline, visibility("default"))) bool offscreen_bench_render_image(
    render::backend& backend, render::slot& slot, render::failure& why) {
  return backend.render_into_slot(slot, why);
}

namespace bench {

bool single_thread_phase(slot_set& set, run_timeline* timeline, int cycles) {
  const render::image_size& size = set.backend.scene().size;
  print_out(common::single_banner_format, cycles * common::slot_count, size.width, size.height);
  // Flushed before the first reading, so that writing the banner is not counted in the runtime.
  flush_out();

  render::failure why;
  bool ok = true;
  phase_timing* timed = timeline != nullptr ? &timeline->of(phase_kind::single_thread) : nullptr;
  const int first = set.backend.stopwatch_reading();
  // The CPU clock is read outside the monotonic one, so that the times in
  // ns cost what they did before it.
  if (timed != nullptr) {
    timed->cpu_start_ns = common::process_cpu_ns();
    timed->start_ns = common::monotonic_ns();
  }
  for (int cycle = 0; cycle < cycles && ok; ++cycle) {
    for (auto& slot : set.slots) {
      if (timed == nullptr) {
        ok = offscreen_bench_render_image(set.backend, *slot, why);
      } else {
        // The record is claimed before rendering, and the array holds images_per_phase of them, so
        // a timed run must not exceed cycles_per_phase cycles.
        image_timing& image = timed->image[timed->images++];
        image.slot = slot->index();
        image.index = cycle;
        image.cpu_start_ns = common::process_cpu_ns();
        image.start_ns = common::monotonic_ns();
        ok = offscreen_bench_render_image(set.backend, *slot, why);
        image.end_ns = common::monotonic_ns();
        image.cpu_end_ns = common::process_cpu_ns();
      }
      if (!ok) break;
    }
  }
  if (timed != nullptr) {
    timed->end_ns = common::monotonic_ns();
    timed->cpu_end_ns = common::process_cpu_ns();
  }
  const int second = set.backend.stopwatch_reading();
  // The workers of the next phase bind these contexts in their own threads.
  set.backend.unbind();
  // Checked only after the unbind, so the context is released on failure too.
  if (!ok) {
    common::report_error_text(why);
    return false;
  }
  // Readings of 1200 and 3700 ms give 2.5 seconds.
  const std::string runtime = common::runtime_text(elapsed_seconds(first, second));
  print_out(common::single_runtime_format, runtime.c_str());
  return true;
}

void* thread_function(void* arg) {
  auto* task = static_cast<worker_task*>(arg);
  if (task->timed) task->start_ns = common::monotonic_ns();
  task->ok = task->backend->render_into_slot(*task->slot, task->why);
  if (task->timed) task->end_ns = common::monotonic_ns();
  // Done in the worker itself, since a context is released by the thread that holds it; the next
  // cycle's new thread can then bind it. The image's end is already taken, so this is not in its
  // time.
  task->backend->unbind();
  return nullptr;
}

bool threaded_phase(slot_set& set, run_timeline* timeline) {
  const render::image_size& size = set.backend.scene().size;
  print_out(common::threaded_banner_format, common::slot_count, common::images_per_phase,
            size.width, size.height);
  flush_out();

  const int count = static_cast<int>(set.slots.size());
  // Both arrays live on this stack and have slot_count entries: the set may hold no more slots
  // than that, and every started worker must be joined before they are reused or left.
  pthread_t threads[common::slot_count];
  worker_task tasks[common::slot_count];
  bool ok = true;
  phase_timing* timed = timeline != nullptr ? &timeline->of(phase_kind::multithreaded) : nullptr;
  // The region timed from here includes creating and joining the threads in each cycle.
  const int first = set.backend.stopwatch_reading();
  if (timed != nullptr) {
    timed->cpu_start_ns = common::process_cpu_ns();
    timed->start_ns = common::monotonic_ns();
  }
  for (int cycle = 0; cycle < common::cycles_per_phase && ok; ++cycle) {
    int started = 0;
    for (; started < count; ++started) {
      tasks[started] = {&set.backend, set.slots[started].get(), false, {}, timed != nullptr, 0, 0};
      const int rc = pthread_create(&threads[started], nullptr, thread_function, &tasks[started]);
      if (rc != 0) {
        common::report_error("cannot start the worker thread of slot %d: %s", started,
                             std::strerror(rc));
        ok = false;
        // Leaves started at the slot that failed: if slot 2 cannot start, the loop below joins
        // just 0 and 1.
        break;
      }
    }
    // A task's result is read only after its join, which makes the worker's writes visible here. A
    // failure does not end this loop, so the remaining workers are still joined.
    for (int slot = 0; slot < started; ++slot) {
      const int rc = pthread_join(threads[slot], nullptr);
      if (rc != 0) {
        common::report_error("cannot join the worker thread of slot %d: %s", slot,
                             std::strerror(rc));
        ok = false;
      } else if (!tasks[slot].ok) {
        common::report_error_text(tasks[slot].why);
        ok = false;
      } else if (timed != nullptr) {
        // Appended in slot order, whichever worker finished first.
        timed->image[timed->images++] = {slot, cycle, tasks[slot].start_ns, tasks[slot].end_ns,
                                         0,    0};
      }
    }
  }
  if (timed != nullptr) {
    timed->end_ns = common::monotonic_ns();
    timed->cpu_end_ns = common::process_cpu_ns();
  }
  const int second = set.backend.stopwatch_reading();
  if (!ok) return false;
  const std::string runtime = common::runtime_text(elapsed_seconds(first, second));
  print_out(common::threaded_runtime_format, runtime.c_str());
  return true;
}

}  // namespace bench

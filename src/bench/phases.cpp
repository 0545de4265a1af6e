#include "phases.h"

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../render/report.h"
#include "../render/slots.h"
#include "stopwatch.h"

static_assert(images_per_phase == cycles_per_phase * slot_count,
              "a phase renders every slot once per cycle");

namespace {

char worker_failed;  // its address is a worker's result when it failed

}  // namespace

bool single_thread_phase() {
  std::printf("Main thread rendering %d %dx%d-images (no threads)...\n",
              images_per_phase, image_width, image_height);
  std::fflush(stdout);

  const int first = stopwatch_reading();
  for (int cycle = 0; cycle < cycles_per_phase; ++cycle) {
    for (int slot = 0; slot < slot_count; ++slot) {
      if (!render_into_slot(slot)) return false;
    }
  }
  const int second = stopwatch_reading();
  std::printf("Single thread runtime: %6.2f seconds\n\n",
              elapsed_seconds(first, second));
  return true;
}

void* thread_function(void* arg) {
  const int slot = static_cast<int>(reinterpret_cast<std::intptr_t>(arg));
  return render_into_slot(slot) ? nullptr : &worker_failed;
}

bool threaded_phase() {
  std::printf("%d threads rendering %d %dx%d-images (multithreaded)...\n",
              slot_count, images_per_phase, image_width, image_height);
  std::fflush(stdout);

  pthread_t threads[slot_count];
  bool ok = true;
  const int first = stopwatch_reading();
  for (int cycle = 0; cycle < cycles_per_phase && ok; ++cycle) {
    int started = 0;
    for (; started < slot_count; ++started) {
      void* arg = reinterpret_cast<void*>(static_cast<std::intptr_t>(started));
      const int rc =
          pthread_create(&threads[started], nullptr, thread_function, arg);
      if (rc != 0) {
        report_error("cannot start the worker thread of slot %d: %s", started,
                     std::strerror(rc));
        ok = false;
        break;
      }
    }
    for (int slot = 0; slot < started; ++slot) {
      void* result = nullptr;
      const int rc = pthread_join(threads[slot], &result);
      if (rc != 0) {
        report_error("cannot join the worker thread of slot %d: %s", slot,
                     std::strerror(rc));
        ok = false;
      } else if (result != nullptr) {
        ok = false;
      }
    }
  }
  const int second = stopwatch_reading();
  if (!ok) return false;
  std::printf("Multithreaded runtime: %6.2f seconds\n\n",
              elapsed_seconds(first, second));
  return true;
}

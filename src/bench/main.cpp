// offscreen-bench: times off-screen rendering into main memory, first from
// the main thread alone, then from one worker thread per render slot, and
// writes the slots' images to the PPM paths given on the command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../image/ppm.h"
#include "../render/report.h"
#include "../render/scene.h"
#include "../render/slots.h"
#include "phases.h"

namespace {

// Mesa's OSMesa dereferences a null screen inside OSMesaCreateContext when
// GALLIUM_DRIVER names a driver it was not built with, so the value is
// checked before any context exists. An empty value is Mesa's default, as
// if unset.
bool mesa_driver_supported() {
  const char* driver = std::getenv("GALLIUM_DRIVER");
  if (driver == nullptr || *driver == '\0') return true;
  for (const char* known : {"llvmpipe", "softpipe"})
    if (std::strcmp(driver, known) == 0) return true;
  report_error(
      "GALLIUM_DRIVER=%s: not a driver of the off-screen library (use "
      "llvmpipe or softpipe, or leave it unset)",
      driver);
  return false;
}

void release_slots() {
  for (int i = 0; i < slot_count; ++i) release_slot(i);
}

}  // namespace

int main(int argc, char** argv) {
  install_toolkit_error_handler();
  if (!mesa_driver_supported()) return 1;
  if (!create_slots()) return 1;

  if (!single_thread_phase() || !threaded_phase()) {
    release_slots();
    return 1;
  }

  bool all_written = true;
  for (int i = 0; i < slot_count; ++i) {
    if (argc > i + 1 && !write_ppm(i, argv[i + 1], argv[0]))
      all_written = false;
    release_slot(i);
  }
  std::printf("\nall done.\n");

  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    report_error("cannot write to standard output: %s", std::strerror(errno));
    return 1;
  }
  return all_written ? 0 : 1;
}

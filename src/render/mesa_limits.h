// What Mesa's software rasterisers need of the process's resource limits.
//
// Mesa does not fail cleanly when a limit is too low: a thread that llvmpipe
// cannot start makes glFinish() wait for ever, and an address space too
// small for the threads' stacks and memory pools makes context creation
// crash. The check runs before any of Mesa is loaded, and refuses only what
// is certain to fail; docs/bench.md ("Known limits of Mesa") says what
// remains.
#pragma once

#include <string>

#include "render/backend.h"

namespace render {

// What a program is about to ask of a back end.
struct rendering_demand {
  std::string backend;      // "osmesa" or "egl"
  int contexts = 0;         // contexts that exist at once
  int program_threads = 0;  // the program's own threads that render at once,
                            // besides its main thread
};

// Which rasteriser and how many threads of its own it starts, read from the
// environment as Mesa reads it (GALLIUM_DRIVER, LP_NUM_THREADS, the CPUs
// this process may run on). Known only for Mesa's software rendering: OSMesa
// always, EGL when no GPU render node can be opened.
struct software_rasteriser {
  bool known = false;
  bool llvmpipe = false;  // false: softpipe
  int threads = 0;        // llvmpipe's rasteriser threads (it starts as
                          // many compute threads beside them)
};
software_rasteriser expected_rasteriser(const std::string& backend);

// Returns false, with why set ("cannot render under a process limit of 12
// (ulimit -u): ..."), when a soft limit of this process (the number of
// processes of its user, the address space) is too low for the demand; the
// tasks that the user's other processes run now count towards the first.
bool mesa_limits_allow(const rendering_demand& demand, failure& why);

}  // namespace render

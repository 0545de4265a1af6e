// Test support: a request to run the built benchmark as a user would, in a
// given directory and without a display. OFFSCREEN_BENCH, the program's
// path, is defined by the test target that includes this.
#pragma once

#include <string>
#include <vector>

#include "process.h"

// The program with the given output paths, on the named back end
// (--backend=NAME ahead of the paths) unless backend is empty, invoked as
// invoked_as, in dir; the display, Mesa's driver choice and any preloaded
// library are left out of its environment.
inline run_request bench_request(const temp_dir& dir, const std::vector<std::string>& paths,
                                 const std::string& backend = "",
                                 const std::string& invoked_as = "offscreen-bench") {
  run_request request;
  request.program = OFFSCREEN_BENCH;
  request.argv = {invoked_as};
  if (!backend.empty()) request.argv.push_back("--backend=" + backend);
  request.argv.insert(request.argv.end(), paths.begin(), paths.end());
  request.cwd = dir.path();
  request.unset = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "GALLIUM_DRIVER", "LD_PRELOAD"};
  return request;
}

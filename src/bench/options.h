// The benchmark's command line:
//   offscreen-bench [--backend=NAME] [--device=DEVICE] [--scene=NAME] [--size=WxH]
//                   [--verbose] [--json=FILE] [--single-thread-only [--cycles=N]] [--]
//                   [SLOT0.ppm [SLOT1.ppm [SLOT2.ppm [SLOT3.ppm]]]]
//   offscreen-bench --list-devices[=json]
//   offscreen-bench --list-scenes[=json]
#pragma once

#include <string>
#include <vector>

#include "cli/declared_options.h"
#include "common/benchmark_format.h"
#include "render/device.h"
#include "render/scene.h"

namespace bench {

// --list-devices and --list-scenes: not asked for, as lines of text, or as JSON.
enum class device_listing { none, text, json };
using scene_listing = device_listing;

struct bench_options {
  std::string backend;           // a built back end
  render::device_choice device;  // egl only; none chosen: its own platform
  device_listing list_devices = device_listing::none;
  render::scene_choice scene;  // --scene and --size; the mesh is not read yet
  scene_listing list_scenes = scene_listing::none;
  std::vector<std::string> paths;         // output paths, slot 0 first; may be more than 4
  bool verbose = false;                   // say what renders, on stderr
  std::string json;                       // --json: the run's timings go there; "" for none
  bool single_thread_only = false;        // --single-thread-only: no multithreaded phase
  int cycles = common::cycles_per_phase;  // --cycles: of the single-thread phase
  bool help = false, version = false;
};

struct parsed_bench_options {
  bool ok = false;
  bench_options opts;
  std::string error;  // what was wrong, when !ok
};

// Parses the arguments after argv[0] as cli::read_options does (a long
// option may be abbreviated, -h is --help). Options may come before,
// between or after the paths, up to a "--", after which every argument is a
// path; a lone "-" is a path. "--backend" and "--device" take their value
// after "=" or as the next argument, as does "--json", which takes no
// "--list-devices"; "--backend" must name a back end in
// built. "--device" and "--list-devices" need the egl back end, and
// "--list-devices" takes neither paths nor "--device". "--scene" takes a
// name of render::scene_list() or mesh:FILE, "--size" WxH within the
// bounds; "--list-scenes" takes nothing else but "--backend".
parsed_bench_options parse_bench_options(const std::vector<std::string>& args,
                                         const std::vector<std::string>& built,
                                         const std::string& default_backend);

// The options as declared, --backend's hint naming the back ends in built:
// what the option loop, --help and the usage line come from.
cli::declared_options declared_bench_options(const std::vector<std::string>& built);

std::string bench_usage_line();
// The whole --help text: usage, what the program does, the options, the back
// ends in built with the default marked, and the exit status.
std::string bench_help_text(const std::vector<std::string>& built,
                            const std::string& default_backend);

}  // namespace bench

#include "bench/options.h"

#include <algorithm>

#include "common/messages.h"

namespace {

const char* description(const std::string& backend) {
  if (backend == "osmesa") return "Mesa's OSMesa, drawing straight into main memory";
  if (backend == "egl")
    return "EGL on Mesa's surfaceless platform, drawing into a framebuffer\n"
           "              object that is read back into main memory";
  return "";
}

}  // namespace

std::string bench_usage_line() {
  return "usage: offscreen-bench [--backend=NAME] [--verbose] [--] "
         "[SLOT0.ppm [SLOT1.ppm [SLOT2.ppm [SLOT3.ppm]]]]";
}

std::string bench_help_text(const std::vector<std::string>& built,
                            const std::string& default_backend) {
  std::string text = bench_usage_line() +
                     "\n"
                     "\n"
                     "Times off-screen rendering into main memory: four render slots of\n"
                     "512x512 RGBA pixels each get 16 images of a fixed three-sphere scene\n"
                     "from the main thread alone, then 16 more from one worker thread per\n"
                     "slot. Both times are printed, then the images of the slots named by\n"
                     "the paths (slot 0 first) are written as binary PPM files.\n"
                     "\n"
                     "Options:\n"
                     "  --backend=NAME    render with back end NAME (also --backend NAME)\n"
                     "  --verbose         say on stderr what renders, before the phases: the\n"
                     "                    back end, its platform or device, GL_RENDERER and\n"
                     "                    GL_VERSION\n"
                     "  --help            show this help and exit\n"
                     "  --version         show the version and exit\n"
                     "  --                end of the options: later arguments are paths,\n"
                     "                    even those that start with '-'\n"
                     "\n"
                     "Back ends built into this program (* the default):\n";
  for (const std::string& name : built) {
    std::string line = "  " + name + (name == default_backend ? " *" : "");
    line.resize(14, ' ');
    text += line + description(name) + "\n";
  }
  text +=
      "\n"
      "Mesa's settings, such as GALLIUM_DRIVER=softpipe or LP_NUM_THREADS=1,\n"
      "reach it through the environment.\n"
      "\n"
      "Exit status: 0 when both phases ran and every file was written, 1 when\n"
      "anything failed (stderr says what), 2 for a bad command line.\n";
  return text;
}

parsed_bench_options parse_bench_options(const std::vector<std::string>& args,
                                         const std::vector<std::string>& built,
                                         const std::string& default_backend) {
  parsed_bench_options result;
  bench_options& o = result.opts;
  o.backend = default_backend;
  bool backend_seen = false, options_ended = false;
  auto fail = [&](const std::string& why) {
    result.error = why;
    return result;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      o.paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "--backend" || arg.compare(0, 10, "--backend=") == 0) {
      std::string value;
      if (arg.size() > 9) {
        value = arg.substr(10);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return fail("option '--backend' needs a value (built: " + comma_list(built) + ")");
      }
      if (backend_seen) return fail("option '--backend' given twice");
      backend_seen = true;
      if (std::find(built.begin(), built.end(), value) == built.end())
        return fail(unknown_backend_message(value, built));
      o.backend = value;
    } else {
      return fail("unknown option '" + arg +
                  "' (options: --backend=NAME, --verbose, --help, --version, --)");
    }
  }
  result.ok = true;
  return result;
}

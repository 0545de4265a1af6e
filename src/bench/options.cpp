#include "bench/options.h"

#include <algorithm>

#include "common/messages.h"

namespace bench {

namespace {

const char* description(const std::string& backend) {
  if (backend == "osmesa") return "Mesa's OSMesa, drawing straight into main memory";
  if (backend == "egl")
    return "EGL on Mesa's surfaceless platform, or with --device on an\n"
           "              EGL device, drawing into a framebuffer object that is\n"
           "              read back into main memory";
  return "";
}

// Where --device and --list-devices do not fit the rest of the command line:
// both are the egl back end's, which --list-devices takes without being told.
// "" when they fit.
std::string device_options_problem(const bench_options& o, const std::vector<std::string>& built,
                                   bool backend_seen) {
  const bool listing = o.list_devices != device_listing::none;
  if (!listing && !o.device.chosen()) return "";
  const char* option = listing ? "--list-devices" : "--device";
  if (std::find(built.begin(), built.end(), "egl") == built.end())
    return std::string("option '") + option +
           "' needs the egl back end, which this program was built without (built: " +
           common::comma_list(built) + ")";
  if (listing && o.device.chosen()) return "option '--list-devices' takes no '--device'";
  if (listing && !o.paths.empty())
    return "option '--list-devices' writes no image: unexpected path '" + o.paths[0] + "'";
  if (o.backend != "egl" && (backend_seen || !listing))
    return std::string("option '") + option + "' is for the egl back end, not " + o.backend +
           (backend_seen ? "" : " (the default): add --backend=egl");
  return "";
}

}  // namespace

std::string bench_usage_line() {
  return "usage: offscreen-bench [--backend=NAME] [--device=SPEC] [--verbose] [--] "
         "[SLOT0.ppm [SLOT1.ppm [SLOT2.ppm [SLOT3.ppm]]]]\n"
         "       offscreen-bench --list-devices[=json]";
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
                     "  --device=SPEC     egl: render on the EGL device SPEC, its index in\n"
                     "                    --list-devices, a DRM node (/dev/dri/renderD128)\n"
                     "                    or 'software' (Mesa's software device); without\n"
                     "                    it, on Mesa's surfaceless platform, as before\n"
                     "  --list-devices[=json]\n"
                     "                    list the EGL devices, as text or JSON, and exit\n"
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
  bool backend_seen = false, device_seen = false, options_ended = false;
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
    } else if (arg == "--device" || arg.compare(0, 9, "--device=") == 0) {
      if (arg.size() == 8 && i + 1 >= args.size())
        return fail("option '--device' needs a value (an index, a DRM node or 'software')");
      const std::string value = arg.size() > 8 ? arg.substr(9) : args[++i];
      if (device_seen) return fail("option '--device' given twice");
      device_seen = true;
      std::string why;
      if (!render::parse_device_spec(value, o.device, why)) return fail(why);
    } else if (arg == "--list-devices" || arg.compare(0, 15, "--list-devices=") == 0) {
      const std::string format = arg.size() > 14 ? arg.substr(15) : "text";
      if (format != "text" && format != "json")
        return fail("option '--list-devices': unknown format '" + format + "' (text, json)");
      o.list_devices = format == "json" ? device_listing::json : device_listing::text;
    } else if (arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "--backend" || arg.compare(0, 10, "--backend=") == 0) {
      std::string value;
      if (arg.size() > 9) {
        value = arg.substr(10);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return fail("option '--backend' needs a value (built: " + common::comma_list(built) + ")");
      }
      if (backend_seen) return fail("option '--backend' given twice");
      backend_seen = true;
      if (std::find(built.begin(), built.end(), value) == built.end())
        return fail(common::unknown_backend_message(value, built));
      o.backend = value;
    } else {
      return fail("unknown option '" + arg +
                  "' (options: --backend=NAME, --device=SPEC, --list-devices, --verbose, "
                  "--help, --version, --)");
    }
  }
  if (!o.help && !o.version) {
    const std::string why = device_options_problem(o, built, backend_seen);
    if (!why.empty()) return fail(why);
    if (o.list_devices != device_listing::none) o.backend = "egl";
  }
  result.ok = true;
  return result;
}

}  // namespace bench

/*
 * Turns the command line into a parsed_bench_options and words the usage and help texts, all from
 * one table of declarations, so that an option is declared once for parsing and for help. Parsing
 * has two stages: cli::read_options() hands the options one by one to a lambda that checks each
 * value alone, then the combinations are checked once everything has been seen. Errors travel as
 * strings, where "" means that nothing is wrong, and ok is set only on the paths that passed the
 * checks.
 */
#include "bench/options.h"

#include <algorithm>
#include <functional>

#include "cli/command_line.h"
#include "cli/declared_options.h"
#include "common/messages.h"

namespace bench {

namespace {

// The codes start above any unsigned char value, so they stay clear of character codes. They share
// one switch with cli's help_option and version_option and must differ from those too.
enum long_only {
  backend_option = 256,
  device_option,
  list_devices_option,
  verbose_option,
  json_file_option,
  single_thread_only_option,
  cycles_option,
  scene_option,
  size_option,
  list_scenes_option
};

// Continuation lines are indented by 14 blanks, the width to which bench_help_text() pads the name
// in front of the first line.
const char* description(const std::string& backend) {
  if (backend == "osmesa") return "Mesa's OSMesa, drawing straight into main memory";
  if (backend == "egl")
    return "EGL on Mesa's surfaceless platform, or with --device on an\n"
           "              EGL device, drawing into a framebuffer object that is\n"
           "              read back into main memory";
  // A back end without a text here is still listed in the help, by its name alone.
  return "";
}

// Where --device and --list-devices do not fit the rest of the command line:
// both are the egl back end's, which --list-devices takes without being told.
// "" when they fit.
std::string device_options_problem(const bench_options& o, const std::vector<std::string>& built,
                                   bool backend_seen) {
  // When both options are given the messages name --list-devices, and the pair itself is refused
  // below.
  const bool listing = o.list_devices != device_listing::none;
  if (!listing && !o.device.chosen()) return "";
  const char* option = listing ? "--list-devices" : "--device";
  // Comes before the check of the chosen back end, whose advice to add --backend=egl would be
  // useless in a program built without it.
  if (std::find(built.begin(), built.end(), "egl") == built.end())
    return std::string("option '") + option +
           "' needs the egl back end, which this program was built without (built: " +
           common::comma_list(built) + ")";
  if (listing && o.device.chosen()) return "option '--list-devices' takes no '--device'";
  if (listing && !o.json.empty()) return "option '--list-devices' takes no '--json'";
  if (listing && !o.paths.empty())
    return "option '--list-devices' writes no image: unexpected path '" + o.paths[0] + "'";
  // With osmesa as the default, "--device=0" alone is refused with the hint to add --backend=egl,
  // and "--backend=osmesa --device=0" without the hint. A bare --list-devices passes, but not
  // beside an explicit --backend=osmesa.
  if (o.backend != "egl" && (backend_seen || !listing))
    return std::string("option '") + option + "' is for the egl back end, not " + o.backend +
           (backend_seen ? "" : " (the default): add --backend=egl");
  return "";
}

// --scene and --size, with a value that parse reads: "" when taken,
// otherwise why not.
std::string take_workload(const std::string& option,
                          const std::function<bool(std::string& why)>& parse) {
  std::string why;
  // The result of parse decides, not the text: whatever it leaves in why is dropped when it
  // returns true.
  return parse(why) ? "" : "option '" + option + "': " + why;
}

const char* const what_it_does =
    "Times off-screen rendering into main memory: four render slots of\n"
    "512x512 RGBA pixels each get 16 images of a fixed three-sphere scene\n"
    "from the main thread alone, then 16 more from one worker thread per\n"
    "slot. Both times are printed, then the images of the slots named by\n"
    "the paths (slot 0 first) are written as binary PPM files. --scene\n"
    "and --size draw another scene, and at another size.\n";

// The options, --backend's hint naming the back ends built. An empty value
// is refused before a second use, as it always was here.
cli::declared_options declarations(const std::vector<std::string>& built) {
  using cli::declare;
  using cli::usage_place;
  // The texts of --cycles and --size spell their limits out, while parsing takes them from
  // common::cycles_per_phase and render::parse_size(): a changed limit has to be changed here as
  // well.
  return cli::declared_options(
      {
          declare("backend", backend_option, "NAME",
                  "render with back end NAME (also --backend NAME)")
              .hint(" (built: " + common::comma_list(built) + ")"),
          declare("device", device_option, "DEVICE",
                  "egl: render on the EGL device DEVICE, its index in\n"
                  "--list-devices, a DRM node (/dev/dri/renderD128)\n"
                  "or 'software' (Mesa's software device); without\n"
                  "it, on Mesa's surfaceless platform, as before")
              .hint(" (an index, a DRM node or 'software')")
              .non_empty(),
          declare("list-devices", list_devices_option, "json",
                  "list the EGL devices, as text or JSON, and exit")
              .value_optional()
              .shown(usage_place::named),
          declare("scene", scene_option, "NAME",
                  "draw scene NAME (--list-scenes): spheres (the\n"
                  "default), shaded, fill, draws, or mesh:FILE, a\n"
                  "Wavefront OBJ file of at most 128 MiB and 1,000,000\n"
                  "triangles")
              .hint(" (--list-scenes)")
              .non_empty(),
          declare("size", size_option, "WxH",
                  "images of W x H pixels, each side 16 to 8192\n"
                  "(default 512x512)")
              .hint(" (WxH)")
              .non_empty(),
          declare("list-scenes", list_scenes_option, "json",
                  "list the scenes, as text or JSON, and exit")
              .value_optional()
              .allowed_again()
              .shown(usage_place::named),
          declare("verbose", verbose_option, "",
                  "say on stderr what renders, before the phases: the\n"
                  "back end, its platform or device, GL_RENDERER and\n"
                  "GL_VERSION")
              .allowed_again(),
          declare("json", json_file_option, "FILE",
                  "write to FILE, as JSON, what rendered (back end,\n"
                  "platform or device, GL_RENDERER, GL_VERSION), both\n"
                  "phases in ns and one record per image: its phase,\n"
                  "slot, thread, index within the slot, start and end\n"
                  "on CLOCK_MONOTONIC in ns, and whether it was its\n"
                  "context's first image; the process's CPU time of\n"
                  "each phase and of each single-thread image")
              .hint(" (a file)")
              .non_empty(),
          declare("single-thread-only", single_thread_only_option, "",
                  "render the single-thread phase alone, its lines\n"
                  "printed and its images written, and not the\n"
                  "multithreaded phase: a run counted under valgrind\n"
                  "in half the time; takes no --json"),
          declare("cycles", cycles_option, "N",
                  "with --single-thread-only: render N cycles of the\n"
                  "four slots, 1 to 4, in place of 4 (N x 4 images):\n"
                  "a run counted under valgrind in less time still")
              .hint(" (1 to 4)")
              .non_empty(),
          cli::help_declaration(),
          cli::version_declaration("show the name and version and exit"),
      },
      '=', true);
}

// --help's options: the declared ones, then "--", which getopt knows itself.
std::vector<cli::option_help> options_help(const std::vector<std::string>& built) {
  std::vector<cli::option_help> list = declarations(built).help_list();
  // Added for the help alone: "--" has no declaration and no code, so the switch in
  // parse_bench_options() has no case for it.
  list.push_back({"--", "end of the options: later arguments are paths,\n"
                        "even those that start with '-'"});
  return list;
}

const char* const settings_and_status =
    "Mesa's settings, such as GALLIUM_DRIVER=softpipe or LP_NUM_THREADS=1,\n"
    "reach it through the environment.\n"
    "\n"
    "Exit status: 0 when both phases (with --single-thread-only, the one) ran\n"
    "and every file was written, 1 when anything failed (stderr says what),\n"
    "2 for a bad command line.\n";

}  // namespace

cli::declared_options declared_bench_options(const std::vector<std::string>& built) {
  return declarations(built);
}

std::string bench_usage_line() {
  // An empty list will do, since the back ends enter the declarations only in --backend's hint.
  // The two options declared with usage_place::named have placeholders of their own below.
  return declarations({}).usage(
      "usage: offscreen-bench {options} [--] [SLOT0.ppm [SLOT1.ppm [SLOT2.ppm [SLOT3.ppm]]]]\n"
      "       offscreen-bench {list-devices}\n"
      "       offscreen-bench {list-scenes}");
}

std::string bench_help_text(const std::vector<std::string>& built,
                            const std::string& default_backend) {
  std::string backends;
  for (const std::string& name : built) {
    std::string line = "  " + name + (name == default_backend ? " *" : "");
    // "  egl *" is 7 characters and gets 7 blanks. resize() also cuts: a name of more than 10
    // characters would lose its mark or its own end, and one of 10 with its mark leaves no blank
    // before the description.
    line.resize(14, ' ');
    backends += line + description(name) + "\n";
  }
  return bench_usage_line() + "\n\n" + what_it_does + "\nOptions:\n" +
         cli::options_text(options_help(built), 20) +
         "\nBack ends built into this program (* the default):\n" + backends + "\n" +
         settings_and_status;
}

// The caller must look at ok before opts: after an error opts holds whatever had been taken up to
// then.
parsed_bench_options parse_bench_options(const std::vector<std::string>& args,
                                         const std::vector<std::string>& built,
                                         const std::string& default_backend) {
  parsed_bench_options result;
  bench_options& o = result.opts;
  // Set before reading, so that --backend replaces it and the later checks have a name to compare
  // and to quote.
  o.backend = default_backend;
  // Needed because the values cannot tell: "--size=512x512" leaves the same size as no --size at
  // all, yet --list-scenes must refuse it.
  bool backend_seen = false, device_seen = false, scene_seen = false, size_seen = false,
       cycles_seen = false;

  // One option: "" when it is taken, otherwise why not.
  auto take = [&](const cli::option_seen& seen) -> std::string {
    const std::string& value = seen.value;
    switch (seen.code) {
      case cli::help_option: o.help = true; break;
      case cli::version_option: o.version = true; break;
      case verbose_option: o.verbose = true; break;
      case single_thread_only_option: o.single_thread_only = true; break;
      case json_file_option: o.json = value; break;
      case cycles_option:
        cycles_seen = true;
        // The length is tested first, so value[0] is a real character. "3" gives 3, while "0",
        // "04" and "+2" are refused. Comparing one character works as long as cycles_per_phase is
        // at most 9.
        if (value.size() != 1 || value[0] < '1' ||
            value[0] > static_cast<char>('0' + common::cycles_per_phase))
          return "option '--cycles': '" + value + "' is not a number of cycles from 1 to " +
                 std::to_string(common::cycles_per_phase);
        o.cycles = value[0] - '0';
        break;
      case scene_option:
        scene_seen = true;
        // Receives the whole scene choice, including the size that an earlier --size may have
        // stored: the two options give the same result in either order only if parse_scene()
        // leaves that size alone.
        return take_workload(
            "--scene", [&](std::string& why) { return render::parse_scene(value, o.scene, why); });
      case size_option:
        size_seen = true;
        return take_workload("--size", [&](std::string& why) {
          return render::parse_size(value, o.scene.size, why);
        });
      case list_scenes_option:
        // has_value separates a bare --list-scenes, which means text, from an explicit empty
        // value, which matches neither format. When the option is repeated, the last format wins.
        if (seen.has_value && value != "text" && value != "json")
          return "option '--list-scenes': unknown format '" + value + "' (text, json)";
        o.list_scenes = value == "json" ? scene_listing::json : scene_listing::text;
        break;
      case list_devices_option:
        if (seen.has_value && value != "text" && value != "json")
          return "option '--list-devices': unknown format '" + value + "' (text, json)";
        o.list_devices = value == "json" ? device_listing::json : device_listing::text;
        break;
      // The braces end the scope of why before the next label: C++ forbids a jump to a case past
      // an initialised variable.
      case device_option: {
        device_seen = true;
        std::string why;
        if (!render::parse_device(value, o.device, why)) return why;
        break;
      }
      case backend_option:
        backend_seen = true;
        // Checked against the back ends built, so o.backend names one of them afterwards, provided
        // that the default does.
        if (std::find(built.begin(), built.end(), value) == built.end())
          return common::unknown_backend_message(value, built);
        o.backend = value;
        break;
    }
    return "";
  };
  const cli::declared_options declared = declarations(built);
  // The list of names for error messages gets "--" by hand, as the help does.
  const cli::option_table table = declared.table(" (options: " + declared.long_names() + ", --)");
  // Runs take() on the options and collects the other arguments in o.paths. The first stage is
  // complete here, so the checks below do not depend on the order of the options.
  result.error = cli::read_options(common::program_name(), args, table, take, &o.paths);
  if (!result.error.empty()) return result;
  // With --help or --version the combinations do not matter: "--help --cycles=2" is accepted. A
  // value that take() refused has already returned above.
  if (!o.help && !o.version) {
    if (o.list_scenes != scene_listing::none) {
      // The first match is the one named: "--list-scenes --verbose --size=64x64" complains of
      // --size. Paths are looked at only when no option clashes.
      const char* other = o.list_devices != device_listing::none ? "--list-devices"
                          : scene_seen                           ? "--scene"
                          : size_seen                            ? "--size"
                          : device_seen                          ? "--device"
                          : !o.json.empty()                      ? "--json"
                          : o.verbose                            ? "--verbose"
                          : o.single_thread_only                 ? "--single-thread-only"
                          : cycles_seen                          ? "--cycles"
                                                                 : nullptr;
      if (other != nullptr)
        result.error = std::string("option '--list-scenes' takes no '") + other + "'";
      else if (!o.paths.empty())
        result.error =
            "option '--list-scenes' writes no image: unexpected path '" + o.paths[0] + "'";
      if (!result.error.empty()) return result;
      result.ok = true;
      return result;
    }
    // Tested here because device_options_problem() is not given these two flags.
    if (o.list_devices != device_listing::none && (scene_seen || size_seen)) {
      result.error = std::string("option '--list-devices' takes no '") +
                     (scene_seen ? "--scene" : "--size") + "'";
      return result;
    }
    result.error = device_options_problem(o, built, backend_seen);
    if (!result.error.empty()) return result;
    // --json's document holds both phases; a run of one would be another
    // document for its readers to tell apart.
    if (o.single_thread_only && !o.json.empty()) {
      result.error = "option '--single-thread-only' takes no '--json'";
      return result;
    }
    if (o.single_thread_only && o.list_devices != device_listing::none) {
      result.error = "option '--list-devices' takes no '--single-thread-only'";
      return result;
    }
    // The multithreaded phase and --json's document are of the whole 4
    // cycles: fewer are for a single-thread phase alone.
    if (cycles_seen && !o.single_thread_only) {
      result.error = "option '--cycles' needs '--single-thread-only'";
      return result;
    }
    // Left until the checks are over, since device_options_problem() judges and quotes the back
    // end as given. It has also made sure by now that egl is built.
    if (o.list_devices != device_listing::none) o.backend = "egl";
  }
  result.ok = true;
  return result;
}

}  // namespace bench

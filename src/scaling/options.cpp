/*
 * Turns the command line into an options value or an error message, and builds the usage and help
 * texts. One table of declarations serves both: the option loop finds an option in it and hands
 * its code to the reader, whose take() stores the value in options. What depends on several
 * options together is checked only after the loop, configurations first and then modes against
 * worker items, so the order on the command line does not matter to those checks. Errors travel as
 * strings throughout, an empty one meaning success.
 */
#include "scaling/options.h"

#include <algorithm>

#include "cli/command_line.h"
#include "common/messages.h"
#include "common/number_text.h"
#include "settings/configuration_check.h"

namespace scaling {

namespace {

using settings::configuration_settings;

// The items of a comma-separated list, appended to items; false, with why
// set, for an empty item or one given twice, in this list or before.
bool list_items(const std::string& option, const std::string& text, std::vector<std::string>& items,
                std::string& why) {
  std::size_t at = 0;
  for (;;) {
    // Without a further comma find() gives npos, which min() turns into the end of the text, so
    // the last item is cut like the others. For "1,2" the first pass has comma 1 and takes "1",
    // the second has comma 3, the length, takes "2" and returns.
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    // This catches an empty text, two commas in a row and a comma at the end: in "1," the second
    // pass starts at the length of the text, where substr() still works and gives "".
    if (item.empty()) {
      why = "option '" + option + "': an empty item in '" + text + "'";
      return false;
    }
    // The search covers what the caller's vector held on entry, so a caller that passes the same
    // vector for each use of an option also refuses repeats between uses. Items appended before a
    // failure stay there.
    if (std::find(items.begin(), items.end(), item) != items.end()) {
      why = "option '" + option + "': '" + item + "' given twice";
      return false;
    }
    items.push_back(item);
    if (comma == text.size()) return true;
    at = comma + 1;
  }
}

// Every configuration must be measured on a back end that is measured, a
// device only on egl, and no two may give one back end the same
// environment and device. Those naming no device get --device's first.
std::string check_configurations(options& o, const std::vector<std::string>& measured) {
  // A configuration's own value wins, and the general option fills only what is unset. As this
  // runs after all options were read, a --device written after a --config still reaches it. It
  // must come before first_conflict(), which has to compare the settings as they will be measured.
  for (configuration_settings& c : o.configurations) {
    if (!c.device) c.device = o.device;
    if (!c.scene) c.scene = o.scene;
    if (!c.size) c.size = o.size;
  }
  // One naming no back end is measured on each, one naming one on that
  // alone, if it is measured.
  const settings::configuration_conflict conflict = settings::first_conflict(
      o.first_configuration(), o.configurations, [&](const configuration_settings& c) {
        // Gives the back ends this configuration will run on: all measured ones, its own one
        // alone, or an empty list when --backend left its own one out.
        if (!c.backend) return measured;
        return std::find(measured.begin(), measured.end(), *c.backend) == measured.end()
                   ? std::vector<std::string>{}
                   : std::vector<std::string>{*c.backend};
      });
  using conflict_kind = settings::configuration_conflict;
  const std::string egl = settings::device_backend;
  if (conflict.kind == conflict_kind::none) return "";
  // This conflict lies in the unchanged environment, not in an entry of o.configurations, so it is
  // answered before conflict.index is used below.
  if (conflict.kind == conflict_kind::unchanged_device)
    return "option '--device' is for the " + egl + " back end, not " + conflict.backend +
           ": measure " + egl + " alone (--backend " + egl + ")";
  const configuration_settings& c = o.configurations[conflict.index];
  const std::string text = "'" + c.text() + "'";
  switch (conflict.kind) {
    // Dereferencing c.backend relies on this kind being reported only for a configuration that
    // names a back end.
    case conflict_kind::no_backend:
      return "the configuration " + text + " is for the back end " + *c.backend +
             ", which --backend leaves out";
    case conflict_kind::device:
      return "the configuration " + text + " would be measured on " + conflict.backend + ": " +
             conflict.why + " (add backend=" + egl + " to it)";
    case conflict_kind::unchanged:
      return "the configuration " + text +
             " is the unchanged environment, which is always measured";
    // Two configurations can collide although their texts differ: with egl measured, 'A=1' and
    // 'backend=egl A=1' both run there with the same settings. Equal texts get the shorter
    // message, others show both and the back end on which they meet.
    case conflict_kind::repeat: {
      const configuration_settings& earlier = o.configurations[conflict.earlier];
      return earlier.text() == c.text()
                 ? "the configuration " + text + " is given twice"
                 : "the configurations '" + earlier.text() + "' and " + text + " give " +
                       conflict.backend + " the same settings";
    }
    // A kind without a case above counts as no conflict, so a new kind needs its own message here.
    default: return "";
  }
}

// Codes of the options that have no one-letter form. They start at 256, above the value of any
// 8-bit character, so that none can equal a letter code such as 'n' in the switch of take().
enum long_only {
  images_option = 256,
  workers_option,
  modes_option,
  backend_option,
  device_option,
  env_option,
  config_option,
  timeout_option,
  recommend_option,
  budget_option,
  latency_option,
  scene_option,
  size_option
};

// The option taker of one command line: each option into o.
class reader {
 public:
  // Both arguments are kept as references: the options are filled in place, and the options and
  // the list of back ends must outlive the reader.
  reader(options& o, const std::vector<std::string>& backends) : o_(o), built_(backends) {}

  // Stores one option and returns "" or the message that refuses it. The options common to the
  // commands are tried first, and the switch sees only what they did not take.
  std::string take(const cli::option_seen& seen) {
    if (cli::take_common_option(seen, o_)) return "";
    switch (seen.code) {
      // runs_given records that the option was there at all, as a value equal to the default could
      // not show it. check_modes() needs this to refuse --runs next to --recommend.
      case 'n': o_.runs_given = true; return take_count(seen, max_runs, o_.runs);
      case images_option: return take_count(seen, max_images, o_.images);
      case timeout_option: return cli::read_time_limit(seen.value, o_.timeout_seconds);
      case workers_option: return take_workers(seen);
      case modes_option: return take_modes(seen);
      case backend_option: return take_backends(seen);
      case device_option: return settings::read_device_option(seen.value, o_.device);
      case scene_option: return settings::read_workload_option("--scene", seen.value, o_.scene);
      case size_option: return settings::read_workload_option("--size", seen.value, o_.size);
      case env_option:
      case config_option: return take_configuration(seen);
      case recommend_option: o_.recommend = true; return "";
      case budget_option: return take_budget(seen);
      case latency_option: return take_latency(seen);
    }
    // A code without a case is accepted and nothing is stored, so an option added to
    // declarations() needs its case above.
    return "";
  }

 private:
  // A negative result marks text that is not a number within the limit. The count is written only
  // after that check, so a refused value leaves the earlier one in place.
  static std::string take_count(const cli::option_seen& seen, int limit, int& count) {
    const int n = cli::whole_number(seen.value, limit);
    if (n < 0)
      return "invalid number for " + seen.name + ": '" + seen.value + "' (use 1 to " +
             std::to_string(limit) + ")";
    count = n;
    return "";
  }

  std::string take_budget(const cli::option_seen& seen) {
    const double seconds = cli::decimal_number(seen.value);
    // The condition is written as the negation of the valid range, so that a NaN is refused too:
    // every comparison with it is false, and testing for "too small or too large" would let it
    // through.
    if (!(seconds > 0 && seconds <= cli::max_timeout_seconds))
      return "invalid budget '" + seen.value + "' (use seconds above 0, at most " +
             common::short_number(cli::max_timeout_seconds) + ")";
    o_.budget_seconds = seconds;
    o_.budget_given = true;
    return "";
  }

  std::string take_latency(const cli::option_seen& seen) {
    const double ms = cli::decimal_number(seen.value);
    // The option is in milliseconds and the field in seconds, so the bound is scaled by 1000 here
    // and the value divided below: 40 is stored as 0.04.
    if (!(ms > 0 && ms <= 1000 * cli::max_timeout_seconds))
      return "invalid latency '" + seen.value + "' (use milliseconds above 0, at most " +
             common::short_number(1000 * cli::max_timeout_seconds) + ")";
    o_.max_latency_seconds = ms / 1000;
    o_.latency_given = true;
    return "";
  }

  // K items for the threads and processes modes, PxT items for hybrid.
  std::string take_workers(const cli::option_seen& seen) {
    std::vector<std::string> items;
    std::string why;
    if (!list_items(seen.name, seen.value, items, why)) return why;
    for (const std::string& item : items) {
      // Any 'x' makes the item a shape, so a malformed one such as "2xx4" gets the message about
      // PxT and not the one about counts. Both kinds may stand in one list: "1,2,2x4" gives the
      // counts 1 and 2 and the shape 2x4.
      if (item.find('x') != std::string::npos) {
        worker_shape shape;
        if (!read_shape(item, shape))
          return "invalid worker shape '" + item + "' (use PxT: P processes of T threads, " +
                 "each 1 or more, P × T at most " + std::to_string(max_workers) + ")";
        o_.shapes.push_back(shape);
        continue;
      }
      const int k = cli::whole_number(item, max_workers);
      if (k < 0)
        return "invalid worker count '" + item + "' (use 1 to " + std::to_string(max_workers) +
               ", or PxT for the hybrid mode)";
      o_.workers.push_back(k);
    }
    // Sorting puts equal values side by side, which adjacent_find() needs, and gives the ascending
    // order that options promises. Shapes go by K, then by P: 2x2, 2x4, 4x2. list_items() compared
    // only the texts of this list, while this compares the values, with those already stored
    // included.
    std::sort(o_.workers.begin(), o_.workers.end());
    std::sort(o_.shapes.begin(), o_.shapes.end());
    if (std::adjacent_find(o_.workers.begin(), o_.workers.end()) != o_.workers.end() ||
        std::adjacent_find(o_.shapes.begin(), o_.shapes.end()) != o_.shapes.end())
      return "option '--workers': a worker count given twice in '" + seen.value + "'";
    return "";
  }

  // "2x4": two whole numbers around one 'x', their product at most
  // max_workers.
  static bool read_shape(const std::string& item, worker_shape& shape) {
    // The caller has made sure that there is an 'x'. A second one is refused here, before the text
    // is split.
    const std::size_t x = item.find('x');
    if (item.find('x', x + 1) != std::string::npos) return false;
    const int p = cli::whole_number(item.substr(0, x), max_workers);
    const int t = cli::whole_number(item.substr(x + 1), max_workers);
    // Each factor is at most max_workers, 256, so the product is at most 65536 and cannot overflow
    // an int. 16x16 is 256 and passes, 16x17 is 272 and fails. The shape is written only on
    // success.
    if (p < 0 || t < 0 || p * t > max_workers) return false;
    shape = {p, t};
    return true;
  }

  std::string take_modes(const cli::option_seen& seen) {
    std::vector<std::string> items;
    std::string why;
    if (!list_items(seen.name, seen.value, items, why)) return why;
    for (const std::string& item : items) {
      if (item != "threads" && item != "processes" && item != "hybrid")
        return "unknown mode '" + item + "' (use threads, processes, hybrid)";
      // The check above left three names, so the last branch can only be hybrid. The modes keep
      // the order given.
      o_.modes.push_back(item == "threads"     ? mode::threads
                         : item == "processes" ? mode::processes
                                               : mode::hybrid);
    }
    return "";
  }

  // --backend, as often as it comes, and --backends: each a list.
  std::string take_backends(const cli::option_seen& seen) {
    std::string why;
    // list_items() appends straight to o_.backends, which makes it refuse a back end repeated in a
    // later --backend. The size before the call marks where this option's items begin, so that
    // only the new ones are checked against the built back ends.
    const std::size_t before = o_.backends.size();
    if (!list_items(seen.name, seen.value, o_.backends, why)) return why;
    for (std::size_t i = before; i < o_.backends.size(); ++i)
      if (std::find(built_.begin(), built_.end(), o_.backends[i]) == built_.end())
        return common::unknown_backend_message(o_.backends[i], built_);
    return "";
  }

  std::string take_configuration(const cli::option_seen& seen) {
    // --env and --config end in the same list, in the order given, and differ only in the parser.
    // The one for --config also gets the built back ends, as its settings may name one.
    const settings::parsed_settings parsed = seen.code == env_option
                                                 ? settings::parse_env_option(seen.value)
                                                 : settings::parse_settings(seen.value, built_);
    if (!parsed.ok) return parsed.error;
    // Its workers are its own program: a configuration cannot swap them.
    if (parsed.value.bench)
      return "invalid configuration '" + seen.value +
             "': bench=PATH is the report's, which runs the benchmark; this command "
             "renders in its own workers";
    o_.configurations.push_back(parsed.value);
    return "";
  }

  options& o_;
  const std::vector<std::string>& built_;
};

const char* const what_it_does =
    "Measures how off-screen rendering scales with the number of workers K\n"
    "that render at once: K render slots in one process with a thread each\n"
    "(threads), K processes with one slot each (processes), or P processes\n"
    "of T slots and threads each, K = P × T (hybrid). In every run\n"
    "the workers start together, render one image each (its first-use cost,\n"
    "reported on its own), then start together again and render N images\n"
    "each; the throughput is K × N images over the time from that start to\n"
    "the end of the last image. Every image must equal the image of a lone\n"
    "worker of the same configuration. The workers run in fresh processes;\n"
    "this program never loads a back end itself.\n";

// The declarations with the built back ends in --backend's help.
cli::declared_options declarations(const std::vector<std::string>& backends) {
  using cli::declare;
  // The code in each declaration is what reader::take() receives, so the two must agree. Bounds
  // and defaults that come from constants follow them when they change; those written out in the
  // text, such as the sides of --size, have to be kept in step by hand.
  return cli::declared_options({
      declare("backend", backend_option, "NAME",
              "a back end to measure; may be repeated, or\n"
              "name several separated by commas (default:\n"
              "all built: " +
                  common::comma_list(backends) + ")")
          .repeating()
          // The older spelling, which scripts may use.
          .alias("backends"),
      declare("device", device_option, "DEVICE",
              "the EGL device of the unchanged environment\n"
              "and of every configuration that names none:\n"
              "its index in offscreen-bench --list-devices, a\n"
              "DRM node or 'software'; needs --backend egl"),
      declare("scene", scene_option, "NAME",
              "the scene of the unchanged environment and of\n"
              "every configuration that names none, as\n"
              "offscreen-bench --scene takes it: spheres\n"
              "(default), shaded, fill, draws or mesh:FILE"),
      declare("size", size_option, "WxH",
              "the image size of the unchanged environment\n"
              "and of every configuration that names none,\n"
              "each side 16 to 8192 (default 512x512)"),
      declare("modes", modes_option, "LIST",
              "threads, processes, hybrid (P processes of T\n"
              "threads each), or several (default: those that\n"
              "the --workers items call for; threads and\n"
              "processes without --workers)"),
      declare("workers", workers_option, "LIST",
              "worker counts K for threads and processes,\n"
              "such as 1,2,3 (default: 1, 2, 4, ... up to the\n"
              "CPUs this process may use, and that number),\n"
              "each 1 to " +
                  std::to_string(max_workers) +
                  "; PxT items such as 2x4 for\n"
                  "hybrid (default: 1x1 and each PxT of those\n"
                  "counts above 1 with P × T at most the CPUs)"),
      declare("env", env_option, "NAME=VALUE",
              "add a configuration: NAME set to VALUE for the\n"
              "workers; may be repeated")
          .repeating(),
      declare("config", config_option, "SETTINGS",
              "add a configuration of several variables and\n"
              "possibly a back end, a device, a scene and a\n"
              "size (scene=NAME, size=WxH), as in\n"
              "'backend=egl device=0 LP_NUM_THREADS=1'; one\n"
              "with a device must be for egl; one without a\n"
              "back end is measured on each, one with a back\n"
              "end on that one alone; may be repeated. The\n"
              "unchanged environment always comes first.")
          .repeating(),
      declare("runs", 'n', "RUNS",
              "runs per point, 1 to " + std::to_string(max_runs) + " (default " +
                  std::to_string(default_runs) +
                  "); the\n"
                  "points take turns run by run"),
      declare("images", images_option, "N",
              "images per worker after its first, 1 to " + std::to_string(max_images) +
                  "\n(default " + std::to_string(default_images) + ")"),
      declare("timeout", timeout_option, "SECONDS",
              "stop a run that takes longer than SECONDS and\n"
              "fail (default " +
                  common::short_number(default_timeout_seconds) + "; fractions allowed)"),
      declare("recommend", recommend_option, "",
              "search the modes, processes, threads per\n"
              "process and LP_NUM_THREADS (with each back end\n"
              "and configuration given) for the most images\n"
              "per second, and say which, with the command\n"
              "that measures it again"),
      declare("budget", budget_option, "SECONDS",
              "the time --recommend may take (default " +
                  common::short_number(default_budget_seconds) + ")")
          .inside("recommend"),
      declare("max-latency", latency_option, "MS",
              "--recommend only among the points whose median\n"
              "image time stays below MS milliseconds")
          .inside("recommend"),
      cli::export_declaration(cli::json_option, "also write every run's timings as JSON"),
      cli::export_declaration(cli::markdown_option, "also write the tables as Markdown"),
      cli::export_declaration(cli::csv_option, "also write one CSV row per run and worker"),
      cli::export_declaration(cli::svg_option, "also draw images per second against K as SVG"),
      cli::export_declaration(cli::html_option, "also write the tables and the chart as one\n"
                                                "self-contained HTML page"),
      cli::help_declaration(),
      cli::version_declaration("show the name and version and exit"),
  });
}

const char* const figures_and_status =
    "Figures per point: images per second (median and range over the runs),\n"
    "the speed-up over K = 1 of the same configuration and mode, the\n"
    "efficiency (speed-up / K), the first image's time (median).\n"
    "\n"
    "Exit status: 0 when every run succeeded and every image equals its\n"
    "lone worker's, 1 when a worker failed, crashed or did not finish in\n"
    "time, an image differs or a file could not be written, 2 for a bad\n"
    "command line.\n";

// Each mode needs items of its kind in --workers, and each item a mode that
// takes it: a plain K is not read as Kx1 in the hybrid mode, as that is the
// processes mode's K, and a reader of the results would look for it there.
std::string check_modes(const options& o) {
  // The search picks its own points, so anything that would fix them is refused rather than
  // ignored. Returning here also skips the checks on worker items, of which there are none.
  if (o.recommend) {
    if (!o.modes.empty() || !o.workers.empty() || !o.shapes.empty() || o.runs_given)
      return "--recommend chooses the modes, the workers and the runs itself: --modes, "
             "--workers and --runs go without it";
    return "";
  }
  if (o.budget_given || o.latency_given)
    return std::string(o.budget_given ? "--budget" : "--max-latency") + " goes with --recommend";
  // Without --workers every mode has default counts or shapes, so no item can be missing or left
  // over. From here on at least one item was given.
  if (o.workers.empty() && o.shapes.empty()) return "";
  const std::vector<mode> modes = modes_of(o);
  const bool hybrid = std::find(modes.begin(), modes.end(), mode::hybrid) != modes.end();
  // True when a mode other than hybrid is measured: threads,hybrid has 2 modes against 1, hybrid
  // alone 1 against 1, threads alone 1 against 0.
  const bool plain = modes.size() > (hybrid ? 1u : 0u);
  // The counts are sorted, so the example in the message shows the smallest one given: --modes
  // hybrid --workers 2,4 suggests 2x1.
  if (!plain && !o.workers.empty())
    return "a worker count K in --workers is for the threads and processes modes, which "
           "--modes leaves out (the hybrid mode takes PxT items, such as " +
           std::to_string(o.workers[0]) + "x1)";
  if (!hybrid && !o.shapes.empty())
    return "a PxT item in --workers is for the hybrid mode, which --modes leaves out";
  // Reached when plain counts were given with hybrid among the modes, as in --modes threads,hybrid
  // --workers 1,2. The default shapes are not used to fill the gap; they apply only without
  // --workers.
  if (hybrid && o.shapes.empty())
    return "the hybrid mode takes PxT items in --workers, such as 2x4 (P processes of T "
           "threads each)";
  if (plain && o.workers.empty())
    return "the threads and processes modes take worker counts K in --workers, such as 1,2,4";
  return "";
}

}  // namespace

// Writes processes before threads, the order in which read_shape() reads them, so the text can be
// given to --workers again.
std::string shape_text(const worker_shape& s) {
  return std::to_string(s.processes) + "x" + std::to_string(s.threads);
}

// An explicit --modes is returned unchanged, even where it does not suit the items; check_modes()
// refuses that. Otherwise "1,2" gives threads and processes, "2x4" hybrid alone, "1,2x4" all
// three, and no items threads and processes.
std::vector<mode> modes_of(const options& o) {
  if (!o.modes.empty()) return o.modes;
  std::vector<mode> modes;
  if (!o.workers.empty() || o.shapes.empty()) modes = {mode::threads, mode::processes};
  if (!o.shapes.empty()) modes.push_back(mode::hybrid);
  return modes;
}

// For 8 CPUs the counts are 1, 2, 4 and 8, and the result is 1x1, 2x2, 2x4, 4x2. For 3 CPUs even
// 2x2 is too many, and 1x1 is left alone.
std::vector<worker_shape> default_shapes(int cpus) {
  std::vector<worker_shape> shapes = {{1, 1}};
  for (int p : default_workers(cpus))
    for (int t : default_workers(cpus))
      if (p > 1 && t > 1 && p * t <= cpus) shapes.push_back({p, t});
  std::sort(shapes.begin(), shapes.end());
  return shapes;
}

// The loop stops below cpus, so that cpus is added once whether or not it is a power of two: 6
// gives 1, 2, 4, 6 and 8 gives 1, 2, 4, 8. A count of 0 or less gives 1, so the list is never
// empty.
std::vector<int> default_workers(int cpus) {
  std::vector<int> counts;
  for (int k = 1; k < cpus; k *= 2) counts.push_back(k);
  counts.push_back(std::max(cpus, 1));
  return counts;
}

cli::declared_options declared_options(const std::vector<std::string>& backends) {
  return declarations(backends);
}

std::string usage_line() {
  // The usage names no back end: it is the same whatever was built.
  return declarations({}).usage("usage: offscreen-bench-scaling {options}");
}

std::string help_text(const std::vector<std::string>& backends) {
  return usage_line() + "\n\n" + what_it_does + "\nOptions:\n" +
         cli::options_text(declarations(backends).help_list(), 25) + "\n" + figures_and_status;
}

parsed_options parse_options(const std::vector<std::string>& args,
                             const std::vector<std::string>& backends) {
  parsed_options result;
  // The reader writes into result.opts through its reference, so result has to be declared before
  // it and stay in place while the options are read.
  reader read(result.opts, backends);
  const cli::declared_options declared = declarations(backends);
  result.error = cli::read_options(command_name, args, declared.table(),
                                   [&](const cli::option_seen& seen) { return read.take(seen); });
  options& o = result.opts;
  // Each check runs only while there is no error, so the earliest message is the one reported. No
  // --backend means that all built back ends are measured, and the configurations are checked
  // against those.
  if (result.error.empty())
    result.error = check_configurations(o, o.backends.empty() ? backends : o.backends);
  if (result.error.empty()) result.error = check_modes(o);
  // Success is derived from the error text alone. When it is false the options may be filled in
  // part, up to the point of the failure.
  result.ok = result.error.empty();
  return result;
}

}  // namespace scaling

/*
 * Turns the command line into checked options, or into one message saying why it is refused. A
 * table of declarations drives both the parsing and the help. While arguments are read, a reader
 * stores simple values at once but only collects the configurations, because options that fill
 * their gaps, such as --backend, may come later on the line. Once all is read, the checks that
 * involve several options run in sequence, and the first one to fail supplies the message.
 * Throughout, an empty string means no error.
 */
#include "report/options.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "cli/command_line.h"
#include "common/messages.h"
#include "common/number_text.h"
#include "render/loader.h"
#include "settings/configuration_check.h"
#include "stats/median_ratio.h"
#include "stats/summary.h"

namespace report {

namespace {

// Codes for options without a short letter. They start at 256, above the values of plain
// characters such as 'n', so both kinds can share the switch in reader::take().
enum long_only {
  backend_option = 256,
  device_option,
  env_option,
  config_option,
  baseline_option,
  bench_option,
  timeout_option,
  fail_if_slower_option,
  compare_option,
  max_time_option,
  precision_option,
  metric_option,
  scene_option,
  size_option
};

// A configuration as an option gave it.
struct given {
  // Both as written on the command line, kept so that a refusal can quote what the user typed
  // rather than the parsed settings.
  std::string option, value;
  configuration_settings settings;
  std::string text() const { return option + " '" + value + "'"; }
};

// The back end that a configuration naming none runs on, and how a
// message says where it comes from.
struct run_backend {
  std::string name;
  // Begins with a space, since messages append it directly to their last word.
  std::string why;  // " (osmesa is the default back end)"
};

// A configuration as it runs: with the back end that one naming none gets,
// and --device's device, --scene's scene and --size's size where it names
// none.
configuration_settings as_run(configuration_settings c, const run_backend& backend,
                              const options& o) {
  // Works on its own copy, so the given settings stay as typed. After this the back end is set for
  // certain, while device, scene and size can still be unset when neither the configuration nor
  // the command line names them.
  if (!c.backend) c.backend = backend.name;
  if (!c.device) c.device = o.device;
  if (!c.scene) c.scene = o.scene;
  if (!c.size) c.size = o.size;
  return c;
}

// Why a configuration of all may not be added, as the check found it: ""
// when all may.
std::string refusal(const settings::configuration_conflict& conflict, const std::vector<given>& all,
                    const run_backend& backend) {
  using conflict_kind = settings::configuration_conflict;
  // Each configuration runs on one back end: none runs on none.
  if (conflict.kind == conflict_kind::none || conflict.kind == conflict_kind::no_backend) return "";
  // A device of --device's on a back end without devices: configuration 1
  // shows it first.
  if (conflict.kind == conflict_kind::unchanged_device)
    return "option '--device' is for the " + std::string(settings::device_backend) +
           " back end, not " + backend.name + backend.why;
  // The kinds returned above do not use the index. For those left it picks the entry at fault:
  // add_configurations() fills the list it checks in the order of this one, so a position in one
  // holds in the other.
  const given& now = all[conflict.index];
  switch (conflict.kind) {
    case conflict_kind::device:
      // Each suffix explains a value that the quoted option does not show. A configuration given
      // only as device=0 gets the origin of its back end appended, but nothing about --device, as
      // it names its device itself.
      return now.text() + ": " + conflict.why + (now.settings.backend ? "" : backend.why) +
             (now.settings.device ? "" : " (the device of --device)");
    case conflict_kind::unchanged:
      return now.text() + " runs as the unchanged environment does" + backend.why;
    case conflict_kind::repeat: {
      const given& before = all[conflict.earlier];
      // The same option with the same text is a plain repetition. Two spellings of one
      // configuration, such as --env A=1 and --config A=1, get the longer message that quotes
      // both.
      if (before.option == now.option && before.value == now.value)
        return now.text() + " given twice";
      // The back end's origin is added only when the two name different back ends. With osmesa as
      // the default, "A=1" and "backend=osmesa A=1" run alike, which the message could not explain
      // without it.
      return now.text() + " runs the same configuration as " + before.text() +
             (before.settings.backend != now.settings.backend ? backend.why : "");
    }
    default: return "";
  }
}

// The configurations in order, each refused that runs as an earlier one
// does; those naming no back end get --backend's. "" or why not.
std::string add_configurations(const std::vector<given>& all, const std::string& default_backend,
                               options& o) {
  const run_backend backend =
      o.backend
          ? run_backend{*o.backend, " (" + *o.backend + " is the back end of --backend)"}
          : run_backend{default_backend, " (" + default_backend + " is the default back end)"};
  // Resolved copies, used for the check alone. Conflicts have to be sought among configurations as
  // they run, because two that are written differently can become equal once the gaps are filled.
  std::vector<configuration_settings> runs;
  for (const given& g : all) runs.push_back(as_run(g.settings, backend, o));
  // As it runs, each has its back end.
  const settings::configuration_conflict conflict = settings::first_conflict(
      as_run({}, backend, o), runs,
      [](const configuration_settings& c) { return std::vector<std::string>{*c.backend}; });
  // Returns before anything is added, so a refusal leaves o.configurations untouched.
  if (const std::string why = refusal(conflict, all, backend); !why.empty()) return why;
  for (const given& g : all) {
    // Starts again from the given settings instead of reusing the resolved copy: the back end
    // comes from --backend only. Without that option a configuration naming none is stored with no
    // back end, although it was checked under the default one.
    configuration_settings c = g.settings;
    if (!c.backend) c.backend = o.backend;
    if (!c.device) c.device = o.device;
    if (!c.scene) c.scene = o.scene;
    if (!c.size) c.size = o.size;
    o.configurations.push_back(c);
  }
  return "";
}

// What the gate needs besides its percentage: "" or why not.
std::string gate_problem(const options& o) {
  // One counted run a configuration decides: there is nothing to stop early.
  if (o.metric == metric_id::instructions && o.sequential())
    return "--metric instructions decides on one counted run a configuration, which "
           "--max-time and --precision cannot shorten: use -n N for the timed runs shown";
  // NaN stands for no gate; a percentage from the command line replaces it, 0 included.
  if (std::isnan(o.fail_if_slower_percent)) return "";
  if (o.baseline_path.empty() && o.configurations.empty())
    return "--fail-if-slower needs --baseline FILE, or a second configuration (--env, "
           "--config) to compare with configuration 1 run by run";
  // With fewer runs, the interval that the gate reads is too narrow.
  const int enough = static_cast<int>(stats::min_interval_runs);
  // A sequential run has no fixed count to check, and instructions are decided on a single counted
  // run, so neither is held to the minimum. For the others the count comes from -n or its default.
  if (!o.sequential() && o.runs < enough && o.metric != metric_id::instructions)
    return "--fail-if-slower needs at least " + std::to_string(enough) +
           " runs on each side, not " + std::to_string(o.runs) + " (use -n " +
           std::to_string(enough) + " or more)";
  return "";
}

// The option taker of one command line: each option into o, the
// configurations kept for add_configurations().
class reader {
 public:
  // Keeps references to both arguments, which must outlive the reader. Options are written
  // straight into o, so after an error it may be partly filled.
  reader(options& o, const std::vector<std::string>& backends) : o_(o), backends_(backends) {}

  // Called for each option as it is read; returns "" or the message that refuses it. The order of
  // the first steps matters, since it decides which options count as belonging to a run.
  std::string take(const cli::option_seen& seen) {
    const int code = seen.code;
    // Options shared between commands return here, before run_option_ is set. That is what lets
    // the exports be combined with --compare.
    if (cli::take_common_option(seen, o_)) return "";
    if (code == compare_option) {
      // Only notes the mode: the files are operands, which read_options() gathers separately and
      // compare_problem() checks.
      compare_ = true;
      return "";
    }
    // Remembers the first such option only, enough to name one in the refusal when --compare is
    // given too, before or after it.
    if (run_option_.empty()) run_option_ = seen.name;
    switch (code) {
      case 'n': return take_runs(seen.value);
      case timeout_option: return cli::read_time_limit(seen.value, o_.timeout_seconds);
      case fail_if_slower_option: return take_percentage(seen.value);
      case max_time_option: return take_budget(seen.value);
      case precision_option: return take_precision(seen.value);
      case metric_option:
        if (seen.value == "wall") {
          o_.metric = metric_id::wall;
        } else if (seen.value == "serial") {
          o_.metric = metric_id::serial;
        } else if (seen.value == "cpu") {
          o_.metric = metric_id::cpu;
        } else if (seen.value == "instructions") {
          o_.metric = metric_id::instructions;
        } else {
          return "invalid metric '" + seen.value +
                 "' for --metric (use wall, serial, cpu or instructions)";
        }
        return "";
      case backend_option:
        // Checked against the list handed to the reader, not the built back ends directly, so the
        // result follows whatever list parse_options() was called with.
        if (std::find(backends_.begin(), backends_.end(), seen.value) == backends_.end())
          return common::unknown_backend_message(seen.value, backends_);
        o_.backend = seen.value;
        return "";
      case device_option: return settings::read_device_option(seen.value, o_.device);
      case scene_option: return settings::read_workload_option("--scene", seen.value, o_.scene);
      case size_option: return settings::read_workload_option("--size", seen.value, o_.size);
      case env_option:
      // Both options append to the same list, so configurations keep the order of the command line
      // across --env and --config.
      case config_option: return take_configuration(seen);
      case baseline_option: return take_path(seen, o_.baseline_path);
      case bench_option: return take_path(seen, o_.bench_path);
    }
    return "";
  }

  const std::vector<given>& configurations() const { return configurations_; }
  bool compare() const { return compare_; }
  // The first option given that only a run takes, such as "--runs"; "".
  const std::string& run_option() const { return run_option_; }

 private:
  std::string take_runs(const std::string& value) {
    const int runs = cli::whole_number(value, max_runs);
    if (runs < 0)
      return "invalid number of runs '" + value + "' (use 1 to " + std::to_string(max_runs) + ")";
    o_.runs = runs;
    // Set even when N equals the default. The number alone could not show that -n was given, and
    // parse_options() needs to know that to refuse it beside --max-time or --precision.
    runs_given_ = true;
    return "";
  }

  std::string take_budget(const std::string& value) {
    const double seconds = cli::decimal_number(value);
    // Written as "not within the range" so that NaN, for which every comparison is false, is
    // refused as well. Both limits are themselves allowed.
    if (!(seconds >= min_budget_seconds && seconds <= max_budget_seconds))
      return "invalid budget '" + value + "' for --max-time (use " +
             common::short_number(min_budget_seconds) + " to " +
             common::short_number(max_budget_seconds) +
             " seconds: the first look at the runs comes after " +
             common::short_number(min_budget_seconds) + ")";
    o_.max_time_seconds = seconds;
    return "";
  }

  std::string take_precision(const std::string& value) {
    const double percent = cli::decimal_number(value);
    // Zero is excluded, since no interval could be narrower than that; the upper limit is allowed.
    // The negated form refuses NaN too.
    if (!(percent > 0 && percent <= max_precision_percent))
      return "invalid percentage '" + value + "' for --precision (use above 0 to " +
             common::short_number(max_precision_percent) + ")";
    o_.precision_percent = percent;
    return "";
  }

 public:
  bool runs_given() const { return runs_given_; }

 private:
  std::string take_percentage(const std::string& value) {
    const double percent = cli::decimal_number(value);
    // Zero is accepted here, unlike for --precision: it asks the gate to allow no slowdown at all.
    // Storing the number is also what switches the gate on.
    if (percent < 0 || percent > max_slower_percent)
      return "invalid percentage '" + value + "' for --fail-if-slower (use 0 to " +
             common::short_number(max_slower_percent) + ")";
    o_.fail_if_slower_percent = percent;
    return "";
  }

  std::string take_configuration(const cli::option_seen& seen) {
    // --env takes a single variable with its value as it is, while --config may hold several
    // items, among them backend=NAME, and so needs the known back ends.
    const settings::parsed_settings parsed = seen.code == env_option
                                                 ? settings::parse_env_option(seen.value)
                                                 : settings::parse_settings(seen.value, backends_);
    if (!parsed.ok) return parsed.error;
    // Only the settings' own syntax has been checked by now. Clashes with other configurations
    // wait for add_configurations(), when the whole line is known.
    configurations_.push_back({seen.name, seen.value, parsed.value});
    return "";
  }

  // Accepts any text and returns "" so that it fits the switch. Empty paths are ruled out by
  // non_empty() in the declarations of --baseline and --bench.
  static std::string take_path(const cli::option_seen& seen, std::string& path) {
    path = seen.value;
    return "";
  }

  options& o_;
  const std::vector<std::string>& backends_;
  std::vector<given> configurations_;
  bool compare_ = false;
  std::string run_option_;
  bool runs_given_ = false;
};

// What --compare needs: files, two or more, and no option of a run. "" or
// why not.
std::string compare_problem(const reader& read, const std::vector<std::string>& files) {
  // Without --compare an operand has no meaning, so the first one is refused with a hint at the
  // option that takes files.
  if (!read.compare())
    return files.empty() ? ""
                         : "unexpected argument '" + files[0] +
                               "' (--compare FILE FILE... compares saved exports)";
  // Tested before the number of files, so mixing the two modes is reported as such even when files
  // are missing too.
  if (!read.run_option().empty())
    return "--compare runs nothing, so " + read.run_option() + " does not apply";
  if (files.size() < 2)
    return "--compare needs two files or more, the first the one the others are compared with";
  if (files.size() > max_compared_files)
    return "--compare takes at most " + std::to_string(max_compared_files) + " files, not " +
           std::to_string(files.size());
  for (const std::string& f : files)
    if (f.empty()) return "--compare needs file names, not ''";
  return "";
}

// Lists the back ends in one line for the help of --backend: built ones a and b, with b the
// default, give "a, b (default)".
std::string backends_text() {
  std::string text;
  for (const std::string& name : render::built_backends())
    text +=
        (text.empty() ? "" : ", ") + name + (name == render::default_backend() ? " (default)" : "");
  return text;
}

const char* const what_it_does =
    "Runs offscreen-bench repeatedly and summarises its two runtimes: the\n"
    "main thread alone and one worker thread per render slot. Every run's\n"
    "four images are checked against each other and against the first\n"
    "run's. Each configuration gets one warm-up run first, reported on\n"
    "its own and left out of the figures; its images are the reference.\n";

// The one list behind parsing, usage line and help, built on the first call and kept for the life
// of the program. A new option needs an entry here and, unless take_common_option() handles it, a
// code and a case in reader::take(). Limits joined in from constants follow them; figures spelled
// out in the text, such as the 16 to 8192 of --size, have to be changed by hand.
const cli::declared_options& declarations() {
  using cli::declare;
  static const cli::declared_options declared({
      declare("runs", 'n', "N",
              "measured runs per configuration, 1 to " + std::to_string(max_runs) + "\n(default " +
                  std::to_string(default_runs) + ")"),
      declare("backend", backend_option, "NAME",
              "the back end of configuration 1, and of every\n"
              "configuration that names none; built:\n" +
                  backends_text()),
      declare("device", device_option, "DEVICE",
              "the EGL device of configuration 1, and of\n"
              "every configuration that names none: its\n"
              "index in offscreen-bench --list-devices, a DRM\n"
              "node or 'software'; each must run on egl"),
      declare("scene", scene_option, "NAME",
              "the scene of configuration 1, and of every\n"
              "configuration that names none, as\n"
              "offscreen-bench --scene takes it: spheres\n"
              "(default), shaded, fill, draws or mesh:FILE"),
      declare("size", size_option, "WxH",
              "the image size of configuration 1, and of\n"
              "every configuration that names none, each side\n"
              "16 to 8192 (default 512x512)"),
      declare("env", env_option, "NAME=VALUE",
              "add a configuration that runs the benchmark\n"
              "with NAME set to VALUE, taken as it is")
          .repeating(),
      declare("config", config_option, "SETTINGS",
              "add a configuration of several settings:\n"
              "items separated by spaces, each NAME=VALUE,\n"
              "backend=NAME, device=DEVICE, scene=NAME or\n"
              "size=WxH, such as\n"
              "'backend=egl LP_NUM_THREADS=1'; a backslash\n"
              "takes the next character as it is\n"
              "('A=two\\ words')\n"
              "Both --env and --config may be repeated, one\n"
              "configuration each, after configuration 1,\n"
              "the unchanged environment, which always comes\n"
              "first; runs of all configurations are\n"
              "interleaved")
          .repeating(),
      declare("baseline", baseline_option, "FILE",
              "compare each configuration with the one of the\n"
              "same back end, device and variables in FILE,\n"
              "a JSON export of an earlier report: ratios of\n"
              "the medians with 95% bootstrap intervals")
          .non_empty(),
      declare("fail-if-slower", fail_if_slower_option, "PERCENT",
              "exit 1 when a figure is slower by more than\n"
              "PERCENT, its whole interval beyond that, or\n"
              "cannot be compared: with --baseline, than in\n"
              "the baseline; without it, each configuration\n"
              "of its scene and size than configuration 1,\n"
              "round by round; needs " +
                  std::to_string(stats::min_interval_runs) + "\nruns or more on each side"),
      declare("max-time", max_time_option, "SECONDS",
              "run until the answer is clear, within a budget\n"
              "of SECONDS for the whole report (" +
                  common::short_number(min_budget_seconds) + " to " +
                  common::short_number(max_budget_seconds) +
                  "):\n"
                  "with --fail-if-slower, until the verdict is\n"
                  "certain either way; otherwise until\n"
                  "--precision is met; a look every 5 s from\n"
                  "10 s, by a group-sequential rule that keeps\n"
                  "the 5% error rate however often it looks\n"
                  "(docs/gate.md)"),
      declare("precision", precision_option, "PERCENT",
              "stop once every compared figure's 95% interval\n"
              "is narrower than ±PERCENT (budget 300 s unless\n"
              "--max-time says)"),
      declare("metric", metric_option, "NAME",
              "the figures compared and gated: wall (default:\n"
              "the steady-state image and the multithreaded\n"
              "phase in ns, and the phases) or serial (the\n"
              "fastest steady-state image of an extra run per\n"
              "round with LP_NUM_THREADS=0, quieter, blind to\n"
              "llvmpipe's threading), cpu (the process's CPU\n"
              "time per steady-state image and of the\n"
              "multithreaded phase, blind to waiting) or\n"
              "instructions (counted under valgrind per\n"
              "steady-state single-thread image in one run a\n"
              "configuration, exact, blind to memory, cache\n"
              "and timing; docs/gate.md)"),
      cli::export_declaration(cli::json_option, "also write the results as JSON to FILE"),
      cli::export_declaration(cli::markdown_option, "also write the results as Markdown to FILE"),
      cli::export_declaration(cli::csv_option, "also write every run as a CSV row to FILE"),
      cli::export_declaration(cli::svg_option, "also draw every run as an SVG chart in FILE"),
      cli::export_declaration(cli::html_option, "also write all of it, the chart inline, as one\n"
                                                "self-contained HTML page to FILE"),
      declare("compare", compare_option, "",
              "run nothing: compare saved JSON exports of the\n"
              "report, or of offscreen-bench-scaling, each\n"
              "configuration in each file with its ratio\n"
              "to the first file's and its 95% interval;\n"
              "the exports apply to the comparison")
          .with_operands("FILE FILE...")
          .shown(cli::usage_place::named),
      declare("bench", bench_option, "PATH",
              "the benchmark to run (default: offscreen-bench\n"
              "in the directory of this program)")
          .non_empty(),
      declare("timeout", timeout_option, "SECONDS",
              "stop a run that takes longer than SECONDS and\n"
              "fail (default " +
                  common::short_number(default_timeout_seconds) + "; fractions allowed)"),
      cli::help_declaration(),
      cli::version_declaration("show the name and version and exit"),
  });
  return declared;
}

// The thresholds here are plain text, not taken from constants, so they must be edited whenever
// the rules they describe change.
const char* const figures_and_files =
    "Figures: median, mean ± sample standard deviation, min … max. The\n"
    "speed-up is the median of the per-run ratios of the single-thread\n"
    "time to the multithreaded one; a run whose multithreaded time is\n"
    "0.00 s (the benchmark prints hundredths) has no ratio and is left out.\n"
    "A warning marks a phase whose standard deviation exceeds 10% of its\n"
    "mean, and, from 5 runs on, a run further from the median than 3\n"
    "robust standard deviations (1.4826 × the median absolute deviation,\n"
    "but at least 0.01 s).\n"
    "\n"
    "A FILE that is a symbolic link gets written through it; a device or\n"
    "a FIFO is written directly; a regular file is replaced whole, keeping\n"
    "its mode. Invalid UTF-8 in the JSON becomes U+FFFD.\n"
    "\n"
    "Exit status: 0 when every run succeeded and all images agree, 1 when\n"
    "a run failed or timed out, images differ, a file could not be\n"
    "written, the baseline or a file to compare cannot be used or a phase\n"
    "is slower than --fail-if-slower allows, 2 for a bad command line\n"
    "(for --compare also exports of both commands, or one file twice).\n";

}  // namespace

const cli::declared_options& declared_options() { return declarations(); }

std::string usage_line() {
  // Options stand in braces by their declared names, so renaming a declaration means changing this
  // template too. The second line shows --compare with the exports it can be combined with.
  return declarations().usage(
      "usage: offscreen-bench-report {options}\n"
      "       offscreen-bench-report {compare} [{json}] [{markdown}] [{csv}] [{svg}] [{html}]");
}

std::string help_text() {
  return usage_line() + "\n\n" + what_it_does + "\nOptions:\n" +
         cli::options_text(declarations().help_list(), 25) + "\n" + figures_and_files;
}

parsed_options parse_options(const std::vector<std::string>& args) {
  // Fixes the back ends to those built into the program; the longer form takes them as arguments
  // and does not consult the build while parsing.
  return parse_options(args, render::built_backends(), render::default_backend());
}

parsed_options parse_options(const std::vector<std::string>& args,
                             const std::vector<std::string>& backends,
                             const std::string& default_backend) {
  parsed_options result;
  // Writes into result.opts from here on; result is declared first and so outlives the reader.
  reader read(result.opts, backends);
  const cli::option_table table = declarations().table();
  std::vector<std::string> files;
  result.error = cli::read_options(
      command_name, args, table, [&](const cli::option_seen& seen) { return read.take(seen); },
      &files);
  // Each step from here on runs only while there is no error, so the message is about the first
  // problem found and later checks can rely on the earlier ones.
  if (result.error.empty()) result.error = compare_problem(read, files);
  // A non-empty list is what makes run_report() compare files instead of running the benchmark, so
  // it is filled only in that mode.
  if (result.error.empty() && read.compare()) result.opts.compared = files;
  // Comes after all options are read, so "--env A=1 --backend egl" means the same as the reverse
  // order.
  if (result.error.empty())
    result.error = add_configurations(read.configurations(), default_backend, result.opts);
  if (result.error.empty() && read.runs_given() && result.opts.sequential())
    result.error = "-n N runs a fixed number of runs; --max-time and --precision run until "
                   "the answer is clear: choose one";
  // Has to follow add_configurations(), because it reads o.configurations: "--fail-if-slower 5
  // --env A=1" passes its test for something to compare with only once that list is filled.
  if (result.error.empty()) result.error = gate_problem(result.opts);
  // The options may be incomplete when this is false, so callers must test it before using them.
  result.ok = result.error.empty();
  return result;
}

}  // namespace report

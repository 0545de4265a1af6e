#include "report/options.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "cli/command_line.h"
#include "render/loader.h"
#include "stats/median_ratio.h"
#include "stats/summary.h"

namespace report {

namespace {

// A decimal count from 1 to max_runs, digits only; -1 otherwise.
int parse_count(const std::string& text) {
  if (text.empty() || text.size() > 6) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= max_runs ? value : -1;
}

enum long_only { env_option = 256, config_option, json_option, markdown_option,
                 csv_option, svg_option, baseline_option, bench_option, timeout_option,
                 fail_if_slower_option };

const option long_options[] = {
    {"runs", required_argument, nullptr, 'n'},
    {"env", required_argument, nullptr, env_option},
    {"config", required_argument, nullptr, config_option},
    {"json", required_argument, nullptr, json_option},
    {"markdown", required_argument, nullptr, markdown_option},
    {"csv", required_argument, nullptr, csv_option},
    {"svg", required_argument, nullptr, svg_option},
    {"baseline", required_argument, nullptr, baseline_option},
    {"fail-if-slower", required_argument, nullptr, fail_if_slower_option},
    {"bench", required_argument, nullptr, bench_option},
    {"timeout", required_argument, nullptr, timeout_option},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// A configuration as it runs: with the back end that one naming none gets.
configuration_settings as_run(configuration_settings c, const std::string& default_backend) {
  if (!c.backend) c.backend = default_backend;
  return c;
}

// The option that gave a configuration, as written.
struct given {
  std::string option, value;
  std::string text() const { return option + " '" + value + "'"; }
};

// Why the new configuration may not be added: it runs as the unchanged
// environment or as an earlier one does. "" when it may.
std::string repeats(const std::vector<configuration_settings>& earlier,
                    const std::vector<given>& how, const configuration_settings& added,
                    const given& now, const std::string& default_backend) {
  const configuration_settings run = as_run(added, default_backend);
  if (run.same_as(as_run({}, default_backend)))
    return now.text() + " runs as the unchanged environment does (" + default_backend +
           " is the default back end)";
  for (std::size_t i = 0; i < earlier.size(); ++i) {
    if (!as_run(earlier[i], default_backend).same_as(run)) continue;
    if (how[i].option == now.option && how[i].value == now.value)
      return now.text() + " given twice";
    return now.text() + " runs the same configuration as " + how[i].text() +
           (earlier[i].backend != added.backend
                ? " (" + default_backend + " is the default back end)"
                : "");
  }
  return "";
}

std::string backends_text() {
  std::string text;
  for (const std::string& name : render::built_backends())
    text += (text.empty() ? "" : ", ") + name +
            (name == render::default_backend() ? " (default)" : "");
  return text;
}

}  // namespace

std::string usage_line() {
  return "usage: offscreen-bench-report [-n N] [--env NAME=VALUE]... [--config SETTINGS]... "
         "[--baseline FILE [--fail-if-slower PERCENT]] [--json FILE] [--markdown FILE] "
         "[--csv FILE] [--svg FILE] [--bench PATH] [--timeout SECONDS]";
}

std::string help_text() {
  return usage_line() +
         "\n"
         "\n"
         "Runs offscreen-bench repeatedly and summarises its two runtimes: the\n"
         "main thread alone and one worker thread per render slot. Every run's\n"
         "four images are checked against each other and against the first\n"
         "run's. Each configuration gets one warm-up run first, reported on\n"
         "its own and left out of the figures; its images are the reference.\n"
         "\n"
         "Options:\n"
         "  -n, --runs N           measured runs per configuration, 1 to " +
         std::to_string(max_runs) + " (default " +
         std::to_string(default_runs) +
         ")\n"
         "  --env NAME=VALUE       add a configuration that runs the benchmark\n"
         "                         with NAME set to VALUE, taken as it is\n"
         "  --config SETTINGS      add a configuration of several settings:\n"
         "                         items separated by spaces, each NAME=VALUE\n"
         "                         or backend=NAME, such as\n"
         "                         'backend=egl LP_NUM_THREADS=1'; a backslash\n"
         "                         takes the next character as it is\n"
         "                         ('A=two\\ words'); back ends built:\n"
         "                         " +
         backends_text() +
         "\n"
         "                         Both --env and --config may be repeated, one\n"
         "                         configuration each, besides the unchanged\n"
         "                         environment, which always comes first; runs\n"
         "                         of all configurations are interleaved\n"
         "  --baseline FILE        compare each configuration with the one of the\n"
         "                         same back end and variables in FILE, a JSON\n"
         "                         export of an earlier report: ratios of the\n"
         "                         medians with 95% bootstrap intervals\n"
         "  --fail-if-slower PERCENT\n"
         "                         with --baseline: exit 1 when a phase is slower\n"
         "                         than the baseline by more than PERCENT, its\n"
         "                         whole interval beyond that, or cannot be\n"
         "                         compared; needs " +
         std::to_string(stats::min_interval_runs) +
         " runs or more on each side\n"
         "  --json FILE            also write the results as JSON to FILE\n"
         "  --markdown FILE        also write the results as Markdown to FILE\n"
         "  --csv FILE             also write every run as a CSV row to FILE\n"
         "  --svg FILE             also draw every run as an SVG chart in FILE\n"
         "  --bench PATH           the benchmark to run (default: offscreen-bench\n"
         "                         in the directory of this program)\n"
         "  --timeout SECONDS      stop a run that takes longer than SECONDS and\n"
         "                         fail (default " +
         cli::seconds_text(default_timeout_seconds) +
         "; fractions allowed)\n"
         "  -h, --help             show this help and exit\n"
         "\n"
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
         "written, the baseline cannot be used or a phase is slower than\n"
         "--fail-if-slower allows, 2 for a bad command line.\n";
}

parsed_options parse_options(const std::vector<std::string>& args) {
  return parse_options(args, render::built_backends(), render::default_backend());
}

parsed_options parse_options(const std::vector<std::string>& args,
                             const std::vector<std::string>& backends,
                             const std::string& default_backend) {
  parsed_options result;
  options& o = result.opts;
  std::vector<given> how;  // the option of each of o.configs
  std::vector<std::string> given_once;  // the options so far that may be given once
  bool slower_seen = false;
  auto fail = [&](const std::string& why) {
    result.ok = false;
    result.error = why;
    return result;
  };

  // One option: "" when it is taken, otherwise why not.
  auto take = [&](const cli::option_seen& seen) -> std::string {
    const std::string& value = seen.value;
    const int code = seen.code;
    if (code != 'h' && code != env_option && code != config_option) {
      if (std::find(given_once.begin(), given_once.end(), seen.name) != given_once.end())
        return "option '" + seen.name + "' given twice";
      given_once.push_back(seen.name);
    }
    if (code == 'h') {
      o.help = true;
    } else if (code == 'n') {
      const int runs = parse_count(value);
      if (runs < 0)
        return "invalid number of runs '" + value + "' (use 1 to " +
               std::to_string(max_runs) + ")";
      o.runs = runs;
    } else if (code == timeout_option) {
      return cli::read_time_limit(value, o.timeout_seconds);
    } else if (code == fail_if_slower_option) {
      const double percent = cli::decimal_number(value);
      if (percent < 0 || percent > max_slower_percent)
        return "invalid percentage '" + value + "' for --fail-if-slower (use 0 to " +
               cli::seconds_text(max_slower_percent) + ")";
      slower_seen = true;
      o.fail_if_slower_percent = percent;
    } else if (code == env_option || code == config_option) {
      const given now{seen.name, value};
      const settings::parsed_settings parsed = code == env_option
                                               ? settings::parse_env_option(value)
                                               : settings::parse_settings(value, backends);
      if (!parsed.ok) return parsed.error;
      const std::string why = repeats(o.configs, how, parsed.value, now, default_backend);
      if (!why.empty()) return why;
      o.configs.push_back(parsed.value);
      how.push_back(now);
    } else {
      // An option naming one file or program, at most once.
      const std::pair<int, std::string*> files[] = {
          {json_option, &o.json_path},         {markdown_option, &o.markdown_path},
          {csv_option, &o.csv_path},           {svg_option, &o.svg_path},
          {baseline_option, &o.baseline_path}, {bench_option, &o.bench_path},
      };
      for (const auto& [file_code, path] : files) {
        if (file_code != code) continue;
        if (value.empty()) return "option '" + seen.name + "' needs a value";
        *path = value;
      }
    }
    return "";
  };
  const std::string wrong = cli::read_options(command_name, args, "n:h", long_options, take);
  if (!wrong.empty()) return fail(wrong);
  if (slower_seen && o.baseline_path.empty())
    return fail("--fail-if-slower needs --baseline FILE to compare with");
  // With fewer runs, the interval that the gate reads is too narrow.
  if (slower_seen && o.runs < static_cast<int>(stats::min_interval_runs))
    return fail("--fail-if-slower needs at least " + std::to_string(stats::min_interval_runs) +
                " runs on each side, not " + std::to_string(o.runs) + " (use -n " +
                std::to_string(stats::min_interval_runs) + " or more)");
  result.ok = true;
  return result;
}

}  // namespace report

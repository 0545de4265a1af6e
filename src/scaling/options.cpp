#include "scaling/options.h"

#include <algorithm>
#include <cstdlib>

#include "cli/command_line.h"
#include "common/messages.h"

namespace scaling {

namespace {

// A whole number from 1 to max written in decimal digits alone; -1
// otherwise.
int whole_number(const std::string& text, int max) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return value >= 1 && value <= max ? static_cast<int>(value) : -1;
}

// The items of a comma-separated list; false, with why set, for an empty
// item or one given twice.
bool list_items(const std::string& option, const std::string& text,
                std::vector<std::string>& items, std::string& why) {
  items.clear();
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    if (item.empty()) {
      why = "option '" + option + "': an empty item in '" + text + "'";
      return false;
    }
    if (std::find(items.begin(), items.end(), item) != items.end()) {
      why = "option '" + option + "': '" + item + "' given twice";
      return false;
    }
    items.push_back(item);
    if (comma == text.size()) return true;
    at = comma + 1;
  }
}

// The setting without its back end.
settings::configuration_settings without_backend(const settings::configuration_settings& s) {
  settings::configuration_settings variables;
  variables.settings = s.settings;
  return variables;
}

// Whether a setting is measured on the back end.
bool applies(const settings::configuration_settings& s, const std::string& backend) {
  return !s.backend || *s.backend == backend;
}

// Every setting must add a configuration on a back end that is measured,
// and no two may give one back end the same one.
std::string check_settings(const options& o, const std::vector<std::string>& measured) {
  for (std::size_t i = 0; i < o.settings.size(); ++i) {
    const settings::configuration_settings& s = o.settings[i];
    const std::string text = "'" + s.text() + "'";
    if (s.backend && std::find(measured.begin(), measured.end(), *s.backend) == measured.end())
      return "the configuration " + text + " is for the back end " + *s.backend +
             ", which --backends leaves out";
    if (without_backend(s).unchanged())
      return "the configuration " + text +
             " is the unchanged environment, which is always measured";
    for (std::size_t j = 0; j < i; ++j) {
      const settings::configuration_settings& earlier = o.settings[j];
      if (!without_backend(s).same_as(without_backend(earlier))) continue;
      for (const std::string& b : measured)
        if (applies(s, b) && applies(earlier, b))
          return earlier.text() == s.text()
                     ? "the configuration " + text + " is given twice"
                     : "the configurations '" + earlier.text() + "' and " + text +
                           " give " + b + " the same settings";
    }
  }
  return "";
}

enum long_only {
  images_option = 256, workers_option, modes_option, backends_option, env_option,
  config_option, timeout_option, json_option, csv_option, markdown_option, svg_option
};

const option long_options[] = {
    {"runs", required_argument, nullptr, 'n'},
    {"images", required_argument, nullptr, images_option},
    {"workers", required_argument, nullptr, workers_option},
    {"modes", required_argument, nullptr, modes_option},
    {"backends", required_argument, nullptr, backends_option},
    {"env", required_argument, nullptr, env_option},
    {"config", required_argument, nullptr, config_option},
    {"timeout", required_argument, nullptr, timeout_option},
    {"json", required_argument, nullptr, json_option},
    {"csv", required_argument, nullptr, csv_option},
    {"markdown", required_argument, nullptr, markdown_option},
    {"svg", required_argument, nullptr, svg_option},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

std::vector<int> default_workers(int cpus) {
  std::vector<int> counts;
  for (int k = 1; k < cpus; k *= 2) counts.push_back(k);
  counts.push_back(std::max(cpus, 1));
  return counts;
}

std::string usage_line() {
  return "usage: offscreen-bench-scaling [--backends LIST] [--modes LIST] "
         "[--workers LIST] [--env NAME=VALUE]... [--config SETTINGS]... [-n RUNS] "
         "[--images N] [--timeout SECONDS] [--json FILE] [--csv FILE] "
         "[--markdown FILE] [--svg FILE]";
}

std::string help_text(const std::vector<std::string>& backends) {
  return usage_line() +
         "\n"
         "\n"
         "Measures how off-screen rendering scales with the number of workers K\n"
         "that render at once: K render slots in one process with a thread each\n"
         "(threads), or K processes with one slot each (processes). In every run\n"
         "the workers start together, render one image each (its first-use cost,\n"
         "reported on its own), then start together again and render N images\n"
         "each; the throughput is K × N images over the time from that start to\n"
         "the end of the last image. Every image must equal the image of a lone\n"
         "worker of the same back end and setting. The workers run in fresh\n"
         "processes; this program never loads a back end itself.\n"
         "\n"
         "Options:\n"
         "  --backends LIST        back ends to measure, separated by commas\n"
         "                         (default: all built: " +
         common::comma_list(backends) +
         ")\n"
         "  --modes LIST           threads, processes or both (default: both)\n"
         "  --workers LIST         worker counts, such as 1,2,3 (default: 1, 2,\n"
         "                         4, ... up to the CPUs this process may use,\n"
         "                         and that number), each 1 to " +
         std::to_string(max_workers) +
         "\n"
         "  --env NAME=VALUE       add a setting: NAME set to VALUE for the\n"
         "                         workers; may be repeated\n"
         "  --config SETTINGS      add a setting of several variables and\n"
         "                         possibly a back end, as in\n"
         "                         'backend=egl LP_NUM_THREADS=1'; one with a\n"
         "                         back end applies to that one alone; may be\n"
         "                         repeated. The unchanged environment always\n"
         "                         comes first.\n"
         "  -n, --runs RUNS        runs per point, 1 to " +
         std::to_string(max_runs) + " (default " + std::to_string(default_runs) +
         "); the points take turns\n"
         "                         run by run\n"
         "  --images N             images per worker after its first, 1 to " +
         std::to_string(max_images) + "\n                         (default " +
         std::to_string(default_images) +
         ")\n"
         "  --timeout SECONDS      stop a run that takes longer than SECONDS and\n"
         "                         fail (default " +
         cli::seconds_text(default_timeout_seconds) +
         "; fractions allowed)\n"
         "  --json FILE            also write every run's timings as JSON\n"
         "  --csv FILE             also write one CSV row per run and worker\n"
         "  --markdown FILE        also write the tables as Markdown\n"
         "  --svg FILE             also draw images per second against K as SVG\n"
         "  -h, --help             show this help and exit\n"
         "\n"
         "Figures per point: images per second (median and range over the runs),\n"
         "the speed-up over K = 1 of the same back end, mode and setting, the\n"
         "efficiency (speed-up / K), the first image's time (median).\n"
         "\n"
         "Exit status: 0 when every run succeeded and every image equals its\n"
         "lone worker's, 1 when a worker failed, crashed or did not finish in\n"
         "time, an image differs or a file could not be written, 2 for a bad\n"
         "command line.\n";
}

parsed_options parse_options(const std::vector<std::string>& args,
                             const std::vector<std::string>& backends) {
  parsed_options result;
  options& o = result.opts;
  auto fail = [&](const std::string& why) {
    result.ok = false;
    result.error = why;
    return result;
  };

  std::vector<std::string> seen;  // the options that may be given once
  // One option: "" when it is taken, otherwise why not.
  auto take = [&](const cli::option_seen& given) -> std::string {
    const int code = given.code;
    const std::string& value = given.value;
    const std::string& name = given.name;
    if (code == 'h') {
      o.help = true;
      return "";
    }
    if (code != env_option && code != config_option) {
      if (std::find(seen.begin(), seen.end(), name) != seen.end())
        return "option '" + name + "' given twice";
      seen.push_back(name);
    }
    std::vector<std::string> items;
    std::string why;
    switch (code) {
      case 'n':
      case images_option: {
        const int limit = code == 'n' ? max_runs : max_images;
        const int n = whole_number(value, limit);
        if (n < 0)
          return "invalid number for " + name + ": '" + value + "' (use 1 to " +
                 std::to_string(limit) + ")";
        (code == 'n' ? o.runs : o.images) = n;
        break;
      }
      case timeout_option:
        return cli::read_time_limit(value, o.timeout_seconds);
      case workers_option:
        if (!list_items(name, value, items, why)) return why;
        for (const std::string& item : items) {
          const int k = whole_number(item, max_workers);
          if (k < 0)
            return "invalid worker count '" + item + "' (use 1 to " +
                   std::to_string(max_workers) + ")";
          o.workers.push_back(k);
        }
        std::sort(o.workers.begin(), o.workers.end());
        if (std::adjacent_find(o.workers.begin(), o.workers.end()) != o.workers.end())
          return "option '--workers': a worker count given twice in '" + value + "'";
        break;
      case modes_option:
        if (!list_items(name, value, items, why)) return why;
        for (const std::string& item : items) {
          if (item != "threads" && item != "processes")
            return "unknown mode '" + item + "' (use threads, processes)";
          o.modes.push_back(item == "threads" ? mode::threads : mode::processes);
        }
        break;
      case backends_option:
        if (!list_items(name, value, items, why)) return why;
        for (const std::string& item : items)
          if (std::find(backends.begin(), backends.end(), item) == backends.end())
            return common::unknown_backend_message(item, backends);
        o.backends = items;
        break;
      case env_option:
      case config_option: {
        const settings::parsed_settings parsed = code == env_option
                                                 ? settings::parse_env_option(value)
                                                 : settings::parse_settings(value, backends);
        if (!parsed.ok) return parsed.error;
        o.settings.push_back(parsed.value);
        break;
      }
      default: {
        if (value.empty()) return "option '" + name + "' needs a value";
        (code == json_option       ? o.json_path
         : code == csv_option      ? o.csv_path
         : code == markdown_option ? o.markdown_path
                                   : o.svg_path) = value;
      }
    }
    return "";
  };
  const std::string refused = cli::read_options(command_name, args, "n:h", long_options, take);
  if (!refused.empty()) return fail(refused);
  const std::string wrong = check_settings(o, o.backends.empty() ? backends : o.backends);
  if (!wrong.empty()) return fail(wrong);
  result.ok = true;
  return result;
}

}  // namespace scaling

#include "report/options.h"

#include <cstddef>

namespace report {

namespace {

bool valid_env_name(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
          (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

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

}  // namespace

std::string usage_line() {
  return "usage: offscreen-bench-report [-n N] [--env NAME=VALUE]... "
         "[--json FILE] [--markdown FILE] [--bench PATH]";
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
         "                         with NAME set to VALUE; may be repeated, one\n"
         "                         configuration each, besides the unchanged\n"
         "                         environment, which always comes first; runs\n"
         "                         of all configurations are interleaved\n"
         "  --json FILE            also write the results as JSON to FILE\n"
         "  --markdown FILE        also write the results as Markdown to FILE\n"
         "  --bench PATH           the benchmark to run (default: offscreen-bench\n"
         "                         in the directory of this program)\n"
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
         "Exit status: 0 when every run succeeded and all images agree, 1 when\n"
         "a run failed, images differ or a file could not be written, 2 for a\n"
         "bad command line.\n";
}

parsed_options parse_options(const std::vector<std::string>& args) {
  parsed_options result;
  options& o = result.opts;
  bool json_seen = false, markdown_seen = false, bench_seen = false;

  auto fail = [&](const std::string& why) {
    result.ok = false;
    result.error = why;
    return result;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      if (i + 1 < args.size())
        return fail("unexpected argument '" + args[i + 1] + "'");
      break;
    }
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      continue;
    }

    // Split the option from an attached value.
    std::string name = arg, value;
    bool attached = false;
    if (arg.compare(0, 2, "--") == 0) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        attached = true;
      }
    } else if (arg.size() > 2 && arg[0] == '-' && arg[1] == 'n') {
      name = "-n";
      value = arg.substr(2);
      attached = true;
    }

    const bool takes_value = name == "-n" || name == "--runs" ||
                             name == "--env" || name == "--json" ||
                             name == "--markdown" || name == "--bench";
    if (!takes_value) {
      if (arg.size() > 1 && arg[0] == '-')
        return fail("unknown option '" + name + "'");
      return fail("unexpected argument '" + arg + "'");
    }
    if (!attached) {
      if (i + 1 >= args.size()) return fail("option '" + name + "' needs a value");
      value = args[++i];
    }

    if (name == "-n" || name == "--runs") {
      const int runs = parse_count(value);
      if (runs < 0)
        return fail("invalid number of runs '" + value + "' (use 1 to " +
                    std::to_string(max_runs) + ")");
      o.runs = runs;
    } else if (name == "--env") {
      const std::size_t eq = value.find('=');
      if (eq == std::string::npos)
        return fail("invalid --env '" + value + "' (use NAME=VALUE)");
      env_setting setting{value.substr(0, eq), value.substr(eq + 1)};
      if (!valid_env_name(setting.name))
        return fail("invalid variable name in --env '" + value +
                    "' (letters, digits and '_', not starting with a digit)");
      for (const env_setting& earlier : o.envs)
        if (earlier.name == setting.name && earlier.value == setting.value)
          return fail("--env '" + value + "' given twice");
      o.envs.push_back(setting);
    } else {
      bool& seen = name == "--json"       ? json_seen
                   : name == "--markdown" ? markdown_seen
                                          : bench_seen;
      if (seen) return fail("option '" + name + "' given twice");
      seen = true;
      if (value.empty()) return fail("option '" + name + "' needs a value");
      (name == "--json"       ? o.json_path
       : name == "--markdown" ? o.markdown_path
                              : o.bench_path) = value;
    }
  }
  if (json_seen && markdown_seen && o.json_path == o.markdown_path)
    return fail("--json and --markdown name the same file '" + o.json_path + "'");
  result.ok = true;
  return result;
}

}  // namespace report

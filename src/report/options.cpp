#include "report/options.h"

#include <getopt.h>

#include <cstddef>
#include <cstdio>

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

// Seconds as digits with an optional fraction ("2", "0.5"), above 0 and at
// most max_timeout_seconds; -1 otherwise.
double parse_seconds(const std::string& text) {
  if (text.empty() || text.size() > 12) return -1;
  double value = 0, scale = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c == '.' && scale == 0) {
      scale = 1;
      continue;
    }
    if (c < '0' || c > '9') return -1;
    ++digits;
    if (scale == 0) {
      value = value * 10 + (c - '0');
    } else {
      scale /= 10;
      value += (c - '0') * scale;
    }
  }
  if (digits == 0 || value <= 0 || value > max_timeout_seconds) return -1;
  return value;
}

std::string seconds_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

enum long_only { env_option = 256, json_option, markdown_option, bench_option,
                 timeout_option };

const option long_options[] = {
    {"runs", required_argument, nullptr, 'n'},
    {"env", required_argument, nullptr, env_option},
    {"json", required_argument, nullptr, json_option},
    {"markdown", required_argument, nullptr, markdown_option},
    {"bench", required_argument, nullptr, bench_option},
    {"timeout", required_argument, nullptr, timeout_option},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// The option as it was written, without an attached value.
std::string written_name(const char* arg, int short_name) {
  const std::string text = arg;
  if (text.compare(0, 2, "--") == 0) return text.substr(0, text.find('='));
  return std::string("-") + static_cast<char>(short_name);
}

}  // namespace

std::string usage_line() {
  return "usage: offscreen-bench-report [-n N] [--env NAME=VALUE]... "
         "[--json FILE] [--markdown FILE] [--bench PATH] [--timeout SECONDS]";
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
         "  --timeout SECONDS      stop a run that takes longer than SECONDS and\n"
         "                         fail (default " +
         seconds_text(default_timeout_seconds) +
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
         "a run failed or timed out, images differ or a file could not be\n"
         "written, 2 for a bad command line.\n";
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

  std::vector<std::string> storage = {"offscreen-bench-report"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  optind = 0;  // glibc: start afresh, as for a new program
  opterr = 0;  // the messages are this program's own
  int code;
  while ((code = getopt_long(argc, argv.data(), ":n:h", long_options, nullptr)) != -1) {
    const char* arg = argv[optind - 1];
    if (code == '?') {
      // optopt is 0 for an unknown long option; 'h' when --help has a value.
      if (optopt == 'h') return fail("option '--help' takes no value");
      if (optopt == 0) return fail("unknown option '" + written_name(arg, 0) + "'");
      return fail(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
    }
    if (code == ':') {
      return fail("option '" + written_name(arg, optopt) + "' needs a value");
    }
    if (code == 'h') {
      o.help = true;
      continue;
    }
    const std::string value = optarg;
    if (code == 'n') {
      const int runs = parse_count(value);
      if (runs < 0)
        return fail("invalid number of runs '" + value + "' (use 1 to " +
                    std::to_string(max_runs) + ")");
      o.runs = runs;
    } else if (code == timeout_option) {
      const double seconds = parse_seconds(value);
      if (seconds < 0)
        return fail("invalid time limit '" + value +
                    "' (use seconds above 0, at most " +
                    seconds_text(max_timeout_seconds) + ")");
      o.timeout_seconds = seconds;
    } else if (code == env_option) {
      const settings::parsed_spec parsed = settings::parse_env_option(value);
      if (!parsed.ok) return fail(parsed.error);
      for (const configuration_spec& earlier : o.configs)
        if (earlier.same_as(parsed.spec)) return fail("--env '" + value + "' given twice");
      o.configs.push_back(parsed.spec);
    } else {
      const char* name = code == json_option       ? "--json"
                         : code == markdown_option ? "--markdown"
                                                   : "--bench";
      bool& seen = code == json_option       ? json_seen
                   : code == markdown_option ? markdown_seen
                                             : bench_seen;
      if (seen) return fail(std::string("option '") + name + "' given twice");
      seen = true;
      if (value.empty()) return fail(std::string("option '") + name + "' needs a value");
      (code == json_option       ? o.json_path
       : code == markdown_option ? o.markdown_path
                                 : o.bench_path) = value;
    }
  }
  if (optind < argc) return fail("unexpected argument '" + storage[optind] + "'");
  result.ok = true;
  return result;
}

}  // namespace report

// The command line of offscreen-bench-report.
#pragma once

#include <string>
#include <vector>

namespace report {

constexpr int default_runs = 10;
constexpr int max_runs = 10000;

// One environment variable that a configuration sets for the benchmark.
struct env_setting {
  std::string name, value;
  std::string text() const { return name + "=" + value; }
};

struct options {
  int runs = default_runs;
  std::vector<env_setting> envs;  // one configuration each, in order
  std::string json_path, markdown_path;
  std::string bench_path;  // empty: offscreen-bench beside this program
  bool help = false;
};

struct parsed_options {
  bool ok = false;
  options opts;
  std::string error;  // what was wrong, when !ok
};

// Parses the arguments after argv[0]. Options take their value as the next
// argument or after "=" (long options) or attached (-n5); "--" ends the
// options. The program takes no operands.
parsed_options parse_options(const std::vector<std::string>& args);

// The one-line synopsis, and the full text of --help.
std::string usage_line();
std::string help_text();

}  // namespace report

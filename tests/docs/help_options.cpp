/*
 * Runs a program with --help and gathers the option names that open its indented output lines.
 */
#include "help_options.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "process.h"

std::set<std::string> help_options(const std::string& program) {
  run_request help;
  help.program = program;
  help.argv = {program, "--help"};
  const run_result r = run_program(help);
  EXPECT_EQ(r.exit_code, 0) << program;
  std::set<std::string> out;
  static const std::regex option_line("^  (-[A-Za-z])?(, )?(--[a-z][a-z-]*)?");
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, option_line)) continue;
    // Every group is optional, so any line indented two spaces gets here; "  -n N" yields only
    // "-n".
    if (m[1].matched) out.insert(m[1]);
    if (m[3].matched) out.insert(m[3]);
  }
  return out;
}

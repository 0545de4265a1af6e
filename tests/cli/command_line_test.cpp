// The option loop: what each option hands the command, and every mistake
// refused with its reason, named as the user wrote it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"

namespace {

enum long_only { json_option = 256, csv_option, config_option };

const option long_options[] = {
    {"runs", required_argument, nullptr, 'n'},
    {"json", required_argument, nullptr, json_option},
    {"csv", required_argument, nullptr, csv_option},
    {"config", required_argument, nullptr, config_option},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// What the command was handed, one option a line: "--runs=3".
struct reading {
  std::string error;
  std::vector<std::string> taken;
};

// Refuses -n 0, as a command refuses a value it cannot use.
reading read(const std::vector<std::string>& args) {
  reading r;
  r.error = cli::read_options("tool", args, {"n:hv", long_options, "", nullptr},
                              [&](const cli::option_seen& seen) -> std::string {
                                if (seen.code == 'n' && seen.value == "0") return "no runs at all";
                                r.taken.push_back(seen.name + "=" + seen.value);
                                return "";
                              });
  return r;
}

TEST(command_line, hands_over_each_option_by_its_long_name) {
  const reading r = read({"-n5", "--ru=7", "--json", "a b", "-hv", "--runs", "", "--"});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.taken, (std::vector<std::string>{"--runs=5", "--runs=7", "--json=a b",
                                               "--help=", "-v=", "--runs="}));
  // Each reading starts afresh, even after one that stopped inside a bundle.
  EXPECT_EQ(read({"-hn"}).error, "option '-n' needs a value");
  EXPECT_EQ(read({"-n", "2"}).taken, std::vector<std::string>{"--runs=2"});
}

TEST(command_line, refuses_with_the_option_as_written) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"--c", "x"}, "unknown option '--c'"},  // --csv or --config
      {{"-x"}, "unknown option '-x'"},
      {{"-hx"}, "unknown option '-x'"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--he=yes"}, "option '--help' takes no value"},
      {{"-n"}, "option '-n' needs a value"},
      {{"-hn"}, "option '-n' needs a value"},
      {{"--runs"}, "option '--runs' needs a value"},
      {{"--ru"}, "option '--ru' needs a value"},
      {{"--json"}, "option '--json' needs a value"},
      {{"operand"}, "unexpected argument 'operand'"},
      // getopt moves operands behind the options: the one named is the
      // operand, not whatever came to stand where it stood.
      {{"extra", "-n", "3"}, "unexpected argument 'extra'"},
      {{"--", "-n"}, "unexpected argument '-n'"},
      // The command's own refusal, and nothing read after it.
      {{"-n", "0", "--bogus"}, "no runs at all"},
  };
  for (const auto& [args, error] : cases) {
    std::string line;
    for (const std::string& a : args) line += " " + a;
    SCOPED_TRACE(line);
    EXPECT_EQ(read(args).error, error);
  }
}

}  // namespace

// A command that takes operands (the benchmark's paths) gets them in their
// order, wherever they stand, whatever POSIXLY_CORRECT says; after "--"
// every argument is one, and so is a lone "-".
TEST(command_line, hands_over_operands_in_order) {
  const char* const posix[] = {nullptr, "1"};
  for (const char* posixly_correct : posix) {
    SCOPED_TRACE(posixly_correct == nullptr ? "POSIXLY_CORRECT unset" : "POSIXLY_CORRECT set");
    if (posixly_correct != nullptr) setenv("POSIXLY_CORRECT", posixly_correct, 1);
    std::vector<std::string> operands, taken;
    const std::string error = cli::read_options(
        "tool", {"a", "-h", "-", "b", "--runs=2", "--", "-c", "--help", ""},
        {"n:hv", long_options, "", nullptr},
        [&](const cli::option_seen& seen) {
          taken.push_back(seen.name);
          return std::string();
        },
        &operands);
    unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(error, "");
    EXPECT_EQ(operands, (std::vector<std::string>{"a", "-", "b", "-c", "--help", ""}));
    EXPECT_EQ(taken, (std::vector<std::string>{"--help", "--runs"}));
  }
}

// What a command adds to the complaints: a list of its options after an
// unknown one, what a missing value should be; and an unknown letter that
// starts its argument quotes the whole of it, as a path would be written.
TEST(command_line, adds_the_commands_hints) {
  const cli::option_table table{"n:hv", long_options, " (options: ...)",
                                [](int code) { return code == 'n' ? " (a count)" : ""; }};
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--bogus"}, "unknown option '--bogus' (options: ...)"},
      {{"-x.ppm"}, "unknown option '-x.ppm' (options: ...)"},
      {{"-hx"}, "unknown option '-x' (options: ...)"},
      {{"--runs"}, "option '--runs' needs a value (a count)"},
      {{"--json"}, "option '--json' needs a value"},
      {{"--help=1"}, "option '--help' takes no value"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> operands;
    EXPECT_EQ(
        cli::read_options(
            "tool", args, table, [](const cli::option_seen&) { return std::string(); }, &operands),
        error);
  }
}

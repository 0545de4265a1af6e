// Declared options: getopt's tables, --help's list and the usage line made
// from one list, and the refusals that the declarations make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/declared_options.h"

namespace {

using cli::declare;

// Codes from 256 up lie past every character value, so a long-only option can't be mistaken for
// one with a letter, such as 'n'.
enum own { env_option = 256, list_option, quiet_option, budget_option, compare_option };

// One made-up tool whose declarations each bring a trait of their own, so both tests share one
// list. The separator goes between a long option and its value in the help and usage text.
// empty_value_first decides which complaint a second, empty "--json=" gets.
cli::declared_options tool_options(char separator = ' ', bool empty_value_first = false) {
  return cli::declared_options(
      {
          declare("runs", 'n', "N", "runs"),
          declare("env", env_option, "NAME=VALUE", "adds a variable").repeating().alias("envs"),
          declare("list", list_option, "json", "lists")
              .value_optional()
              .shown(cli::usage_place::named),
          declare("quiet", quiet_option, "", "says less").allowed_again(),
          declare("budget", budget_option, "SECONDS", "the budget\nof it all").inside("runs"),
          declare("compare", compare_option, "", "compares")
              .with_operands("FILE FILE...")
              .shown(cli::usage_place::named),
          cli::export_declaration(cli::json_option, "also JSON").hint(" (a file)"),
          cli::help_declaration(),
          cli::version_declaration("the version"),
      },
      separator, empty_value_first);
}

// The command line's complaint, or what was taken: "--runs=3 --env=A=1".
std::string read(const cli::declared_options& declared, const std::vector<std::string>& args) {
  std::string taken;
  // The callback runs for each accepted option and gets its full long name, however it was typed:
  // "-n3" arrives as "--runs" with "3".
  const std::string error = cli::read_options(
      "tool", args, declared.table(), [&](const cli::option_seen& seen) -> std::string {
        // An option without a value still gets its "=", hence "--quiet=" in the expectations.
        taken += (taken.empty() ? "" : " ") + seen.name + "=" + seen.value;
        // An empty string accepts the option; there is no complaint.
        return "";
      });
  // A complaint replaces whatever was taken before it, so "--runs=1 -n 2" yields the refusal
  // alone.
  return error.empty() ? taken : error;
}

TEST(declared_options, make_the_option_loop) {
  const cli::declared_options declared = tool_options();
  // A copy has tables of its own, which outlive the original.
  const cli::declared_options copy = [] { return cli::declared_options(tool_options()); }();
  for (const cli::declared_options* d : {&declared, &copy}) {
    // "--envs" is reported as "--env", and "--bud" is enough for "--budget" because no other name
    // starts that way. "--quiet" and "--env" may come twice, unlike the options refused below.
    EXPECT_EQ(read(*d, {"-n3", "--envs", "A=1", "--env=B=2", "--list=json", "--quiet", "--quiet",
                        "--bud", "5", "--compare", "--json=x", "-h", "--version"}),
              "--runs=3 --env=A=1 --env=B=2 --list=json --quiet= --quiet= --budget=5 "
              "--compare= --json=x --help= --version=");
  }
  const struct {
    std::vector<std::string> args;
    const char* error;
  } refused[] = {
      {{"--runs=1", "-n", "2"}, "option '--runs' given twice"},
      {{"--budget=1", "--budget=1"}, "option '--budget' given twice"},
      {{"--list", "--list"}, "option '--list' given twice"},
      {{"--json=a", "--json=b"}, "option '--json' given twice"},
      {{"--json="}, "option '--json' needs a value (a file)"},
      // A second use is refused before its empty value is.
      {{"--json=a", "--json="}, "option '--json' given twice"},
      {{"--json"}, "option '--json' needs a value (a file)"},
      {{"--quiet=1"}, "option '--quiet' takes no value"},
      {{"--compare=a"}, "option '--compare' takes no value"},
      {{"--markdown=a"}, "unknown option '--markdown'"},
  };
  for (const auto& r : refused) EXPECT_EQ(read(declared, r.args), r.error);
  // The other order, where a command asks for it.
  EXPECT_EQ(read(tool_options(' ', true), {"--json=a", "--json="}),
            "option '--json' needs a value (a file)");
  // The flag moves only the empty-value check forward; a second value that isn't empty is still
  // refused as a repeat.
  EXPECT_EQ(read(tool_options(' ', true), {"--json=a", "--json=b"}), "option '--json' given twice");
}

TEST(declared_options, make_the_help_and_the_usage) {
  const cli::declared_options spaced = tool_options();
  std::vector<std::string> shown;
  for (const cli::option_help& h : spaced.help_list()) shown.push_back(h.option + ": " + h.meaning);
  // The list keeps the order of declaration and the line break within a meaning, and leaves out
  // the alias "--envs" and the hint " (a file)".
  EXPECT_EQ(shown,
            (std::vector<std::string>{
                "-n, --runs N: runs", "--env NAME=VALUE: adds a variable", "--list[=json]: lists",
                "--quiet: says less", "--budget SECONDS: the budget\nof it all",
                "--compare FILE FILE...: compares", "--json FILE: also JSON",
                "-h, --help: show this help and exit", "--version: the version"}));
  // {options} leaves out help, version and the options shown as named, and nests the budget in the
  // brackets of -n. A single name expands without brackets, so those around {json} come from the
  // template; an unknown name stays as written.
  EXPECT_EQ(spaced.usage("usage: tool {options}\n       tool {compare} [{json}] {list} {bogus}"),
            "usage: tool [-n N [--budget SECONDS]] [--env NAME=VALUE]... [--quiet] "
            "[--json FILE]\n"
            "       tool --compare FILE FILE... [--json FILE] --list[=json] {bogus}");
  const cli::declared_options joined = tool_options('=');
  // The separator touches long options only: "-n N" keeps its space.
  EXPECT_EQ(joined.usage("{options}"),
            "[-n N [--budget=SECONDS]] [--env=NAME=VALUE]... [--quiet] [--json=FILE]");
  EXPECT_EQ(joined.help_list()[0].option, "-n, --runs=N");
  // Named options, help and version are listed here too, but no letters or aliases, and "--list"
  // loses its optional value.
  EXPECT_EQ(joined.long_names(),
            "--runs=N, --env=NAME=VALUE, --list, --quiet, --budget=SECONDS, --compare, "
            "--json=FILE, --help, --version");
  // An unclosed brace is text.
  EXPECT_EQ(spaced.usage("tool {runs"), "tool {runs");
}

}  // namespace

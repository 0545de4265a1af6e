// Every command line of README.md and docs/*.md, as a reader copies it from
// a sh or console block, held to what it runs: each option given to one of
// the commands must be one that the command's --help lists, and each
// preset given to cmake or ctest one of CMakePresets.json.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "help_options.h"
#include "process.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;

// A command line as the reader sees it, continued lines joined.
struct command_line {
  int line;  // where it starts in its file, from 1
  std::string text;
};

// The command lines of a Markdown text: in a sh block every line that is
// not a comment, in a console block every line after a "$ " prompt, the
// lines that follow it being the output.
std::vector<command_line> command_lines(const std::string& markdown) {
  std::vector<command_line> out;
  std::istringstream lines(markdown);
  std::string block;  // the info string of the fenced block we are in
  bool in_block = false, continued = false;
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (line.rfind("```", 0) == 0) {
      in_block = !in_block;
      block = in_block ? line.substr(3) : "";
      continued = false;
      continue;
    }
    if (!in_block || (block != "sh" && block != "console")) continue;
    std::string text = line;
    if (!continued) {
      const std::size_t start = text.find_first_not_of(' ');
      if (start == std::string::npos) continue;
      if (block == "console") {
        if (text.rfind("$ ", 0) != 0) continue;
        text = text.substr(2);
      } else if (text[start] == '#') {
        continue;
      }
    }
    const bool continues = !text.empty() && text.back() == '\\';
    if (continues) text.pop_back();
    if (continued)
      out.back().text += " " + text;
    else
      out.push_back({number, text});
    continued = continues;
  }
  return out;
}

// The simple commands of a command line, as the shell splits its words:
// quotes kept together and dropped, a word that starts with # ending the
// line, and &&, ||, | and ; ending a command.
std::vector<std::vector<std::string>> simple_commands(const std::string& text) {
  std::vector<std::vector<std::string>> commands(1);
  std::string word;
  bool in_word = false;
  const auto end_word = [&] {
    if (in_word) commands.back().push_back(word);
    word.clear();
    in_word = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      const std::size_t close = text.find(c, i + 1);
      word += text.substr(i + 1, close - i - 1);
      in_word = true;
      i = close == std::string::npos ? text.size() : close;
    } else if (c == ' ' || c == '\t') {
      end_word();
    } else if (c == '#' && !in_word) {
      break;
    } else if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      end_word();
      commands.emplace_back();
      ++i;
    } else if (c == '|' || c == ';') {
      end_word();
      commands.emplace_back();
      if (i + 1 < text.size() && text[i + 1] == '|') ++i;
    } else {
      word += c;
      in_word = true;
    }
  }
  end_word();
  return commands;
}

// The options of a command as the command line gives them: "--name" of
// "--name=value", "-n" of "-n5"; none after "--".
std::vector<std::string> options_given(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a.rfind("--", 0) == 0)
      out.push_back(a.substr(0, a.find('=')));
    else if (a.size() >= 2 && a[0] == '-' && std::isalpha(static_cast<unsigned char>(a[1])))
      out.push_back(a.substr(0, 2));
  }
  return out;
}

// What the command lines are checked against.
struct known {
  std::map<std::string, std::set<std::string>> options;  // command -> its options
  std::map<std::string, std::set<std::string>> presets;  // "configure", "build", "test"
};

// One line for each option or preset of the command lines of a Markdown
// text that is not there: "FILE:LINE: WHAT".
std::vector<std::string> unknown_in(const std::string& file, const std::string& markdown,
                                    const known& k, std::map<std::string, int>& seen) {
  std::vector<std::string> found;
  for (const command_line& l : command_lines(markdown)) {
    const std::string where = file + ":" + std::to_string(l.line) + ": ";
    for (std::vector<std::string> words : simple_commands(l.text)) {
      static const std::regex assignment("[A-Za-z_][A-Za-z0-9_]*=.*");
      while (!words.empty() && std::regex_match(words.front(), assignment))
        words.erase(words.begin());
      if (words.empty()) continue;
      const std::string program = fs::path(words.front()).filename().string();
      const std::vector<std::string> args(words.begin() + 1, words.end());
      const auto options = k.options.find(program);
      if (options != k.options.end()) {
        ++seen[program];
        for (const std::string& o : options_given(args))
          if (options->second.count(o) == 0)
            found.push_back(where + program + " has no option " + o);
      }
      if (program != "cmake" && program != "ctest") continue;
      for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--preset") continue;
        const bool build = program == "cmake" && args.front() == "--build";
        const std::string kind = program == "ctest" ? "test" : build ? "build" : "configure";
        if (k.presets.at(kind).count(args[i + 1]) == 0)
          found.push_back(where + "no " + kind + " preset " + args[i + 1]);
      }
    }
  }
  return found;
}

std::set<std::string> preset_names(const nlohmann::json& presets, const char* kind) {
  std::set<std::string> out;
  for (const nlohmann::json& p : presets.value(kind, nlohmann::json::array()))
    out.insert(p.at("name").get<std::string>());
  return out;
}

TEST(documented_commands, every_option_and_preset_exists) {
  known k;
  for (const char* program :
       {OFFSCREEN_BENCH, OFFSCREEN_BENCH_REPORT, OFFSCREEN_BENCH_SCALING, OFFSCREEN_BENCH_FLEET}) {
    const std::set<std::string> options = help_options(program);
    ASSERT_GE(options.size(), 4u) << program;
    k.options[fs::path(program).filename().string()] = options;
  }
  const nlohmann::json presets =
      nlohmann::json::parse(read_file(std::string(SOURCE_DIR) + "/CMakePresets.json"));
  k.presets = {{"configure", preset_names(presets, "configurePresets")},
               {"build", preset_names(presets, "buildPresets")},
               {"test", preset_names(presets, "testPresets")}};

  std::vector<std::string> pages = {"README.md"};
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(SOURCE_DIR) / "docs"))
    if (e.path().extension() == ".md") pages.push_back("docs/" + e.path().filename().string());
  std::map<std::string, int> seen;
  std::vector<std::string> found;
  for (const std::string& page : pages) {
    const std::vector<std::string> in_page =
        unknown_in(page, read_file(std::string(SOURCE_DIR) + "/" + page), k, seen);
    found.insert(found.end(), in_page.begin(), in_page.end());
  }
  EXPECT_EQ(joined_lines(found), "");
  // The docs show each command at work, so a reading that found no command
  // lines would check nothing.
  for (const auto& [program, options] : k.options) EXPECT_GE(seen[program], 2) << program;
}

// The options that the first column of a page's options table names: the
// table whose header starts "| Option |", each `-x` or `--name` there (its
// value, "=VALUE" or "[=json]", left out).
std::set<std::string> table_options(const std::string& markdown) {
  std::set<std::string> out;
  std::istringstream lines(markdown);
  bool in_table = false;
  static const std::regex option("`(-[A-Za-z]|--[a-z][a-z-]*)");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("| Option |", 0) == 0) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    if (line.rfind('|', 0) != 0) break;
    const std::string first = line.substr(1, line.find('|', 1) - 1);
    for (std::sregex_iterator m(first.begin(), first.end(), option), end; m != end; ++m)
      out.insert((*m)[1]);
  }
  return out;
}

// One line for each option of --help that the page's options table lacks,
// and for each there that --help does not list: "PAGE: WHAT".
std::vector<std::string> table_mismatches(const std::string& page, const std::string& markdown,
                                          const std::set<std::string>& help) {
  const std::set<std::string> table = table_options(markdown);
  std::vector<std::string> found;
  if (table.empty()) return {page + ": no options table (a table whose header is \"| Option |\")"};
  for (const std::string& o : help)
    if (table.count(o) == 0)
      found.push_back(page + ": " + o + " is missing from the options table");
  for (const std::string& o : table)
    if (help.count(o) == 0) found.push_back(page + ": " + o + " of the options table is no option");
  return found;
}

// Each command's manual in docs/ has an options table with every option
// that its --help lists, and none that it does not.
TEST(documented_commands, each_manual_tables_every_option_of_its_command) {
  const std::pair<const char*, const char*> manuals[] = {
      {OFFSCREEN_BENCH, "docs/bench.md"},
      {OFFSCREEN_BENCH_REPORT, "docs/report.md"},
      {OFFSCREEN_BENCH_SCALING, "docs/scaling.md"}};
  for (const auto& [program, page] : manuals) {
    SCOPED_TRACE(page);
    const std::set<std::string> help = help_options(program);
    ASSERT_GE(help.size(), 4u) << program;
    EXPECT_EQ(
        joined_lines(table_mismatches(page, read_file(std::string(SOURCE_DIR) + "/" + page), help)),
        "");
  }
}

// The reading of options tables on small pages.
TEST(documented_commands, the_table_check_finds_what_is_missing_or_stale) {
  const std::set<std::string> help = {"-n", "--runs", "--json", "--list-devices", "--help"};
  const struct {
    const char* name;
    const char* page;
    std::vector<std::string> expected;
  } cases[] = {
      {"every option, with values and several a row",
       "| Option | Meaning |\n|---|---|\n| `-n N`, `--runs N` | runs |\n"
       "| `--json=FILE` | JSON |\n| `--list-devices[=json]` | list |\n| `-h`, `--help` | help |\n"
       "| `--` | ends the options, `--not-this` |\n",
       {"p.md: -h of the options table is no option"}},
      {"an option missing, and one the table ends before",
       "| Option | Meaning |\n|---|---|\n| `-n N`, `--runs N` | runs |\n| `--help` | help |\n"
       "\n| `--json FILE` | after the table |\n",
       {"p.md: --json is missing from the options table",
        "p.md: --list-devices is missing from the options table"}},
      {"no table",
       "`--json`, `--runs`\n",
       {"p.md: no options table (a table whose header is \"| Option |\")"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(joined_lines(table_mismatches("p.md", c.page, help)), joined_lines(c.expected));
  }
}

// The reading of command lines on small pages, each with what it must find.
TEST(documented_commands, the_check_reads_command_lines_as_the_shell_would) {
  known k;
  k.options["offscreen-bench"] = {"--backend", "--verbose", "--help"};
  k.options["offscreen-bench-report"] = {"-n", "--runs", "--env", "--json"};
  k.presets = {{"configure", {"release"}}, {"build", {"release"}}, {"test", {"release", "quick"}}};
  struct page_case {
    const char* name;
    const char* page;
    std::vector<std::string> expected;
  };
  const page_case cases[] = {
      {"options of a sh block, with and without values, after variables",
       "```sh\nLP_NUM_THREADS=1 build/offscreen-bench --backend=egl --verbose a.ppm\n"
       "build/offscreen-bench --frob   # --comment is not an option\n```\n",
       {"p.md:3: offscreen-bench has no option --frob"}},
      {"a console block: the prompt's line and its continuation, not the output",
       "text\n```console\n$ build/offscreen-bench-report -n5 --env A=1 \\\n"
       "      --csv x.csv\n--output-line that is not a command\n```\n",
       {"p.md:3: offscreen-bench-report has no option --csv"}},
      {"quotes keep a word whole; -- ends the options",
       "```sh\nbuild/offscreen-bench-report --env 'A=--not an option' -- --path\n```\n",
       {}},
      {"commands joined by && and |, presets of each kind",
       "```sh\ncmake --preset release && cmake --build --preset fast && ctest --preset quick | "
       "build/offscreen-bench -x\n```\n",
       {"p.md:2: no build preset fast", "p.md:2: offscreen-bench has no option -x"}},
      {"blocks of other kinds are not commands",
       "```\nbuild/offscreen-bench --usage-line\n```\n```text\nbuild/offscreen-bench -q\n```\n",
       {}},
  };
  for (const page_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, int> seen;
    EXPECT_EQ(joined_lines(unknown_in("p.md", c.page, k, seen)), joined_lines(c.expected));
  }
}

}  // namespace

// The pictures of each command's data flow (docs/architecture/*.dot, in
// architecture.md) held to the code, as the picture of the layers is held
// to the includes: every file or folder of src/ that a picture names is
// there, every option it names is one that its command's --help lists, and
// the picture of a command that exports names each of the five exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "help_options.h"
#include "process.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;

// The five exports that every command offers (output/export_set.h).
const std::vector<std::string> export_options = {"--json", "--markdown", "--csv", "--svg",
                                                 "--html"};

// A picture's text without its comments, which may say anything.
std::string drawn(const std::string& dot) {
  std::istringstream lines(dot);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start != std::string::npos && line.compare(start, 2, "//") == 0) continue;
    out += line + "\n";
  }
  return out;
}

std::vector<std::string> matches(const std::string& text, const std::regex& pattern, int group) {
  std::vector<std::string> out;
  for (auto i = std::sregex_iterator(text.begin(), text.end(), pattern);
       i != std::sregex_iterator(); ++i)
    out.push_back((*i)[group].str());
  return out;
}

// What is untrue in the picture `name` of a command with the given options
// (none for a picture of no command): the paths below src/ that it names,
// such as "report/run_loop" (a file with .h or .cpp, or a folder) or
// "common/benchmark_format.h", that are not there; the options it names
// that the command lacks; and, for a command that exports, each export it
// does not name.
std::vector<std::string> untrue_in(const std::string& name, const std::string& dot,
                                   const fs::path& src, const std::set<std::string>* options,
                                   bool exports) {
  const std::string text = drawn(dot);
  std::vector<std::string> found;
  static const std::regex path("(^|[^A-Za-z0-9_./-])([a-z_]+(/[a-z_]+)+(\\.(h|cpp))?)");
  for (const std::string& p : matches(text, path, 2)) {
    const fs::path at = src / p;
    if (!fs::exists(at) && !fs::exists(at.string() + ".h") && !fs::exists(at.string() + ".cpp"))
      found.push_back(name + ": names src/" + p + ", which is not there");
  }
  if (options != nullptr) {
    static const std::regex option("(^|[^A-Za-z0-9-])(--[a-z][a-z-]*|-[A-Za-z](?=[ :,<]))");
    std::set<std::string> named;
    for (const std::string& o : matches(text, option, 2)) {
      named.insert(o);
      if (options->count(o) == 0)
        found.push_back(name + ": names " + o + ", which is no option of its command");
    }
    if (exports)
      for (const std::string& e : export_options)
        if (named.count(e) == 0) found.push_back(name + ": does not name the export " + e);
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

TEST(pictures, every_file_and_option_named_is_there) {
  const fs::path docs = fs::path(SOURCE_DIR) / "docs" / "architecture";
  struct picture {
    const char* program;  // nullptr: a picture of no command
    bool exports;
  };
  const std::map<std::string, picture> pictures = {
      {"layers.dot", {nullptr, false}},
      {"bench.dot", {OFFSCREEN_BENCH, false}},
      {"report.dot", {OFFSCREEN_BENCH_REPORT, true}},
      {"scaling.dot", {OFFSCREEN_BENCH_SCALING, true}},
  };
  std::vector<std::string> found;
  for (const fs::directory_entry& e : fs::directory_iterator(docs)) {
    if (e.path().extension() != ".dot") continue;
    const std::string name = e.path().filename().string();
    const auto p = pictures.find(name);
    if (p == pictures.end()) {
      found.push_back(name + ": a picture this test does not know the command of");
      continue;
    }
    std::set<std::string> options;
    if (p->second.program != nullptr) {
      options = help_options(p->second.program);
      ASSERT_GE(options.size(), 4u) << p->second.program;
    }
    const std::vector<std::string> untrue =
        untrue_in(name, read_file(e.path().string()), fs::path(SOURCE_DIR) / "src",
                  p->second.program != nullptr ? &options : nullptr, p->second.exports);
    found.insert(found.end(), untrue.begin(), untrue.end());
  }
  EXPECT_EQ(joined_lines(found), "");
}

// The check on small pictures, each with what it must find.
TEST(pictures, the_check_finds_what_is_not_so) {
  const std::set<std::string> options = {"-n",    "--runs", "--json", "--markdown",
                                         "--csv", "--svg",  "--html", "--compare"};
  struct picture_case {
    const char* name;
    const char* dot;
    bool exports;
    std::vector<std::string> expected;
  };
  const picture_case cases[] = {
      {"files, headers and folders that are there",
       "a [label=<<b>x</b><br/>report/run_loop, common/benchmark_format.h, report/compare>];",
       false,
       {}},
      {"a file or a folder that is not",
       "a [label=<report/walk_loop and nowhere/file.h, a word/with slash>];",
       false,
       {"p.dot: names src/nowhere/file.h, which is not there",
        "p.dot: names src/report/walk_loop, which is not there",
        "p.dot: names src/word/with, which is not there"}},
      {"options of the command, long and short, and one it lacks",
       "a [label=<-n N: until N rounds; --compare FILE; --frob, not-an -option>];",
       false,
       {"p.dot: names --frob, which is no option of its command"}},
      {"a command that exports names all five",
       "a [label=<--json, --markdown, --csv, --svg>];",
       true,
       {"p.dot: does not name the export --html"}},
      {"comments are not drawn",
       "// --frob report/walk_loop\n  // -x\na [label=<--json --markdown --csv --svg --html>];",
       true,
       {}},
  };
  for (const picture_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        joined_lines(untrue_in("p.dot", c.dot, fs::path(SOURCE_DIR) / "src", &options, c.exports)),
        joined_lines(c.expected));
  }
}

}  // namespace

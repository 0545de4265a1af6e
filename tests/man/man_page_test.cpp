// Each manual page as man renders it: without a warning from groff, with
// its sections, the project's version, the other commands under SEE
// ALSO, and naming every option of its command. Phrases are looked for with
// the page's runs of blanks and line breaks read as one space, and a word
// hyphenated at a line's end joined again, since each release of groff fills
// and hyphenates the lines its own way.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "text.h"

namespace {

run_result render(const std::string& page) {
  run_request request;
  request.program = MAN;
  request.argv = {"man", "--warnings=all", "-l", std::string(MAN_PAGES) + "/" + page};
  request.set = {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}};
  request.unset = {"MANPAGER", "PAGER", "MANOPT", "MANROFFOPT"};
  return run_program(request);
}

// The text with every run of spaces and line breaks made one space, and a
// word that groff hyphenated at a line's end (U+2010, then the break) whole.
std::string one_line(const std::string& text) {
  static const std::regex hyphenated("\xe2\x80\x90\n *");
  const std::string joined = std::regex_replace(text, hyphenated, "");
  std::string line;
  for (char c : joined) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank)
      line += c;
    else if (!line.empty() && line.back() != ' ')
      line += ' ';
  }
  return line;
}

// The last part of a path.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

struct page_case {
  const char* page;
  std::vector<std::string> contents;
};

TEST(man_pages, render_without_warnings_and_hold_what_they_must) {
  const std::vector<std::string> sections = {"NAME",    "SYNOPSIS",    "DESCRIPTION",
                                             "OPTIONS", "EXIT STATUS", "SEE ALSO"};
  const page_case cases[] = {
      {"offscreen-bench.1",
       {"--backend=NAME", "--backend NAME", "--help", "--version", "osmesa", "egl",
        "glReadPixels()", "GALLIUM_DRIVER", "LP_NUM_THREADS", "SLOT0.ppm", "--device=DEVICE",
        "--list-devices[=json]", "EGL_EXT_platform_device", "zink"}},
      {"offscreen-bench-report.1",
       {"U+FFFD", "SIGKILL", "TMPDIR", "/dev/full", "backend=egl LP_NUM_THREADS=1", "bootstrap",
        "RFC 4180"}},
      {"offscreen-bench-scaling.1",
       {"threads", "processes", "sched_getaffinity(2)", "LP_NUM_THREADS", "SIGKILL", "U+FFFD",
        "RFC 4180", "--backends LIST"}},
      {"offscreen-bench-fleet.1",
       {"--gather DIR", "--slurm", "sbatch --nodelist", "scancel(1)", "DIR/NODE.json", "U+FFFD",
        "RFC 4180", "bootstrap"}},
  };
  const std::vector<std::string> commands = {"offscreen-bench", "offscreen-bench-report",
                                             "offscreen-bench-scaling", "offscreen-bench-fleet"};
  for (const page_case& c : cases) {
    SCOPED_TRACE(c.page);
    const run_result r = render(c.page);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "") << "groff or man complained";
    for (const std::string& section : sections)
      EXPECT_TRUE(has(r.out, "\n" + section + "\n")) << section << "\n" << r.out;
    for (const std::string& part : c.contents)
      EXPECT_TRUE(has(one_line(r.out), part)) << part << "\n" << r.out;
    EXPECT_TRUE(has(r.out, std::string("offscreen-bench ") + PROJECT_VERSION + " ")) << r.out;
    const std::string see_also = r.out.substr(r.out.find("\nSEE ALSO\n"));
    const std::string self = std::string(c.page).substr(0, std::string(c.page).size() - 2);
    for (const std::string& other : commands) {
      if (other != self) {
        EXPECT_TRUE(has(see_also, other + "(1)")) << other << "\n" << see_also;
      }
    }
  }
}

// The options are taken from the program's own --help, so that a new one
// cannot be left out of the page.
TEST(man_pages, each_page_has_every_option_of_its_help) {
  const std::pair<const char*, std::size_t> commands[] = {{OFFSCREEN_BENCH, 4},
                                                          {OFFSCREEN_BENCH_REPORT, 7},
                                                          {OFFSCREEN_BENCH_SCALING, 13},
                                                          {OFFSCREEN_BENCH_FLEET, 12}};
  for (const auto& [program, at_least] : commands) {
    const std::string name = base_name(program);
    SCOPED_TRACE(name);
    run_request help;
    help.program = program;
    help.argv = {name, "--help"};
    const run_result h = run_program(help);
    ASSERT_EQ(h.exit_code, 0);
    std::set<std::string> options;
    const std::regex option_line("^  (-[a-z], )?(--[a-z-]+)( [A-Z=]+)?");
    std::size_t start = 0;
    while (start < h.out.size()) {
      const std::size_t end = h.out.find('\n', start);
      const std::string line = h.out.substr(start, end - start);
      std::smatch m;
      if (std::regex_search(line, m, option_line)) options.insert(m.str(0).substr(2));
      start = end == std::string::npos ? h.out.size() : end + 1;
    }
    ASSERT_GE(options.size(), at_least) << h.out;
    const std::string page = render(name + ".1").out;
    for (const std::string& option : options)
      EXPECT_TRUE(has(page, option)) << option << "\n" << page;
  }
}

}  // namespace

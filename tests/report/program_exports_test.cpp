// offscreen-bench-report's exports on every kind of path: with standard
// descriptors closed, through links, into devices and FIFOs, to the
// caller's descriptors, under a file size limit, and the Markdown's link to
// its chart.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "process.h"
#include "program_fixture.h"
#include "svg_marks.h"
#include "text.h"

namespace {

using namespace report_program_test;

struct closed_descriptor_case {
  const char* what;
  const char* redirect;
  const char* plan_action;  // of the measured run
  int status;
  const char* message;  // on stderr, when it is open
};

// A descriptor closed by the caller must not become an export's, or the
// report or its messages would be written into the export.
TEST_F(report_program, closed_standard_descriptors_reach_no_export) {
  const closed_descriptor_case cases[] = {
      {"stdout", ">&-", "", 1,
       "offscreen-bench-report: cannot write to standard output: Bad file descriptor\n"},
      {"stderr, with images that differ", "2>&-", "odd", 1, ""},
      {"stdin", "<&-", "", 0, ""},
  };
  for (const closed_descriptor_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    const std::string bench =
        scripted_bench({"0.20 0.10", std::string("0.20 0.10 ") + c.plan_action});
    const run_result r = report_through_shell(
        c.redirect,
        {"-n", "1", "--json", work / "r.json", "--markdown", work / "r.md", "--bench", bench});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_EQ(without_progress(r.err), c.message);
    const std::string exported = read_file(work / "r.json");
    EXPECT_TRUE(json::accept(exported)) << exported;
    for (const std::string& file : {exported, read_file(work / "r.md")}) {
      EXPECT_FALSE(has(file, "Benchmark:   ")) << file;
      EXPECT_FALSE(has(file, "offscreen-bench-report: ")) << file;
    }
  }
  const run_result help = report_through_shell(">&-", {"--help"});
  EXPECT_EQ(help.exit_code, 1);
}

// Device nodes of our own, made in the test's directory: a report that
// replaced what it writes would otherwise replace the machine's /dev/full.
TEST_F(report_program, exports_write_through_links_and_into_devices) {
  const std::string bench = scripted_bench({"0.20 0.10", "0.20 0.10", "0.20 0.10"});
  write_file(work / "kept.json", "old", 0600);
  ASSERT_EQ(symlink("kept.json", (work / "link.json").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/fd/1", (work / "stdout-link").c_str()), 0);
  const run_result r = report({"-n", "1", "--json", work / "link.json", "--markdown",
                               work / "stdout-link", "--bench", bench});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The link's target got the report and kept its mode; the link is a link.
  EXPECT_TRUE(json::accept(read_file(work / "kept.json")));
  struct stat st;
  ASSERT_EQ(lstat((work / "kept.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(lstat((work / "link.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The Markdown came out on stdout, after the text report.
  EXPECT_TRUE(has(r.out, "Time (median):"));
  EXPECT_TRUE(has(r.out, "\n# offscreen-bench report\n")) << r.out;
  ASSERT_EQ(lstat((work / "stdout-link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  if (!make_char_device(work / "null", 1, 3) || !make_char_device(work / "full", 1, 7))
    GTEST_SKIP() << "the device cases need root to make device nodes (mknod)";
  std::remove((work / "calls").c_str());
  const run_result devices =
      report({"-n", "1", "--json", work / "null", "--markdown", work / "full", "--bench", bench});
  ASSERT_TRUE(devices.exited);
  EXPECT_EQ(devices.exit_code, 1);
  EXPECT_EQ(without_progress(devices.err), "offscreen-bench-report: cannot write " + work / "full" +
                                               ": No space left on device\n");
  EXPECT_TRUE(S_ISCHR(mode_of(work / "null")));
  EXPECT_TRUE(S_ISCHR(mode_of(work / "full")));
}

// The parts of a file that the report and its exports were written into, in
// order, each checked whole: "kept" (the line that it held before), "text"
// (the text report), "json", "csv"; a part that is not whole is "broken-"
// and its name, and anything before the first is "junk".
std::string parts_of(const std::string& file) {
  const std::pair<const char*, const char*> starts[] = {{"before\n", "kept"},
                                                        {"Benchmark:   ", "text"},
                                                        {"{\n  \"program\": ", "json"},
                                                        {"configuration,run_kind,", "csv"}};
  std::vector<std::pair<std::size_t, std::string>> marks;
  for (const auto& [start, name] : starts)
    for (std::size_t at = file.find(start); at != std::string::npos; at = file.find(start, at + 1))
      marks.emplace_back(at, name);
  std::sort(marks.begin(), marks.end());
  std::string parts = marks.empty() || marks[0].first != 0 ? "junk" : "";
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const auto& [at, name] = marks[i];
    const std::size_t end = i + 1 < marks.size() ? marks[i + 1].first : file.size();
    const std::string part = file.substr(at, end - at);
    const bool whole = name == "kept"   ? part == "before\n"
                       : name == "text" ? has(part, "Time (median):") && part.back() == '\n'
                       : name == "json"
                           ? json::accept(part)
                           : has(part, "\nunchanged environment,measured,1,") && part.size() > 2 &&
                                 part.compare(part.size() - 2, 2, "\r\n") == 0;
    parts += (parts.empty() ? "" : " ") + (whole ? name : "broken-" + name);
  }
  return parts;
}

struct descriptor_case {
  const char* what;
  const char* redirect;           // LOG stands for the file, which holds "before\n"
  std::vector<std::string> args;  // the exports, LOG likewise
  const char* message;            // on stderr; "" for none
  const char* parts;              // of the file afterwards, as parts_of() gives them
};

std::string with_log(std::string text, const std::string& log) {
  for (std::size_t at; (at = text.find("LOG")) != std::string::npos;) text.replace(at, 3, log);
  return text;
}

// A path that names a descriptor of the caller's, or a file that one writes,
// is written through it at its position, after what the report printed
// there, each export whole; never reopened, truncated or replaced.
TEST_F(report_program, exports_to_the_callers_descriptors_go_through_them) {
  const descriptor_case cases[] = {
      {"/dev/stdout and a file appended to",
       ">> LOG",
       {"--json", "/dev/stdout", "--csv", "/dev/stdout"},
       "",
       "kept text json csv"},
      {"/dev/stdout and a file the shell truncated",
       "> LOG",
       {"--json", "/dev/stdout"},
       "",
       "text json"},
      {"the name of standard output's file, twice",
       "> LOG",
       {"--json", "LOG", "--csv", "LOG"},
       "",
       "text json csv"},
      {"/dev/fd/3", "3>> LOG", {"--json", "/dev/fd/3"}, "", "kept json"},
      {"/dev/stderr, appending beside standard output",
       ">> LOG 2>> LOG",
       {"--csv", "/dev/stderr"},
       "",
       "kept text csv"},
      {"/dev/stderr, a copy of standard output",
       ">> LOG 2>&1",
       {"--json", "/dev/stderr"},
       "",
       "kept text json"},
      {"/dev/stdin, open only for reading",
       "< LOG",
       {"--json", "/dev/stdin"},
       "cannot create /dev/stdin: descriptor 0 is open only for reading",
       "kept"},
      {"a descriptor that would write over standard output's text",
       "3<> LOG >> LOG",
       {"--json", "/dev/fd/3"},
       "cannot create /dev/fd/3: descriptor 1 writes the same file from a position of its own",
       "kept"},
      {"a descriptor that was not given",
       "9>&-",
       {"--json", "/dev/fd/9"},
       "cannot create /dev/fd/9: Bad file descriptor",
       "kept"},
      {"standard output, closed",
       ">&-",
       {"--json", "/dev/stdout"},
       "cannot create /dev/stdout: Bad file descriptor",
       "kept"},
  };
  const std::string file = work / "out.log";
  for (const descriptor_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work / "calls").c_str());
    write_file(file, "before\n");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    const ino_t inode = st.st_ino;
    std::vector<std::string> args = {"-n", "1", "--bench",
                                     scripted_bench({"0.20 0.10", "0.20 0.10"})};
    for (const std::string& a : c.args) args.push_back(with_log(a, file));
    const run_result r = report_through_shell(with_log(c.redirect, file), args);
    ASSERT_TRUE(r.exited);
    const std::string message = c.message;
    EXPECT_EQ(r.exit_code, message.empty() ? 0 : 1) << r.err;
    EXPECT_EQ(without_progress(r.err),
              message.empty() ? "" : "offscreen-bench-report: " + message + "\n");
    if (!message.empty()) {
      EXPECT_FALSE(std::filesystem::exists(work / "calls")) << "a run was started";
    }
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode) << "the file was replaced";
    const std::string content = read_file(file);
    EXPECT_EQ(parts_of(content), c.parts) << content;
  }
}

// A file size limit (ulimit -f) fails the export that it cuts short, with
// the reason, instead of ending the report by SIGXFSZ: the file that the
// export would replace stays as it was, and no temporary file is left.
TEST_F(report_program, a_file_size_limit_fails_the_export_and_leaves_nothing) {
  write_file(work / "r.json", "old");
  run_request request;
  request.program = OFFSCREEN_BENCH_REPORT;
  request.argv = {"offscreen-bench-report",
                  "-n",
                  "1",
                  "--json",
                  work / "r.json",
                  "--bench",
                  scripted_bench({"0.20 0.10", "0.20 0.10"})};
  request.set = {{"TMPDIR", tmp.path()}};
  // Room for the stand-in's files, not for the export; the stand-in lifts
  // the soft limit for its --json, some 5 KiB.
  request.in_child = [] {
    const rlimit limit = {1024, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  };
  const run_result r = run_program(request);
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(without_progress(r.err),
            "offscreen-bench-report: cannot write " + work / "r.json" + ": File too large\n");
  EXPECT_TRUE(has(r.out, "Time (median):")) << r.out;
  EXPECT_EQ(read_file(work / "r.json"), "old");
  for (const std::string& entry : work.entries())
    EXPECT_NE(entry.rfind(".r.json.", 0), 0u) << entry << " was left";
  EXPECT_TRUE(tmp.entries().empty());
}

// The Markdown reaches the chart by its name beside it, by its absolute
// path elsewhere, whatever characters the path holds.
TEST_F(report_program, the_markdown_links_the_chart_wherever_it_is) {
  ASSERT_EQ(mkdir((work / "sub dir").c_str(), 0755), 0);
  const std::string bench = scripted_bench(std::vector<std::string>(4, "0.20 0.10"));
  const struct {
    std::string svg;
    std::string link;
  } cases[] = {
      {work / "r.svg", "](r.svg)\n"},
      {work / "sub dir/r (1).svg", "](" + work / "sub%20dir/r%20%281%29.svg)\n"},
  };
  for (const auto& c : cases) {
    std::remove((work / "calls").c_str());
    const run_result r =
        report({"-n", "1", "--markdown", work / "r.md", "--svg", c.svg, "--bench", bench});
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(read_file(work / "r.md"), c.link)) << read_file(work / "r.md");
    EXPECT_TRUE(read_svg_file(c.svg).parsed);
  }

  // A chart through standard output goes among the text and other exports,
  // where a link cannot reach it.
  std::remove((work / "calls").c_str());
  const run_result through = report_through_shell(
      ">> '" + work / "out.log" + "'",
      {"-n", "1", "--markdown", work / "r.md", "--svg", "/dev/stdout", "--bench", bench});
  ASSERT_TRUE(through.exited);
  ASSERT_EQ(through.exit_code, 0) << through.err;
  EXPECT_FALSE(has(read_file(work / "r.md"), "](")) << read_file(work / "r.md");
  EXPECT_TRUE(has(read_file(work / "out.log"), "</svg>"));
}

}  // namespace

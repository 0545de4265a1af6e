// offscreen-bench-report --compare on saved reports that the report itself
// made: every export, the inherited environment, and what it refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "process.h"
#include "program_fixture.h"
#include "text.h"

namespace {

using namespace report_program_test;

// Saved reports to compare, made by the report itself from a stand-in's
// figures: five runs each, the second file's slower.
class report_compare_program : public report_program {
 protected:
  void save(const std::string& name, const std::vector<std::string>& plan) {
    const run_result r =
        report({"-n", "5", "--json", work / name, "--bench", scripted_bench(plan)});
    // A fatal assertion returns from this helper alone, so SetUp still goes on to its next save.
    // GoogleTest then skips the body of the test, because a fatal failure was recorded during
    // SetUp.
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
    std::remove((work / "calls").c_str());
  }
  void SetUp() override {
    save("a.json", std::vector<std::string>(6, "0.20 0.10"));
    // After the warm-up entry the single-thread times are 0.30, 0.31, 0.30, 0.29 and 0.30, with a
    // median of 0.30; the multithreaded ones have a median of 0.15. Both are 1.5 times those of
    // a.json, and the small spread keeps the runs from being all tied.
    save("b.json", {"0.30 0.15", "0.30 0.15", "0.31 0.15", "0.30 0.16", "0.29 0.15", "0.30 0.15"});
  }
};

// The order of the files matters: a.json comes first and is the reference, so the ratios are those
// of b.json to it, 0.30 / 0.20 = 1.50. Given the other way round, the second file would be the
// faster one.
TEST_F(report_compare_program, compares_saved_reports_into_every_export) {
  const run_result r = report({"--compare", work / "a.json", work / "b.json", "--html",
                               work / "c.html", "--json", work / "c.json", "--csv", work / "c.csv",
                               "--markdown", work / "c.md", "--svg", work / "c.svg"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Nothing is run here, so there is no progress to strip, unlike the standard error of a report
  // that measures.
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(has(r.out, "Compared: 2 exports of offscreen-bench-report\n")) << r.out;
  EXPECT_TRUE(has(r.out, "  single thread      1  0.200 s   reference\n"
                         "                     2  0.300 s   1.50       "))
      << r.out;
  EXPECT_TRUE(has(r.out, ", slower\n")) << r.out;
  const json doc = json::parse(read_file(work / "c.json"));
  EXPECT_EQ(doc["files"][1]["path"], work / "b.json");
  // The comparison is exact: 0.30 / 0.20 in doubles gives 1.4999999999999998, which would fail
  // here, so the export has to hold 1.5 itself.
  EXPECT_EQ(doc["rows"][0]["files"][1]["single thread"]["ratio_to_first"], 1.5);
  for (const char* name : {"c.html", "c.csv", "c.md", "c.svg"})
    EXPECT_FALSE(read_file(work / name).empty()) << name;
  // Five exports were written, and none may leave a temporary file behind.
  EXPECT_EQ(tmp.entries(), std::vector<std::string>());

  // A FIFO is read as a file is, here as a shell's process substitution.
  ASSERT_EQ(mkfifo((work / "fifo").c_str(), 0600), 0);
  run_request request;
  request.program = "/bin/sh";
  // The arguments after the script become $0, $1 and $2: the report, b.json and the FIFO. cat has
  // to be in the background, since opening a FIFO to write waits for a reader, which is the report
  // started after it. With exec the report takes the shell's place, so the exit code checked below
  // is its own.
  request.argv = {"sh",
                  "-c",
                  "cat \"$1\" > \"$2\" & exec \"$0\" --compare \"$1\" \"$2\"",
                  OFFSCREEN_BENCH_REPORT,
                  work / "b.json",
                  work / "fifo"};
  const run_result piped = run_program(request);
  ASSERT_TRUE(piped.exited);
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  // The FIFO carries a copy of b.json, so the ratio is 0.300 / 0.300 = 1.00. Equal contents are
  // not refused as the same file twice, since the FIFO is a file of its own.
  EXPECT_TRUE(has(piped.out, "                     2  0.300 s   1.00       ")) << piped.out;
}

// The variables that change what Mesa does, inherited by the report, are
// recorded in its export and shown, and a comparison names where two files
// differ in them: configuration 1's "unchanged environment" is not the
// same environment on both.
TEST_F(report_compare_program, the_inherited_environment_is_recorded_and_compared) {
  const std::string bench = scripted_bench(std::vector<std::string>(6, "0.20 0.10"));
  // Makes NAME.json and NAME.html under an environment holding just the given variables of the
  // kind recorded. It builds the request itself, because it has to both set and unset variables
  // for the report.
  auto saved = [&](const std::string& name,
                   const std::vector<std::pair<std::string, std::string>>& variables) {
    run_request request;
    request.program = OFFSCREEN_BENCH_REPORT;
    request.argv = {
        "offscreen-bench-report", "-n",      "5",  "--json", work / (name + ".json"), "--html",
        work / (name + ".html"),  "--bench", bench};
    // OFFSCREEN_UNRELATED is there to be ignored: the exact checks below fail if it is recorded or
    // shown.
    request.set = {{"TMPDIR", tmp.path()}, {"OFFSCREEN_UNRELATED", "1"}};
    request.set.insert(request.set.end(), variables.begin(), variables.end());
    // Whatever this test inherited of them is not the report's.
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string variable = entry.substr(0, entry.find('='));
      // regex_match has to match the whole name, so LP_NUM_THREADS is removed, while a name that
      // merely contains LP_ stays. Without this step, a variable set on the machine running the
      // tests would break the expected "none of Mesa's variables".
      if (std::regex_match(variable,
                           std::regex("(MESA|LIBGL|EGL|GALLIUM|GALLIVM|LP|VK|ZINK|NIR)_.+|"
                                      "__EGL_VENDOR_LIBRARY_(FILENAMES|DIRS)|"
                                      "__GLX_VENDOR_LIBRARY_NAME|LD_LIBRARY_PATH|LD_PRELOAD")))
        request.unset.push_back(variable);
    }
    // Both calls share one bench script, so its state is cleared before each.
    std::remove((work / "calls").c_str());
    return run_program(request);
  };
  const run_result plain = saved("plain", {});
  ASSERT_TRUE(plain.exited);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_TRUE(has(plain.out, "\nEnvironment: none of Mesa's variables\n")) << plain.out;
  const run_result one =
      saved("one", {{"LP_NUM_THREADS", "1"}, {"MESA_SHADER_CACHE_DISABLE", "true"}});
  ASSERT_TRUE(one.exited);
  ASSERT_EQ(one.exit_code, 0) << one.err;
  EXPECT_TRUE(has(one.out, "\nEnvironment: LP_NUM_THREADS=1 MESA_SHADER_CACHE_DISABLE=true\n"))
      << one.out;
  const json doc = json::parse(read_file(work / "one.json"));
  // Comparing the whole object also rules out any further member, such as TMPDIR, which was set
  // too.
  EXPECT_EQ(doc["mesa_environment"],
            json::parse(R"({"LP_NUM_THREADS": "1", "MESA_SHADER_CACHE_DISABLE": "true"})"));
  EXPECT_TRUE(has(read_file(work / "one.html"),
                  "<dt>Environment</dt><dd>LP_NUM_THREADS=1 MESA_SHADER_CACHE_DISABLE=true</dd>"));

  const run_result r = report({"--compare", work / "plain.json", work / "one.json", "--json",
                               work / "c.json", "--html", work / "c.html"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\nThe environment differs:\n"
                         "  LP_NUM_THREADS: file 1 unset, file 2 1\n"
                         "  MESA_SHADER_CACHE_DISABLE: file 1 unset, file 2 true\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "  Environment: LP_NUM_THREADS=1 MESA_SHADER_CACHE_DISABLE=true\n"))
      << r.out;
  const json compared = json::parse(read_file(work / "c.json"));
  // One difference for each variable that only the second file has; those that are not recorded
  // add none.
  EXPECT_EQ(compared["environment_differences"].size(), 2u);
  EXPECT_EQ(compared["files"][1]["mesa_environment"]["LP_NUM_THREADS"], "1");
  EXPECT_TRUE(has(read_file(work / "c.html"), "<li>LP_NUM_THREADS: file 1 unset, file 2 1</li>"));
}

// Each way a comparison cannot be made: a usage error (2) for what the
// command line asks, a failure (1) naming the file for what a file is.
TEST_F(report_compare_program, what_cannot_be_compared_is_refused) {
  // Enough of a scaling export to be recognised as one, so that the refusal is about mixing two
  // commands and not about a malformed file.
  write_file(work / "scaling.json",
             R"({"program": "offscreen-bench-scaling", "format_version": 2, "started": "x",
                 "configurations": [{"label": "osmesa, unchanged environment",
                   "environment_label": "unchanged environment", "effective_backend": "osmesa",
                   "environment": {}}],
                 "points": [{"configuration": 1, "mode": "threads", "workers": 1,
                   "speedup": 1, "runs": [{"images_per_second": 50}]}]})");
  write_file(work / "old.json", R"({"program": "offscreen-bench-report", "format_version": 1})");
  // The first 200 bytes stop inside the JSON document, so it no longer parses.
  write_file(work / "cut.json", read_file(work / "a.json").substr(0, 200));
  write_file(work / "large.json", "");
  // truncate needs the file to exist, hence the empty write before it. 300000000 bytes is more
  // than 256 MiB, which is 268435456.
  ASSERT_EQ(truncate((work / "large.json").c_str(), 300000000), 0);
  // A second path to a.json: the cases with it pass only if files are told apart by what they
  // resolve to and not by their names.
  ASSERT_EQ(symlink((work / "a.json").c_str(), (work / "link.json").c_str()), 0);
  // One file over the limit of 100. All of them are a.json, so the expected message also requires
  // the count to be checked before the same file given twice.
  std::vector<std::string> hundred_and_one = {"--compare"};
  for (int i = 0; i < 101; ++i) hundred_and_one.push_back(work / "a.json");
  const std::string a = work / "a.json", b = work / "b.json";
  // The files in the messages are numbered from 1 in the order given: with a, b and the link to a,
  // the clash is between files 1 and 3.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {"one file", {"--compare", a}, 2, "--compare needs two files or more"},
      {"files without --compare", {a, b}, 2, "unexpected argument '" + a + "'"},
      {"an option of a run",
       {"--compare", a, b, "--env", "A=1"},
       2,
       "--compare runs nothing, so --env does not apply"},
      {"too many files", hundred_and_one, 2, "--compare takes at most 100 files, not 101"},
      {"the same file twice",
       {"--compare", a, b, work / "link.json"},
       2,
       "files 1 and 3 ('" + a + "' and '" + work / "link.json" + "') are the same file"},
      {"an export over a file compared",
       {"--compare", a, b, "--html", work / "link.json"},
       2,
       "--html '" + work / "link.json" + "' would replace file 1, which is compared"},
      {"both commands' exports",
       {"--compare", a, work / "scaling.json"},
       2,
       "'" + work / "scaling.json" + "' is an export of offscreen-bench-scaling and '" + a +
           "' one of offscreen-bench-report: --compare compares the exports of one command"},
      {"a missing file",
       {"--compare", a, work / "none.json"},
       1,
       "cannot compare " + work / "none.json" + ": No such file or directory"},
      {"a directory",
       {"--compare", work.path(), a},
       1,
       "cannot compare " + work.path() + ": Is a directory"},
      {"another version",
       {"--compare", a, work / "old.json"},
       1,
       "cannot compare " + work / "old.json" +
           ": not a report export of this version: it has format version 1"},
      {"a truncated file",
       {"--compare", a, work / "cut.json"},
       1,
       "cannot compare " + work / "cut.json" +
           ": not an export of offscreen-bench-report or offscreen-bench-scaling: it is not JSON"},
      {"a file too large",
       {"--compare", a, work / "large.json"},
       1,
       "cannot compare " + work / "large.json" +
           ": not an export of offscreen-bench-report or offscreen-bench-scaling: larger than "
           "256 MiB"},
  };
  // The cases share the saved files and need no clearing between them, since a comparison runs no
  // bench and each of these is refused before it writes a report.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = report(c.args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    // Only the start is compared, so a message may be followed by more text, such as the usage
    // after a usage error.
    EXPECT_EQ(r.err.rfind("offscreen-bench-report: " + c.message, 0), 0u) << r.err;
  }
}

}  // namespace

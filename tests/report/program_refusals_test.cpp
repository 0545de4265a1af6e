// What offscreen-bench-report refuses before any run, with its usage and
// status 2: bad command lines, unwritable exports and two of them to one
// file, devices that are not there, scenes that cannot be drawn, budgets
// and precisions that cannot be meant, and baselines it cannot use.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backends.h"
#include "process.h"
#include "program_fixture.h"
#include "refused_meshes.h"
#include "text.h"

namespace {

using namespace report_program_test;

// The export path lies in a directory that does not exist, so creating the file must fail. The
// command line itself is well formed, which is why status 1 is expected here and not the 2 of a
// usage error. Both options are tried against one work directory.
TEST_F(report_program, an_unwritable_export_stops_it_before_any_run) {
  const std::string bench = scripted_bench({"0.20 0.10", "0.20 0.10"});
  for (const char* option : {"--json", "--markdown"}) {
    const run_result r = report({"-n", "1", option, work / "missing/r.out", "--bench", bench});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1) << option;
    EXPECT_TRUE(has(r.err, "offscreen-bench-report: cannot create " + work / "missing/r.out" +
                               ": No such file"))
        << r.err;
    // The log is what a started run would leave. Nothing clears it between the two options, so a
    // run started for --json would also fail the check for --markdown.
    EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
  }
}

// One refused command line. The message is looked up anywhere in the first line of stderr, so it
// may be a fragment, which lets a case leave out text that depends on the build.
struct usage_case {
  std::vector<std::string> args;
  std::string message;
};

// Each case hands over its arguments with nothing added after them. That matters for cases such as
// a lone "-n", where an appended option would be taken as the missing value. The whole answer is
// checked: status 2, empty stdout, a first line with the complaint, then the exact usage text.
TEST_F(report_program, bad_command_lines_get_usage_and_status_2) {
  // The numbers sit just outside the accepted ranges: 0 and 10001 for runs of 1 to 10000, 86401
  // for the time limit, and a 20-digit count that overflows 64 bits. A repeated "-n" is reported
  // under its long name '--runs', and an unknown option is refused even after --help. Back end
  // names come from built_backends(), because a fixed name might not be in this build; the list
  // must not be empty.
  const usage_case cases[] = {
      {{"-n", "0"}, "invalid number of runs '0' (use 1 to 10000)"},
      {{"-n", "10001"}, "invalid number of runs '10001'"},
      {{"-n", "-1"}, "invalid number of runs '-1'"},
      {{"-n", "2x"}, "invalid number of runs '2x'"},
      {{"--runs=99999999999999999999"}, "invalid number of runs"},
      {{"-n"}, "option '-n' needs a value"},
      {{"--runs"}, "option '--runs' needs a value"},
      {{"-n", "2", "-n", "3"}, "option '--runs' given twice"},
      {{"--timeout", "5", "--timeout", "6"}, "option '--timeout' given twice"},
      {{"--env", "NOEQUALS"}, "invalid --env 'NOEQUALS' (use NAME=VALUE)"},
      {{"--env", "=x"}, "invalid variable name in --env '=x'"},
      {{"--env", "1A=x"}, "invalid variable name in --env '1A=x'"},
      {{"--env", "A-B=x"}, "invalid variable name"},
      {{"--env", "A=1", "--env", "A=1"}, "--env 'A=1' given twice"},
      {{"--json"}, "option '--json' needs a value"},
      {{"--json="}, "option '--json' needs a value"},
      {{"--json", "a", "--json", "b"}, "option '--json' given twice"},
      {{"--json", "same", "--markdown", "same"}, "name the same file 'same'"},
      {{"--timeout", "0"}, "invalid time limit '0' (use seconds above 0, at most 86400)"},
      {{"--timeout", "86401"}, "invalid time limit '86401'"},
      {{"--timeout=-1"}, "invalid time limit '-1'"},
      {{"--timeout", "1e3"}, "invalid time limit '1e3'"},
      {{"--timeout", "."}, "invalid time limit '.'"},
      {{"--timeout"}, "option '--timeout' needs a value"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--bench", ""}, "option '--bench' needs a value"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"--", "extra"}, "unexpected argument 'extra'"},
      {{"--help", "--bogus"}, "unknown option '--bogus'"},
      {{"--backend", "vulkan"}, "unknown back end 'vulkan' (built: "},
      {{"--backend=" + built_backends()[0], "--backend", built_backends()[0]},
       "option '--backend' given twice"},
      {{"--backend=" + built_backends().back(), "--config", "backend=" + built_backends().back()},
       "runs as the unchanged environment does (" + built_backends().back() +
           " is the back end of --backend)"},
  };
  // The device of a configuration, or of every one with --device.
  const usage_case device_cases[] = {
      {{"--device", ""}, "option '--device' needs a value (an index, a DRM node or 'software')"},
      {{"--device="}, "option '--device' needs a value"},
      {{"--device", "gpu0"}, "option '--device': 'gpu0' is not an EGL device index"},
      {{"--device", "0", "--device", "0"}, "option '--device' given twice"},
      {{"--config", "backend=egl device="}, "'device=' names no device"},
      {{"--config", "backend=egl device=-1"}, "'device=-1' is not an EGL device index"},
      {{"--config", "backend=egl device=0 device=1"}, "the device is given twice"},
      {{"--config", "backend=osmesa device=software"},
       "'device=software' is for the egl back end, not osmesa"},
      {{"--backend", "osmesa", "--device", "0"},
       "option '--device' is for the egl back end, not osmesa (osmesa is the back end of "
       "--backend)"},
      {{"--backend", "egl", "--device", "0", "--config", "backend=osmesa"},
       "--config 'backend=osmesa': 'device=0' is for the egl back end, not osmesa (the device "
       "of --device)"},
      {{"--backend", "osmesa", "--config", "device=0"},
       "--config 'device=0': 'device=0' is for the egl back end, not osmesa (osmesa is the back "
       "end of --backend)"},
      {{"--backend", "egl", "--device", "software", "--config", "device=software"},
       "--config 'device=software' runs as the unchanged environment does"},
      {{"--config", "backend=egl device=0 A=1", "--config", "A=1 device=0 backend=egl"},
       "runs the same configuration as --config 'backend=egl device=0 A=1'"},
  };
  std::vector<usage_case> all(std::begin(cases), std::end(cases));
  // The device cases name both egl and osmesa, and their messages turn on the difference between
  // the two, so they join the table only in a build that has both.
  if (backend_built("egl") && backend_built("osmesa"))
    all.insert(all.end(), std::begin(device_cases), std::end(device_cases));
  for (const usage_case& c : all) {
    const run_result r = report(c.args);
    ASSERT_TRUE(r.exited) << c.message;
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    // Without a newline, find() gives npos and the whole of stderr becomes the first line. The
    // remainder compared below is then empty, so the test fails on the usage text and does not
    // throw.
    const std::string first_line = r.err.substr(0, r.err.find('\n'));
    // rfind with position 0 can match only at the start, so this is a prefix test; the same form
    // is used in the tests below.
    EXPECT_EQ(first_line.rfind("offscreen-bench-report: ", 0), 0u) << r.err;
    EXPECT_TRUE(has(first_line, c.message)) << r.err;
    // Everything after the first line is compared exactly, so a change to the options or their
    // order in the usage text has to be made here as well.
    EXPECT_EQ(r.err.substr(first_line.size()),
              "\nusage: offscreen-bench-report [-n N] [--backend NAME] [--device DEVICE] "
              "[--scene NAME] [--size WxH] [--env NAME=VALUE]... "
              "[--config SETTINGS]... [--baseline FILE] [--fail-if-slower PERCENT] "
              "[--max-time SECONDS] [--precision PERCENT] [--metric NAME] [--json FILE] "
              "[--markdown FILE] "
              "[--csv FILE] [--svg FILE] [--html FILE] "
              "[--bench PATH] [--timeout SECONDS]\n"
              "       offscreen-bench-report --compare FILE FILE... [--json FILE] "
              "[--markdown FILE] [--csv FILE] [--svg FILE] [--html FILE]\n"
              "Try 'offscreen-bench-report --help' for more information.\n");
  }
  // Asked for, the usage is a result and not an error: it goes to stdout with status 0, and stderr
  // stays empty.
  const run_result help = report({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(has(help.out, "usage: offscreen-bench-report")) << help.out;
  EXPECT_TRUE(has(help.out, "--markdown FILE")) << help.out;
}

// The two names are relative to the work directory and are expected back in the message as they
// were spelled, not resolved.
struct clash_case {
  const char* what;
  const char* json;
  const char* markdown;
};

// Each pair of names differs as text but leads to one file, so comparing the strings would not
// find the clash. The plain case of two equal strings is in the table of bad command lines.
TEST_F(report_program, two_exports_to_one_file_are_refused) {
  // The file has content beforehand so that the check at the end of the loop can tell whether an
  // export was opened for writing, and so truncated, before the refusal.
  write_file(work / "x.json", "old", 0644);
  ASSERT_EQ(symlink("x.json", (work / "to-x").c_str()), 0);
  // This link dangles, as new.json is never created. Two names of a file that does not exist yet
  // cannot be matched by looking at the file, so the link has to be followed by name.
  ASSERT_EQ(symlink("new.json", (work / "to-new").c_str()), 0);
  const std::string bench = scripted_bench({"0.20 0.10"});
  const clash_case cases[] = {
      {"two spellings", "./x.json", "x.json"},
      {"a link and its file", "to-x", "x.json"},
      {"a link and the new file it names", "new.json", "to-new"},
  };
  for (const clash_case& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r =
        report({"--json", work / c.json, "--markdown", work / c.markdown, "--bench", bench});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(has(r.err, "offscreen-bench-report: --json '" + work / c.json +
                               "' and --markdown '" + work / c.markdown +
                               "' name the same file\nusage: "))
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
    EXPECT_EQ(read_file(work / "x.json"), "old");
  }
}

// A device that is not there: the benchmark is given it, fails, and the
// report with it, naming the device and those there are.
TEST_F(report_program, a_device_that_is_not_there_fails_the_report) {
  // The device can be asked for only where egl is built; elsewhere the configuration would be
  // refused for its back end and the benchmark would not be reached.
  if (!backend_built("egl")) GTEST_SKIP() << "the egl back end is not built";
  // No scripted benchmark is named here, since the message expected below is the one
  // offscreen-bench itself gives when it tries the device.
  const run_result r =
      report({"-n", "1", "--config", "backend=egl device=7", "--json", work / "r.json"});
  ASSERT_TRUE(r.exited);
  // The command line is valid and the failure comes out of a run, hence status 1 and not 2.
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // The unchanged environment is configuration 1, so the first --config is number 2. The failure
  // is expected in its warm-up run, before anything is measured.
  EXPECT_TRUE(has(r.err, "warm-up run of configuration 2 (backend=egl device=7): the benchmark "))
      << r.err;
  // The device list is matched up to its closing bracket, so this holds only where the EGL offers
  // the software device at index 0 and nothing else.
  EXPECT_TRUE(has(r.err, "offscreen-bench: cannot render on EGL device 7: the EGL lists no "
                         "device of that index (EGL devices: 0 software, nodes -)"))
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(work / "r.json"));
}

// A mesh or a size that the benchmark would refuse is refused before any
// run, in the benchmark's own words, naming the configuration: nothing is
// run and no export is written.
TEST_F(report_program, a_scene_that_cannot_be_drawn_is_refused_before_any_run) {
  const std::string bench = scripted_bench({"0.20 0.10"});
  for (const refused_mesh& c : refused_meshes(work)) {
    SCOPED_TRACE(c.path);
    const std::string settings = "scene=mesh:" + c.path;
    // A valid configuration goes first so that the number in the message is put to the test: the
    // unchanged environment is 1, LP_NUM_THREADS=1 is 2, and the refused mesh must be named as 3.
    const run_result r = report({"-n", "1", "--config", "LP_NUM_THREADS=1", "--config", settings,
                                 "--json", work / "r.json", "--bench", bench});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    // The first line is compared whole, so the wording that refused_meshes() gives for each mesh
    // must come through with nothing added after it.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "offscreen-bench-report: configuration 3 (" + settings + "): " + c.message);
    EXPECT_TRUE(has(r.err, "\nusage: offscreen-bench-report ")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(work / "calls")) << "a run was made";
    EXPECT_FALSE(std::filesystem::exists(work / "r.json"));
  }

#ifndef __SANITIZE_ADDRESS__
  // Slots larger than the address space allows, as the benchmark counts
  // them. (AddressSanitizer's shadow cannot be placed under such a limit.)
  run_request request;
  // The request is built by hand and not through report(), because this case needs a hook that
  // sets a limit in the child process.
  request.program = OFFSCREEN_BENCH_REPORT;
  request.argv = {"offscreen-bench-report", "-n",      "1",  "--config", "size=8192x8192", "--json",
                  work / "r.json",          "--bench", bench};
  // Temporary files are sent to the directory whose entries are checked at the end of the test, so
  // that anything left behind by the refusal shows up.
  request.set = {{"TMPDIR", tmp.path()}};
  // The limit is set in the child so that the test process keeps its own. It is 1 GiB, soft and
  // hard. A slot of 8192x8192 has 67108864 pixels; at four bytes each that is 256 MiB, so a single
  // such buffer for each of the 4 slots already comes to the full 1 GiB, before the program's own
  // memory is counted.
  request.in_child = [] {
    const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
    setrlimit(RLIMIT_AS, &limit);
  };
  const run_result r = run_program(request);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 2);
  // The match stops before the number of bytes, so the test does not depend on how large the
  // benchmark counts a slot to be.
  EXPECT_EQ(r.err.rfind("offscreen-bench-report: configuration 2 (size=8192x8192): cannot "
                        "render 4 slots of 8192x8192: their buffers need ",
                        0),
            0u)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(work / "calls")) << "a run was made";
  EXPECT_FALSE(std::filesystem::exists(work / "r.json"));
#endif
  // This stands outside the conditional block, so it is also checked in AddressSanitizer builds,
  // where only the meshes were tried.
  EXPECT_TRUE(tmp.entries().empty());
}

// --max-time and --precision: what they take, and what they refuse before
// any run.
TEST_F(report_program, budget_and_precision_refuse_what_cannot_be_meant) {
  // The benchmark would work if it were started, so a budget or precision that slipped through
  // would leave a log and be noticed.
  const std::string bench = scripted_bench({"0.20 0.10"});
  // The complaint is the start of the message, directly after the program name. For budgets of 10
  // to 86400 seconds, 9.5 and 86401 lie just outside; for a precision above 0 and up to 100, 0 and
  // 101 do. An empty --max-time= is refused as the invalid budget '', not as a missing value the
  // way an empty --json= is.
  const struct {
    std::vector<std::string> args;
    std::string complaint;
  } cases[] = {
      {{"--max-time", "0"}, "invalid budget '0' for --max-time (use 10 to 86400 seconds"},
      {{"--max-time", "-5"}, "invalid budget '-5' for --max-time"},
      {{"--max-time", "abc"}, "invalid budget 'abc' for --max-time"},
      {{"--max-time", "9.5"}, "invalid budget '9.5' for --max-time"},
      {{"--max-time", "1e9"}, "invalid budget '1e9' for --max-time"},
      {{"--max-time", "86401"}, "invalid budget '86401' for --max-time"},
      {{"--max-time", "99999999999999999999"}, "invalid budget '99999999999999999999'"},
      {{"--max-time="}, "invalid budget '' for --max-time"},
      {{"--precision", "0"}, "invalid percentage '0' for --precision (use above 0 to 100)"},
      {{"--precision", "-1"}, "invalid percentage '-1' for --precision"},
      {{"--precision", "x"}, "invalid percentage 'x' for --precision"},
      {{"--precision", "101"}, "invalid percentage '101' for --precision"},
      {{"-n", "5", "--max-time", "30"},
       "-n N runs a fixed number of runs; --max-time and "
       "--precision run until the answer is clear: choose one"},
      {{"--max-time", "30", "--max-time", "40"}, "option '--max-time' given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = c.args;
    // Appending --bench works because each case ends with a complete option; one ending in a bare
    // option name would swallow it as its value.
    args.insert(args.end(), {"--bench", bench});
    const run_result r = report(args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.rfind("offscreen-bench-report: " + c.complaint, 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
  }
}

// A baseline with none of the configurations asked for would compare
// nothing, and a gate would pass: refused at once, with what it has and
// what was asked for, for the gate and without it.
TEST_F(report_program, a_baseline_of_none_of_the_configurations_asked_for_is_refused) {
  const std::string base = work / "base.json";
  // The baseline is made by the program itself, with the scripted benchmark, so that it has the
  // format the program accepts. It holds one configuration, the unchanged environment.
  ASSERT_EQ(
      report({"-n", gate_runs, "--json", base, "--bench", scripted_bench(gate_plan("0.20 0.10"))})
          .exit_code,
      0);
  json doc = json::parse(read_file(base));
  // The back end is read from the export because it depends on the build, and the refusal must
  // name it.
  const std::string backend = doc["configurations"][0]["effective_backend"];
  // Saved with another setting: configuration 1 now runs what it does not have.
  doc["configurations"][0]["environment"]["LP_NUM_THREADS"] = "1";
  // The edited copy goes to a second file, as the unedited baseline is still needed for the case
  // that is accepted.
  const std::string other = work / "other.json";
  write_file(other, doc.dump(2));
  // Both sides are spelled out in full: the baseline has configuration 1 with LP_NUM_THREADS=1,
  // the command asks for configuration 1 without it, and the back end is the same in both.
  const std::string refusal = "offscreen-bench-report: the baseline " + other +
                              " has none of the configurations asked for, so nothing would be "
                              "compared with it: it has 1 (backend=" +
                              backend + " LP_NUM_THREADS=1); asked for 1 (backend=" + backend + ")";
  // An empty err marks a case that must be accepted. The misspelled variable passes because
  // configuration 1 is still found in the unedited baseline; the last case passes because --env
  // asks for the very setting the edited one has. Accepted cases belong at the end: the loop does
  // not remove r.json, so a refusal after them could trip over their export.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;  // its start
  } cases[] = {
      {"a gate", {"--baseline", other, "--fail-if-slower", "5", "-n", gate_runs}, refusal + "\n"},
      {"a gate until the answer is clear",
       {"--baseline", other, "--fail-if-slower", "5", "--max-time", "15"},
       refusal + "\n"},
      {"no gate", {"--baseline", other, "-n", "2"}, refusal + "\n"},
      {"a configuration in a typo",
       {"--baseline", base, "--config", "LP_NUM_THREAD=1", "--fail-if-slower", "5", "-n",
        gate_runs},
       ""},
      {"two configurations, one in the baseline",
       {"--baseline", other, "--env", "LP_NUM_THREADS=1", "-n", "2"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Making the baseline already ran the benchmark, and accepted cases run it again. Traces of
    // those runs have to go, or the check that no run was started would fail for a case that
    // behaved well. A file that is not there only makes remove() return an error, which is
    // ignored.
    std::remove((work / "calls").c_str());
    std::remove((work / "log").c_str());
    std::vector<std::string> args = c.args;
    args.insert(args.end(),
                {"--json", work / "r.json", "--bench", scripted_bench(gate_plan("0.20 0.10"))});
    const run_result r = report(args);
    ASSERT_TRUE(r.exited);
    if (c.err.empty()) {
      // Configuration 1 is in the baseline: compared, whatever else is asked.
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_TRUE(has(r.out, "Compared with the baseline")) << r.out;
      continue;
    }
    EXPECT_EQ(r.exit_code, 2) << r.err;
    // The expected text ends in a newline, so nothing may follow the refusal on its line.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_TRUE(has(r.err, "\nusage: offscreen-bench-report ")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
    expect_no_export("r.json");
  }
}

// No export may replace the baseline, through a link or under another
// spelling: the report refuses before any run, as --compare does for the
// files it compares, and the baseline stays as it was.
TEST_F(report_program, an_export_over_the_baseline_is_refused) {
  const std::string base = work / "bl.json";
  ASSERT_EQ(report({"-n", "1", "--json", base, "--bench", scripted_bench({"0.20 0.10"})}).exit_code,
            0);
  // The content is kept to be compared after every case, as a refusal that came too late would
  // already have changed the file.
  const std::string saved = read_file(base);
  ASSERT_EQ(symlink(base.c_str(), (work / "page.html").c_str()), 0);
  // The chain takes two steps to the baseline, by a relative link to page.html and from there by
  // an absolute one, so following a single link is not enough to find the clash.
  ASSERT_EQ(symlink("page.html", (work / "chain").c_str()), 0);
  // All of the export options are covered, and the paths between them reach the baseline directly,
  // with a "/./" in the spelling, through one link and through two.
  const struct {
    std::string option, path;
  } cases[] = {
      {"--json", base},
      {"--json", work.path() + "/./bl.json"},
      {"--markdown", work / "chain"},
      {"--csv", work / "page.html"},
      {"--svg", work / "chain"},
      {"--html", work / "page.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option + " " + c.path);
    // The run that made the baseline, or an earlier case, may have left these, and the check for a
    // started run relies on their absence.
    std::remove((work / "calls").c_str());
    std::remove((work / "log").c_str());
    const run_result r = report({"-n", "1", "--baseline", base, c.option, c.path, "--bench",
                                 scripted_bench({"0.20 0.10"})});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    // The message gives the export path as it was typed, not what it resolves to, so that the user
    // can find it on the command line.
    EXPECT_EQ(r.err.rfind("offscreen-bench-report: " + c.option + " '" + c.path +
                              "' would replace the baseline " + base + ", which is compared\n",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
    EXPECT_EQ(read_file(base), saved);
    // The baseline's content alone would not show everything: an export moved into place over
    // page.html would replace the link and leave the file behind it unchanged.
    EXPECT_EQ(link_target(work / "page.html"), base);
  }
}

// The command line is in order and it is the file that cannot be used, so the status is 1, without
// the 2 of a usage error. The cases go from a file that cannot be opened, through one that cannot
// be read or parsed, to valid JSON of the wrong format version.
TEST_F(report_program, an_unusable_baseline_is_refused_before_any_run) {
  write_file(work / "text", "Single thread runtime:   0.45 seconds\n");
  // The program name is the right one, so only the format version is left as the reason to refuse.
  write_file(work / "old.json", R"({"program": "offscreen-bench-report", "format_version": 1})");
  const std::string bench = scripted_bench({"0.20 0.10", "0.20 0.10"});
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {work / "none.json", "No such file or directory"},
      {work.path(), "Is a directory"},
      {work / "text", "not a report export: it is not JSON"},
      {work / "old.json", "not a report export of this version: it has format version 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const run_result r =
        report({"-n", "1", "--baseline", c.path, "--json", work / "r.json", "--bench", bench});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    // Other tests match stderr as it is; here it goes through without_progress first, and the
    // refusal must then be the first thing in it.
    EXPECT_EQ(without_progress(r.err).rfind(
                  "offscreen-bench-report: cannot use the baseline " + c.path + ": " + c.error, 0),
              0u)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(work / "log")) << "a run was started";
    expect_no_export("r.json");
  }
}

}  // namespace

// The built benchmark, run as a user runs it: in a fresh directory, with no
// display, checking its output lines, its files and its exit status.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "backends.h"
#include "bench_request.h"
#include "probes.h"
#include "process.h"

namespace {

// One bound serves every image checked here, on every back end, so raising it loosens the scene
// check for all of them.
constexpr int tolerance = 12;

// Every test runs once per back end, which it names on the command line.
class Program : public ::testing::TestWithParam<std::string> {
 protected:
  // Runs the program in dir on the back end the test is instantiated for. The request must already
  // hold argv[0], because the option goes in right after it.
  run_result run_bench(const temp_dir& dir, const std::vector<std::string>& paths,
                       const std::string& invoked_as = "offscreen-bench") {
    run_request request = bench_request(dir, paths, invoked_as);
    // The option has to come before the paths: a test may pass "--" among them, and whatever
    // follows that is taken as a path, not as an option.
    request.argv.insert(request.argv.begin() + 1, "--backend=" + GetParam());
    return run_program(request);
  }
};

// The lines of a successful run up to the output loop, and the closing ones.
const std::regex phases(
    "Main thread rendering 16 512x512-images \\(no threads\\)\\.\\.\\.\n"
    "Single thread runtime: ( *[0-9]+\\.[0-9]{2}) seconds\n\n"
    "4 threads rendering 16 512x512-images \\(multithreaded\\)\\.\\.\\.\n"
    "Multithreaded runtime: ( *[0-9]+\\.[0-9]{2}) seconds\n\n"
    "((?:write buffer #[0-3] to file [^\n]*\n)*)"
    "\nall done\\.\n");

// The strings mean something only when matches is true; otherwise all three are empty, which looks
// the same as a run that wrote no files.
struct parsed_output {
  bool matches = false;
  std::string single, threaded, writes;
};

// The whole of stdout has to fit the pattern, so one stray or missing line leaves matches false.
// Callers assert on matches before they use the other members.
parsed_output parse(const std::string& out) {
  parsed_output parsed;
  std::smatch m;
  if (std::regex_match(out, m, phases)) {
    // The third group encloses the repeated one, so it holds all the "write buffer" lines together
    // rather than just the last, and is empty when there are none.
    parsed = {true, m[1], m[2], m[3]};
  }
  return parsed;
}

// Builds the text that parsed_output::writes should equal, in the order given: {{0, "a.ppm"}, {2,
// "c.ppm"}} gives two lines, for buffers #0 and #2, and an empty list gives "".
std::string write_lines(const std::vector<std::pair<int, std::string>>& writes) {
  std::string lines;
  for (const auto& [slot, path] : writes)
    lines += "write buffer #" + std::to_string(slot) + " to file " + path + "\n";
  return lines;
}

// Checks size, header and picture of one image. invoked_as is the name as it should stand in the
// file's comment line, which can differ from the argv[0] used. A failed size check leaves only
// this helper; the calling test carries on.
void expect_scene_file(const std::string& path, const std::string& invoked_as) {
  SCOPED_TRACE(path);
  const std::string file = read_file(path);
  // The pixels take 512 * 512 * 3 = 786432 bytes and the header 38 besides the name: 3 for "P6\n",
  // 23 for the comment's fixed text and its newline, 12 for the size and maximum lines. With
  // "offscreen-bench" that makes 786485.
  ASSERT_EQ(file.size(), 786470 + invoked_as.size());
  EXPECT_EQ(file.substr(0, 3 + 23 + invoked_as.size() + 12),
            "P6\n# ppm-file created by " + invoked_as + "\n512 512\n255\n");
  const auto failures = failed_probes(ppm_reader(file), scene_probes(), tolerance);
  EXPECT_TRUE(failures.empty()) << joined(failures);
}

TEST_P(Program, WithoutArgumentsPrintsBothRuntimesAndWritesNothing) {
  temp_dir dir;
  const run_result result = run_bench(dir, {});
  ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  const parsed_output parsed = parse(result.out);
  ASSERT_TRUE(parsed.matches) << result.out;
  EXPECT_EQ(parsed.writes, "");
  // The pattern accepts four characters, such as "0.05"; this also demands padding to a width of
  // at least six, as in "  0.05".
  EXPECT_GE(parsed.single.size(), 6u);
  EXPECT_GE(parsed.threaded.size(), 6u);
  EXPECT_TRUE(dir.entries().empty());
}

TEST_P(Program, WritesTheSlotsNamedOnTheCommandLine) {
  // The last case passes five paths for four slots: the fifth is ignored without a message, the
  // exit status stays 0 and no e.ppm appears.
  struct {
    std::vector<std::string> args;
    std::vector<std::string> written;  // files expected, slot order
  } const cases[] = {
      {{"a.ppm"}, {"a.ppm"}},
      {{"a.ppm", "b.ppm", "c.ppm", "d.ppm"}, {"a.ppm", "b.ppm", "c.ppm", "d.ppm"}},
      {{"a.ppm", "b.ppm", "c.ppm", "d.ppm", "e.ppm"},
       {"a.ppm", "b.ppm", "c.ppm", "d.ppm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.args.size()) + " paths");
    temp_dir dir;
    const run_result result = run_bench(dir, c.args);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    std::vector<std::pair<int, std::string>> writes;
    for (std::size_t i = 0; i < c.written.size(); ++i)
      writes.emplace_back(static_cast<int>(i), c.written[i]);
    const parsed_output parsed = parse(result.out);
    ASSERT_TRUE(parsed.matches) << result.out;
    EXPECT_EQ(parsed.writes, write_lines(writes));
    EXPECT_EQ(dir.entries(), c.written);
    for (const auto& name : c.written) expect_scene_file(dir / name, "offscreen-bench");
    // Every slot renders the same scene, so their files are identical.
    for (const auto& name : c.written)
      EXPECT_TRUE(read_file(dir / name) == read_file(dir / c.written[0])) << name;
  }
}

// The bad path sits in slot 1, between two good ones, so the test shows both that the earlier file
// survives and that the loop goes on to slot 2 after the failure. The exit status is still 1.
TEST_P(Program, BadOutputPathsAreReportedAndTheOthersWritten) {
  struct {
    std::string bad;
    int error;
    std::string message;  // what failed, before the path
    bool announced;       // opened, so "write buffer" was printed
  } const cases[] = {
      {"missing/b.ppm", ENOENT, "cannot open output file", false},
      {"/dev/full", ENOSPC, "cannot write output file", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    temp_dir dir;
    const run_result result = run_bench(dir, {"a.ppm", c.bad, "c.ppm"});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "offscreen-bench: " + c.message + ": " + c.bad + ": " +
                              std::strerror(c.error) + "\n");
    std::vector<std::pair<int, std::string>> writes = {{0, "a.ppm"}};
    // /dev/full opens normally and fails only when written to, so its line is printed before the
    // error. The missing directory fails at opening, and slot 1 then leaves no line.
    if (c.announced) writes.emplace_back(1, c.bad);
    writes.emplace_back(2, "c.ppm");
    const parsed_output parsed = parse(result.out);
    ASSERT_TRUE(parsed.matches) << result.out;
    EXPECT_EQ(parsed.writes, write_lines(writes));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.ppm", "c.ppm"}));
    expect_scene_file(dir / "a.ppm", "offscreen-bench");
    expect_scene_file(dir / "c.ppm", "offscreen-bench");
  }
}

// A newline in the name would end the PPM comment early and spill the rest into the header. Each
// control character in the second case becomes one space, so the length stays 11 and the size
// check still holds.
TEST_P(Program, CommentLineNamesTheProgramAsInvoked) {
  struct {
    std::string invoked_as, comment;
  } const cases[] = {
      {"my offscreen bench", "my offscreen bench"},
      {"split\nname\r", "split name "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.invoked_as);
    temp_dir dir;
    const run_result result = run_bench(dir, {"a.ppm"}, c.invoked_as);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    expect_scene_file(dir / "a.ppm", c.comment);
  }
}

// A path that starts with '-' is taken as a path after "--", on every back
// end, and the image is the scene.
TEST_P(Program, APathStartingWithADashFollowsTheEndOfOptions) {
  temp_dir dir;
  const run_result result = run_bench(dir, {"--", "-a.ppm", "--b.ppm"});
  ASSERT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const parsed_output parsed = parse(result.out);
  ASSERT_TRUE(parsed.matches) << result.out;
  // The "--" itself takes up no slot: the path after it is slot 0.
  EXPECT_EQ(parsed.writes, write_lines({{0, "-a.ppm"}, {1, "--b.ppm"}}));
  // This list is in byte order, not slot order: '-' sorts before 'a' in the second character.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"--b.ppm", "-a.ppm"}));
  expect_scene_file(dir / "-a.ppm", "offscreen-bench");
}

INSTANTIATE_TEST_SUITE_P(Backends, Program, ::testing::ValuesIn(built_backends()),
                         backend_name());

// The names in the order of built_backends(), which the error messages must share, with a comma
// and a space between them.
std::string joined_backends() {
  std::string text;
  for (const std::string& name : built_backends()) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The command line itself: what is printed, how it ends, and that nothing is
// rendered or written when it is refused.
TEST(CommandLine, OptionsAndTheirErrors) {
  const std::string usage =
      "usage: offscreen-bench [--backend=NAME] [--] "
      "[SLOT0.ppm [SLOT1.ppm [SLOT2.ppm [SLOT3.ppm]]]]\n";
  const std::string try_help = "Try 'offscreen-bench --help' for more information.\n";
  const std::string built = joined_backends();
  // "vulkan" and "soft" stand for names that are not built; a back end given either name would
  // break its case. Usage errors end with 2, unlike the 1 of a failed output file.
  struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out_start;  // the start of stdout
    std::string err;        // all of stderr
  } const cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"a.ppm", "--help"}, 0, usage, ""},
      {{"--version"}, 0, "offscreen-bench ", ""},
      {{"--frobnicate", "a.ppm"}, 2, "",
       "offscreen-bench: unknown option '--frobnicate' (options: --backend=NAME, --help, "
       "--version, --)\n" + usage + try_help},
      {{"-x"}, 2, "",
       "offscreen-bench: unknown option '-x' (options: --backend=NAME, --help, --version, "
       "--)\n" + usage + try_help},
      {{"--backend=vulkan", "a.ppm"}, 2, "",
       "offscreen-bench: unknown back end 'vulkan' (built: " + built + ")\n" + usage +
           try_help},
      {{"a.ppm", "--backend", "soft"}, 2, "",
       "offscreen-bench: unknown back end 'soft' (built: " + built + ")\n" + usage + try_help},
      {{"--backend"}, 2, "",
       "offscreen-bench: option '--backend' needs a value (built: " + built + ")\n" + usage +
           try_help},
      {{"--backend=" + built_backends()[0], "--backend=" + built_backends()[0]}, 2, "",
       "offscreen-bench: option '--backend' given twice\n" + usage + try_help},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    temp_dir dir;
    // Not through run_bench(), whose added --backend option would disturb the cases that test that
    // very option.
    const run_result result = run_program(bench_request(dir, c.args));
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start) << result.out;
    // An empty prefix matches any output, so the comparison above proves nothing for refused runs;
    // they need this exact check.
    if (c.out_start.empty()) {
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(dir.entries().empty()) << "a refused or informational run wrote a file";
  }
}

TEST(CommandLine, HelpListsTheBuiltBackEndsWithTheDefaultMarked) {
  temp_dir dir;
  const run_result result = run_program(bench_request(dir, {"--help"}));
  ASSERT_TRUE(result.exited);
  const auto built = built_backends();
  for (std::size_t i = 0; i < built.size(); ++i) {
    // The default is the first name of built_backends() and carries " *"; the others have two
    // spaces there. The leading newline ties the match to the start of a line, so a mention of the
    // name elsewhere in the help does not count.
    const std::string line = "\n  " + built[i] + (i == 0 ? " *" : "  ");
    EXPECT_NE(result.out.find(line), std::string::npos) << built[i] << "\n" << result.out;
  }
  EXPECT_NE(result.out.find("Exit status: 0"), std::string::npos);
}

}  // namespace

// The commands' command lines alike: -h and --help, --version, an
// abbreviation, and a mistake refused with the program's name, the usage
// and status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"
#include "text.h"

namespace {

const char* const commands[] = {OFFSCREEN_BENCH, OFFSCREEN_BENCH_REPORT, OFFSCREEN_BENCH_SCALING,
                                OFFSCREEN_BENCH_FLEET};

// The bare file name goes in as argv[0] while request.program keeps the full path; the tests cut
// the name the same way to build the output they expect.
run_result run(const std::string& program, const std::vector<std::string>& args) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept;
  // "build/offscreen-bench" gives "offscreen-bench".
  const std::string name = program.substr(program.rfind('/') + 1);
  run_request request;
  request.program = program;
  request.argv = {name};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  return run_program(request);
}

TEST(commands, answer_help_and_version_alike) {
  for (const std::string program : commands) {
    const std::string name = program.substr(program.rfind('/') + 1);
    SCOPED_TRACE(name);
    for (const char* version : {"--version", "--vers"}) {
      const run_result r = run(program, {version});
      ASSERT_TRUE(r.exited);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.out, name + " " + PROJECT_VERSION + "\n");
      EXPECT_EQ(r.err, "");
    }
    const run_result help = run(program, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("usage: " + name + " ", 0), 0u) << help.out;
    EXPECT_TRUE(has(help.out, "  -h, --help ")) << help.out;
    EXPECT_TRUE(has(help.out, "  --version ")) << help.out;
    // The fleet measures through the command it runs, which takes --backend.
    if (name != "offscreen-bench-fleet") {
      EXPECT_TRUE(has(help.out, "  --backend")) << help.out;
    }
    EXPECT_EQ(run(program, {"-h"}).out, help.out);

    const run_result wrong = run(program, {"--bogus"});
    ASSERT_TRUE(wrong.exited);
    EXPECT_EQ(wrong.exit_code, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err.rfind(name + ": unknown option '--bogus'", 0), 0u) << wrong.err;
    EXPECT_TRUE(has(wrong.err, "\nusage: " + name + " ")) << wrong.err;
    EXPECT_TRUE(has(wrong.err, "Try '" + name + " --help' for more information.\n")) << wrong.err;
  }
}

// Every line of --help but the usage lines fits the column that its text is
// wrapped at, 72 characters (not bytes: "±" is one), so that it reads in an
// 80-column terminal with room to spare, as every other line does.
TEST(commands, help_stays_within_the_wrap_column) {
  constexpr std::size_t column = 72;
  for (const std::string program : commands) {
    const std::string name = program.substr(program.rfind('/') + 1);
    SCOPED_TRACE(name);
    const run_result help = run(program, {"--help"});
    ASSERT_EQ(help.exit_code, 0);
    std::string overrun;
    std::size_t at = 0, lines = 0;
    for (std::size_t end; (end = help.out.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = help.out.substr(at, end - at);
      ++lines;
      if (line.rfind("usage: ", 0) == 0 || line.rfind("       " + name + " ", 0) == 0) continue;
      std::size_t characters = 0;
      for (const char c : line) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      if (characters > column)
        overrun += std::to_string(characters) + " characters: '" + line + "'\n";
    }
    EXPECT_GE(lines, 20u) << help.out;
    EXPECT_EQ(overrun, "");
  }
}

}  // namespace

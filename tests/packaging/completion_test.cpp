// The bash completion as bash runs it on a <Tab>: the script sourced, the
// words of the command line in COMP_WORDS, the completion function called,
// and its COMPREPLY compared with what the commands' own --help and device
// list say. A stand-in command with options of its own shows that the
// completion reads them from --help rather than knowing them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "backends.h"
#include "process.h"
#include "text.h"

namespace {

using words = std::vector<std::string>;

// The replies of the completion for words, the last one being completed,
// run in cwd with PATH as given ("" for the test's own).
words complete(const words& line, const std::string& cwd = "", const std::string& path = "") {
  // line must hold at least one word, the command itself: the index of the word being completed is
  // line.size() - 1, which would wrap round for an empty line.
  run_request request;
  request.program = BASH;
  // The word after the -c text becomes $0, so COMPLETION is $1 and the index $2; shift 2 leaves
  // just the command line for COMP_WORDS. For {bench, "--b"} COMP_CWORD is 1. Status 3 tells a
  // script that does not source from 4, a completion function that returned failure.
  request.argv = {"bash",
                  "--norc",
                  "--noprofile",
                  "-c",
                  "source \"$1\" || exit 3; COMP_CWORD=$2; shift 2; COMP_WORDS=(\"$@\"); "
                  "_offscreen_bench || exit 4; printf '%s\\n' \"${COMPREPLY[@]}\"",
                  "bash",
                  COMPLETION,
                  std::to_string(line.size() - 1)};
  request.argv.insert(request.argv.end(), line.begin(), line.end());
  request.cwd = cwd;
  if (!path.empty()) request.set = {{"PATH", path}};
  const run_result r = run_program(request);
  // EXPECT rather than ASSERT, since gtest's fatal assertions work only in functions that return
  // void. A failed run therefore still returns whatever replies it printed.
  EXPECT_TRUE(r.exited && r.exit_code == 0) << "status " << r.exit_code << ": " << r.err;
  // On a real <Tab> anything written to stderr would land in the middle of the user's command
  // line.
  EXPECT_EQ(r.err, "");
  words replies;
  std::string::size_type start = 0;
  // With an empty COMPREPLY, printf still prints one bare newline. Skipping empty pieces turns
  // that into no replies at all, which is what the cases that expect {} compare with.
  for (std::string::size_type end; (end = r.out.find('\n', start)) != std::string::npos;
       start = end + 1)
    if (end > start) replies.push_back(r.out.substr(start, end - start));
  // The order of the replies is left out of the comparison, but duplicates are kept, so an option
  // offered twice fails a case.
  std::sort(replies.begin(), replies.end());
  return replies;
}

// Takes its argument by value, so that the const expected lists of the cases can be passed and
// stay as written.
words sorted(words w) {
  std::sort(w.begin(), w.end());
  return w;
}

// Each back end built, after prefix.
words backends_after(const std::string& prefix) {
  // The prefix is whatever the reply must repeat of the word typed: with egl built, "--backend="
  // gives "--backend=egl", while "" gives plain "egl".
  words w;
  for (const std::string& b : built_backends()) w.push_back(prefix + b);
  return sorted(w);
}

const std::string bench = OFFSCREEN_BENCH;
const std::string report = OFFSCREEN_BENCH_REPORT;
const std::string scaling = OFFSCREEN_BENCH_SCALING;
const std::string fleet = OFFSCREEN_BENCH_FLEET;

// The last word of line is the one being completed. expected may be in any order, since the loops
// sort it before comparing; name labels a failure.
struct completion_case {
  const char* name;
  words line;
  words expected;
};

TEST(completion, completes_the_options_that_help_lists_and_their_known_values) {
  // Stands for a finished element in a comma-separated list, so at least one back end must be
  // built.
  const std::string first = built_backends().front();
  // Bash may split a word at "=", depending on COMP_WORDBREAKS, so options are tried in both
  // shapes. Split into "--backend", "=", "", the replies are bare values; in one word they repeat
  // all that precedes the value, so "--modes=threads,p" gives "--modes=threads,processes". An
  // abbreviation counts only if one option matches: "--back" does, but the report's "--ba" fits
  // both --backend and --baseline.
  const completion_case cases[] = {
      {"a long option that takes a value ends in =", {bench, "--b"}, {"--backend="}},
      {"two options begin the word", {report, "--ba"}, {"--backend=", "--baseline="}},
      {"an option without a value", {bench, "--verb"}, {"--verbose"}},
      {"a short option", {report, "-n"}, {"-n"}},
      {"an optional value: both spellings",
       {bench, "--list"},
       {"--list-devices", "--list-devices=json", "--list-scenes", "--list-scenes=json"}},
      {"the optional value after = broken off", {bench, "--list-devices", "=", ""}, {"json"}},
      {"back ends in one word", {bench, "--backend="}, backends_after("--backend=")},
      {"back ends after = broken off", {bench, "--backend", "=", ""}, backends_after("")},
      {"back ends as the next word", {bench, "--backend", ""}, backends_after("")},
      {"back ends after an abbreviation", {bench, "--back", ""}, backends_after("")},
      {"the report's back ends, from the benchmark beside it",
       {report, "--backend", ""},
       backends_after("")},
      {"the last back end of a list",
       {scaling, "--backend", first + ","},
       backends_after(first + ",")},
      {"modes", {scaling, "--modes", ""}, {"processes", "threads"}},
      {"scenes", {bench, "--scene", ""}, {"draws", "fill", "mesh:", "shaded", "spheres"}},
      {"scenes in one word", {bench, "--scene=sh"}, {"--scene=shaded"}},
      {"the report's scenes",
       {report, "--scene", ""},
       {"draws", "fill", "mesh:", "shaded", "spheres"}},
      {"the scaling command's scenes in one word", {scaling, "--scene=f"}, {"--scene=fill"}},
      {"the last mode of a list, in one word",
       {scaling, "--modes=threads,p"},
       {"--modes=threads,processes"}},
      {"no values known for a number", {report, "-n", ""}, {}},
      {"no values known for a number, in one word", {scaling, "--runs="}, {}},
      {"an ambiguous abbreviation has no values", {report, "--ba="}, {}},
      {"an unknown option has no values", {report, "--nonesuch="}, {}},
      {"the fleet's options", {fleet, "--fail"}, {"--fail-if-odd"}},
      {"after the fleet's --, the command it runs",
       {fleet, "--slurm", "--", "offscreen-bench-"},
       {"offscreen-bench-report", "offscreen-bench-scaling"}},
      {"then that command's options", {fleet, "--slurm", "--", scaling, "--mod"}, {"--modes="}},
      {"and their values",
       {fleet, "--slurm", "--", scaling, "--modes", ""},
       {"processes", "threads"}},
  };
  for (const completion_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(complete(c.line), sorted(c.expected));
  }
}

TEST(completion, lists_the_egl_devices_and_every_option_of_each_command) {
  // Only membership is checked, so a machine that lists further devices passes too.
  const words devices = complete({bench, "--device="});
  for (const char* device : {"--device=0", "--device=software"})
    EXPECT_NE(std::find(devices.begin(), devices.end(), device), devices.end()) << device;

  // A sample of each command's options, not the full lists. A trailing "=" marks an option that
  // takes a value.
  const std::vector<std::pair<std::string, words>> commands = {
      {bench, {"--backend=", "--device=", "--verbose", "--help", "--version"}},
      {report, {"-n", "--runs=", "--env=", "--config=", "--json=", "--bench=", "-h"}},
      {scaling, {"--modes=", "--workers=", "--images=", "--svg=", "--timeout="}}};
  for (const auto& [program, some] : commands) {
    SCOPED_TRACE(program);
    // A lone "-" is the beginning of short and long options alike, so this asks for all of them at
    // once.
    const words all = complete({program, "-"});
    for (const std::string& option : some)
      EXPECT_NE(std::find(all.begin(), all.end(), option), all.end()) << option;
    EXPECT_EQ(std::find(all.begin(), all.end(), "--"), all.end()) << "'--' is no option";
  }
}

TEST(completion, completes_files_for_file_options_and_operands) {
  temp_dir dir;
  // The names are chosen by their beginnings: "ex" fits both export.json and the directory extra,
  // "ext" the directory alone, and "s" or "sl" only slot0.ppm.
  write_file(dir / "export.json", "{}");
  write_file(dir / "slot0.ppm", "");
  // Looks like an option, so it is offered for "-" only if the completion has noticed the "--"
  // before it.
  write_file(dir / "-odd.ppm", "");
  ASSERT_EQ(mkdir((dir / "extra").c_str(), 0755), 0);
  // In "--svg=" + dir / "sl" the / binds tighter than the +, so the path is joined first and the
  // option put before it. The first case shows that a FILE option offers directories as well,
  // without a trailing slash.
  const completion_case cases[] = {
      {"a FILE option", {report, "--json", dir / "ex"}, {dir / "export.json", dir / "extra"}},
      {"a FILE option in one word",
       {report, "--svg=" + dir / "sl"},
       {"--svg=" + dir / "slot0.ppm"}},
      {"a PATH option", {report, "--bench", dir / "s"}, {dir / "slot0.ppm"}},
      {"the benchmark's operands", {bench, "--verbose", dir / "s"}, {dir / "slot0.ppm"}},
      {"after --, a word with - is a file", {bench, "--", "-"}, {"-odd.ppm"}},
      {"a DIR option", {fleet, "--gather", dir / "ext"}, {dir / "extra"}},
  };
  for (const completion_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The working directory matters for the case of "-odd.ppm", which is completed by its bare
    // name; the other cases give full paths.
    EXPECT_EQ(complete(c.line, dir.path()), sorted(c.expected));
  }
}

TEST(completion, finds_a_command_on_the_path) {
  // This replaces the whole PATH. The build directory comes first, so that its commands are found
  // ahead of installed ones; the system directories remain for the tools that scripts call.
  const std::string path = std::string(BUILD_DIR) + ":/usr/bin:/bin";
  EXPECT_EQ(complete({"offscreen-bench-report", "--backend", ""}, "", path), backends_after(""));
  EXPECT_EQ(complete({"offscreen-bench", "--vers"}, "", path), words{"--version"});
}

TEST(completion, reads_the_options_of_the_command_itself) {
  temp_dir dir;
  // A later version of the benchmark, as far as its --help goes.
  const std::string stand_in = dir / "offscreen-bench";
  // Answers --help and nothing else. The text mixes the forms to be parsed: a value after "=" or
  // after a space (--output FILE is offered as --output=), a short option paired with a long one,
  // an option-like word inside a description, and a back end described on two lines, of which only
  // "vulkan" is a name.
  write_file(stand_in,
             "#!/bin/sh\n"
             "[ \"$1\" = --help ] || exit 2\n"
             "cat <<'END'\n"
             "usage: offscreen-bench [--frobnicate=LEVEL] [-q]\n\n"
             "Options:\n"
             "  --frobnicate=LEVEL  turn the knob to LEVEL\n"
             "  -q, --quiet         print less\n"
             "  --backend=NAME      render with back end NAME\n"
             "  --output FILE       also write to FILE\n"
             "                      --not-an-option in a description\n\n"
             "Back ends built into this program (* the default):\n"
             "  vulkan *    a back end of its own\n"
             "              on two lines\n\n"
             "END\n",
             0755);
  // Something for --output to find, as its value is called FILE in the help above.
  write_file(dir / "output.txt", "");
  const completion_case cases[] = {
      {"an option that takes a value", {stand_in, "--f"}, {"--frobnicate="}},
      {"a short option and its long one", {stand_in, "-q"}, {"-q"}},
      {"every option",
       {stand_in, "-"},
       {"--backend=", "--frobnicate=", "--output=", "--quiet", "-q"}},
      {"the description is no option", {stand_in, "--n"}, {}},
      {"its file option", {stand_in, "--output", dir / "out"}, {dir / "output.txt"}},
      {"its back ends", {stand_in, "--backend="}, {"--backend=vulkan"}},
  };
  for (const completion_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(complete(c.line), sorted(c.expected));
  }
}

TEST(completion, gives_up_on_a_command_that_does_not_answer) {
  temp_dir dir;
  const std::string stalled = dir / "offscreen-bench";
  // exec makes the sleep the very process that was started. Without it, killing the shell could
  // leave a sleep behind that still holds the output pipe open.
  write_file(stalled, "#!/bin/sh\nexec sleep 60\n", 0755);
  // Giving up must also be quiet: complete() itself expects status 0 and an empty stderr, here and
  // for the missing command below.
  EXPECT_EQ(complete({stalled, "--"}), words{});
  EXPECT_EQ(complete({dir / "missing", "--"}), words{});
}

TEST(completion, is_registered_for_every_command) {
  run_request request;
  request.program = BASH;
  // complete -p prints the registrations that sourcing has made; the && passes on the status of a
  // script that fails to source.
  request.argv = {"bash", "--norc",  "--noprofile", "-c", "source \"$1\" && complete -p",
                  "bash", COMPLETION};
  const run_result r = run_program(request);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The name must have a space before it and a space or newline after it; otherwise
  // "offscreen-bench" would be found inside "offscreen-bench-report".
  for (const char* command : {"offscreen-bench", "offscreen-bench-report",
                              "offscreen-bench-scaling", "offscreen-bench-fleet"})
    EXPECT_TRUE(has(r.out, std::string(" ") + command + "\n") ||
                has(r.out, std::string(" ") + command + " "))
        << command << "\n"
        << r.out;
}

}  // namespace

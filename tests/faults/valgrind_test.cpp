// The whole program under valgrind's memcheck, with the project's
// suppressions for Mesa's own leaks: no invalid access, no use of
// uninitialised memory, no block lost; and no block at all that the program
// allocated itself is left at exit, whatever valgrind calls it. A slot
// buffer stays reachable through the slot array after its release, so a
// forgotten free() shows as "still reachable" rather than "definitely lost":
// counting only lost blocks would miss exactly that.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backends.h"
#include "process.h"
#include "run_checked.h"

namespace {

struct frame {
  std::string obj, fn;
};

struct memcheck_error {
  std::string kind;          // InvalidRead, UninitCondition, Leak_DefinitelyLost, ...
  long bytes = 0;            // for a leak: the bytes of the record's blocks
  std::vector<frame> stack;  // innermost first: the access, or the allocation
};

// The text between <tag> and </tag> in xml[from, to), or "".
std::string element(const std::string& xml, const std::string& tag, std::size_t from,
                    std::size_t to) {
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  const std::size_t begin = xml.find(open, from);
  if (begin == std::string::npos || begin >= to) return "";
  const std::size_t end = xml.find(close, begin);
  if (end == std::string::npos || end > to) return "";
  return xml.substr(begin + open.size(), end - begin - open.size());
}

// The errors of valgrind's XML output (--xml=yes), suppressed ones excluded.
std::vector<memcheck_error> parse_errors(const std::string& xml) {
  std::vector<memcheck_error> errors;
  for (std::size_t at = xml.find("<error>"); at != std::string::npos;
       at = xml.find("<error>", at + 1)) {
    const std::size_t end = xml.find("</error>", at);
    if (end == std::string::npos) break;
    memcheck_error e;
    e.kind = element(xml, "kind", at, end);
    const std::string bytes = element(xml, "leakedbytes", at, end);
    if (!bytes.empty()) e.bytes = std::stol(bytes);
    const std::size_t stack = xml.find("<stack>", at);
    const std::size_t stack_end = xml.find("</stack>", at);
    for (std::size_t f = xml.find("<frame>", stack);
         stack < end && f != std::string::npos && f < stack_end; f = xml.find("<frame>", f + 1)) {
      const std::size_t frame_end = xml.find("</frame>", f);
      e.stack.push_back({element(xml, "obj", f, frame_end), element(xml, "fn", f, frame_end)});
    }
    errors.push_back(e);
  }
  return errors;
}

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

// True when the block was allocated by the program's own code: the first
// frame that is not an allocator (valgrind's, or the fault library's
// wrapper) lies in the program or in its back-end module.
bool allocated_by_program(const memcheck_error& e) {
  static const std::string program = real_path(OFFSCREEN_BENCH);
  static const std::string faults = real_path(FAULT_INJECT);
  for (const frame& f : e.stack) {
    if (f.obj.find("/vgpreload_") != std::string::npos || real_path(f.obj) == faults) continue;
    return real_path(f.obj) == program ||
           f.obj.find("/offscreen-bench-backend-") != std::string::npos;
  }
  return false;
}

bool is_leak(const memcheck_error& e) { return e.kind.rfind("Leak_", 0) == 0; }

// A block that nothing points at any more, directly or through another one.
bool is_lost(const memcheck_error& e) {
  return e.kind == "Leak_DefinitelyLost" || e.kind == "Leak_IndirectlyLost";
}

std::string describe(const memcheck_error& e) {
  std::string text = e.kind + " (" + std::to_string(e.bytes) + " bytes)";
  for (std::size_t i = 0; i < e.stack.size() && i < 8; ++i)
    text += "\n    " + (e.stack[i].fn.empty() ? "???" : e.stack[i].fn) + " in " + e.stack[i].obj;
  return text + "\n";
}

struct memcheck_run {
  run_result result;
  std::vector<memcheck_error> errors;
};

memcheck_run run_memcheck(const std::string& backend, const temp_dir& dir,
                          const std::vector<std::string>& paths, bool leak_buffers) {
  temp_dir scratch;
  run_request request = bench_request(dir, paths, backend);
  if (leak_buffers) preload_faults(request, {{"FAULT_LEAK_BUFFERS", "1"}}, scratch / "tally");
  request.program = VALGRIND;
  const std::vector<std::string> program_argv = request.argv;
  request.argv = {"valgrind", "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=all",
                  "--errors-for-leak-kinds=definite,indirect", "--num-callers=50",
                  // EGL unloads Mesa's driver at eglTerminate(), before the
                  // leak check: keep its symbols, for the stacks and the
                  // suppressions.
                  "--keep-debuginfo=yes", "--suppressions=" VALGRIND_SUPPRESSIONS, "--xml=yes",
                  "--xml-file=" + scratch / "memcheck.xml", OFFSCREEN_BENCH};
  // By default valgrind replaces malloc() wherever a user object defines
  // it, the fault library included, whose free() would then never run.
  if (leak_buffers)
    request.argv.insert(request.argv.begin() + 1, "--soname-synonyms=somalloc=nouserintercepts");
  request.argv.insert(request.argv.end(), program_argv.begin() + 1, program_argv.end());
  memcheck_run run;
  run.result = run_program(request);
  const std::string xml = read_file(scratch / "memcheck.xml");
  EXPECT_NE(xml.find("</valgrindoutput>"), std::string::npos) << "incomplete XML output";
  run.errors = parse_errors(xml);
  return run;
}

class memcheck : public ::testing::TestWithParam<std::string> {};

TEST_P(memcheck, four_paths_give_no_bad_access_no_leak_and_no_block_of_the_program_left) {
  temp_dir dir;
  const memcheck_run run = run_memcheck(GetParam(), dir, four_paths(), false);
  ASSERT_TRUE(run.result.exited) << run.result.err;
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_NE(run.result.out.find("\nall done.\n"), std::string::npos) << run.result.out;
  EXPECT_EQ(dir.entries(), four_paths());

  std::string accesses, lost, own;
  for (const memcheck_error& e : run.errors) {
    if (!is_leak(e)) accesses += describe(e);
    if (is_lost(e)) lost += describe(e);
    if (is_leak(e) && allocated_by_program(e)) own += describe(e);
  }
  EXPECT_EQ(accesses, "") << "invalid or uninitialised accesses";
  EXPECT_EQ(lost, "") << "lost blocks that the suppressions do not cover";
  EXPECT_EQ(own, "") << "blocks the program allocated and left";
}

TEST_P(memcheck, a_slot_buffer_left_unfreed_is_reported_despite_the_suppressions) {
  temp_dir dir;
  const memcheck_run run = run_memcheck(GetParam(), dir, {}, true);
  ASSERT_TRUE(run.result.exited) << run.result.err;
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;

  long own_bytes = 0;
  std::string own, other_lost;
  for (const memcheck_error& e : run.errors) {
    if (!is_leak(e)) continue;
    if (allocated_by_program(e)) {
      own_bytes += e.bytes;
      own += describe(e);
      bool from_slot_buffer = false;
      for (const frame& f : e.stack)
        from_slot_buffer |= f.fn.find("allocate_slot_buffer") != std::string::npos;
      EXPECT_TRUE(from_slot_buffer) << describe(e);
    } else if (is_lost(e)) {
      other_lost += describe(e);
    }
  }
  EXPECT_EQ(own_bytes, 4 * 1048576L) << own;
  std::printf("reported as the program's own:\n%s", own.c_str());
  // Mesa's leaks stay suppressed with the fault library in their stacks.
  EXPECT_EQ(other_lost, "");
}

INSTANTIATE_TEST_SUITE_P(backends, memcheck, ::testing::ValuesIn(built_backends()), backend_name());

}  // namespace

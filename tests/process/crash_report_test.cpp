// A process that dies of a fault says which, in which thread, and with the
// stack of that thread, and still dies of the signal: a fault in the main
// thread, in a thread of the program's, in one that a library started, one
// that overflows its thread's stack, and an abort.
#include "process/crash_report.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "process/child.h"

namespace {

// A real fault, even in a build that checks for null pointers, whose check
// would end the process first with status 1 and a message of its own (out
// of line, where an inlined copy would take its caller's checks along).
__attribute__((noinline, no_sanitize("null"))) void write_to_address_zero() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 0;
}

// Deeper than any thread's stack: each frame keeps its buffer alive.
volatile int deepest = 1 << 30;
int overflow(int depth) {
  if (depth > deepest) return 0;
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return overflow(depth + 1) + frame[0];
}

void* unnamed_thread(void*) {
  write_to_address_zero();
  return nullptr;
}

struct crash_case {
  const char* what;
  void (*crash)();
  int signal;
  const char* text;  // what follows "offscreen-bench: the test process died of "
};

const crash_case cases[] = {
    {"a write to address 0 in the main thread", write_to_address_zero, SIGSEGV,
     "signal 11 \\(Segmentation fault\\) in the main thread"},
    {"a write to address 0 in a thread of the program's",
     [] {
       std::thread([] {
         const process::crash_stack stack("the thread of worker 7");
         write_to_address_zero();
       }).join();
     },
     SIGSEGV, "signal 11 \\(Segmentation fault\\) in the thread of worker 7"},
    {"a write to address 0 in a thread that a library started",
     [] {
       pthread_t thread;
       if (pthread_create(&thread, nullptr, unnamed_thread, nullptr) == 0)
         pthread_join(thread, nullptr);
     },
     SIGSEGV, "signal 11 \\(Segmentation fault\\) in a thread that a library started"},
    {"a thread that overflows its stack",
     [] {
       std::thread([] {
         const process::crash_stack stack("the thread of worker 2");
         std::exit(overflow(0));
       }).join();
     },
     SIGSEGV, "signal 11 \\(Segmentation fault\\) in the thread of worker 2"},
    {"an abort", [] { std::abort(); }, SIGABRT, "signal 6 \\(Aborted\\) in the main thread"},
};

TEST(crash_report, says_which_signal_in_which_thread_with_its_stack_and_dies_of_it) {
  for (const crash_case& c : cases) {
    SCOPED_TRACE(c.what);
    process::child_options options;
    options.run = [&c] {
      process::report_crashes("the test process");
      c.crash();
      return 0;
    };
    const process::child_result r = process::run_child(options);
    ASSERT_FALSE(r.exited) << process::describe_end(r) << "\n" << r.err;
    EXPECT_EQ(r.signal, c.signal) << process::describe_end(r) << "\n" << r.err;
    // The header, then at least two frames as backtrace_symbols_fd writes
    // them: the crash's, and what called it.
    const std::regex report(std::string("^[^:\n]+: the test process died of ") + c.text +
                            "; its stack:\n([^\n]*\\[0x[0-9a-f]+\\]\n){2,}$");
    EXPECT_TRUE(std::regex_search(r.err, report)) << r.err;
  }
}

}  // namespace

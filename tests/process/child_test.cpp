// run_child with children that end in every way a benchmark can: normally,
// by a signal, not at all, deaf to SIGTERM, or leaving a process behind
// that holds its output open.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "process.h"
#include "process/child.h"
#include "process/interrupts.h"

namespace {

using process::child_result;
using process::child_spec;

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

child_spec shell(const std::string& script, double timeout = 0) {
  child_spec spec;
  spec.program = "/bin/sh";
  spec.argv = {"sh", "-c", script};
  spec.timeout_seconds = timeout;
  return spec;
}

// Whether the process whose number is in the file still runs a second
// later (a zombie that nothing reaps does not count). A killed process
// closes its files before it is seen to end, hence the grace.
bool still_runs(const std::string& pid_file) {
  std::ifstream in(pid_file);
  std::string pid;
  if (!std::getline(in, pid) || pid.empty()) {
    ADD_FAILURE() << "no process number in " << pid_file;
    return false;
  }
  for (int i = 0; i < 100; ++i) {
    std::ifstream stat_file("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat_file, line)) return false;
    const std::size_t paren = line.rfind(')');
    if (paren == std::string::npos || line.substr(paren + 2, 1) == "Z") return false;
    usleep(10000);
  }
  return true;
}

TEST(child, captures_both_streams_and_the_exit_status) {
  child_spec spec = shell("echo \"out $0 $MINE ${GONE-unset}\"; echo err >&2; "
                          "cat; exit 3");
  spec.argv = {"name-given", "-c", spec.argv[2]};
  spec.env = {{"MINE", "a=b"}, {"HOME", "/elsewhere"}};
  setenv("GONE", "inherited", 1);
  spec.env.push_back({"GONE", ""});
  const child_result r = process::run_child(spec);
  unsetenv("GONE");
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 3);
  // argv[0] as given, the settings on top (one replacing an inherited
  // value), and standard input at its end at once.
  EXPECT_EQ(r.out, "out name-given a=b \n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_FALSE(r.timed_out || r.interrupted || r.killed);
  EXPECT_EQ(process::describe_end(r), "exited with status 3");
}

TEST(child, reports_what_could_not_start_and_what_crashed) {
  child_spec missing;
  missing.program = "/nonexistent/program";
  missing.argv = {"program"};
  const child_result none = process::run_child(missing);
  EXPECT_FALSE(none.started);
  EXPECT_EQ(none.start_error, "No such file or directory");
  EXPECT_EQ(process::describe_end(none), "could not be started: No such file or directory");

  const child_result crashed = process::run_child(shell("echo last words >&2; kill -SEGV $$"));
  ASSERT_TRUE(crashed.started);
  EXPECT_FALSE(crashed.exited);
  EXPECT_EQ(crashed.signal, SIGSEGV);
  EXPECT_EQ(crashed.err, "last words\n");
  EXPECT_EQ(process::describe_end(crashed), "was killed by signal 11 (Segmentation fault)");
}

TEST(child, runs_a_function_in_a_forked_copy) {
  child_spec spec;
  spec.env = {{"CHILD_TEST_SETTING", "seen"}};
  spec.run = [] {
    const char* value = std::getenv("CHILD_TEST_SETTING");
    std::printf("%s\n", value != nullptr ? value : "(unset)");
    std::fprintf(stderr, "to stderr\n");
    return 7;
  };
  const child_result r = process::run_child(spec);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.out, "seen\n");
  EXPECT_EQ(r.err, "to stderr\n");
  EXPECT_EQ(std::getenv("CHILD_TEST_SETTING"), nullptr) << "set in this process too";
}

struct stop_case {
  const char* what;
  const char* script;  // writes the number of a process it starts to $1
  bool killed;         // SIGTERM is not enough
  int signal;          // that ends the child
};

// At the time limit the whole group is stopped: the child and what it
// started, also when they ignore SIGTERM, and nothing is left running.
TEST(child, stops_the_whole_group_at_the_time_limit) {
  const stop_case cases[] = {
      {"a child that sleeps", "sleep 30 & echo $! > \"$1\"; wait", false, SIGTERM},
      {"a child deaf to SIGTERM", "trap '' TERM; sleep 30 & echo $! > \"$1\"; wait",
       true, SIGKILL},
      {"a grandchild deaf to SIGTERM",
       "(trap '' TERM; exec sleep 30) & echo $! > \"$1\"; wait", true, SIGTERM},
  };
  temp_dir dir;
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pid_file = dir / "pid";
    std::remove(pid_file.c_str());
    child_spec spec = shell(c.script, 0.3);
    spec.argv.push_back("sh");
    spec.argv.push_back(pid_file);
    const double start = now();
    const child_result r = process::run_child(spec);
    const double took = now() - start;
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.killed, c.killed);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_GE(took, 0.3);
    EXPECT_LT(took, 0.3 + process::stop_grace_seconds + 1.5);
    EXPECT_FALSE(still_runs(pid_file));
  }
}

// A child that ends but leaves a process holding its output is not waited
// for until that process ends: what it left is stopped, and its own result
// stands.
TEST(child, does_not_wait_for_what_an_ended_child_left_behind) {
  temp_dir dir;
  const std::string pid_file = dir / "pid";
  child_spec spec = shell("sleep 30 & echo $! > \"$1\"; echo done", 60);
  spec.argv.push_back("sh");
  spec.argv.push_back(pid_file);
  const double start = now();
  const child_result r = process::run_child(spec);
  EXPECT_LT(now() - start, process::stop_grace_seconds + 1.5);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "done\n");
  EXPECT_FALSE(r.timed_out);
  EXPECT_FALSE(still_runs(pid_file));
}

// The interrupt handlers are process-wide, so these run in a forked copy
// of the test, which reports through its exit status.
int in_fork(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(child, an_interrupt_stops_the_child_and_is_reported) {
  const int status = in_fork([] {
    process::install_interrupt_handlers();
    const pid_t self = getpid();
    // The stop comes from a process of its own while the child sleeps.
    if (fork() == 0) {
      usleep(300000);
      kill(self, SIGINT);
      _exit(0);
    }
    const double start = now();
    const child_result r = process::run_child(shell("sleep 30", 60));
    if (!r.interrupted) return 1;
    if (r.signal != SIGTERM) return 2;
    if (process::interrupt_signal() != SIGINT) return 3;
    if (now() - start > 5) return 4;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(child, a_signal_ignored_at_the_start_stays_ignored_in_children) {
  const int status = in_fork([] {
    signal(SIGHUP, SIG_IGN);
    process::install_interrupt_handlers();
    const child_result r = process::run_child(shell("kill -HUP $$; echo survived"));
    if (r.out != "survived\n") return 1;
    raise(SIGHUP);  // and in this process itself
    return process::interrupt_signal() == 0 ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace

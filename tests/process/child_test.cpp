// run_child with children that end in every way a benchmark can: normally,
// by a signal, not at all, deaf to SIGTERM, or leaving a process behind
// that holds its output open; children and a temporary directory that must
// not outlive their parent.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "process.h"
#include "process/child.h"
#include "process/interrupts.h"
#include "process/private_directory.h"

namespace {

using common::monotonic_seconds;
using process::child_options;
using process::child_result;

child_options shell(const std::string& script, double timeout = 0) {
  child_options options;
  options.program = "/bin/sh";
  options.argv = {"sh", "-c", script};
  options.timeout_seconds = timeout;
  return options;
}

// Whether the process whose number is in the file still runs a second
// later (runs_for_a_second).
bool still_runs(const std::string& pid_file) {
  std::ifstream in(pid_file);
  std::string pid;
  if (!std::getline(in, pid) || pid.empty()) {
    ADD_FAILURE() << "no process number in " << pid_file;
    return false;
  }
  return runs_for_a_second(pid);
}

TEST(child, captures_both_streams_and_the_exit_status) {
  child_options options = shell("echo \"out $0 $MINE ${GONE-unset}\"; echo err >&2; "
                                "cat; exit 3");
  options.argv = {"name-given", "-c", options.argv[2]};
  options.env = {{"MINE", "a=b"}, {"HOME", "/elsewhere"}};
  setenv("GONE", "inherited", 1);
  options.env.push_back({"GONE", ""});
  const child_result r = process::run_child(options);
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

// A caller's look while the child runs (the report's count of the images
// a counted run has left): called while it runs, seeing what it has done
// so far, and the child's end and time limit as without it.
TEST(child, calls_meanwhile_while_it_runs) {
  temp_dir dir;
  const std::string file = dir / "first";
  struct {
    child_options options;
    bool timed_out;
  } const cases[] = {
      {shell("touch '" + file + "'; sleep 2; echo done"), false},
      {shell("touch '" + file + "'; sleep 30", 2), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.argv[2]);
    std::remove(file.c_str());
    int calls = 0, seen = 0;
    const child_result r = process::run_child(
        c.options,
        [&] {
          ++calls;
          if (access(file.c_str(), F_OK) == 0) ++seen;
        },
        0.25);
    EXPECT_EQ(r.timed_out, c.timed_out);
    EXPECT_EQ(r.exited, !c.timed_out);
    EXPECT_EQ(r.out, c.timed_out ? "" : "done\n");
    EXPECT_GE(calls, 1);
    EXPECT_GE(seen, 1) << "no call saw what the child did first";
  }
}

TEST(child, reports_what_could_not_start_and_what_crashed) {
  child_options missing;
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
  child_options options;
  options.env = {{"CHILD_TEST_SETTING", "seen"}};
  options.run = [] {
    const char* value = std::getenv("CHILD_TEST_SETTING");
    std::printf("%s\n", value != nullptr ? value : "(unset)");
    std::fprintf(stderr, "to stderr\n");
    return 7;
  };
  const child_result r = process::run_child(options);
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
      {"a child deaf to SIGTERM", "trap '' TERM; sleep 30 & echo $! > \"$1\"; wait", true, SIGKILL},
      {"a grandchild deaf to SIGTERM", "(trap '' TERM; exec sleep 30) & echo $! > \"$1\"; wait",
       true, SIGTERM},
  };
  temp_dir dir;
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pid_file = dir / "pid";
    std::remove(pid_file.c_str());
    child_options options = shell(c.script, 0.3);
    options.argv.push_back("sh");
    options.argv.push_back(pid_file);
    const double start = monotonic_seconds();
    const child_result r = process::run_child(options);
    const double took = monotonic_seconds() - start;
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
  child_options options = shell("sleep 30 & echo $! > \"$1\"; echo done", 60);
  options.argv.push_back("sh");
  options.argv.push_back(pid_file);
  const double start = monotonic_seconds();
  const child_result r = process::run_child(options);
  EXPECT_LT(monotonic_seconds() - start, process::stop_grace_seconds + 1.5);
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
    const double start = monotonic_seconds();
    const child_result r = process::run_child(shell("sleep 30", 60));
    if (!r.interrupted) return 1;
    if (r.signal != SIGTERM) return 2;
    if (process::interrupt_signal() != SIGINT) return 3;
    if (monotonic_seconds() - start > 5) return 4;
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

// ---- child: a process that runs beside this one ---------------------------------

using process::child;

// Waits until the child has sent a whole line, or it has ended.
std::string line_from(child& c, double seconds = 10) {
  const double until = monotonic_seconds() + seconds;
  std::string got;
  while (got.find('\n') == std::string::npos && c.running() && monotonic_seconds() < until) {
    process::wait_for({&c}, until);
    got += c.take_messages();
  }
  return got + c.take_messages();
}

// The control channel both ways, for a function and for a program, which
// finds it on descriptor 3.
TEST(child, talks_to_its_parent_on_the_control_channel) {
  child_options function;
  function.run = [] {
    std::string line;
    if (!process::read_line_from_parent(line)) return 1;
    return process::send_to_parent("got " + line + "\n") ? 0 : 2;
  };
  child_options program = shell("read line <&3 && echo \"got $line\" >&3");
  for (child_options* options : {&function, &program}) {
    SCOPED_TRACE(options->run ? "function" : "program");
    options->control = true;
    child c;
    ASSERT_TRUE(c.start(*options)) << c.result().start_error;
    EXPECT_TRUE(c.send("hello\n"));
    EXPECT_EQ(line_from(c), "got hello\n");
    while (!c.done()) process::wait_for({&c}, -1);
    EXPECT_TRUE(c.result().exited);
    EXPECT_EQ(c.result().exit_code, 0);
    EXPECT_FALSE(c.send("more\n")) << "sent to a child that has ended";
  }
}

// A forked child closes what this program holds open, so that it keeps no
// other child's channel: here the first child must see the end of its
// channel while the second still runs.
TEST(child, a_function_child_holds_nothing_of_another) {
  child_options reader;
  reader.control = true;
  reader.run = [] {
    std::string line;
    while (process::read_line_from_parent(line)) {
    }
    return 0;
  };
  child_options sleeper;
  sleeper.run = [] {
    sleep(30);
    return 0;
  };
  child a, b;
  ASSERT_TRUE(a.start(reader));
  ASSERT_TRUE(b.start(sleeper));
  a.close_control();
  const double start = monotonic_seconds();
  while (!a.done() && monotonic_seconds() - start < 5) process::wait_for({&a}, start + 5);
  EXPECT_TRUE(a.done()) << "the reader never saw the end of its channel";
  EXPECT_LT(monotonic_seconds() - start, 2.0);
  EXPECT_TRUE(b.running());
}

// A child given CPUs runs there, a program and a function alike, and one
// given a CPU the kernel refuses does not start, saying why.
TEST(child, runs_on_the_cpus_it_is_given) {
  const std::vector<int> cpus = allowed_cpus();
  ASSERT_FALSE(cpus.empty());
  const int last = cpus.back();
  child_options program = shell("sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status");
  program.cpus = {last};
  const child_result r = process::run_child(program);
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_EQ(r.out, std::to_string(last) + "\n");

  child_options function;
  function.cpus = {last};
  function.run = [] {
    const std::vector<int> mine = allowed_cpus();
    for (int cpu : mine) std::printf("%d\n", cpu);
    return 0;
  };
  EXPECT_EQ(process::run_child(function).out, std::to_string(last) + "\n");
  if (cpus.size() > 1) {
    EXPECT_EQ(allowed_cpus(), cpus) << "this process was pinned too";
  }

  struct refused_case {
    std::vector<int> cpus;
    std::string error;
  };
  const refused_case refused[] = {
      {{-1}, "cannot run it on CPU -1: Invalid argument"},
      {{CPU_SETSIZE}, "cannot run it on CPU " + std::to_string(CPU_SETSIZE) + ": Invalid argument"},
      // Past every CPU this machine has: the kernel refuses it.
      {{CPU_SETSIZE - 1}, "cannot run it on its CPUs: Invalid argument"},
  };
  for (const refused_case& c : refused) {
    child_options options = shell("echo ran");
    options.cpus = c.cpus;
    const child_result none = process::run_child(options);
    EXPECT_FALSE(none.started) << c.error;
    EXPECT_EQ(none.start_error, c.error);
    EXPECT_EQ(none.out, "");
  }
}

// run_children starts them all before it waits for any: two children that
// each wait for the other meet, and each is stopped at its own limit.
TEST(child, run_children_runs_them_at_the_same_moment) {
  temp_dir dir;
  auto waiting_for = [&](const std::string& mine, const std::string& other) {
    // Up to 60 s for the other, far beyond any scheduling delay.
    return shell("touch '" + dir.path() + "/" + mine +
                 "'; i=0; while [ $i -lt 1200 ]; do "
                 "[ -e '" +
                 dir.path() + "/" + other +
                 "' ] && { echo met; exit 0; }; "
                 "sleep 0.05; i=$((i+1)); done; echo alone");
  };
  const std::vector<child_result> met =
      process::run_children({waiting_for("a", "b"), waiting_for("b", "a")});
  ASSERT_EQ(met.size(), 2u);
  for (const child_result& r : met) {
    EXPECT_TRUE(r.started && r.exited && r.exit_code == 0) << r.err;
    EXPECT_EQ(r.out, "met\n");
  }

  const std::vector<child_result> limited =
      process::run_children({shell("sleep 30", 0.3), shell("echo quick"), child_options{}});
  ASSERT_EQ(limited.size(), 3u);
  EXPECT_TRUE(limited[0].timed_out);
  EXPECT_FALSE(limited[0].exited);
  EXPECT_FALSE(limited[1].timed_out);
  EXPECT_EQ(limited[1].out, "quick\n");
  // One that cannot start leaves the others to run.
  EXPECT_FALSE(limited[2].started);
}

TEST(child, wait_for_ends_at_its_deadline) {
  child c;
  ASSERT_TRUE(c.start(shell("sleep 30")));
  const double start = monotonic_seconds();
  process::wait_for({&c}, start + 0.2);
  const double took = monotonic_seconds() - start;
  EXPECT_GE(took, 0.2);
  EXPECT_LT(took, 1.0);
  EXPECT_TRUE(c.running());
}

// Several children deaf to SIGTERM are stopped together: one grace period
// for all, not one each, and nothing of theirs is left.
TEST(child, stop_all_stops_every_group_at_once) {
  temp_dir dir;
  std::vector<std::unique_ptr<child>> children;
  std::vector<child*> all;
  for (int i = 0; i < 3; ++i) {
    children.push_back(std::make_unique<child>());
    const std::string pid_file = dir / ("pid" + std::to_string(i));
    child_options options = shell("trap '' TERM; sleep 30 & echo $! > \"$1\"; echo started; wait");
    options.argv.push_back("sh");
    options.argv.push_back(pid_file);
    ASSERT_TRUE(children.back()->start(options));
    all.push_back(children.back().get());
  }
  // Each has set its trap once it has said so.
  for (child* c : all) {
    const double until = monotonic_seconds() + 10;
    while (c->result().out.empty() && monotonic_seconds() < until) process::wait_for({c}, until);
  }
  const double start = monotonic_seconds();
  process::stop_all(all);
  const double took = monotonic_seconds() - start;
  EXPECT_GE(took, process::stop_grace_seconds);
  EXPECT_LT(took, process::stop_grace_seconds + 1.5);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(all[static_cast<std::size_t>(i)]->done());
    EXPECT_TRUE(all[static_cast<std::size_t>(i)]->result().killed);
    EXPECT_EQ(all[static_cast<std::size_t>(i)]->result().signal, SIGKILL);
    EXPECT_FALSE(still_runs(dir / ("pid" + std::to_string(i))));
  }
}

struct parent_end_case {
  const char* what;
  bool program;     // a program, or a function in a forked copy
  bool control;     // with a control channel
  bool grandchild;  // the process in the pid file is one the child started
  bool killed;      // the parent dies by SIGKILL instead of _exit()
};

// A child does not outlive this program, however it ends, nor does what a
// program child started in its process group: here a copy of the test
// starts one and dies without a word, or is killed.
TEST(child, a_child_and_its_whole_group_die_with_its_parent) {
  const parent_end_case cases[] = {
      {"a program with a control channel", true, true, false, false},
      {"what a program started", true, false, true, false},
      {"what a program started, its parent killed", true, false, true, true},
      {"a function", false, false, false, true},
  };
  temp_dir dir;
  for (const parent_end_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pid_file = dir / "pid";
    std::remove(pid_file.c_str());
    const int status = in_fork([&] {
      child a;
      child_options options = shell(c.grandchild ? "sleep 30 & echo $! > \"$1\"; wait"
                                                 : "echo $$ > \"$1\"; exec sleep 30");
      options.argv.push_back("sh");
      options.argv.push_back(pid_file);
      if (!c.program) {
        options.run = [&] {
          std::ofstream(pid_file) << getpid() << "\n";
          sleep(30);
          return 0;
        };
      }
      options.control = c.control;
      if (!a.start(options)) return 1;
      const double until = monotonic_seconds() + 10;
      struct stat st;
      while ((stat(pid_file.c_str(), &st) != 0 || st.st_size == 0) && monotonic_seconds() < until)
        usleep(10000);
      if (c.killed) raise(SIGKILL);
      _exit(0);  // without stopping it
    });
    EXPECT_EQ(status, c.killed ? 100 + SIGKILL : 0);
    EXPECT_FALSE(still_runs(pid_file));
  }
}

// What a program child started in its group and left there, holding none
// of its output, goes when the child is reaped.
TEST(child, what_an_ended_child_left_in_its_group_goes_with_it) {
  temp_dir dir;
  const std::string pid_file = dir / "pid";
  // The process left writes its number once its output is away from the
  // child's, and the child ends only then.
  child_options options = shell("sh -c 'echo $$ > \"$0\"; exec sleep 30' \"$1\" >/dev/null 2>&1 &"
                                " while [ ! -s \"$1\" ]; do sleep 0.01; done; echo done",
                                60);
  options.argv.push_back("sh");
  options.argv.push_back(pid_file);
  const child_result r = process::run_child(options);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "done\n");
  EXPECT_FALSE(still_runs(pid_file));
}

// ---- private_directory: a temporary directory that does not outlive this program

using process::private_directory;

// TMPDIR set to a directory of the test's own while it lives.
class in_temp_dir {
 public:
  in_temp_dir() { setenv("TMPDIR", dir_.path().c_str(), 1); }
  ~in_temp_dir() { unsetenv("TMPDIR"); }
  const temp_dir& dir() const { return dir_; }

 private:
  temp_dir dir_;
};

TEST(private_directory, is_emptied_and_removed_with_whatever_was_put_in_it) {
  const in_temp_dir tmp;
  {
    private_directory d;
    ASSERT_TRUE(d.create("test-")) << d.error();
    EXPECT_EQ(d.path().rfind(tmp.dir() / "test-", 0), 0u) << d.path();
    EXPECT_EQ(mode_of(d.path()), S_IFDIR | 0700);
    write_file(d.path() + "/a", "a");
    write_file(d.path() + "/.hidden.XXXXXX", "b");
    ASSERT_EQ(mkdir((d.path() + "/empty").c_str(), 0700), 0);
    d.clear();
    EXPECT_TRUE(directory_entries(d.path()).empty());
    for (int i = 0; i < 300; ++i) write_file(d.path() + "/many" + std::to_string(i), "");
  }
  EXPECT_TRUE(tmp.dir().entries().empty());

  setenv("TMPDIR", (tmp.dir() / "missing").c_str(), 1);
  private_directory none;
  EXPECT_FALSE(none.create("test-"));
  EXPECT_EQ(none.error(), tmp.dir() / "missing/test-XXXXXX: No such file or directory");
}

// Whether the directory is gone within seconds.
bool gone_soon(const std::string& path, double seconds) {
  const double until = monotonic_seconds() + seconds;
  struct stat st;
  while (stat(path.c_str(), &st) == 0 && monotonic_seconds() < until) usleep(10000);
  return stat(path.c_str(), &st) != 0;
}

// A copy of the test makes one, with a file in it, and dies without a
// word: the keeper removes it, also while a program child that the guard
// of its group kills is still writing into it.
TEST(private_directory, goes_when_its_program_dies_however_it_dies) {
  const in_temp_dir tmp;
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "_exit()");
    const std::string named = tmp.dir() / "path";
    const int status = in_fork([&] {
      private_directory d;
      if (!d.create("test-")) return 1;
      std::ofstream(named) << d.path();
      child writer;
      child_options options = shell("while :; do echo x > \"$1/$(date +%N)\"; done", 0);
      options.argv.push_back("sh");
      options.argv.push_back(d.path());
      if (!writer.start(options)) return 2;
      usleep(100000);
      if (killed) raise(SIGKILL);
      _exit(0);
    });
    EXPECT_EQ(status, killed ? 100 + SIGKILL : 0);
    const std::string path = read_file(named);
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(gone_soon(path, 10)) << directory_entries(path).size() << " entries left";
    std::remove(named.c_str());
  }
  EXPECT_TRUE(tmp.dir().entries().empty());
}

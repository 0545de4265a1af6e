#include "process/child.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/clock.h"
#include "common/write_all.h"
#include "process/forked.h"
#include "process/interrupts.h"

extern char** environ;

namespace process {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A descriptor that becomes readable when the child ends, or -1 where the
// kernel has none (the wait then wakes up every few milliseconds to look).
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

// Whether the child has ended, leaving it unreaped: as long as it is a
// zombie its number, and so its process group's, cannot be reused, and
// signals to the group cannot reach a stranger.
bool has_ended(pid_t pid) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Reads what is there without waiting; false at end of file or on an error.
bool read_available(int fd, std::string& sink) {
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      sink.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN;
  }
}

// The guard of a program child's process group, forked before the child,
// which joins its group: it waits for the end of the lifeline, whose other
// end only the parent holds, and then kills the whole group, itself
// included. The parent closes the lifeline when it has reaped the child,
// and the kernel when the parent dies, whatever kills it. Deaf to every
// signal that can be blocked, so that a stop of the group leaves it there.
// A forked process: only async-signal-safe calls.
[[noreturn]] void guard_group(int lifeline) {
  block_all_signals();
  setpgid(0, 0);
  place_fds({{lifeline, STDIN_FILENO}});
  close_from(STDOUT_FILENO);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
  kill(0, SIGKILL);
  _exit(0);
}

struct prepared_strings {
  std::vector<std::string> storage;
  std::vector<char*> pointers;
  void finish() {
    for (std::string& s : storage) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
};

// The descriptors that start() makes for a child, each pair as pipe2()
// returns it: its output, its error, a pipe on which it reports a failed
// exec, a program's lifeline to the guard of its group, and the control
// channel's two ends.
struct start_ends {
  int out[2] = {-1, -1}, err[2] = {-1, -1}, exec_error[2] = {-1, -1}, lifeline[2] = {-1, -1};
  int channel[2] = {-1, -1};

  // nullptr, or what failed: "pipe", "socketpair".
  const char* open(bool exec_mode, bool control) {
    for (int* p : {out, err, exec_error})
      if (pipe2(p, O_CLOEXEC) != 0) return "pipe";
    if (exec_mode && pipe2(lifeline, O_CLOEXEC) != 0) return "pipe";
    if (control && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
      return "socketpair";
    return nullptr;
  }
  void close_all() {
    for (int* p : {out, err, exec_error, lifeline, channel}) close_fd(p[0]), close_fd(p[1]);
  }
};

// The program's environment (this one's with options.env on top) and its
// arguments, as execve() takes them.
void prepare_strings(const child_options& options, prepared_strings& envp, prepared_strings& args) {
  for (char** e = environ; !options.env_only && *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const env_setting& s : options.env) replaced = replaced || s.name == name;
    if (!replaced) envp.storage.push_back(entry);
  }
  for (const env_setting& s : options.env) envp.storage.push_back(s.text());
  envp.finish();
  args.storage = options.argv;
  args.finish();
}

timespec timespec_of(double seconds) {
  timespec t;
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
  return t;
}

}  // namespace

std::string program_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = dirs.substr(start, end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (end == dirs.size()) return "";
    start = end + 1;
  }
}

std::string describe_end(const child_result& result) {
  if (!result.started) return "could not be started: " + result.start_error;
  if (result.exited) return "exited with status " + std::to_string(result.exit_code);
  const char* name = strsignal(result.signal);
  return "was killed by signal " + std::to_string(result.signal) +
         (name != nullptr ? std::string(" (") + name + ")" : std::string());
}

// What start() prepares before the fork, for the child and for itself.
struct child::launch {
  bool exec_mode = false;  // a program, not a function
  prepared_strings envp, args;
  start_ends ends;
  sigset_t old_mask;
  pid_t parent = 0;
  bool pinned = false;  // cpus holds the child's CPUs
  cpu_set_t cpus;
};

bool child::start_guard(launch& l) {
  guard_ = fork();
  if (guard_ < 0) return false;
  if (guard_ == 0) guard_group(l.ends.lifeline[0]);
  setpgid(guard_, guard_);  // also there, so that it holds before the child joins
  close_fd(l.ends.lifeline[0]);
  guard_lifeline_ = l.ends.lifeline[1];
  l.ends.lifeline[1] = -1;
  return true;
}

// A process group of its own lets a stop reach whatever the child starts in
// turn: that of a program's guard, otherwise one that the child leads. A
// forked process: only async-signal-safe calls until the program or the
// function runs.
void child::run_in_child(const child_options& options, launch& l) {
  setpgid(0, l.exec_mode ? guard_ : 0);
  restore_child_signals();
  if (!l.exec_mode) {
    // It runs this program's code, which starts no processes: it goes
    // when its parent does, even if the parent is killed outright. (A
    // program may start processes; its guard stops them all.)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != l.parent) _exit(127);
  }
  sigprocmask(SIG_SETMASK, &l.old_mask, nullptr);
  dup2(l.ends.out[1], STDOUT_FILENO);
  dup2(l.ends.err[1], STDERR_FILENO);
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
  if (options.control) place_fds({{l.ends.channel[1], control_fd}});
  if (l.pinned && sched_setaffinity(0, sizeof l.cpus, &l.cpus) != 0) {
    // Told apart from a failed exec by its sign.
    const int error = -errno;
    ssize_t ignored = write(l.ends.exec_error[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  if (!l.exec_mode) {
    // No exec closes anything here: whatever this program holds open (the
    // parent's ends of this child's pipes, other children's channels) is
    // closed, or a sibling would keep their ends of file away.
    close_from(options.control ? control_fd + 1 : STDERR_FILENO + 1);
    environ = l.envp.pointers.data();
    const int status = options.run();
    std::fflush(nullptr);
    _exit(status);
  }
  int error = 0;
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) error = errno;
  if (error == 0) {
    execve(options.program.c_str(), l.args.pointers.data(), l.envp.pointers.data());
    error = errno;
  }
  ssize_t ignored = write(l.ends.exec_error[1], &error, sizeof error);
  (void)ignored;
  _exit(127);
}

void child::take_parent_ends(pid_t pid, launch& l) {
  pid_ = pid;
  group_ = l.exec_mode ? guard_ : pid;
  done_ = false;
  ended_ = false;
  stopping_ = false;
  messages_.clear();
  started_at_ = common::monotonic_seconds();
  close_fd(l.ends.out[1]);
  close_fd(l.ends.err[1]);
  close_fd(l.ends.exec_error[1]);
  close_fd(l.ends.channel[1]);
  out_ = l.ends.out[0];
  err_ = l.ends.err[0];
  control_ = l.ends.channel[0];
  l.ends.out[0] = l.ends.err[0] = l.ends.channel[0] = -1;
}

bool child::await_exec(int& exec_error_fd) {
  int exec_error = 0;
  ssize_t n;
  while ((n = read(exec_error_fd, &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  close_fd(exec_error_fd);
  for (int fd : {out_, err_, control_})
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (n == static_cast<ssize_t>(sizeof exec_error)) {
    // It never ran anything: it has ended, or is about to.
    result_.start_error =
        exec_error < 0 ? std::string("cannot run it on its CPUs: ") + std::strerror(-exec_error)
                       : std::strerror(exec_error);
    close_fd(out_), close_fd(err_), close_fd(control_);
    reap();
    return false;
  }
  result_.started = true;
  pidfd_ = open_pidfd(pid_);
  return true;
}

child::~child() {
  if (running()) stop_all({this});
}

bool child::start(const child_options& options) {
  if (pid_ > 0) {
    result_.start_error = "started before";
    return false;
  }
  // Everything the child needs is built before fork(): after it, the child
  // makes only async-signal-safe calls until it runs the program or the
  // function.
  launch l;
  l.exec_mode = !options.run;
  prepare_strings(options, l.envp, l.args);
  CPU_ZERO(&l.cpus);
  for (int cpu : options.cpus) {
    if (cpu < 0 || cpu >= CPU_SETSIZE) {
      errno = EINVAL;
      result_.start_error =
          "cannot run it on CPU " + std::to_string(cpu) + ": " + std::strerror(errno);
      return false;
    }
    CPU_SET(cpu, &l.cpus);
    l.pinned = true;
  }
  auto fail = [&](const char* what) {
    result_.start_error = std::string(what) + ": " + std::strerror(errno);
    l.ends.close_all();
    end_guard();
    return false;
  };
  if (const char* what = l.ends.open(l.exec_mode, options.control)) return fail(what);

  // The stop signals stay blocked until the child has its own handlers back,
  // so that none of this program's handlers runs in it.
  const sigset_t stop_signals = caught_stop_signals();
  sigprocmask(SIG_BLOCK, &stop_signals, &l.old_mask);
  std::fflush(nullptr);  // or the child would write this program's buffers
  l.parent = getpid();
  if (l.exec_mode && !start_guard(l)) {
    sigprocmask(SIG_SETMASK, &l.old_mask, nullptr);
    return fail("fork");
  }
  const pid_t pid = fork();
  if (pid < 0) {
    sigprocmask(SIG_SETMASK, &l.old_mask, nullptr);
    return fail("fork");
  }
  if (pid == 0) run_in_child(options, l);
  // Also here, so that it holds before the first kill.
  setpgid(pid, l.exec_mode ? guard_ : pid);
  sigprocmask(SIG_SETMASK, &l.old_mask, nullptr);
  take_parent_ends(pid, l);
  return await_exec(l.ends.exec_error[0]);
}

bool child::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (control_ >= 0 && sent < bytes.size()) {
    const ssize_t n =
        ::send(control_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return sent == bytes.size();
}

std::string child::take_messages() {
  std::string taken;
  taken.swap(messages_);
  return taken;
}

void child::close_control() { close_fd(control_); }

void child::stop() {
  if (!running() || stopping_) return;
  kill(-group_, SIGTERM);
  stopping_ = true;
  kill_at_ = common::monotonic_seconds() + stop_grace_seconds;
}

void child::end_guard() {
  if (guard_ <= 0) return;
  // Whatever the child left in its group goes with it. Until the guard is
  // reaped its number, and so the group's, cannot be reused.
  kill(-guard_, SIGKILL);
  close_fd(guard_lifeline_);
  while (waitpid(guard_, nullptr, 0) < 0 && errno == EINTR) {
  }
  guard_ = -1;
}

void child::reap() {
  close_fd(pidfd_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  end_guard();
  if (WIFEXITED(status)) {
    result_.exited = true;
    result_.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result_.signal = WTERMSIG(status);
  }
  done_ = true;
}

double child::step(double now, bool& moved) {
  if (!running()) return -1;
  int* outputs[3] = {&out_, &err_, &control_};
  std::string* sinks[3] = {&result_.out, &result_.err, &messages_};
  for (int i = 0; i < 3; ++i) {
    if (*outputs[i] < 0) continue;
    const std::size_t had = sinks[i]->size();
    if (!read_available(*outputs[i], *sinks[i])) {
      close_fd(*outputs[i]);
      moved = true;
    }
    moved = moved || sinks[i]->size() != had;
  }
  if (stopping_ && !result_.killed && now >= kill_at_) {
    kill(-group_, SIGKILL);
    result_.killed = true;
  }
  if (!ended_) {
    ended_ = has_ended(pid_);
    moved = moved || ended_;
  }
  const bool outputs_open = out_ >= 0 || err_ >= 0 || control_ >= 0;
  // After SIGKILL the pipes close as the group dies; a process that left
  // the group may hold them for ever, and is not waited for.
  const double give_up_at = kill_at_ + 1.0;
  if (ended_ && (!outputs_open || (result_.killed && now >= give_up_at))) {
    for (int i = 0; i < 3; ++i) {
      if (*outputs[i] >= 0) read_available(*outputs[i], *sinks[i]);
      close_fd(*outputs[i]);
    }
    reap();
    moved = true;
    return -1;
  }
  if (ended_ && !stopping_) stop();  // something it left holds the pipes

  double wait = -1;
  if (stopping_ && !result_.killed)
    wait = std::max(0.0, kill_at_ - now);
  else if (result_.killed && ended_)
    wait = std::max(0.0, give_up_at - now);
  if (pidfd_ < 0 && !ended_ && (wait < 0 || wait > 0.01)) wait = 0.01;
  return wait;
}

void wait_for(const std::vector<child*>& children, double deadline) {
  // The stop signals stay blocked except while waiting in ppoll(), so that
  // one arriving between the check of the flag and the wait is not missed.
  const sigset_t stop_signals = caught_stop_signals();
  sigset_t old_mask;
  sigprocmask(SIG_BLOCK, &stop_signals, &old_mask);

  const double now = common::monotonic_seconds();
  double wait = deadline < 0 ? -1 : std::max(0.0, deadline - now);
  bool any_left = false, all_stopping = true, moved = false;
  std::vector<pollfd> polled;
  for (child* c : children) {
    const double until = c->step(now, moved);
    if (!c->running()) continue;
    any_left = true;
    all_stopping = all_stopping && c->stopping();
    if (until >= 0 && (wait < 0 || until < wait)) wait = until;
    for (int fd : {c->out_, c->err_, c->control_})
      if (fd >= 0) polled.push_back({fd, POLLIN, 0});
    if (c->pidfd_ >= 0 && !c->ended_) polled.push_back({c->pidfd_, POLLIN, 0});
  }
  // Whatever has just been taken in is news enough to return for.
  if (!moved && any_left && (interrupt_signal() == 0 || all_stopping)) {
    const timespec limit = timespec_of(wait);
    ppoll(polled.data(), static_cast<nfds_t>(polled.size()), wait >= 0 ? &limit : nullptr,
          &old_mask);
    const double later = common::monotonic_seconds();
    for (child* c : children) c->step(later, moved);
  }
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
}

void stop_all(const std::vector<child*>& children) {
  for (child* c : children) c->stop();
  for (;;) {
    bool left = false;
    for (child* c : children) left = left || c->running();
    if (!left) return;
    wait_for(children, -1);
  }
}

std::vector<child_result> run_children(const std::vector<child_options>& options,
                                       const std::function<void()>& meanwhile,
                                       double every_seconds) {
  std::vector<std::unique_ptr<child>> children;
  std::vector<child*> running;
  std::vector<double> limit_at;
  for (const child_options& o : options) {
    children.push_back(std::make_unique<child>());
    child& c = *children.back();
    const bool started = c.start(o);
    if (started) running.push_back(&c);
    limit_at.push_back(started && o.timeout_seconds > 0 ? c.started_at() + o.timeout_seconds : -1);
  }
  std::vector<bool> timed_out(options.size(), false);
  bool interrupted = false;
  double next_call = meanwhile ? common::monotonic_seconds() + every_seconds : -1;
  for (;;) {
    double deadline = -1;
    bool left = false, stopping = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
      child& c = *children[i];
      if (!c.running()) continue;
      left = true;
      if (!c.stopping() && !options[i].outlasts_interrupt && interrupt_signal() != 0) {
        interrupted = true;
        c.stop();
      }
      if (!c.stopping() && limit_at[i] >= 0 && common::monotonic_seconds() >= limit_at[i]) {
        timed_out[i] = true;
        c.stop();
      }
      if (!c.stopping() && limit_at[i] >= 0 && (deadline < 0 || limit_at[i] < deadline))
        deadline = limit_at[i];
      stopping = stopping || c.stopping();
    }
    if (!left) break;
    if (next_call >= 0 && !stopping) {
      if (common::monotonic_seconds() >= next_call) {
        meanwhile();
        next_call = common::monotonic_seconds() + every_seconds;
      }
      if (deadline < 0 || next_call < deadline) deadline = next_call;
    }
    wait_for(running, deadline);
  }
  std::vector<child_result> results;
  for (std::size_t i = 0; i < children.size(); ++i) {
    child_result r = children[i]->result();
    if (r.started) {
      r.timed_out = timed_out[i];
      r.interrupted = interrupted || interrupt_signal() != 0;
    }
    results.push_back(std::move(r));
  }
  return results;
}

child_result run_child(const child_options& options) { return run_children({options})[0]; }

child_result run_child(const child_options& options, const std::function<void()>& meanwhile,
                       double every_seconds) {
  return run_children({options}, meanwhile, every_seconds)[0];
}

bool send_to_parent(const std::string& text) { return common::write_all(control_fd, text) == 0; }

bool read_line_from_parent(std::string& line) {
  line.clear();
  for (;;) {
    char c;
    const ssize_t n = read(control_fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

}  // namespace process

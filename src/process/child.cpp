#include "process/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "process/interrupts.h"

extern char** environ;

namespace process {

namespace {

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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
  return waitid(P_PID, static_cast<id_t>(pid), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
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

struct prepared_strings {
  std::vector<std::string> storage;
  std::vector<char*> pointers;
  void finish() {
    for (std::string& s : storage) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
};

}  // namespace

std::string describe_end(const child_result& result) {
  if (!result.started) return "could not be started: " + result.start_error;
  if (result.exited) return "exited with status " + std::to_string(result.exit_code);
  const char* name = strsignal(result.signal);
  return "was killed by signal " + std::to_string(result.signal) +
         (name != nullptr ? std::string(" (") + name + ")" : std::string());
}

child_result run_child(const child_spec& spec) {
  child_result result;

  // Everything the child needs is built before fork(): after it, the child
  // makes only async-signal-safe calls until it runs the program or the
  // function.
  prepared_strings envp, args;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const env_setting& s : spec.env) replaced = replaced || s.name == name;
    if (!replaced) envp.storage.push_back(entry);
  }
  for (const env_setting& s : spec.env) envp.storage.push_back(s.text());
  envp.finish();
  args.storage = spec.argv;
  args.finish();
  const bool exec_mode = !spec.run;

  // out, err, and a pipe on which the child reports a failed exec.
  int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  auto close_all = [&] {
    for (auto& p : fds) close_fd(p[0]), close_fd(p[1]);
  };
  for (auto& p : fds) {
    if (pipe2(p, O_CLOEXEC) != 0) {
      result.start_error = std::string("pipe: ") + std::strerror(errno);
      close_all();
      return result;
    }
  }

  // The stop signals stay blocked except while waiting in ppoll(), so that
  // one arriving between the check of the flag and the wait is not missed.
  const sigset_t stop_signals = caught_stop_signals();
  sigset_t old_mask;
  sigprocmask(SIG_BLOCK, &stop_signals, &old_mask);
  std::fflush(nullptr);  // or the child would write this program's buffers

  const pid_t pid = fork();
  if (pid < 0) {
    result.start_error = std::string("fork: ") + std::strerror(errno);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    close_all();
    return result;
  }
  if (pid == 0) {
    // A process group of its own lets a stop reach whatever the child
    // starts in turn.
    setpgid(0, 0);
    restore_child_signals();
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    dup2(fds[0][1], STDOUT_FILENO);
    dup2(fds[1][1], STDERR_FILENO);
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    if (!exec_mode) {
      // No exec closes them here: the parent waits for the end of file on
      // the exec-error pipe, and on the others.
      for (auto& p : fds) close(p[0]), close(p[1]);
      if (null_fd > STDERR_FILENO) close(null_fd);
      environ = envp.pointers.data();
      const int status = spec.run();
      std::fflush(nullptr);
      _exit(status);
    }
    execve(spec.program.c_str(), args.pointers.data(), envp.pointers.data());
    const int error = errno;
    ssize_t ignored = write(fds[2][1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so that it holds before the first kill
  const double started_at = now_seconds();
  close_fd(fds[0][1]);
  close_fd(fds[1][1]);
  close_fd(fds[2][1]);

  int exec_error = 0;
  ssize_t n;
  while ((n = read(fds[2][0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  close_fd(fds[2][0]);
  result.started = n != static_cast<ssize_t>(sizeof exec_error);
  if (!result.started) result.start_error = std::strerror(exec_error);

  int pidfd = open_pidfd(pid);
  int outputs[2] = {fds[0][0], fds[1][0]};
  std::string* sinks[2] = {&result.out, &result.err};
  for (int fd : outputs) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

  bool stopping = false;
  double kill_at = 0;
  auto stop = [&](double now) {
    kill(-pid, SIGTERM);
    stopping = true;
    kill_at = now + stop_grace_seconds;
  };
  for (;;) {
    const double now = now_seconds();
    if (!stopping && interrupt_signal() != 0) {
      result.interrupted = true;
      stop(now);
    }
    if (!stopping && spec.timeout_seconds > 0 &&
        now - started_at >= spec.timeout_seconds) {
      result.timed_out = true;
      stop(now);
    }
    if (stopping && !result.killed && now >= kill_at) {
      kill(-pid, SIGKILL);
      result.killed = true;
    }
    const bool ended = has_ended(pid);
    const bool outputs_open = outputs[0] >= 0 || outputs[1] >= 0;
    // After SIGKILL the pipes close as the group dies; a process that left
    // the group may hold them for ever, and is not waited for.
    const double give_up_at = kill_at + 1.0;
    if (ended && (!outputs_open || (result.killed && now >= give_up_at))) break;
    if (ended && !stopping) stop(now);  // something it left holds the pipes

    double wait = -1;
    if (stopping) wait = (result.killed ? give_up_at : kill_at) - now;
    else if (spec.timeout_seconds > 0) wait = started_at + spec.timeout_seconds - now;
    if (wait < 0 && (stopping || spec.timeout_seconds > 0)) wait = 0;
    if (pidfd < 0 && !ended && (wait < 0 || wait > 0.01)) wait = 0.01;
    timespec limit;
    if (wait >= 0) {
      limit.tv_sec = static_cast<time_t>(wait);
      limit.tv_nsec = static_cast<long>((wait - std::floor(wait)) * 1e9);
    }

    pollfd polled[3];
    int count = 0;
    for (int fd : outputs)
      if (fd >= 0) polled[count++] = {fd, POLLIN, 0};
    if (pidfd >= 0 && !ended) polled[count++] = {pidfd, POLLIN, 0};
    if (ppoll(polled, static_cast<nfds_t>(count), wait >= 0 ? &limit : nullptr,
              &old_mask) < 0 &&
        errno != EINTR)
      break;
    for (int i = 0; i < 2; ++i)
      if (outputs[i] >= 0 && !read_available(outputs[i], *sinks[i]))
        close_fd(outputs[i]);
  }
  for (int i = 0; i < 2; ++i) {
    if (outputs[i] >= 0) read_available(outputs[i], *sinks[i]);
    close_fd(outputs[i]);
  }
  close_fd(pidfd);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  if (interrupt_signal() != 0) result.interrupted = true;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace process

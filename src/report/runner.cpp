/*
 * Starts a child process with changed environment variables, collects its standard output and
 * error, and reports how it ended. The handlers set one flag, which run_child() turns into a
 * SIGTERM for the child's process group. install_interrupt_handlers() has to be called before
 * run_child() for a stop signal to be passed on this way. Three pipes link parent and child: two
 * carry output, and the third tells a failed exec from a program that ran.
 */
#include "report/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace report {

namespace {

// Not reset here: once a signal has arrived, a later run_child() ends its child at once too.
volatile sig_atomic_t received_signal = 0;

void note_signal(int sig) { received_signal = sig; }

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

void install_interrupt_handlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: poll() and waitpid() must return
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

int interrupt_signal() { return received_signal; }

std::string describe_end(const child_outcome& outcome) {
  if (!outcome.started) return "could not be started: " + outcome.start_error;
  if (outcome.exited)
    return "exited with status " + std::to_string(outcome.exit_code);
  const char* name = strsignal(outcome.signal);
  return "was killed by signal " + std::to_string(outcome.signal) +
         (name != nullptr ? std::string(" (") + name + ")" : std::string());
}

child_outcome run_child(const std::string& program,
                        const std::vector<std::string>& argv,
                        const std::vector<env_setting>& env) {
  child_outcome outcome;

  // Everything the child needs is built before fork().
  std::vector<std::string> env_strings;
  // Inherited variables that env also sets are dropped and the new ones appended: A=1 and B=2 with
  // a setting A=3 give B=2, A=3.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const env_setting& s : env) replaced = replaced || s.name == name;
    if (!replaced) env_strings.push_back(entry);
  }
  for (const env_setting& s : env) env_strings.push_back(s.text());
  std::vector<char*> envp, args;
  // envp and args point into these strings, so neither vector of strings may change from here
  // until execve().
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (std::string& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  // out, err, and a pipe on which the child reports a failed exec.
  int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  for (auto& p : fds) {
    if (pipe2(p, O_CLOEXEC) != 0) {
      outcome.start_error = std::string("pipe: ") + std::strerror(errno);
      for (auto& q : fds) close_fd(q[0]), close_fd(q[1]);
      return outcome;
    }
  }

  // The stop signals stay blocked except while waiting in ppoll(), so that
  // one arriving between the check of the flag and the wait is not missed.
  sigset_t stop_signals, old_mask;
  sigemptyset(&stop_signals);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_signals, sig);
  sigprocmask(SIG_BLOCK, &stop_signals, &old_mask);

  const pid_t pid = fork();
  if (pid < 0) {
    outcome.start_error = std::string("fork: ") + std::strerror(errno);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    for (auto& q : fds) close_fd(q[0]), close_fd(q[1]);
    return outcome;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here on. A process group of its own
    // lets a stop reach whatever the benchmark (or a wrapper) started.
    setpgid(0, 0);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);  // an ignored signal would stay ignored
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    // The copies made by dup2() lack the close-on-exec flag, so they survive execve() while the
    // pipes' own descriptors close.
    dup2(fds[0][1], STDOUT_FILENO);
    dup2(fds[1][1], STDERR_FILENO);
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    execve(program.c_str(), args.data(), envp.data());
    const int error = errno;
    ssize_t ignored = write(fds[2][1], &error, sizeof error);
    (void)ignored;
    // _exit() skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise be flushed twice.
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so that it holds before the first kill
  close_fd(fds[0][1]);
  close_fd(fds[1][1]);
  // While the parent held a write end, its reads from that pipe would never see end of file.
  close_fd(fds[2][1]);

  int exec_error = 0;
  ssize_t n;
  while ((n = read(fds[2][0], &exec_error, sizeof exec_error)) < 0 &&
         errno == EINTR) {
  }
  close_fd(fds[2][0]);
  // A successful exec closes the pipe and read() returns 0; a failed one delivers a whole errno
  // value.
  outcome.started = n != static_cast<ssize_t>(sizeof exec_error);
  if (!outcome.started) outcome.start_error = std::strerror(exec_error);

  pollfd polled[2] = {{fds[0][0], POLLIN, 0}, {fds[1][0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_count = 2;
  bool terminated = false;
  char chunk[65536];
  while (open_count > 0) {
    if (received_signal != 0 && !terminated) {
      kill(-pid, SIGTERM);
      terminated = true;
      outcome.interrupted = true;
    }
    // old_mask lets the stop signals in for the length of the wait; one that arrives gives EINTR,
    // and the loop goes back to the flag.
    if (ppoll(polled, 2, nullptr, &old_mask) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      const ssize_t got = read(polled[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(polled[i].fd);
        // ppoll() skips negative descriptors, so the other stream can go on alone.
        polled[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& p : polled)
    if (p.fd >= 0) close(p.fd);
  // Unblocked again, so that a stop signal can interrupt waitpid() when the child has closed its
  // output but still runs.
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
    if (received_signal != 0 && !terminated) {
      kill(-pid, SIGTERM);
      terminated = true;
      outcome.interrupted = true;
    }
  }
  // Covers a signal that came too late to be passed on; the run counts as interrupted even if the
  // child ended normally.
  if (received_signal != 0) outcome.interrupted = true;
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace report

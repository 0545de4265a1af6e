/*
 * Runs programs in child processes, collecting what they write and how they end, and handles the
 * files and process facts that tests need. run_program() uses two pipes and run_on_terminal() a
 * pseudo-terminal, but both follow one order: build exec_arguments, fork, read the output to its
 * end, then wait for the child. Reading before waiting matters, since a child blocked on a full
 * pipe would never end.
 */
#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// Polls both pipes together, because reading one to its end first could deadlock with a child that
// has filled the other. Closes both descriptors itself, and returns only when no process holds a
// write end any more, descendants of the child included.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char chunk[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    for (int i = 0; i < 2; ++i) {
      // poll() skips negative descriptors, which is how a finished pipe is retired. A hang-up is
      // reported without being asked for, so the test is for any event, and read() then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

// A request's arguments and environment (this process's, less the
// variables it unsets, with those it sets) as execve() takes them: made
// before fork(), so that the child has nothing to prepare.
class exec_arguments {
 public:
  // Inherited entries that the request sets are dropped before its own are added, so a name never
  // appears twice for that reason, and a variable both unset and set ends up set.
  explicit exec_arguments(const run_request& request) : args_(request.argv) {
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      const bool dropped =
          std::find(request.unset.begin(), request.unset.end(), name) != request.unset.end() ||
          std::any_of(request.set.begin(), request.set.end(),
                      [&](const auto& kv) { return kv.first == name; });
      if (!dropped) env_.push_back(entry);
    }
    for (const auto& [name, value] : request.set) env_.push_back(name + "=" + value);
    // Pointers are taken only once env_ is complete, since a further push_back could move the
    // strings.
    for (auto& s : env_) envp_.push_back(s.data());
    envp_.push_back(nullptr);
    for (auto& s : args_) argv_.push_back(s.data());
    argv_.push_back(nullptr);
  }
  // A copy's pointers would still lead into the strings of the original object.
  exec_arguments(const exec_arguments&) = delete;
  exec_arguments& operator=(const exec_arguments&) = delete;
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> env_, args_;
  std::vector<char*> envp_, argv_;
};

// Waits for the child and records how it ended in result; false when it
// cannot be waited for.
bool wait_for_end(pid_t pid, run_result& result) {
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return waited == pid;
}

// In a child: executes the request's program, or says on stderr why it
// cannot and ends with status 127, as a shell does. A test that fails on
// that status then shows the reason with what the child wrote.
[[noreturn]] void exec_or_say_why(const std::string& program, const exec_arguments& exec) {
  execve(program.c_str(), exec.argv(), exec.envp());
  const std::string why = "cannot execute " + program + ": " + std::strerror(errno) + "\n";
  if (write(STDERR_FILENO, why.data(), why.size()) < 0) _exit(127);
  // _exit() skips the exit handlers and stdio buffers copied from the test process, which would
  // otherwise run or be written twice.
  _exit(127);
}

}  // namespace

run_result run_program(const run_request& request) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec drops the original pipe ends at execve(), while the copies that dup2() makes
  // stay open as the program's stdout and stderr.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));

  const exec_arguments exec(request);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    // A program that reads its input meets end of file at once instead of waiting on the test's
    // own stdin.
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    // Status 126 tells a bad working directory from a failed execve(), 127. A relative program
    // path is resolved after this change of directory.
    if (!request.cwd.empty() && chdir(request.cwd.c_str()) != 0) _exit(126);
    if (request.in_child) request.in_child();
    exec_or_say_why(request.program, exec);
  }
  // The parent's own write ends have to go, or drain() would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Nothing reads the pipes until this returns, so a callback that waits for a child with much
  // output could hang.
  if (request.on_start) request.on_start(static_cast<int>(pid));
  run_result result;
  drain(out_pipe[0], err_pipe[0], result.out, result.err);
  wait_for_end(pid, result);
  return result;
}

run_result run_on_terminal(const std::string& program, const std::vector<std::string>& argv,
                           const std::vector<std::pair<std::string, std::string>>& set,
                           const std::string& stdout_path) {
  run_request request;
  request.program = program;
  request.argv = argv;
  request.set = set;
  const exec_arguments exec(request);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid == 0) {
    // Only stdout moves to the file; stderr stays on the terminal and so arrives in result.out,
    // while result.err remains empty. Status 120 marks a failure to set up the file.
    const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(120);
    close(out);
    exec_or_say_why(program, exec);
  }
  run_result result;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(terminal, chunk, sizeof chunk);
    if (n > 0)
      result.out.append(chunk, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;  // EIO once the program has closed the terminal
  }
  close(terminal);
  if (!wait_for_end(pid, result))
    throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  return result;
}

temp_dir::temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/offscreen-bench-test-XXXXXX";
  // mkdtemp() replaces the X's in place, so pattern then holds the directory's real name.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  path_ = pattern;
}

temp_dir::~temp_dir() {
  // FTW_DEPTH visits a directory after its content, when it can be removed, and FTW_PHYS removes
  // links without following them. The callback returns 0 either way, so one stubborn entry does
  // not end the walk.
  nftw(
      path_.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) { return remove(p) == 0 ? 0 : 0; },
      16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> temp_dir::entries() const { return directory_entries(path_); }

std::vector<std::string> directory_entries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream content;
  // An empty file sets the failbit of content here, yet str() still gives "".
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, const std::string& content, mode_t mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing flushes, so a write that fails late, as on a full disk, shows in the check below.
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << path;
  // An explicit chmod() gives the exact mode, whatever the umask or an existing file's mode.
  EXPECT_EQ(chmod(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);
}

std::string link_target(const std::string& path) {
  char buffer[4096];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  // readlink() adds no terminating null, so the length comes from n.
  return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

bool make_char_device(const std::string& path, unsigned major, unsigned minor) {
  return geteuid() == 0 && mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0;
}

bool runs_for_a_second(const std::string& pid) {
  // 100 looks, 10 ms apart, make up the second.
  for (int i = 0; i < 100; ++i) {
    std::ifstream stat_file("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat_file, line)) return false;
    // The name in parentheses may itself hold spaces or ')', so the last one counts: in "12 (a) b)
    // S 1" the state S is two characters after it.
    const std::size_t paren = line.rfind(')');
    if (paren == std::string::npos || line.substr(paren + 2, 1) == "Z") return false;
    usleep(10000);
  }
  return true;
}

bool become_unprivileged(unsigned id) {
  // The user id goes last, because giving it up also gives up the right to change the groups. A
  // failure midway leaves the earlier steps done.
  return geteuid() == 0 && setgroups(0, nullptr) == 0 && setgid(id) == 0 && setuid(id) == 0;
}

std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  // Process 0 means the calling thread; the list is empty if the call fails.
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

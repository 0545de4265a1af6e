// Test support: running a program with a chosen argv[0], environment and
// working directory, and capturing what it prints and how it ends; the
// directories and files that tests make and read.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct run_request {
  std::string program;             // path that is executed
  std::vector<std::string> argv;   // argv[0] first, as the program sees it
  std::string cwd;                 // working directory; empty: the current one
  std::vector<std::string> unset;  // environment variables to remove
  std::vector<std::pair<std::string, std::string>> set;  // and to set
  // Runs in the child once its standard streams and working directory are
  // set, just before the program is executed: resource limits, signal
  // dispositions, descriptors to close, another user. System calls only.
  std::function<void()> in_child;
  // Called in the calling thread with the child's process id once it is
  // started, before its output is read (to signal it, for instance).
  std::function<void(int pid)> on_start;
};

struct run_result {
  bool exited = false;  // ended through exit(); exit_code is valid
  int exit_code = -1;
  int signal = 0;        // the signal that ended it, if any
  std::string out, err;  // everything written to stdout and stderr
};

run_result run_program(const run_request& request);

// The CPUs this process may run on, in order.
std::vector<int> allowed_cpus();

// Runs program with argv (argv[0] first) and the settings on top of this
// process's environment, on a pseudo-terminal of its own as its standard
// input, output and error, its standard output then sent to the file
// stdout_path instead. The result's out is all that the terminal showed.
run_result run_on_terminal(const std::string& program, const std::vector<std::string>& argv,
                           const std::vector<std::pair<std::string, std::string>>& set,
                           const std::string& stdout_path);

// A fresh directory under $TMPDIR (or /tmp), removed with its content.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries in the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

// Names of the entries in a directory, sorted; empty if it cannot be read.
std::vector<std::string> directory_entries(const std::string& path);

// The whole content of a file; fails the current test if it cannot be read.
std::string read_file(const std::string& path);
// Writes content as the whole of a file with the given mode; fails the
// current test if it cannot.
void write_file(const std::string& path, const std::string& content, mode_t mode = 0644);
// What a symbolic link holds; "" when path is none.
std::string link_target(const std::string& path);
// The type and mode of path itself, not of what a link names; 0 when there
// is nothing there.
mode_t mode_of(const std::string& path);
// Makes a character device node at path (in a test's own directory, never
// /dev). False when this process is not root, or, with errno set, when
// mknod fails.
bool make_char_device(const std::string& path, unsigned major, unsigned minor);

// Whether the process whose number is pid still runs a second later, and
// all that second: one that ends, or is a zombie that nothing reaps, does
// not count. A killed process closes its files before it is seen to end,
// hence the grace.
bool runs_for_a_second(const std::string& pid);

// The user and group that a test runs as where root would be let through:
// nobody and nogroup.
constexpr unsigned unprivileged_id = 65534;

// In a child process: gives up root for the unprivileged user (or the given
// user and group id), with no supplementary groups. False when this process
// cannot (it is not root, or the system refuses). System calls only.
bool become_unprivileged(unsigned id = unprivileged_id);

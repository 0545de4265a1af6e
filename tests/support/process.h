// Test support: running a program with a chosen argv[0], environment and
// working directory, and capturing what it prints and how it ends.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct run_request {
  std::string program;             // path that is executed
  std::vector<std::string> argv;   // argv[0] first, as the program sees it
  std::string cwd;                 // working directory; empty: the current one
  std::vector<std::string> unset;  // environment variables to remove
  std::vector<std::pair<std::string, std::string>> set;  // and to set
};

struct run_result {
  bool exited = false;    // ended through exit(); exit_code is valid
  int exit_code = -1;
  int signal = 0;         // the signal that ended it, if any
  std::string out, err;   // everything written to stdout and stderr
};

run_result run_program(const run_request& request);

// A fresh directory under $TMPDIR (or /tmp), removed with its content.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }
  // Names of the entries in the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

// The whole content of a file; fails the current test if it cannot be read.
std::string read_file(const std::string& path);

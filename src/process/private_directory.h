// A private temporary directory that does not outlive this program: made
// under $TMPDIR (or /tmp), emptied and removed when it goes out of scope,
// and, should this program die first, however it dies, by a keeper process
// that waits for that.
#pragma once

#include <sys/types.h>

#include <string>

namespace process {

class private_directory {
 public:
  private_directory() = default;
  // Removes the directory with everything in it, and ends the keeper.
  ~private_directory();
  private_directory(const private_directory&) = delete;
  private_directory& operator=(const private_directory&) = delete;

  // Makes $TMPDIR/<prefix>XXXXXX, mode 0700, and its keeper. False when
  // either cannot be made, with error() saying why ("<path>: <reason>");
  // nothing is left then.
  bool create(const std::string& prefix);

  // Removes everything in the directory: files and empty directories.
  void clear() const;

  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_, error_;
  int fd_ = -1;        // the directory itself
  int lifeline_ = -1;  // whose end tells the keeper that this program has gone
  pid_t keeper_ = -1;
};

}  // namespace process

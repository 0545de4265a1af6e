// An output file written at the end of a command's work: created (or
// opened) at the start, so that an unusable path is found before any work,
// and given its content in one piece at the end.
#pragma once

#include <string>

namespace output {

// What the path names decides how it is written:
// - a symbolic link is followed, and its target is what gets written;
// - a regular file, or a path that does not exist yet, is replaced
//   atomically: the content goes to a temporary file in the target's own
//   directory, which commit() renames onto it, so that readers see the old
//   file or the new one and never a part; an existing file keeps its mode;
// - anything else (a device such as /dev/null or /dev/full, a FIFO, a
//   terminal, /dev/stdout) is opened at the start and written directly, and
//   an error in writing it, such as ENOSPC, is reported.
class output_file {
 public:
  output_file() = default;
  ~output_file();  // removes the temporary file unless committed
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Returns false with error() set ("PATH: reason") when the path cannot be
  // written.
  bool open(const std::string& path);
  // Writes content and completes the file. Returns false with error() set
  // on failure; a file to be replaced is then untouched and the temporary
  // file removed.
  bool commit(const std::string& content);
  void discard();

  const std::string& error() const { return error_; }

 private:
  bool fail(int error);

  std::string path_;       // as given
  std::string target_;     // the path with its symbolic links followed
  std::string temp_path_;  // empty when written directly
  std::string error_;
  int fd_ = -1;
};

}  // namespace output

// An output file written at the end of a command's work: checked at the
// start, so that an unusable path is found before any work, and given its
// content in one piece at the end.
#pragma once

#include <string>

#include "output/given_descriptors.h"

namespace output {

// What the path names decides how it is written:
// - a symbolic link is followed, and its target is what gets written;
// - a regular file, or a path that does not exist yet, is replaced
//   atomically: commit() writes the content to a temporary file in the
//   target's own directory and renames it onto the target, so that readers
//   see the old file or the new one and never a part; an existing file
//   keeps its mode. The temporary file is made only then, with the content
//   in hand: until commit() nothing is left behind, whatever ends the
//   program (SIGKILL, the OOM killer, a crash);
// - anything else (a device such as /dev/null or /dev/full, a FIFO, a
//   terminal) is opened at the start and written directly, and an error in
//   writing it, such as ENOSPC, is reported;
// - given the caller's descriptors, a path that names one of them, or whose
//   file one of them writes, is written through that descriptor at its
//   position (see given_descriptors), and the descriptor left open.
class output_file {
 public:
  output_file() = default;
  ~output_file();  // closes what it opened
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Checks that the path can be written, and opens a file that is written
  // directly. Returns false with error() set ("PATH: reason") when the path
  // cannot be written. Without given, descriptors are not looked for: every
  // path is a file.
  bool open(const std::string& path);
  bool open(const std::string& path, const given_descriptors& given);
  // Writes content and completes the file. Returns false with error() set
  // on failure; a file to be replaced is then untouched and no temporary
  // file left.
  bool commit(const std::string& content);
  void discard();

  // The caller's descriptor that it writes through, or -1.
  int descriptor() const { return way_ == way::through_descriptor ? fd_ : -1; }
  const std::string& error() const { return error_; }

 private:
  enum class way { none, through_descriptor, in_place, replaced };

  bool fail(int error);
  int replace(const std::string& content);

  way way_ = way::none;
  std::string path_;    // as given
  std::string target_;  // the path with its symbolic links followed
  std::string error_;
  int fd_ = -1;         // for a file written directly or a descriptor
};

}  // namespace output

// An output file: checked or opened before it is written, so that an
// unusable path is found before any work, and given its content in one
// piece.
#pragma once

#include <string>

#include "output/given_descriptors.h"

namespace output {

// What the path names decides how it is written:
// - a symbolic link is followed, and its target is what gets written;
// - a regular file, or a path that does not exist yet, is replaced
//   atomically: the content goes to a temporary file in the target's own
//   directory, which commit() renames onto it, so that readers see the old
//   file or the new one and never a part; an existing file keeps its mode;
// - anything else (a device such as /dev/null or /dev/full, a FIFO, a
//   terminal) is opened at the start and written directly, and an error in
//   writing it, such as ENOSPC, is reported;
// - given the caller's descriptors (check()), a path that names one of
//   them, or whose file one of them writes, is written through that
//   descriptor at its position (see given_descriptors), and the descriptor
//   left open.
class output_file {
 public:
  output_file() = default;
  ~output_file();  // removes the temporary file unless committed
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // For content that is ready: opens the path, making the temporary file
  // of a file to be replaced. Returns false with error() set ("PATH:
  // reason") when the path cannot be written. Descriptors are not looked
  // for: every path is a file.
  bool open(const std::string& path);
  // For content to come at the end of a long work: checks the path as
  // open() does, but makes the temporary file only in commit(), so that
  // until then nothing is left behind, whatever ends the program (SIGKILL,
  // the OOM killer, a crash).
  bool check(const std::string& path, const given_descriptors& given);
  // Writes content and completes the file. Returns false with error() set
  // on failure; a file to be replaced is then untouched and no temporary
  // file left.
  bool commit(const std::string& content);
  // For a long work's content so far: where commit() would replace a
  // regular file, replaces it with content now, whole, as commit() does,
  // and stays ready for the next write or the commit. A device, a FIFO or
  // a caller's descriptor is written once only, by commit(): nothing is
  // written to it here. Returns false with error() set on failure, the
  // file then as it was.
  bool replace_now(const std::string& content);
  void discard();

  // Whether commit() writes the file itself (a device, a FIFO, a terminal,
  // a caller's descriptor), where a stalled reader can hold the write and a
  // stop leaves nothing to remove, rather than a temporary file.
  bool writes_in_place() const { return way_ == way::in_place || way_ == way::through_descriptor; }
  // The caller's descriptor that it writes through, or -1.
  int descriptor() const { return way_ == way::through_descriptor ? fd_ : -1; }
  const std::string& error() const { return error_; }

 private:
  enum class way { none, through_descriptor, in_place, replaced };

  bool prepare(const std::string& path, bool keep_temporary);
  bool fail(int error);

  way way_ = way::none;
  std::string path_;       // as given
  std::string target_;     // the path with its symbolic links followed
  std::string temp_path_;  // the temporary file while there is one
  std::string error_;
  int fd_ = -1;  // the file written directly, the descriptor, or the temporary file
};

}  // namespace output

// An export file that appears complete or not at all.
#pragma once

#include <string>

namespace report {

// Created at the start of a report, so that an unwritable path is found
// before any benchmark runs: the content goes to a temporary file in the
// target's directory, which commit() renames onto the target.
class output_file {
 public:
  output_file() = default;
  ~output_file();  // removes the temporary file unless committed
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Creates the temporary file. Returns false with error() set on failure.
  bool open(const std::string& path);
  // Writes content, closes and renames. Returns false with error() set on
  // failure, in which case the target is untouched and the temporary removed.
  bool commit(const std::string& content);
  void discard();

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_, temp_path_, error_;
  int fd_ = -1;
};

}  // namespace report

// A command's words on stderr while it runs, and the check that its
// standard output got everything.
#pragma once

#include <string>

#include "process/std_descriptors.h"

namespace cli {

// Messages, "<program>: <text>", and a progress line, shown only where
// stderr is a terminal and rewritten in place.
class console {
 public:
  explicit console(const char* program);

  // Replaces the progress line with text.
  void progress(const std::string& text);
  void clear_progress();
  // "<program>: text" on a line of its own, with the progress line out of
  // the way.
  void error(const std::string& text);

 private:
  const char* program_;
  bool terminal_;
  bool shown_ = false;
};

// Whether whatever reached standard output got there: it was open when the
// program started and every write to it, flushed now, succeeded. Otherwise
// says why not ("cannot write to standard output: reason").
bool stdout_complete(const process::standard_descriptors& standard, console& out);

}  // namespace cli

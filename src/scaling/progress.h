// The command's words on stderr while it runs: a progress line, shown only
// on a terminal, and its messages.
#pragma once

#include <string>

namespace scaling {

constexpr const char* program_name = "offscreen-bench-scaling";

class progress {
 public:
  progress();

  // Replaces the progress line with text.
  void show(const std::string& text);
  void clear();
  // "offscreen-bench-scaling: text", with the progress line out of the way.
  void error(const std::string& text);

 private:
  bool terminal_;
  bool shown_ = false;
};

}  // namespace scaling

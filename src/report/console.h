// The report's own words on stderr: its messages and its progress line.
#pragma once

#include <string>

namespace report {

constexpr const char* program_name = "offscreen-bench-report";

class console {
 public:
  console();  // a progress line only when stderr is a terminal

  // "run k of N", rewritten in place.
  void progress(const std::string& text);
  void clear_progress();
  // "offscreen-bench-report: text", with a progress line out of the way.
  void error(const std::string& text);

 private:
  bool terminal_;
  bool shown_ = false;
};

}  // namespace report

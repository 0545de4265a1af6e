// A command's words on stderr while it runs.
#pragma once

#include <string>

namespace cli {

// Messages, "<program>: <text>", and a progress line: on a terminal
// rewritten in place; elsewhere (a CI log, a pipe, a file), so that long
// work is not silent there, a line of its own every pipe_progress_seconds,
// the first once that long has passed, "<program>: progress: <text>; 12 s
// in, about 30 s left". Neither passes a control character to the terminal
// but a message's own line breaks: the rest, in a path, a setting or what a
// child wrote, is shown as output::visible_text() shows it.
class console {
 public:
  explicit console(const char* program);

  // Replaces the progress line with text. done, from 0 to 1, is how much of
  // the work is done, from which the time left is told; negative: unknown.
  void progress(const std::string& text, double done = -1);
  void clear_progress();
  // Leaves seconds of work that done does not measure (a run of another
  // pace, such as one under valgrind) out of the pace that the time left is
  // told from; the time in still counts them.
  void set_aside(double seconds);
  // "<program>: text" on a line of its own, with the progress line out of
  // the way.
  void error(const std::string& text);

 private:
  const char* program_;
  bool terminal_;
  bool shown_ = false;
  double start_;      // on the monotonic clock
  double aside_ = 0;  // seconds left out of the pace (set_aside)
  double next_line_;  // when a line may be written off a terminal
};

// How often a progress line is written where stderr is no terminal.
constexpr double pipe_progress_seconds = 5;

// Text quoted in a message, such as what a child wrote on its stderr: each
// line indented by four spaces, with no line break after the last.
std::string indented(const std::string& text);

}  // namespace cli

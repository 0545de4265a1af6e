// A command's words on stderr while it runs.
#pragma once

#include <string>

namespace cli {

// Messages, "<program>: <text>", and a progress line, shown only where
// stderr is a terminal and rewritten in place. Neither passes a control
// character to the terminal but a message's own line breaks: the rest, in
// a path, a setting or what a child wrote, is shown as output::visible_text()
// shows it.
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

// Text quoted in a message, such as what a child wrote on its stderr: each
// line indented by four spaces, with no line break after the last.
std::string indented(const std::string& text);

}  // namespace cli

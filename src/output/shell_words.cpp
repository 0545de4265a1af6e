#include "output/shell_words.h"

namespace output {

namespace {

// Whether the shell takes the word as it is: ASCII spelt out, as isalnum()
// follows the locale.
bool shell_safe(const std::string& word) {
  return !word.empty() &&
         word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789-_./=:,+@%") == std::string::npos;
}

}  // namespace

std::string shell_words(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& word : args) {
    if (!line.empty()) line += ' ';
    if (shell_safe(word)) {
      line += word;
      continue;
    }
    line += '\'';
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

}  // namespace output

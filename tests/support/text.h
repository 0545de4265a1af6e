// Test support: what a program's output or an export holds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// How many times part stands in text, overlapping ones counted.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The control characters in text that a terminal would act on: every byte
// below 0x20 but the line feed, and DEL.
inline std::string control_characters(const std::string& text) {
  std::string found;
  for (char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f) found += c;
  return found;
}

// A command's stderr without the progress lines that it writes every few
// seconds where stderr is no terminal ("offscreen-bench-report: progress:
// ..."): how many there are depends on the machine's speed.
inline std::string without_progress(const std::string& err) {
  std::string kept;
  for (std::size_t at = 0; at < err.size();) {
    std::size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(at, end - at);
    const std::size_t colon = line.find(": progress: ");
    if (!(line.rfind("offscreen-bench-", 0) == 0 && colon != std::string::npos &&
          line.find(' ') > colon))
      kept += line;
    at = end;
  }
  return kept;
}

// The lines, each ended by a line feed: a list of findings that a test
// compares as one text, so that a failure shows them all.
inline std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

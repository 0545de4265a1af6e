// Test support: an SVG document as Python's XML parser reads it
// (svg_marks.py): whether it parses, what a plain self-contained SVG must not
// have, how many marks of each class it holds, and its texts.
// PYTHON3 and SVG_MARKS are defined by the test target.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "process.h"

struct svg_reading {
  bool parsed = false;
  std::string error;  // the parser's complaint, when !parsed
  std::vector<std::string> problems;
  std::map<std::string, int> counts;  // "circle.run" -> 20
  std::vector<std::string> texts;     // line breaks as "\n"

  int count(const std::string& tag_and_class) const {
    const auto it = counts.find(tag_and_class);
    return it == counts.end() ? 0 : it->second;
  }
};

inline svg_reading read_svg_file(const std::string& path) {
  run_request request;
  request.program = PYTHON3;
  request.argv = {"python3", SVG_MARKS, path};
  const run_result r = run_program(request);
  svg_reading reading;
  reading.parsed = r.exited && r.exit_code == 0;
  reading.error = r.err;
  std::size_t start = 0;
  while (start < r.out.size()) {
    std::size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(start, end - start);
    start = end + 1;
    if (line.rfind("problem: ", 0) == 0) {
      reading.problems.push_back(line.substr(9));
    } else if (line.rfind("count ", 0) == 0) {
      const std::size_t space = line.rfind(' ');
      reading.counts[line.substr(6, space - 6)] = std::stoi(line.substr(space + 1));
    } else if (line.rfind("text ", 0) == 0) {
      reading.texts.push_back(line.substr(5));
    }
  }
  return reading;
}

inline svg_reading read_svg(const std::string& document) {
  temp_dir dir;
  const std::string path = dir / "chart.svg";
  write_file(path, document);
  return read_svg_file(path);
}

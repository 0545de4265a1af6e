/*
 * Reads the two runtimes out of a benchmark's captured output as whole hundredths of a second,
 * without going through floating point. The text is split into lines, the runtime lines are found
 * by their labels, and the field between label and unit is parsed strictly. Repeated or unreadable
 * runtime lines are refused during the scan; a missing line, the wrong order or a wrong ending
 * after it. The first complaint ends the parse.
 */
#include "report/bench_output.h"

#include <climits>
#include <vector>

#include "common/benchmark_format.h"

namespace report {

namespace {

// The benchmark's own lines: a label, one space, the "%6.2f" field, the unit.
const std::string single_prefix = std::string(common::single_runtime_label) + " ";
const std::string threaded_prefix = std::string(common::threaded_runtime_label) + " ";
constexpr const char* suffix = common::runtime_unit;
constexpr const char* last_line = common::closing_line;

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& s, const std::string& end) {
  // The size test must come first: the subtraction is unsigned and would wrap for a line shorter
  // than the ending.
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// A final newline adds no empty line, so "a\nb" and "a\nb\n" both give two lines. The caller
// therefore tests for the last newline separately.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string quoted(const std::string& line) {
  std::string shown = line.size() > 80 ? line.substr(0, 77) + "..." : line;
  return "\"" + shown + "\"";
}

}  // namespace

long parse_runtime_field(const std::string& field) {
  // "%6.2f": at least six characters, padded with spaces on the left.
  if (field.size() < 6) return -1;
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  const std::size_t digits_start = i;
  long whole = 0;
  while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
    // The limit leaves room for one more digit and for the final whole * 100 + 99, so neither step
    // can overflow a long.
    if (whole > (LONG_MAX / 100 - 99) / 10) return -1;
    whole = whole * 10 + (field[i] - '0');
    ++i;
  }
  // One digit at least before the point (printf writes "0.05"), exactly two
  // after it, nothing else.
  if (i == digits_start || i + 3 != field.size() || field[i] != '.' || field[i + 1] < '0' ||
      field[i + 1] > '9' || field[i + 2] < '0' || field[i + 2] > '9')
    return -1;
  // printf pads only to the width: more spaces than that are not its output.
  if (digits_start > 0 && field.size() > 6) return -1;
  // For "  1.25" the digits start at 2, whole is 1, and the result is 100 + 20 + 5 = 125.
  return whole * 100 + (field[i + 1] - '0') * 10 + (field[i + 2] - '0');
}

parsed_output parse_bench_output(const std::string& out) {
  parsed_output result;
  const std::vector<std::string> lines = split_lines(out);
  int single_line = -1, threaded_line = -1;
  long single = -1, threaded = -1;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const bool is_single = starts_with(line, single_prefix);
    const bool is_threaded = starts_with(line, threaded_prefix);
    if (!is_single && !is_threaded) continue;
    // Refers to the line number of whichever runtime this is; -1 means not met yet, so one test
    // catches repeats of both.
    int& seen = is_single ? single_line : threaded_line;
    if (seen >= 0) {
      result.error = "the line " + quoted(line) + " appears twice";
      return result;
    }
    seen = static_cast<int>(n);
    const std::string prefix = is_single ? single_prefix : threaded_prefix;
    long value = -1;
    if (ends_with(line, suffix) && line.size() >= prefix.size() + 6)
      value = parse_runtime_field(
          line.substr(prefix.size(), line.size() - prefix.size() - std::string(suffix).size()));
    // The result is stored as int, while the field parser works in long, which may be wider.
    if (value < 0 || value > INT_MAX) {
      result.error = "not a runtime line: " + quoted(line);
      return result;
    }
    (is_single ? single : threaded) = value;
  }
  if (single_line < 0) {
    result.error = "no line \"" + single_prefix + "..." + suffix + "\"";
    return result;
  }
  if (threaded_line < 0) {
    result.error = "no line \"" + threaded_prefix + "..." + suffix + "\"";
    return result;
  }
  if (threaded_line < single_line) {
    result.error = "the multithreaded runtime comes before the single-thread one";
    return result;
  }
  if (lines.empty() || lines.back() != last_line || !ends_with(out, "\n")) {
    result.error = std::string("the output does not end with the line \"") + last_line + "\"";
    return result;
  }
  result.ok = true;
  result.times.single_centis = static_cast<int>(single);
  result.times.threaded_centis = static_cast<int>(threaded);
  return result;
}

}  // namespace report

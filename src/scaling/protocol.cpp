/*
 * Writes and reads the one-line messages that the command and its worker processes exchange. Each
 * writer ends its line with a line feed, and the parsers take the line without it. They walk the
 * line with a shared position that read_number() moves from field to field, and refuse a line that
 * departs from the format anywhere, so a caller can act on what it gets without checking the
 * fields again.
 */
#include "scaling/protocol.h"

#include <cstdlib>

namespace scaling {

namespace {

// A decimal integer with an optional minus sign, at `at`, followed by a
// space or the end; moves `at` past it.
bool read_number(const std::string& line, std::size_t& at, long long& value) {
  const std::size_t begin = at;
  if (at < line.size() && line[at] == '-') ++at;
  const std::size_t digits = at;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  // At least one digit, and at most 18, so that the value always fits a long long and strtoll()
  // cannot overflow.
  if (at == digits || at - digits > 18) return false;
  if (at < line.size() && line[at] != ' ') return false;
  value = std::strtoll(line.c_str() + begin, nullptr, 10);
  // Steps over one space only: a second one makes the next read fail for want of a digit.
  if (at < line.size()) ++at;
  return true;
}

std::string image_fields(const image_record& i) {
  return " " + std::to_string(i.start_ns) + " " + std::to_string(i.end_ns) + " " +
         std::to_string(i.differing);
}

// Sets image only when all three numbers are there, the end is not before the start and the pixel
// count is not negative.
bool read_image(const std::string& line, std::size_t& at, image_record& image) {
  long long start, end, differing;
  if (!read_number(line, at, start) || !read_number(line, at, end) ||
      !read_number(line, at, differing) || differing < 0 || end < start)
    return false;
  image.start_ns = start;
  image.end_ns = end;
  image.differing = static_cast<std::size_t>(differing);
  return true;
}

bool starts_with(const std::string& line, const char* word, std::size_t& at) {
  const std::string w = word;
  if (line.compare(0, w.size(), w) != 0) return false;
  at = w.size();
  return true;
}

}  // namespace

std::string go_line(std::int64_t at_ns) { return "go " + std::to_string(at_ns) + "\n"; }

// For "go 12 " read_number() takes the trailing space too and at reaches the end, so the last
// character is looked at separately.
bool parse_go(const std::string& line, std::int64_t& at_ns) {
  std::size_t at = 0;
  long long value;
  if (!starts_with(line, "go ", at) || !read_number(line, at, value) || at != line.size() ||
      line.back() == ' ' || value < 0)
    return false;
  at_ns = value;
  return true;
}

std::string ready_line() { return "ready\n"; }

std::string first_line(int worker, const image_record& image) {
  return "first " + std::to_string(worker) + image_fields(image) + "\n";
}

std::string images_line(int worker, const std::vector<image_record>& images) {
  std::string line = "images " + std::to_string(worker);
  for (const image_record& i : images) line += image_fields(i);
  return line + "\n";
}

std::string fail_line(int worker, const std::string& text) {
  std::string line = "fail " + std::to_string(worker) + " " + text;
  // A line break within the text would end the message early and leave its rest to be read as
  // another one.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line + "\n";
}

// The message is reset first and may be partly filled when the result is false. "first 2 10 30 0"
// gives worker 2 and one image from 10 to 30 ns with no differing pixel.
bool parse_message(const std::string& line, worker_message& message) {
  message = worker_message();
  if (line == "ready") return true;
  std::size_t at = 0;
  using kind = worker_message::kind;
  if (starts_with(line, "first ", at))
    message.what = kind::first;
  else if (starts_with(line, "images ", at))
    message.what = kind::images;
  else if (starts_with(line, "fail ", at))
    message.what = kind::fail;
  else
    return false;
  long long worker;
  if (!read_number(line, at, worker) || worker < 1 || worker > 1000000) return false;
  message.worker = static_cast<int>(worker);
  if (message.what == kind::fail) {
    // The text is taken as it stands, spaces included; "fail 3" alone gives an empty one.
    message.text = line.substr(at);
    return true;
  }
  while (at < line.size()) {
    image_record image;
    if (!read_image(line, at, image)) return false;
    message.images.push_back(image);
  }
  // A trailing space would have let the loop end on an empty field.
  if (!line.empty() && line.back() == ' ') return false;
  // How many images an "images" line should hold is not known here; point_run::take_in() compares
  // it with the number asked for.
  return message.what == kind::first ? message.images.size() == 1 : !message.images.empty();
}

}  // namespace scaling

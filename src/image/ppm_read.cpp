/*
 * Turns a binary PPM into an image in memory, or into an error text with ok left false. read_ppm()
 * loads the whole file and hands it to parse_ppm(), which moves one position through the header
 * and takes everything after it as pixels. A parsed image can then be viewed for comparison or
 * reduced to a hash.
 */
#include "image/ppm_read.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace image {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips whitespace and comments, then reads a decimal number of up to 9
// digits. Returns -1 when there is none.
long header_number(const std::string& s, std::size_t& pos) {
  for (;;) {
    while (pos < s.size() && is_space(s[pos])) ++pos;
    if (pos < s.size() && s[pos] == '#') {
      while (pos < s.size() && s[pos] != '\n') ++pos;
      continue;
    }
    break;
  }
  long value = 0;
  int digits = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    // Nine digits keep each number within a 32-bit int, and the product width * height * 3 in
    // parse_ppm() below 3e18, which a 64-bit size_t holds.
    if (++digits > 9) return -1;
    value = value * 10 + (s[pos] - '0');
    ++pos;
  }
  return digits > 0 ? value : -1;
}

loaded_image failure(const std::string& why) {
  loaded_image result;
  result.error = why;
  return result;
}

}  // namespace

loaded_image parse_ppm(const std::string& content) {
  if (content.compare(0, 2, "P6") != 0)
    return failure("not a binary PPM file (no \"P6\" at the start)");
  std::size_t pos = 2;
  // The magic must end here: "P65 4 255" would otherwise be read as a width of 5.
  if (pos < content.size() && !is_space(content[pos]) && content[pos] != '#')
    return failure("not a binary PPM file (no \"P6\" at the start)");
  const long width = header_number(content, pos);
  const long height = header_number(content, pos);
  const long maxval = header_number(content, pos);
  // A missing or overlong number arrives here as -1. The three reads need no check in between,
  // since a failed one leaves pos within the content.
  if (width <= 0 || height <= 0 || maxval < 0) return failure("malformed PPM header");
  if (maxval == 0 || maxval > 255)
    return failure("PPM maximum value " + std::to_string(maxval) + " is not of 8-bit channels");
  // Just one whitespace character is stepped over: the first pixel bytes may themselves have the
  // value of a space or a '#', which header_number() would skip.
  if (pos >= content.size() || !is_space(content[pos])) return failure("malformed PPM header");
  ++pos;
  const std::size_t expected = std::size_t(width) * std::size_t(height) * 3;
  const std::size_t present = content.size() - pos;
  if (present != expected)
    return failure("PPM pixel data of " + std::to_string(present) + " bytes where " +
                   std::to_string(width) + " x " + std::to_string(height) + " pixels take " +
                   std::to_string(expected));
  loaded_image result;
  result.ok = true;
  result.image.width = static_cast<int>(width);
  result.image.height = static_cast<int>(height);
  result.image.pixels = content.substr(pos);
  return result;
}

loaded_image read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure("cannot open " + path + ": " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return failure("cannot read " + path);
  loaded_image result = parse_ppm(content.str());
  if (!result.ok) result.error = path + ": " + result.error;
  return result;
}

// The view borrows the image's bytes, so the image must outlive it and keep its pixels unchanged
// meanwhile.
pixel_view pixels_of(const ppm_image& image) {
  return {image.pixels.data(), static_cast<std::size_t>(image.width),
          static_cast<std::size_t>(image.height), channels::rgb};
}

std::string pixel_hash(const ppm_image& image) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  auto add = [&](const std::string& bytes) {
    // Unsigned, because a negative char would be sign-extended and flip the upper bits of the hash
    // as well.
    for (unsigned char b : bytes) {
      hash ^= b;
      hash *= 0x100000001b3ULL;
    }
  };
  // The size goes in first, so that a 2x3 and a 3x2 image do not share a hash merely because their
  // bytes agree.
  add(std::to_string(image.width) + "x" + std::to_string(image.height) + "\n");
  add(image.pixels);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace image

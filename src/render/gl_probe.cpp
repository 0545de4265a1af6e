#include "render/gl_probe.h"

namespace render {

std::string gl_strings_lines(const gl_strings& strings) {
  return strings.version + "\n" + strings.renderer + "\n";
}

bool read_gl_strings_lines(const std::string& text, gl_strings& strings, std::size_t& rest) {
  const std::size_t first = text.find('\n');
  if (first == std::string::npos) return false;
  const std::size_t second = text.find('\n', first + 1);
  if (second == std::string::npos) return false;
  strings.version = text.substr(0, first);
  strings.renderer = text.substr(first + 1, second - first - 1);
  rest = second + 1;
  return true;
}

}  // namespace render

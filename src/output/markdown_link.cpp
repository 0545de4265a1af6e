/*
 * Finds where writing the SVG would end, gives "" where a link could not lead there, and otherwise
 * names the file by its name, its absolute path or its path from the Markdown's directory. Only
 * directories go through realpath(), which fails for a file not made yet; once resolved, they can
 * be compared as strings. Encoding comes last, on the finished path.
 */
#include "output/markdown_link.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "output/file_identity.h"

namespace output {

namespace {

std::string percent_encoded(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // ASCII only, whatever the locale says a letter is.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // c is unsigned, so both halves stay within 0 to 15 for bytes above 127 too: a space, 0x20,
      // gives "%20".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The real path of the directory that target is written into, "" when
// there is none.
std::string real_directory(const std::string& target) {
  char* real = realpath(directory_of(target).c_str(), nullptr);
  const std::string dir = real != nullptr ? real : "";
  std::free(real);
  return dir;
}

}  // namespace

std::string markdown_link(const std::string& markdown_path, const std::string& svg_path,
                          link_form form, const given_descriptors& given) {
  const destination svg_destination = given.destination_of(svg_path);
  if (svg_destination.fd >= 0 || !svg_destination.error.empty()) return "";
  std::string svg_target, markdown_target;
  if (!follow_links(svg_path, svg_target) || !follow_links(markdown_path, markdown_target))
    return "";
  struct stat st;
  // errno counts only when stat() failed, and then only a file not there yet passes.
  if (stat(svg_target.c_str(), &st) == 0 ? !S_ISREG(st.st_mode) : errno != ENOENT) return "";
  const std::string svg_dir = real_directory(svg_target);
  if (svg_dir.empty()) return "";
  const std::string name = base_of(svg_target);
  const std::string markdown_dir = real_directory(markdown_target);
  if (svg_dir == markdown_dir) return percent_encoded(name);
  // For the root, the separator alone is enough: "/x.svg", not "//x.svg".
  const std::string absolute = (svg_dir == "/" ? "" : svg_dir) + "/" + name;
  if (form == link_form::absolute || markdown_dir.empty()) return percent_encoded(absolute);
  // Compares the paths as text, without the disk: /a/out/x.svg seen from /a/docs is ../out/x.svg.
  return percent_encoded(std::filesystem::path(absolute).lexically_relative(markdown_dir).string());
}

}  // namespace output

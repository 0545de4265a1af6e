#include "image/ppm_write.h"

#include <sys/stat.h>

#include "output/file_identity.h"
#include "output/output_file.h"

namespace image {

namespace {

// The whole file, built before it is opened: the time between the open and
// the file's completion is then only that of writing it out.
std::string ppm_file(const unsigned char* pixels, int width, int height,
                     const std::string& comment) {
  std::string file = "P6\n# ppm-file created by " + comment_line_text(comment) + "\n" +
                     std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  const std::size_t header = file.size();
  const std::size_t rgb_row = std::size_t(width) * 3;
  file.resize(header + rgb_row * std::size_t(height));
  // Rows from the top of the image (the last row in memory) down, alpha
  // dropped.
  char* out = &file[header];
  for (int r = height - 1; r >= 0; --r) {
    const unsigned char* source = pixels + std::size_t(r) * width * 4;
    for (int x = 0; x < width; ++x) {
      *out++ = static_cast<char>(source[x * 4 + 0]);
      *out++ = static_cast<char>(source[x * 4 + 1]);
      *out++ = static_cast<char>(source[x * 4 + 2]);
    }
  }
  return file;
}

}  // namespace

std::string comment_line_text(const std::string& comment) {
  std::string text = comment;
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

bool write_ppm(const unsigned char* pixels, int width, int height, const char* path,
               const std::string& comment, std::string& why, const std::function<bool()>& opened) {
  const std::string content = ppm_file(pixels, width, height, comment);
  output::output_file file;
  if (!file.open(path)) {
    why = "cannot open output file: " + file.error();
    return false;
  }
  if (opened && !opened()) {
    file.discard();
    why.clear();
    return false;
  }
  if (!file.commit(content)) {
    why = "cannot write output file: " + file.error();
    return false;
  }
  return true;
}

bool written_in_place(const char* path) {
  std::string target;
  struct stat st;
  return output::follow_links(path, target) && stat(target.c_str(), &st) == 0 &&
         !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace image

#include "image/ppm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/messages.h"

namespace {

// What the open found at the path: a regular file may be removed when it is
// left incomplete, anything else (a device, a pipe) never is.
struct opened_file {
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
};

opened_file identify(std::FILE* stream) {
  opened_file file;
  struct stat st;
  if (fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode)) {
    file.regular = true;
    file.device = st.st_dev;
    file.inode = st.st_ino;
  }
  return file;
}

// Removes the incomplete file at path, if it is still the one that was
// opened. Returns why it could not, or "".
std::string remove_incomplete(const char* path, const opened_file& file) {
  struct stat st;
  if (!file.regular || stat(path, &st) != 0 || st.st_dev != file.device ||
      st.st_ino != file.inode)
    return "";
  if (unlink(path) != 0) return std::strerror(errno);
  return "";
}

// The errno of a failed call, EIO where the library left none.
int last_error() { return errno != 0 ? errno : EIO; }

}  // namespace

std::string comment_line_text(const std::string& comment) {
  std::string text = comment;
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

bool write_ppm(const unsigned char* pixels, int width, int height, const char* path,
               const std::string& comment, std::string& why,
               const std::function<void()>& opened) {
  std::FILE* stream = std::fopen(path, "wb");
  if (stream == nullptr) {
    why = formatted("cannot open output file: %s: %s", path, std::strerror(errno));
    return false;
  }
  if (opened) opened();
  const opened_file file = identify(stream);

  errno = 0;
  int error = 0;
  if (std::fprintf(stream, "P6\n# ppm-file created by %s\n%i %i\n255\n",
                   comment_line_text(comment).c_str(), width, height) < 0)
    error = last_error();

  // Rows from the top of the image (the last row in memory) down, alpha
  // dropped; one write per row through the stream's own buffering.
  const std::size_t rgba_row = std::size_t(width) * 4;
  std::vector<unsigned char> row(std::size_t(width) * 3);
  for (int r = height - 1; r >= 0 && error == 0; --r) {
    const unsigned char* source = pixels + r * rgba_row;
    for (int x = 0; x < width; ++x) {
      row[x * 3 + 0] = source[x * 4 + 0];
      row[x * 3 + 1] = source[x * 4 + 1];
      row[x * 3 + 2] = source[x * 4 + 2];
    }
    if (std::fwrite(row.data(), 1, row.size(), stream) != row.size())
      error = last_error();
  }
  // The close is where buffered data meets a full device.
  if (error == 0 && std::ferror(stream)) error = EIO;
  errno = 0;
  if (std::fclose(stream) != 0 && error == 0) error = last_error();
  if (error == 0) return true;

  why = formatted("cannot write output file: %s: %s", path, std::strerror(error));
  const std::string removal = remove_incomplete(path, file);
  if (!removal.empty()) why += "; the incomplete file is left: " + removal;
  return false;
}

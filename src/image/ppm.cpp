#include "ppm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../render/report.h"
#include "../render/slots.h"

namespace {

constexpr std::size_t ppm_row_bytes = std::size_t(image_width) * 3;

// What the first open found at the path: a regular file may be removed when
// it is left incomplete, anything else (a device, a pipe) never is.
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

// Removes the incomplete file at path, if it is still the one that was opened.
void remove_incomplete(const char* path, const opened_file& file) {
  struct stat st;
  if (!file.regular || stat(path, &st) != 0 || st.st_dev != file.device ||
      st.st_ino != file.inode)
    return;
  if (unlink(path) != 0)
    report_error("cannot remove incomplete output file: %s: %s", path,
                 std::strerror(errno));
}

// The errno of a failed call, EIO where the library left none.
int last_error() { return errno != 0 ? errno : EIO; }

// Closes the stream. Returns 0, or the errno of the first failure: the one
// already seen by the caller (error), a write that failed unnoticed, or the
// close itself, which is where buffered data meets a full device.
int close_stream(std::FILE* stream, int error) {
  if (error == 0 && std::ferror(stream)) error = EIO;
  errno = 0;
  if (std::fclose(stream) != 0 && error == 0) error = last_error();
  return error;
}

// Reports a failure after the file was created, and removes what it left.
bool give_up(const char* what, const char* path, int error,
             const opened_file& file) {
  report_error("%s: %s: %s", what, path, std::strerror(error));
  remove_incomplete(path, file);
  return false;
}

}  // namespace

std::string comment_name(const char* invoked_as) {
  std::string name = invoked_as != nullptr ? invoked_as : "";
  for (char& c : name)
    if (c == '\n' || c == '\r') c = ' ';
  return name;
}

bool write_ppm(int slot, const char* path, const char* invoked_as) {
  std::FILE* header = std::fopen(path, "w");
  if (header == nullptr) {
    report_error("cannot open output file: %s: %s", path, std::strerror(errno));
    return false;
  }
  std::printf("write buffer #%d to file %s\n", slot, path);
  const opened_file file = identify(header);

  errno = 0;
  int error = 0;
  if (std::fprintf(header, "P6\n# ppm-file created by %s\n%i %i\n255\n",
                   comment_name(invoked_as).c_str(), image_width,
                   image_height) < 0)
    error = last_error();
  error = close_stream(header, error);
  if (error != 0) return give_up("cannot write output file", path, error, file);

  std::FILE* pixels = std::fopen(path, "ab");
  if (pixels == nullptr)
    return give_up("cannot reopen output file", path, errno, file);

  // Rows from the top of the image (buffer row 511) down, alpha dropped; one
  // write per row through the stream's own buffering.
  errno = 0;
  unsigned char row[ppm_row_bytes];
  for (int r = image_height - 1; r >= 0 && error == 0; --r) {
    const unsigned char* source = buffers[slot] + r * row_bytes;
    for (int x = 0; x < image_width; ++x) {
      row[x * 3 + 0] = source[x * bytes_per_pixel + 0];
      row[x * 3 + 1] = source[x * bytes_per_pixel + 1];
      row[x * 3 + 2] = source[x * bytes_per_pixel + 2];
    }
    if (std::fwrite(row, 1, sizeof row, pixels) != sizeof row)
      error = last_error();
  }
  error = close_stream(pixels, error);
  if (error != 0) return give_up("cannot write output file", path, error, file);
  return true;
}

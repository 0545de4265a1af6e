#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/write_all.h"
#include "output/file_identity.h"

namespace output {

namespace {

// The temporary file beside target, made with the mode of the file that it
// replaces, or the one a new file would get; -1 with errno set when it
// cannot be made.
int make_temporary(const std::string& target, std::string& temp_path) {
  std::string pattern = directory_of(target) + "/." + base_of(target) + ".XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  temp_path = pattern;
  return fd;
}

mode_t mode_for(const std::string& target) {
  struct stat st;
  if (stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

output_file::~output_file() { discard(); }

bool output_file::fail(int error) {
  error_ = path_ + ": " + std::strerror(error);
  return false;
}

bool output_file::open(const std::string& path, const given_descriptors& given) {
  discard();
  path_ = path;
  const destination where = given.destination_of(path);
  if (!where.error.empty()) {
    error_ = path + ": " + where.error;
    return false;
  }
  if (where.fd < 0) return open(path);
  fd_ = where.fd;
  way_ = way::through_descriptor;
  return true;
}

bool output_file::open(const std::string& path) {
  discard();
  path_ = path;
  // An empty path names no file, as open(2) has it; the temporary file
  // would otherwise be made in the working directory.
  if (path.empty()) return fail(ENOENT);
  if (!follow_links(path, target_)) return fail(ELOOP);

  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return fail(errno);
  if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // Renaming over a device or a FIFO would put a regular file in its
    // place (and as root even over /dev/null): such a file is written as
    // it is. No O_TRUNC, which means nothing to them, and no O_CREAT: the
    // file is there.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return fail(errno);
    way_ = way::in_place;
    return true;
  }

  // The file is replaced rather than written into, which the directory's
  // permission would allow even where the file's own forbids writing: a
  // file that could not be opened for writing is not replaced either.
  if (exists && access(target_.c_str(), W_OK) != 0) return fail(errno);
  // Whether a file can be made beside it is known only by making one: a
  // probe, removed at once, so that nothing is left during the work.
  std::string probe;
  const int probe_fd = make_temporary(target_, probe);
  if (probe_fd < 0) return fail(errno);
  close(probe_fd);
  unlink(probe.c_str());
  way_ = way::replaced;
  return true;
}

int output_file::replace(const std::string& content) {
  std::string temp_path;
  const int fd = make_temporary(target_, temp_path);
  if (fd < 0) return errno;
  // mkstemp makes the file private.
  fchmod(fd, mode_for(target_));
  int error = write_all(fd, content);
  // The data must be on disk before the rename makes it the file.
  if (error == 0 && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp_path.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) unlink(temp_path.c_str());
  return error;
}

bool output_file::commit(const std::string& content) {
  int error = 0;
  switch (way_) {
    case way::none:
      error_ = path_ + ": not open";
      return false;
    case way::through_descriptor:
      error = write_all(fd_, content);
      break;
    case way::in_place:
      error = write_all(fd_, content);
      if (close(fd_) != 0 && error == 0) error = errno;
      break;
    case way::replaced:
      error = replace(content);
      break;
  }
  fd_ = -1;
  way_ = way::none;
  return error == 0 || fail(error);
}

void output_file::discard() {
  if (way_ == way::in_place) close(fd_);
  fd_ = -1;
  way_ = way::none;
}

}  // namespace output

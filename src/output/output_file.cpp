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

output_file::~output_file() { discard(); }

bool output_file::fail(int error) {
  error_ = path_ + ": " + std::strerror(error);
  return false;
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
    return fd_ >= 0 || fail(errno);
  }

  // The file is replaced rather than written into, which the directory's
  // permission would allow even where the file's own forbids writing: a
  // file that could not be opened for writing is not replaced either.
  if (exists && access(target_.c_str(), W_OK) != 0) return fail(errno);

  std::string pattern = directory_of(target_) + "/." + base_of(target_) + ".XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return fail(errno);
  temp_path_ = pattern;
  // mkstemp makes the file private: give it the mode of the file it
  // replaces, or the one a new file would get.
  mode_t mode = st.st_mode & 07777;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd_, mode);
  return true;
}

bool output_file::commit(const std::string& content) {
  if (fd_ < 0) {
    error_ = path_ + ": not open";
    return false;
  }
  int error = write_all(fd_, content);
  const bool replacing = !temp_path_.empty();
  // The data must be on disk before the rename makes it the file.
  if (replacing && error == 0 && fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
    error = errno;
  if (close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (replacing && error == 0 && rename(temp_path_.c_str(), target_.c_str()) != 0)
    error = errno;
  if (replacing && error != 0) unlink(temp_path_.c_str());
  temp_path_.clear();
  return error == 0 || fail(error);
}

void output_file::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
  temp_path_.clear();
}

}  // namespace output

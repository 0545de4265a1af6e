/*
 * Writes a file by way of a temporary one beside it. open() creates the temporary, commit() fills,
 * syncs and closes it and renames it over the target, and discard() drops whatever is left. fd_ at
 * -1 means nothing is open and an empty temp_path_ means nothing to unlink, so the destructor's
 * discard() does nothing after a commit.
 */
#include "report/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace report {

namespace {

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

output_file::~output_file() { discard(); }

bool output_file::open(const std::string& path) {
  discard();
  path_ = path;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error_ = path + ": " + std::strerror(EISDIR);
    return false;
  }
  // For "out/a.json" this is "out/.a.json.XXXXXX"; sharing the directory keeps rename() within one
  // file system.
  std::string pattern = directory_of(path) + "/." + base_of(path) + ".XXXXXX";
  fd_ = mkstemp(pattern.data());
  if (fd_ < 0) {
    error_ = path + ": " + std::strerror(errno);
    return false;
  }
  temp_path_ = pattern;
  // mkstemp makes the file private; give it the mode a new file would get.
  const mode_t mask = umask(0);
  // umask() reads the mask only by replacing it, so it is put back at once; a mask of 022 gives
  // mode 0644.
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  return true;
}

bool output_file::commit(const std::string& content) {
  if (fd_ < 0) {
    error_ = path_ + ": not open";
    return false;
  }
  const char* p = content.data();
  std::size_t left = content.size();
  int error = 0;
  while (left > 0) {
    const ssize_t n = write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // EINVAL and EROFS mean that the file does not support syncing, not that data was lost.
  if (error == 0 && fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
    error = errno;
  if (close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error == 0 && rename(temp_path_.c_str(), path_.c_str()) != 0) error = errno;
  if (error != 0) {
    error_ = path_ + ": " + std::strerror(error);
    unlink(temp_path_.c_str());
    temp_path_.clear();
    return false;
  }
  temp_path_.clear();
  return true;
}

void output_file::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
  temp_path_.clear();
}

}  // namespace report

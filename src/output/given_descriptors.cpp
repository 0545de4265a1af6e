#include "output/given_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "output/file_identity.h"

namespace output {

namespace {

// A descriptor's number as /proc writes it: digits without a leading zero,
// which /proc does not take either.
bool descriptor_number(const std::string& text, int& fd) {
  if (text.empty() || text.size() > 9 || (text[0] == '0' && text.size() > 1)) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  fd = std::atoi(text.c_str());
  return true;
}

std::string resolved(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string result = real;
  std::free(real);
  return result;
}

// Whether dir, resolved, is a directory in which /proc shows this process's
// descriptors: /proc/PID/fd, or /proc/PID/task/TID/fd for one of its
// threads, who share them. /proc/self is asked rather than getpid(), since
// /proc may be of another PID namespace.
bool descriptor_directory(const std::string& dir) {
  const std::string self = resolved("/proc/self");
  if (self.empty()) return false;
  if (dir == self + "/fd") return true;
  const std::string task = self + "/task/", tail = "/fd";
  if (dir.size() <= task.size() + tail.size() || dir.compare(0, task.size(), task) != 0 ||
      dir.compare(dir.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  int tid;
  return descriptor_number(dir.substr(task.size(), dir.size() - task.size() - tail.size()), tid);
}

bool writable(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

// Whether two descriptors share one open file description, and with it one
// position.
bool share_position(int a, int b) {
#ifdef SYS_kcmp
  const pid_t self = getpid();
  const long order = syscall(SYS_kcmp, self, self, KCMP_FILE, a, b);
  if (order >= 0) return order == 0;
#endif
  // Without kcmp (a seccomp filter may refuse it), descriptors at one
  // position with the same flags are taken to share it, as those that a
  // shell's 2>&1 makes do; descriptors at different positions cannot.
  return lseek(a, 0, SEEK_CUR) == lseek(b, 0, SEEK_CUR) && fcntl(a, F_GETFL) == fcntl(b, F_GETFL);
}

}  // namespace

int named_descriptor(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops <= max_links; ++hops) {
    const std::string dir = resolved(directory_of(at));
    if (dir.empty()) return -1;
    int fd;
    if (descriptor_directory(dir) && descriptor_number(base_of(at), fd)) return fd;
    const std::string entry = (dir == "/" ? "" : dir) + "/" + base_of(at);
    struct stat st;
    if (lstat(entry.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
    char buffer[PATH_MAX];
    const ssize_t n = readlink(entry.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return -1;
    at.assign(buffer, static_cast<std::size_t>(n));
    if (at[0] != '/') at = dir + "/" + at;
  }
  return -1;
}

given_descriptors given_descriptors::read(const bool (&closed_at_start)[3]) {
  std::vector<int> numbers;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
      int fd;
      if (descriptor_number(e->d_name, fd) && fd != own) numbers.push_back(fd);
    }
    closedir(dir);
  } else {
    numbers = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};  // without /proc
  }
  std::sort(numbers.begin(), numbers.end());

  given_descriptors given;
  for (int fd : numbers) {
    if (fd <= STDERR_FILENO && closed_at_start[fd]) continue;
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fstat(fd, &st) != 0) continue;
    given.open_.push_back({fd, st.st_dev, st.st_ino, st.st_mode, flags});
  }
  return given;
}

const given_descriptors::entry* given_descriptors::find(int fd) const {
  for (const entry& e : open_)
    if (e.fd == fd) return &e;
  return nullptr;
}

destination given_descriptors::destination_of(const std::string& path) const {
  const int named = named_descriptor(path);
  if (named >= 0) {
    const entry* e = find(named);
    if (e == nullptr) return {-1, std::strerror(EBADF)};
    if (!writable(e->flags))
      return {-1, "descriptor " + std::to_string(named) + " is open only for reading"};
    return {named, ""};
  }

  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  // Where several write the file, the text report's own descriptor is the
  // one that keeps the export after the report.
  const auto rank = [](int fd) { return fd == STDOUT_FILENO ? -2 : fd == STDERR_FILENO ? -1 : fd; };
  const entry* chosen = nullptr;
  for (const entry& e : open_)
    if (writable(e.flags) && e.device == st.st_dev && e.inode == st.st_ino &&
        (chosen == nullptr || rank(e.fd) < rank(chosen->fd)))
      chosen = &e;
  return {chosen != nullptr ? chosen->fd : -1, ""};
}

int given_descriptors::rival(int fd, const std::vector<int>& writers) const {
  const entry* mine = find(fd);
  if (mine == nullptr || !S_ISREG(mine->mode)) return -1;
  for (int w : writers) {
    const entry* other = find(w);
    if (other == nullptr || w == fd || !writable(other->flags) || other->device != mine->device ||
        other->inode != mine->inode)
      continue;
    if ((mine->flags & O_APPEND) != 0 && (other->flags & O_APPEND) != 0) continue;
    if (!share_position(fd, w)) return w;
  }
  return -1;
}

}  // namespace output

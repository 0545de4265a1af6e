#include "process/private_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "process/forked.h"
#include "process/interrupts.h"

namespace process {

namespace {

// Removes what is in the directory open as fd: files, and directories that
// are empty. System calls only, so that the keeper may use it too. The
// entries are read again until none is left to remove, since removing them
// while reading may skip some.
void empty_directory(int fd) {
  alignas(8) char buffer[8192];
  for (int pass = 0; pass < 1000; ++pass) {
    if (lseek(fd, 0, SEEK_SET) != 0) return;
    bool removed = false;
    ssize_t got;
    while ((got = getdents64(fd, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        removed = unlinkat(fd, name, 0) == 0 || unlinkat(fd, name, AT_REMOVEDIR) == 0 || removed;
      }
    }
    if (!removed) return;
  }
}

// The keeper, forked when the directory is made: it waits for the end of
// the lifeline, which only this program holds, and, unless this program
// has removed the directory by then, removes it. A program that this one
// started may still be writing into it for a moment, as the guard of its
// group kills it at the same time (see child.h), hence the attempts.
// Deaf to every signal that can be blocked, in a process group of its own,
// so that what stops or kills this program's group leaves it. A forked
// process: only async-signal-safe calls.
[[noreturn]] void keep(int lifeline, int dir, const char* path) {
  block_all_signals();
  setpgid(0, 0);
  place_fds({{lifeline, STDIN_FILENO}, {dir, STDOUT_FILENO}});
  close_from(STDERR_FILENO);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
  const timespec pause = {0, 20 * 1000 * 1000};
  for (int attempt = 0; attempt < 250; ++attempt) {  // 5 s
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0 || st.st_nlink == 0) _exit(0);  // removed
    empty_directory(STDOUT_FILENO);
    if (rmdir(path) == 0 || errno == ENOENT) _exit(0);
    nanosleep(&pause, nullptr);
  }
  _exit(1);
}

}  // namespace

bool private_directory::create(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  const std::string asked =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "XXXXXX";
  std::string pattern = asked;
  if (mkdtemp(pattern.data()) == nullptr) {
    error_ = asked + ": " + std::strerror(errno);  // mkdtemp may have filled in a name
    return false;
  }
  int ends[2] = {-1, -1};
  auto fail = [&] {
    error_ = pattern + ": " + std::strerror(errno);
    for (int fd : {ends[0], ends[1], fd_})
      if (fd >= 0) close(fd);
    fd_ = -1;
    rmdir(pattern.c_str());
    return false;
  };
  fd_ = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0 || pipe2(ends, O_CLOEXEC) != 0) return fail();

  const sigset_t stop_signals = caught_stop_signals();
  sigset_t old_mask;
  sigprocmask(SIG_BLOCK, &stop_signals, &old_mask);
  keeper_ = fork();
  if (keeper_ == 0) keep(ends[0], fd_, pattern.c_str());
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  if (keeper_ < 0) return fail();
  setpgid(keeper_, keeper_);
  close(ends[0]);
  lifeline_ = ends[1];
  path_ = pattern;
  return true;
}

void private_directory::clear() const {
  if (fd_ >= 0) empty_directory(fd_);
}

private_directory::~private_directory() {
  if (path_.empty()) return;
  clear();
  const bool removed = rmdir(path_.c_str()) == 0;
  close(fd_);
  // The keeper sees the directory gone and ends; if it is not, it would
  // try on for a while in vain.
  if (!removed) kill(keeper_, SIGKILL);
  close(lifeline_);
  while (waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace process

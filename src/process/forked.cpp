/*
 * Readies a forked process's descriptors and signal mask with system calls and stack storage only,
 * allocating nothing.
 */
#include "process/forked.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace process {

void close_from(int first) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
  rlimit limit;
  // The soft limit can only lower this bound: 1024 gives 1024, while a million or no limit leaves
  // 65536.
  long last = 65536;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    last = std::min<long>(last, static_cast<long>(limit.rlim_cur));
  for (long fd = first; fd < last; ++fd) close(static_cast<int>(fd));
}

void place_fds(std::initializer_list<std::pair<int, int>> moves) {
  constexpr std::size_t most = 8;
  int high[most];
  std::size_t count = 0;
  for (const auto& [fd, to] : moves) {
    (void)to;
    // Copies start at 64, so targets must lie below that; a failed copy is negative and its move
    // is skipped.
    if (count < most) high[count++] = fcntl(fd, F_DUPFD_CLOEXEC, 64);
  }
  std::size_t i = 0;
  for (const auto& [fd, to] : moves) {
    (void)fd;
    // dup2() leaves close-on-exec off on the target, although the copy has it.
    if (i < count && high[i] >= 0) dup2(high[i], to);
    ++i;
  }
  for (i = 0; i < count; ++i)
    if (high[i] >= 0) close(high[i]);
}

void block_all_signals() {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
}

}  // namespace process

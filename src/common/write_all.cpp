/*
 * Repeats write(2) from the first byte not yet taken until none is left; empty text returns 0
 * without a call.
 */
#include "common/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace common {

int write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace common

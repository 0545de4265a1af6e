/*
 * Fills gaps among the three standard descriptors in ascending order and records which were
 * closed, stopping at the first that cannot be filled.
 */
#include "process/std_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/messages.h"

namespace process {

standard_descriptors guard_standard_descriptors() {
  standard_descriptors result;
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    result.closed[fd] = true;
    // The lowest free number is fd itself, since the ones below are open.
    const int opened = open("/dev/null", O_RDWR);
    if (opened != fd) {
      // Saved before close() and the report can change errno; a descriptor with the wrong number
      // counts as EBADF.
      const int error = opened < 0 ? errno : EBADF;
      if (opened >= 0) close(opened);
      common::report_error("cannot open /dev/null in place of a closed standard descriptor: %s",
                           std::strerror(error));
      result.ok = false;
      return result;
    }
  }
  return result;
}

}  // namespace process

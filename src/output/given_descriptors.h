// The descriptors that a command's caller gave it, and the paths that name
// them. An export to /dev/stdout, /dev/fd/3 or a file that one of them
// writes goes through that descriptor, at its position: reopened, the file
// would be written from its start (or, being a regular file, replaced), and
// what the caller's descriptor wrote into it would be lost.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace output {

// Where writing a path goes.
struct destination {
  int fd = -1;        // the caller's descriptor to write through; -1: the path
  std::string error;  // why the path cannot be written, when not empty
};

class given_descriptors {
 public:
  given_descriptors() = default;  // none

  // The descriptors open now, but for the standard ones marked in
  // closed_at_start (0, 1, 2): closed when the program started, they have
  // had /dev/null on them since, which is not the caller's. Read before the
  // program opens files of its own, which would count as given.
  static given_descriptors read(const bool (&closed_at_start)[3]);

  // Where writing path goes:
  // - a path that names a descriptor through /proc (/dev/stdout,
  //   /dev/stderr, /dev/fd/N, /proc/self/fd/N, or a link to one of them):
  //   that descriptor, refused when it was not given or is open only for
  //   reading;
  // - a path whose file a given descriptor writes: that descriptor,
  //   standard output before standard error before the others;
  // - any other path: the path itself.
  destination destination_of(const std::string& path) const;

  // One of writers that writes the same regular file as fd but from a
  // position of its own (another open file description, and the two not
  // both appending), so that what one writes would overwrite what the
  // other wrote; -1 when there is none.
  int rival(int fd, const std::vector<int>& writers) const;

 private:
  struct entry {
    int fd;
    dev_t device;
    ino_t inode;
    mode_t mode;
    int flags;  // as F_GETFL gives them
  };
  const entry* find(int fd) const;

  std::vector<entry> open_;  // by number
};

// The descriptor that path names through /proc's links to descriptors
// (/proc/self/fd/N, /proc/PID/fd/N for this process, /proc/thread-self/fd/N,
// and /dev/fd, /dev/stdout or a link of one's own that leads there), or -1.
int named_descriptor(const std::string& path);

}  // namespace output

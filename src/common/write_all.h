// Writing a whole buffer to a descriptor.
#pragma once

#include <cstddef>
#include <string>

namespace common {

// Writes all of text to fd, going on after a short write or one that a
// signal interrupts. Returns 0, or the errno of the write that failed (EIO
// for one that wrote nothing).
int write_all(int fd, const std::string& text);

}  // namespace common

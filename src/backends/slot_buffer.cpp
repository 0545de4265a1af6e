/*
 * Gets and returns slot memory through malloc() and free(), and words the failure message.
 */
#include "backends/slot_buffer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/messages.h"

namespace backends {

unsigned char* allocate_slot_buffer(int index, const render::image_size& size,
                                    render::failure& why) {
  // Cleared so that an errno left by an earlier call is not reported, with ENOMEM standing in when
  // malloc() sets none.
  errno = 0;
  auto* buffer = static_cast<unsigned char*>(std::malloc(size.buffer_bytes()));
  if (buffer == nullptr)
    why = common::formatted("cannot allocate the buffer of slot %d: %s", index,
                            std::strerror(errno != 0 ? errno : ENOMEM));
  return buffer;
}

void free_slot_buffer(unsigned char* buffer) { std::free(buffer); }

}  // namespace backends

// The memory that the render slots of an image size take, checked before
// the first one is made, so that a large --size fails with a message
// instead of an allocation that the kernel's out-of-memory killer answers.
#pragma once

#include <cstddef>
#include <string>

#include "render/backend.h"
#include "render/scene.h"

namespace render {

// Bytes of `slots` slots of the size with the back end: each slot's own
// buffer, and the colour and depth buffers that its context keeps beside
// it (OSMesa draws colour into the slot's buffer and keeps only depth; EGL
// keeps both in its framebuffer's renderbuffers).
std::size_t slot_memory_bytes(const std::string& backend, const image_size& size, int slots);

// False, with why set, when those bytes exceed the address-space limit
// (ulimit -v) or what the machine has available now (MemAvailable in
// /proc/meminfo); either bound is skipped where it cannot be read.
bool slot_memory_allows(const std::string& backend, const image_size& size, int slots,
                        failure& why);

}  // namespace render

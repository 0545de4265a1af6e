// The EGL back end: a desktop-GL compatibility context on Mesa's
// surfaceless platform (or its software device), or on the EGL device that
// use_device() chose, rendering into a framebuffer object that is read back
// into the slot's buffer.
#pragma once

#include "render/backend.h"

namespace backends {

render::backend& egl_backend();

}  // namespace backends

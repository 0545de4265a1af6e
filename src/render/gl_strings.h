// The strings of the context that is current in the calling thread, read
// through the GL library of the back end that this is built into: each back
// end compiles it in, so that its glGetString() is the one its own link
// order reaches (OSMesa's, or libOpenGL's for EGL), never libGL's, which
// has no context here and answers nothing.
#pragma once

#include "render/backend.h"

namespace render {

// GL_VERSION and GL_RENDERER of the current context. False, with why set,
// when there is none or it does not say.
bool read_gl_strings(gl_strings& strings, failure& why);

}  // namespace render

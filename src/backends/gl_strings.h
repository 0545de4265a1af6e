// The strings of the context that is current in the calling thread, read
// through the GL library of the back end that this is built into: each back
// end compiles it in, so that its glGetString() is the one its own link
// order reaches (OSMesa's, or libOpenGL's for EGL), never libGL's, which
// has no context here and answers nothing.
#pragma once

#include "render/backend.h"

namespace backends {

// GL_VERSION and GL_RENDERER of the current context. False, with why set,
// when there is none or it does not say.
bool read_gl_strings(render::gl_strings& strings, render::failure& why);

// GL_VERSION and GL_RENDERER of slot s's own context, for a back end's
// describe_slot(): binds it in the calling thread and lets go of it.
bool read_slot_gl_strings(render::backend& backend, render::slot& s, render::gl_strings& strings,
                          render::failure& why);

}  // namespace backends

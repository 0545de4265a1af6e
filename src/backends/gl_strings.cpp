/*
 * Fetches version and renderer strings from the current context, or from a slot's context bound
 * just for the read.
 */
#include "backends/gl_strings.h"

#include <GL/gl.h>

namespace backends {

bool read_gl_strings(render::gl_strings& strings, render::failure& why) {
  const GLubyte* version = glGetString(GL_VERSION);
  const GLubyte* renderer = glGetString(GL_RENDERER);
  if (version == nullptr || renderer == nullptr) {
    why = "the context has no version or renderer string";
    return false;
  }
  strings.version = reinterpret_cast<const char*>(version);
  strings.renderer = reinterpret_cast<const char*>(renderer);
  return true;
}

bool read_slot_gl_strings(render::backend& backend, render::slot& s, render::gl_strings& strings,
                          render::failure& why) {
  // A failed bind skips the read; unbind() runs either way, and only after glGetString() has had
  // its current context.
  const bool ok = backend.bind(s, why) && read_gl_strings(strings, why);
  backend.unbind();
  return ok;
}

}  // namespace backends

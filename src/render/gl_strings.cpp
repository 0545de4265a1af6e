/*
 * Asks the current context for its version and renderer, and gives both or neither.
 */
#include "render/gl_strings.h"

#include <GL/gl.h>

namespace render {

bool read_gl_strings(gl_strings& strings, failure& why) {
  const GLubyte* version = glGetString(GL_VERSION);
  const GLubyte* renderer = glGetString(GL_RENDERER);
  // Tested before either is stored, so a failure leaves strings unchanged.
  if (version == nullptr || renderer == nullptr) {
    why = "the context has no version or renderer string";
    return false;
  }
  strings.version = reinterpret_cast<const char*>(version);
  strings.renderer = reinterpret_cast<const char*>(renderer);
  return true;
}

}  // namespace render

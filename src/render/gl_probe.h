// What a back end's context says, as a child process that asked it tells
// its parent: GL_VERSION and GL_RENDERER, each on a line of its own, ahead
// of anything else the child writes. The children load the back end so
// that the parent never holds the library's threads (see loader.h).
#pragma once

#include <cstddef>
#include <string>

#include "render/backend.h"

namespace render {

// The two lines that tell strings.
std::string gl_strings_lines(const gl_strings& strings);

// Reads the two lines at the start of text into strings, and where what
// follows them starts into rest. False when text does not start with two
// lines.
bool read_gl_strings_lines(const std::string& text, gl_strings& strings, std::size_t& rest);

}  // namespace render

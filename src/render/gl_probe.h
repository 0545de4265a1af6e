// What a back end's context says, as a child process that asked it tells
// its parent: GL_VERSION and GL_RENDERER, each on a line of its own, then a
// line for the EGL device it rendered on, ahead of anything else the child
// writes. The children load the back end so that the parent never holds
// the library's threads (see loader.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "render/backend.h"

namespace render {

// What the child found: the context's strings, and the device where one
// was chosen (its index, kind, nodes and PCI bus; not its own GL strings,
// which are the context's).
struct probe_report {
  gl_strings gl;
  std::optional<device_description> device;
};

// The three lines that tell a report.
std::string probe_lines(const probe_report& report);

// Reads the three lines at the start of text into report, and where what
// follows them starts into rest. False when text does not start with them.
bool read_probe_lines(const std::string& text, probe_report& report, std::size_t& rest);

// In a child, before backend.start(): where a device is chosen, finds it
// in the back end's device list (its facts into found) and has the back
// end render on it; found stays empty where none is chosen. False, with why
// set ("cannot render on EGL device 7: the EGL lists no device of that
// index (EGL devices: ...)"), where it cannot be had.
bool choose_device(backend& backend, const device_choice& choice,
                   std::optional<device_description>& found, failure& why);

}  // namespace render

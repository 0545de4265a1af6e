// The EGL devices as offscreen-bench --list-devices prints them: one line of
// text per device, or one JSON document for scripts.
#pragma once

#include <string>
#include <vector>

#include "render/device.h"

namespace bench {

// "device 0: nodes -; software; vendor Mesa; renderer llvmpipe (...); GL 4.5
// ...", then "; PCI 0000:65:00.0" and "; CUDA 1" where the EGL and the
// kernel say; "; no OpenGL context: <why>" in place of the context's
// strings where none could be had. "no EGL device\n" for an empty list.
std::string device_list_text(const std::vector<render::device_description>& devices);

// {"devices": [{"index", "primary_node", "render_node", "software",
// "gl_vendor", "gl_renderer", "gl_version", "pci_bus", "cuda_device",
// "context_error"}, ...]}, null for what is not there.
std::string device_list_json(const std::vector<render::device_description>& devices);

}  // namespace bench

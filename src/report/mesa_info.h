// What the off-screen library says about itself under a configuration.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "process/env_setting.h"
#include "render/backend.h"

namespace report {

struct mesa_info {
  bool ok = false;
  // GL_VERSION, e.g. "4.5 (Compatibility Profile) Mesa 22.3.6", and
  // GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
  render::gl_strings gl;
  // With a device chosen: where EGL lists it and its DRM nodes.
  std::optional<render::device_description> device;
  std::string error;  // why the query failed, when !ok
};

// Creates a small off-screen context of the named back end, on the device
// named by a DEVICE where one is given, in a child process that has the given
// variables set on top of this program's environment, and reads its
// GL_VERSION and GL_RENDERER strings and what EGL says of the device. The
// child keeps this process free of
// the library's threads and of any crash or hang a bad setting may cause;
// it is stopped after timeout_seconds (0: no limit).
mesa_info query_mesa(const std::string& backend, const std::optional<std::string>& device,
                     const std::vector<process::env_setting>& env, double timeout_seconds);

}  // namespace report

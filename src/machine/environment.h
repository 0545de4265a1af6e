// The environment a measurement ran in, as far as it changes what renders:
// the variables that Mesa, its GL and EGL dispatchers, the Vulkan loader
// and the dynamic loader read, inherited from whoever started the program.
// A configuration sets variables on top of these; these are what it left
// as they were ("unchanged environment" is unchanged from them).
#pragma once

#include <string>
#include <vector>

namespace machine {

struct variable {
  std::string name, value;
  bool operator==(const variable& other) const {
    return name == other.name && value == other.value;
  }
};

// Whether a variable of this name changes what Mesa does: MESA_*, LIBGL_*,
// EGL_*, GALLIUM_*, GALLIVM_*, LP_*, VK_*, ZINK_*, NIR_*, and
// __EGL_VENDOR_LIBRARY_FILENAMES, __EGL_VENDOR_LIBRARY_DIRS,
// __GLX_VENDOR_LIBRARY_NAME, LD_LIBRARY_PATH and LD_PRELOAD.
bool changes_mesa(const std::string& name);

// Those of environ, sorted by name (a name given twice: its first value,
// the one getenv() reads).
std::vector<variable> mesa_environment();

// "LP_NUM_THREADS=1 MESA_DEBUG=silent", or "none of Mesa's variables"
// without any.
std::string environment_text(const std::vector<variable>& environment);

}  // namespace machine

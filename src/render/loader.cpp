#include "render/loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

#include "common/messages.h"

namespace render {

const std::vector<std::string>& built_backends() {
  // OFFSCREEN_BACKENDS: the names, separated by commas, from the build.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    std::string all = OFFSCREEN_BACKENDS;
    for (std::size_t at = 0; at <= all.size();) {
      const std::size_t comma = std::min(all.find(',', at), all.size());
      if (comma > at) list.push_back(all.substr(at, comma - at));
      at = comma + 1;
    }
    return list;
  }();
  return names;
}

const std::string& default_backend() { return built_backends().front(); }

std::string backend_list() {
  std::string text;
  for (const std::string& name : built_backends())
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

backend* load_backend(const std::string& name, failure& why) {
  const auto& names = built_backends();
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    why = "unknown back end '" + name + "' (built: " + backend_list() + ")";
    return nullptr;
  }
  static std::mutex lock;
  static std::string loaded_name;
  static backend* loaded = nullptr;
  std::lock_guard<std::mutex> hold(lock);
  if (loaded != nullptr) {
    if (loaded_name == name) return loaded;
    why = "cannot load the back end " + name + " beside " + loaded_name +
          " in one process";
    return nullptr;
  }
  // Found through the program's run path: the build directory's backends/
  // when built, <libdir>/offscreen-bench when installed. The module is
  // never unloaded: Mesa's threads may outlive any use of it.
  const std::string file = "offscreen-bench-backend-" + name + ".so";
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* error = dlerror();
    why = "cannot load the back end " + name + ": " + (error ? error : file);
    return nullptr;
  }
  auto entry = reinterpret_cast<backend_entry>(dlsym(module, backend_entry_name));
  backend* b = entry != nullptr ? entry(backend_interface_version, program_name()) : nullptr;
  if (b == nullptr) {
    why = "cannot load the back end " + name + ": " + file +
          " is not a back end of this build";
    dlclose(module);
    return nullptr;
  }
  loaded_name = name;
  loaded = b;
  return b;
}

}  // namespace render

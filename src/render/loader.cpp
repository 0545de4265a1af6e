#include "render/loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "common/messages.h"

namespace render {

namespace {

// The directories that the dynamic loader would search for a library of this
// program, in order, with $ORIGIN expanded: LD_LIBRARY_PATH, the program's
// run path, the system's directories. The modules are looked up in them by
// hand rather than by dlopen() of a bare name, which takes the run path of
// whatever object calls it: a sanitizer runtime intercepts dlopen().
std::vector<std::string> search_path() {
  std::vector<std::string> dirs;
  void* self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
  if (self == nullptr) return dirs;
  Dl_serinfo size;
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0) {
    std::vector<Dl_serinfo> storage(size.dls_size / sizeof(Dl_serinfo) + 1);
    Dl_serinfo* info = storage.data();
    *info = size;
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, info) == 0 && dlinfo(self, RTLD_DI_SERINFO, info) == 0)
      for (unsigned i = 0; i < info->dls_cnt; ++i)
        // An empty element of a path means the working directory to the
        // loader; a module is never taken from wherever the user stands.
        if (info->dls_serpath[i].dls_name[0] == '/')
          dirs.emplace_back(info->dls_serpath[i].dls_name);
  }
  dlclose(self);
  return dirs;
}

}  // namespace

backend* load_backend(const std::string& name, failure& why) {
  if (!backend_built(name)) {
    why = common::unknown_backend_message(name, built_backends());
    return nullptr;
  }
  static std::mutex lock;
  static std::string loaded_name;
  static backend* loaded = nullptr;
  std::lock_guard<std::mutex> hold(lock);
  if (loaded != nullptr) {
    if (loaded_name == name) return loaded;
    why = "cannot load the back end " + name + " beside " + loaded_name + " in one process";
    return nullptr;
  }
  // Found through the program's run path: the build directory's backends/
  // when built, <libdir>/offscreen-bench when installed. The module is
  // never unloaded: Mesa's threads may outlive any use of it.
  const std::string file = "offscreen-bench-backend-" + name + ".so";
  std::string path;
  for (const std::string& dir : search_path()) {
    const std::string candidate = dir + "/" + file;
    if (access(candidate.c_str(), F_OK) == 0) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) {
    why = "cannot load the back end " + name + ": " + file +
          " is in none of the program's library directories";
    return nullptr;
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* error = dlerror();
    why = "cannot load the back end " + name + ": " + (error ? error : path);
    return nullptr;
  }
  auto entry = reinterpret_cast<backend_entry>(dlsym(module, backend_entry_name));
  backend* b =
      entry != nullptr ? entry(backend_interface_version, common::program_name()) : nullptr;
  if (b == nullptr) {
    why = "cannot load the back end " + name + ": " + file + " is not a back end of this build";
    dlclose(module);
    return nullptr;
  }
  loaded_name = name;
  loaded = b;
  return b;
}

}  // namespace render

#include "backends/osmesa.h"

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <cstdlib>
#include <cstring>

#include "backends/gl_strings.h"
#include "backends/scene.h"
#include "backends/scene_draw.h"
#include "backends/slot_buffer.h"
#include "common/messages.h"

namespace backends {

namespace {

class osmesa_slot : public render::slot {
 public:
  osmesa_slot(int index, OSMesaContext context, unsigned char* buffer,
              const render::image_size& size)
      : render::slot(index, buffer, size), context(context) {}
  ~osmesa_slot() override {
    OSMesaDestroyContext(context);
    free_slot_buffer(pixels());
  }
  const OSMesaContext context;
  scene_objects objects;
};

// OSMesa dereferences a null screen inside OSMesaCreateContext when
// GALLIUM_DRIVER names a driver it was not built with, so the value is
// checked before any context exists. An empty value is Mesa's default, as
// if unset.
bool driver_supported(render::failure& why) {
  const char* driver = std::getenv("GALLIUM_DRIVER");
  if (driver == nullptr || *driver == '\0') return true;
  for (const char* known : {"llvmpipe", "softpipe"})
    if (std::strcmp(driver, known) == 0) return true;
  why = common::formatted("GALLIUM_DRIVER=%s: not a driver of the off-screen library (use "
                          "llvmpipe or softpipe, or leave it unset)",
                          driver);
  return false;
}

class osmesa : public render::backend {
 public:
  bool start(render::failure& why) override {
    install_toolkit_error_handler();
    return driver_supported(why) && prepare_scene(scene(), OSMesaGetProcAddress, why);
  }

  void stop() override {}

  std::unique_ptr<render::slot> create_slot(int index, render::failure& why) override {
    // Context first, then its buffer, as the slots have always been made.
    OSMesaContext context = OSMesaCreateContext(OSMESA_RGBA, nullptr);
    if (context == nullptr) {
      why = common::formatted("cannot create off-screen context for slot %d", index);
      return nullptr;
    }
    unsigned char* buffer = allocate_slot_buffer(index, scene().size, why);
    if (buffer == nullptr) {
      OSMesaDestroyContext(context);
      return nullptr;
    }
    return std::make_unique<osmesa_slot>(index, context, buffer, scene().size);
  }

  bool bind(render::slot& s, render::failure& why) override {
    auto& own = static_cast<osmesa_slot&>(s);
    if (!OSMesaMakeCurrent(own.context, own.pixels(), GL_UNSIGNED_BYTE, s.size().width,
                           s.size().height)) {
      why = common::formatted("cannot bind the context of slot %d", s.index());
      return false;
    }
    return true;
  }

  bool render_into_slot(render::slot& s, render::failure& why) override {
    if (!bind(s, why)) return false;
    // OSMesa draws into the slot's own buffer: once glFinish() has returned
    // in the scene, the image is there.
    auto& own = static_cast<osmesa_slot&>(s);
    if (clear_and_draw_scene(scene(), own.objects, why)) return true;
    why = common::formatted("cannot render slot %d: %s", s.index(), why.c_str());
    return false;
  }

  // A context may stay current in a thread that has finished with it: OSMesa
  // lets another thread bind it meanwhile.
  void unbind() override {}

  int stopwatch_reading() override { return toolkit_milliseconds(); }

  bool describe(render::gl_strings& strings, render::failure& why) override {
    constexpr int size = 8;
    static unsigned char buffer[size * size * 4];
    OSMesaContext context = OSMesaCreateContext(OSMESA_RGBA, nullptr);
    if (context == nullptr) {
      why = "cannot create an off-screen context";
      return false;
    }
    bool ok = OSMesaMakeCurrent(context, buffer, GL_UNSIGNED_BYTE, size, size);
    if (!ok) why = "cannot bind an off-screen context";
    ok = ok && read_gl_strings(strings, why);
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    OSMesaDestroyContext(context);
    return ok;
  }

  bool describe_slot(render::slot& s, render::gl_strings& strings, render::failure& why) override {
    return read_slot_gl_strings(*this, s, strings, why);
  }

  std::string platform() override {
    return "OSMesa, Mesa's off-screen library, drawing straight into main memory "
           "(no EGL, no device)";
  }
};

}  // namespace

render::backend& osmesa_backend() {
  static osmesa instance;
  return instance;
}

}  // namespace backends

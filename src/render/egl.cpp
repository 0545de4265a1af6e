#include "render/egl.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>

#include "common/messages.h"
#include "render/gl_strings.h"
#include "render/scene.h"
#include "render/slot_buffer.h"

namespace render {

namespace {

const char* egl_error_name(EGLint code) {
  switch (code) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "unknown EGL error";
  }
}

std::string egl_error() {
  const EGLint code = eglGetError();
  return formatted("%s (0x%04x)", egl_error_name(code), static_cast<unsigned>(code));
}

std::string gl_error_text(GLenum code) {
  const char* name = "unknown GL error";
  switch (code) {
    case GL_INVALID_ENUM: name = "GL_INVALID_ENUM"; break;
    case GL_INVALID_VALUE: name = "GL_INVALID_VALUE"; break;
    case GL_INVALID_OPERATION: name = "GL_INVALID_OPERATION"; break;
    case GL_INVALID_FRAMEBUFFER_OPERATION: name = "GL_INVALID_FRAMEBUFFER_OPERATION"; break;
    case GL_OUT_OF_MEMORY: name = "GL_OUT_OF_MEMORY"; break;
    case GL_STACK_OVERFLOW: name = "GL_STACK_OVERFLOW"; break;
    case GL_STACK_UNDERFLOW: name = "GL_STACK_UNDERFLOW"; break;
  }
  return formatted("%s (0x%04x)", name, code);
}

std::string framebuffer_status_text(GLenum status) {
  const char* name = "unknown status";
  switch (status) {
    case 0: name = "no status"; break;
    case GL_FRAMEBUFFER_UNDEFINED: name = "GL_FRAMEBUFFER_UNDEFINED"; break;
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: name = "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT"; break;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
      name = "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
      break;
    case GL_FRAMEBUFFER_UNSUPPORTED: name = "GL_FRAMEBUFFER_UNSUPPORTED"; break;
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: name = "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE"; break;
  }
  return formatted("%s (0x%04x)", name, status);
}

bool has_extension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const std::size_t length = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length)
    if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
      return true;
  return false;
}

// Mesa's software device, for an EGL without the surfaceless platform.
EGLDisplay software_device_display() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client, "EGL_EXT_device_enumeration") ||
      !has_extension(client, "EGL_EXT_platform_device"))
    return EGL_NO_DISPLAY;
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(
      eglGetProcAddress("eglQueryDevicesEXT"));
  auto query_device_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
      eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (query_devices == nullptr || query_device_string == nullptr) return EGL_NO_DISPLAY;
  EGLDeviceEXT devices[16];
  EGLint count = 0;
  if (!query_devices(16, devices, &count)) return EGL_NO_DISPLAY;
  for (EGLint i = 0; i < count; ++i)
    if (has_extension(query_device_string(devices[i], EGL_EXTENSIONS),
                      "EGL_MESA_device_software"))
      return eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
  return EGL_NO_DISPLAY;
}

class egl_slot : public slot {
 public:
  egl_slot(int index, EGLDisplay display, EGLContext context, unsigned char* buffer)
      : slot(index, buffer), display(display), context(context) {}
  ~egl_slot() override {
    // The framebuffer's objects belong to the context: delete them while it
    // is current here, then let go of it before destroying it, so that it
    // is destroyed now rather than when it stops being current.
    if (framebuffer != 0 &&
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
      glDeleteFramebuffers(1, &framebuffer);
      glDeleteRenderbuffers(2, renderbuffers);
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display, context);
    free_slot_buffer(pixels());
  }
  const EGLDisplay display;
  const EGLContext context;
  GLuint framebuffer = 0;
  GLuint renderbuffers[2] = {0, 0};  // colour, depth
};

class egl : public backend {
 public:
  bool start(failure& why) override {
    install_toolkit_error_handler();
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    platform_ = "the surfaceless platform";
    display_ = EGL_NO_DISPLAY;
    if (has_extension(client, "EGL_MESA_platform_surfaceless"))
      display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA,
                                       EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY) {
      platform_ = "Mesa's software device";
      display_ = software_device_display();
    }
    if (display_ == EGL_NO_DISPLAY) {
      why = "cannot get an EGL display for off-screen rendering (neither "
            "Mesa's surfaceless platform nor its software device is there)";
      return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display_, &major, &minor)) {
      why = formatted("cannot initialise EGL on %s: %s", platform_, egl_error().c_str());
      // Mesa refuses a GALLIUM_DRIVER it does not have exactly here.
      if (const char* driver = std::getenv("GALLIUM_DRIVER"); driver && *driver)
        why += formatted("; GALLIUM_DRIVER=%s may name a driver that this Mesa does not have",
                         driver);
      display_ = EGL_NO_DISPLAY;
      return false;
    }
    const char* extensions = eglQueryString(display_, EGL_EXTENSIONS);
    for (const char* needed : {"EGL_KHR_no_config_context", "EGL_KHR_surfaceless_context"}) {
      if (!has_extension(extensions, needed)) {
        why = formatted("cannot render off-screen with this EGL: it lacks %s", needed);
        stop();
        return false;
      }
    }
    if (!bind_api(why)) {
      stop();
      return false;
    }
    return true;
  }

  void stop() override {
    if (display_ != EGL_NO_DISPLAY) eglTerminate(display_);
    display_ = EGL_NO_DISPLAY;
    eglReleaseThread();
  }

  std::unique_ptr<slot> create_slot(int index, failure& why) override {
    EGLContext context = create_context(why);
    if (context == EGL_NO_CONTEXT) {
      why = formatted("cannot create off-screen context for slot %d: %s", index,
                      why.c_str());
      return nullptr;
    }
    unsigned char* buffer = allocate_slot_buffer(index, why);
    if (buffer == nullptr) {
      eglDestroyContext(display_, context);
      return nullptr;
    }
    auto s = std::make_unique<egl_slot>(index, display_, context, buffer);
    if (!bind(*s, why) || !attach_framebuffer(*s, why)) return nullptr;
    unbind();
    return s;
  }

  bool bind(slot& s, failure& why) override {
    auto& own = static_cast<egl_slot&>(s);
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, own.context)) {
      why = formatted("cannot bind the context of slot %d: %s", s.index(),
                      egl_error().c_str());
      return false;
    }
    return true;
  }

  bool render_into_slot(slot& s, failure& why) override {
    if (!bind(s, why)) return false;
    clear_and_render_image();
    // The image lives in the framebuffer's renderbuffer until it is read
    // back; it counts as done only once it is in the slot's buffer. Rows come
    // bottom first, as OSMesa leaves them.
    glReadPixels(0, 0, image_width, image_height, GL_RGBA, GL_UNSIGNED_BYTE, s.pixels());
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
      why = formatted("cannot read back the image of slot %d: %s", s.index(),
                      gl_error_text(error).c_str());
      return false;
    }
    return true;
  }

  // A context can be current in one thread only, and a thread that ends
  // keeps it: every thread lets go of its slot when it is done with it.
  void unbind() override { eglReleaseThread(); }

  int stopwatch_reading() override { return toolkit_milliseconds(); }

  bool describe(gl_strings& strings, failure& why) override {
    EGLContext context = create_context(why);
    if (context == EGL_NO_CONTEXT) {
      why = "cannot create an off-screen context: " + why;
      return false;
    }
    bool ok = eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    if (!ok) why = "cannot bind an off-screen context: " + egl_error();
    ok = ok && read_gl_strings(strings, why);
    unbind();
    eglDestroyContext(display_, context);
    return ok;
  }

  bool describe_slot(slot& s, gl_strings& strings, failure& why) override {
    const bool ok = bind(s, why) && read_gl_strings(strings, why);
    unbind();
    return ok;
  }

  // The display's own words say whose EGL answered: with GLVND, the vendor
  // library that took the platform.
  std::string platform() override {
    const char* version = eglQueryString(display_, EGL_VERSION);
    const char* vendor = eglQueryString(display_, EGL_VENDOR);
    return formatted("EGL %s (%s) on %s", version != nullptr ? version : "of unknown version",
                     vendor != nullptr ? vendor : "unknown vendor", platform_);
  }

 private:
  // Contexts are made for desktop OpenGL: the scene needs its fixed-function
  // lighting, which a compatibility context has and OpenGL ES does not.
  // eglReleaseThread() forgets the thread's API, so it is chosen anew.
  bool bind_api(failure& why) {
    if (eglBindAPI(EGL_OPENGL_API)) return true;
    why = "cannot choose OpenGL as the EGL client API: " + egl_error();
    return false;
  }

  // No config and no surface: the context renders only into framebuffer
  // objects. Without attributes it is a compatibility context of the
  // highest version the driver has.
  EGLContext create_context(failure& why) {
    if (!bind_api(why)) return EGL_NO_CONTEXT;
    EGLContext context =
        eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) why = egl_error();
    return context;
  }

  // An RGBA8 colour and a 24-bit depth renderbuffer of the image's size,
  // with the viewport over them: without a surface the viewport starts out
  // empty.
  bool attach_framebuffer(egl_slot& s, failure& why) {
    glGenFramebuffers(1, &s.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    glGenRenderbuffers(2, s.renderbuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, s.renderbuffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, image_width, image_height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              s.renderbuffers[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, s.renderbuffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, image_width, image_height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              s.renderbuffers[1]);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      why = formatted("cannot set up the framebuffer of slot %d: %s", s.index(),
                      framebuffer_status_text(status).c_str());
      return false;
    }
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glViewport(0, 0, image_width, image_height);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
      why = formatted("cannot set up the framebuffer of slot %d: %s", s.index(),
                      gl_error_text(error).c_str());
      return false;
    }
    return true;
  }

  EGLDisplay display_ = EGL_NO_DISPLAY;
  const char* platform_ = "";  // where display_ came from, in words
};

}  // namespace

backend& egl_backend() {
  static egl instance;
  return instance;
}

}  // namespace render

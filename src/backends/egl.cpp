#include "backends/egl.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backends/gl_strings.h"
#include "backends/scene.h"
#include "backends/scene_draw.h"
#include "backends/slot_buffer.h"
#include "common/messages.h"

namespace backends {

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
  return common::formatted("%s (0x%04x)", egl_error_name(code), static_cast<unsigned>(code));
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
  return common::formatted("%s (0x%04x)", name, code);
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
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
      name = "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
      break;
  }
  return common::formatted("%s (0x%04x)", name, status);
}

bool has_extension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const std::size_t length = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length)
    if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0')) return true;
  return false;
}

// A string from the EGL for one line of text: control characters would
// break the line, or a message, that it stands in.
std::string printable(const char* text) {
  std::string s = text != nullptr ? text : "";
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

// ---- devices -------------------------------------------------------------------

// The device functions, which an EGL offers through eglGetProcAddress only.
struct device_functions {
  PFNEGLQUERYDEVICESEXTPROC query_devices = nullptr;
  PFNEGLQUERYDEVICESTRINGEXTPROC query_string = nullptr;
  PFNEGLQUERYDEVICEATTRIBEXTPROC query_attribute = nullptr;
};

// Checks the client extensions that listing the devices and making a
// display on one need, and looks up their functions; false, with why
// naming what is missing.
bool client_device_functions(device_functions& f, render::failure& why) {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  // EGL_EXT_device_base is the older name of enumeration and query together.
  const bool base = has_extension(client, "EGL_EXT_device_base");
  for (const char* needed :
       {"EGL_EXT_device_enumeration", "EGL_EXT_device_query", "EGL_EXT_platform_device"}) {
    const bool in_base = std::strcmp(needed, "EGL_EXT_platform_device") != 0 && base;
    if (!in_base && !has_extension(client, needed)) {
      why = common::formatted("this EGL lacks %s", needed);
      return false;
    }
  }
  f.query_devices =
      reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  f.query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
      eglGetProcAddress("eglQueryDeviceStringEXT"));
  f.query_attribute = reinterpret_cast<PFNEGLQUERYDEVICEATTRIBEXTPROC>(
      eglGetProcAddress("eglQueryDeviceAttribEXT"));
  if (f.query_devices == nullptr || f.query_string == nullptr || f.query_attribute == nullptr) {
    why = "this EGL names the device extensions but has not their functions";
    return false;
  }
  return true;
}

bool enumerate_devices(const device_functions& f, std::vector<EGLDeviceEXT>& devices,
                       render::failure& why) {
  // More than any machine has: a count beyond it is not taken at its word.
  constexpr EGLint most = 1024;
  EGLint count = 0;
  devices.clear();
  if (!f.query_devices(0, nullptr, &count)) {
    why = "eglQueryDevicesEXT failed: " + egl_error();
    return false;
  }
  if (count <= 0) return true;
  devices.assign(static_cast<std::size_t>(count < most ? count : most), EGL_NO_DEVICE_EXT);
  EGLint listed = 0;
  if (!f.query_devices(static_cast<EGLint>(devices.size()), devices.data(), &listed)) {
    why = "eglQueryDevicesEXT failed: " + egl_error();
    devices.clear();
    return false;
  }
  devices.resize(listed < 0 ? 0 : std::min(devices.size(), static_cast<std::size_t>(listed)));
  return true;
}

bool is_software_device(const device_functions& f, EGLDeviceEXT device) {
  return has_extension(f.query_string(device, EGL_EXTENSIONS), "EGL_MESA_device_software");
}

// What the EGL says of a device, without a display on it.
render::device_description described_device(const device_functions& f, EGLDeviceEXT device,
                                            std::size_t index) {
  render::device_description d;
  d.index = index;
  const char* extensions = f.query_string(device, EGL_EXTENSIONS);
  d.software = has_extension(extensions, "EGL_MESA_device_software");
  if (has_extension(extensions, "EGL_EXT_device_drm"))
    d.primary_node = printable(f.query_string(device, EGL_DRM_DEVICE_FILE_EXT));
  if (has_extension(extensions, "EGL_EXT_device_drm_render_node"))
    d.render_node = printable(f.query_string(device, EGL_DRM_RENDER_NODE_FILE_EXT));
  EGLAttrib cuda = 0;
  if (has_extension(extensions, "EGL_NV_device_cuda") &&
      f.query_attribute(device, EGL_CUDA_DEVICE_NV, &cuda) && cuda >= 0 && cuda < 65536)
    d.cuda_device = static_cast<int>(cuda);
  return d;
}

// The PCI address of the device behind a DRM node, as the kernel names it
// (/sys/dev/char/MAJOR:MINOR/device links to .../0000:65:00.0); "" where
// the node is not a PCI device's or the kernel does not say. Only stat()
// and readlink(): the node is never opened.
std::string pci_bus_of(const std::string& node) {
  struct stat st;
  if (node.empty() || stat(node.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return "";
  const std::string device =
      common::formatted("/sys/dev/char/%u:%u/device", major(st.st_rdev), minor(st.st_rdev));
  auto link = [](const std::string& path) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
  };
  const std::string subsystem = link(device + "/subsystem");
  if (subsystem.size() < 4 || subsystem.compare(subsystem.size() - 4, 4, "/pci") != 0) return "";
  const std::string target = link(device);
  return printable(target.substr(target.find_last_of('/') + 1).c_str());
}

// Mesa's software device, for an EGL without the surfaceless platform.
EGLDisplay software_device_display() {
  device_functions f;
  std::vector<EGLDeviceEXT> devices;
  render::failure ignored;
  if (!client_device_functions(f, ignored) || !enumerate_devices(f, devices, ignored))
    return EGL_NO_DISPLAY;
  for (EGLDeviceEXT device : devices)
    if (is_software_device(f, device))
      return eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
  return EGL_NO_DISPLAY;
}

// ---- contexts ------------------------------------------------------------------

// How contexts are made on a display. On Mesa's own platforms: no config, no
// surface and no attributes, as the back end has always made them. On a
// device: a config, a 1x1 pbuffer where the display cannot bind a context
// without a surface, and an explicit request for the compatibility profile,
// all of it EGL 1.5 or its extensions, so that a vendor's EGL serves too.
struct context_recipe {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = EGL_NO_CONFIG_KHR;
  bool pbuffer = false;
  bool compatibility = false;  // ask for it, and check that it was given
};

// A context, and its pbuffer where the recipe needs one.
struct egl_context {
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
};

// Contexts are made for desktop OpenGL: the scene needs its fixed-function
// lighting, which a compatibility context has and OpenGL ES does not.
// eglReleaseThread() forgets the thread's API, so it is chosen anew.
bool bind_api(render::failure& why) {
  if (eglBindAPI(EGL_OPENGL_API)) return true;
  why = "cannot choose OpenGL as the EGL client API: " + egl_error();
  return false;
}

// Without version attributes the context is of the highest version the
// driver has that keeps the fixed-function pipeline.
bool create_context(const context_recipe& r, egl_context& c, render::failure& why) {
  static const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR,
                                         EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT_KHR,
                                         EGL_NONE};
  static const EGLint one_pixel[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  c = egl_context{};
  if (!bind_api(why)) return false;
  c.context = eglCreateContext(r.display, r.config, EGL_NO_CONTEXT,
                               r.compatibility ? compatibility : nullptr);
  if (c.context == EGL_NO_CONTEXT) {
    why = egl_error();
    return false;
  }
  if (r.pbuffer) {
    c.surface = eglCreatePbufferSurface(r.display, r.config, one_pixel);
    if (c.surface == EGL_NO_SURFACE) {
      why = "cannot create its 1x1 pbuffer: " + egl_error();
      eglDestroyContext(r.display, c.context);
      c.context = EGL_NO_CONTEXT;
      return false;
    }
  }
  return true;
}

void destroy_context(EGLDisplay display, const egl_context& c) {
  eglDestroyContext(display, c.context);
  if (c.surface != EGL_NO_SURFACE) eglDestroySurface(display, c.surface);
}

bool make_current(EGLDisplay display, const egl_context& c) {
  return eglMakeCurrent(display, c.surface, c.surface, c.context);
}

// The current context keeps the fixed-function pipeline: a core profile
// (from an EGL that does not honour the request) would draw nothing.
// Before OpenGL 3.2 there is no profile to ask for, and the query fails.
bool is_compatibility_context(render::failure& why) {
  GLint mask = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
  if ((mask & GL_CONTEXT_CORE_PROFILE_BIT) == 0) return true;
  why = "its OpenGL context is a core profile, without the fixed-function pipeline";
  return false;
}

// What a small context made for the purpose and released again reports.
struct context_report {
  std::string vendor, renderer, version;
};

bool query_context(const context_recipe& r, context_report& report, render::failure& why) {
  egl_context c;
  if (!create_context(r, c, why)) {
    why = "cannot create an off-screen context: " + why;
    return false;
  }
  bool ok = make_current(r.display, c);
  if (!ok) why = "cannot bind an off-screen context: " + egl_error();
  render::gl_strings strings;
  ok = ok && read_gl_strings(strings, why);
  if (ok && r.compatibility) ok = is_compatibility_context(why);
  if (ok) {
    const GLubyte* vendor = glGetString(GL_VENDOR);
    report.vendor = printable(reinterpret_cast<const char*>(vendor));
    report.version = printable(strings.version.c_str());
    report.renderer = printable(strings.renderer.c_str());
  }
  // A context can be current in one thread only, and a thread keeps it
  // until it lets go.
  eglReleaseThread();
  destroy_context(r.display, c);
  return ok;
}

// Why eglInitialize failed on a display, said where.
std::string initialise_failure(const std::string& where) {
  std::string why =
      common::formatted("cannot initialise EGL on %s: %s", where.c_str(), egl_error().c_str());
  // Mesa refuses a GALLIUM_DRIVER it does not have exactly here, and zink
  // on a machine whose only Vulkan device is the CPU (lavapipe) unless it
  // is told that software will do.
  const char* driver = std::getenv("GALLIUM_DRIVER");
  const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (driver != nullptr && std::strcmp(driver, "zink") == 0 &&
      (software == nullptr || *software == '\0'))
    why += "; GALLIUM_DRIVER=zink needs a Vulkan device, or LIBGL_ALWAYS_SOFTWARE=1 to take "
           "the CPU's (lavapipe)";
  else if (driver != nullptr && *driver != '\0')
    why += common::formatted("; GALLIUM_DRIVER=%s may name a driver that this Mesa does not have",
                             driver);
  return why;
}

// A display on the device, initialised, with the recipe of its contexts:
// what the device path needs of the display is checked, and a missing
// extension named. On failure nothing is left initialised.
bool open_device_display(EGLDeviceEXT device, context_recipe& r, render::failure& why) {
  r = context_recipe{};
  r.display = eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
  if (r.display == EGL_NO_DISPLAY) {
    why = "cannot get an EGL display on it: " + egl_error();
    return false;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(r.display, &major, &minor)) {
    why = initialise_failure("it");
    r.display = EGL_NO_DISPLAY;
    return false;
  }
  auto fail = [&](const std::string& reason) {
    why = reason;
    eglTerminate(r.display);
    r.display = EGL_NO_DISPLAY;
    return false;
  };
  const char* extensions = eglQueryString(r.display, EGL_EXTENSIONS);
  // The compatibility profile is asked for with EGL 1.5's attribute, which
  // KHR_create_context brought to earlier versions.
  if ((major < 1 || (major == 1 && minor < 5)) &&
      !has_extension(extensions, "EGL_KHR_create_context"))
    return fail(common::formatted("its EGL %d.%d lacks EGL_KHR_create_context", major, minor));
  r.pbuffer = !has_extension(extensions, "EGL_KHR_surfaceless_context");
  r.compatibility = true;
  render::failure api;
  if (!bind_api(api)) return fail(api);
  const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
                           r.pbuffer ? EGL_PBUFFER_BIT : 0, EGL_NONE};
  EGLint count = 0;
  if (!eglChooseConfig(r.display, wanted, &r.config, 1, &count) || count < 1)
    return fail(r.pbuffer ? "it has no OpenGL configuration with a pbuffer (and lacks "
                            "EGL_KHR_surfaceless_context)"
                          : "it has no OpenGL configuration");
  return true;
}

class egl_slot : public render::slot {
 public:
  egl_slot(int index, EGLDisplay display, egl_context context, unsigned char* buffer,
           const render::image_size& size)
      : render::slot(index, buffer, size), display(display), context(context) {}
  ~egl_slot() override {
    // The framebuffer's objects belong to the context: delete them while it
    // is current here, then let go of it before destroying it, so that it
    // is destroyed now rather than when it stops being current.
    if (framebuffer != 0 && make_current(display, context)) {
      glDeleteFramebuffers(1, &framebuffer);
      glDeleteRenderbuffers(2, renderbuffers);
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    destroy_context(display, context);
    free_slot_buffer(pixels());
  }
  const EGLDisplay display;
  const egl_context context;
  GLuint framebuffer = 0;
  GLuint renderbuffers[2] = {0, 0};  // colour, depth
  scene_objects objects;
};

class egl : public render::backend {
 public:
  bool use_device(const render::device_choice& device, render::failure&) override {
    device_ = device;
    return true;
  }

  bool start(render::failure& why) override {
    install_toolkit_error_handler();
    if (!start_display(why)) return false;
    if (prepare_scene(scene(), eglGetProcAddress, why)) return true;
    stop();
    return false;
  }

  bool start_display(render::failure& why) {
    if (device_.chosen()) return start_on_device(why);
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    platform_ = "the surfaceless platform";
    display_ = EGL_NO_DISPLAY;
    if (has_extension(client, "EGL_MESA_platform_surfaceless"))
      display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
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
      why = initialise_failure(platform_);
      display_ = EGL_NO_DISPLAY;
      return false;
    }
    const char* extensions = eglQueryString(display_, EGL_EXTENSIONS);
    for (const char* needed : {"EGL_KHR_no_config_context", "EGL_KHR_surfaceless_context"}) {
      if (!has_extension(extensions, needed)) {
        why = common::formatted("cannot render off-screen with this EGL: it lacks %s", needed);
        stop();
        return false;
      }
    }
    if (!bind_api(why)) {
      stop();
      return false;
    }
    recipe_ = context_recipe{};
    recipe_.display = display_;
    return true;
  }

  void stop() override {
    if (display_ != EGL_NO_DISPLAY) eglTerminate(display_);
    display_ = EGL_NO_DISPLAY;
    recipe_ = context_recipe{};
    eglReleaseThread();
  }

  std::unique_ptr<render::slot> create_slot(int index, render::failure& why) override {
    egl_context context;
    if (!create_context(recipe_, context, why)) {
      why =
          common::formatted("cannot create off-screen context for slot %d: %s", index, why.c_str());
      return nullptr;
    }
    unsigned char* buffer = allocate_slot_buffer(index, scene().size, why);
    if (buffer == nullptr) {
      destroy_context(display_, context);
      return nullptr;
    }
    auto s = std::make_unique<egl_slot>(index, display_, context, buffer, scene().size);
    if (!bind(*s, why) || !attach_framebuffer(*s, why)) return nullptr;
    unbind();
    return s;
  }

  bool bind(render::slot& s, render::failure& why) override {
    auto& own = static_cast<egl_slot&>(s);
    if (!make_current(display_, own.context)) {
      why = common::formatted("cannot bind the context of slot %d: %s", s.index(),
                              egl_error().c_str());
      return false;
    }
    return true;
  }

  bool render_into_slot(render::slot& s, render::failure& why) override {
    if (!bind(s, why)) return false;
    auto& own = static_cast<egl_slot&>(s);
    if (!clear_and_draw_scene(scene(), own.objects, why)) {
      why = common::formatted("cannot render slot %d: %s", s.index(), why.c_str());
      return false;
    }
    // The image lives in the framebuffer's renderbuffer until it is read
    // back; it counts as done only once it is in the slot's buffer. Rows come
    // bottom first, as OSMesa leaves them.
    glReadPixels(0, 0, s.size().width, s.size().height, GL_RGBA, GL_UNSIGNED_BYTE, s.pixels());
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
      why = common::formatted("cannot read back the image of slot %d: %s", s.index(),
                              gl_error_text(error).c_str());
      return false;
    }
    return true;
  }

  // A context can be current in one thread only, and a thread that ends
  // keeps it: every thread lets go of its slot when it is done with it.
  void unbind() override { eglReleaseThread(); }

  int stopwatch_reading() override { return toolkit_milliseconds(); }

  bool describe(render::gl_strings& strings, render::failure& why) override {
    context_report report;
    if (!query_context(recipe_, report, why)) return false;
    strings.version = report.version;
    strings.renderer = report.renderer;
    return true;
  }

  bool describe_slot(render::slot& s, render::gl_strings& strings, render::failure& why) override {
    return read_slot_gl_strings(*this, s, strings, why);
  }

  // The display's own words say whose EGL answered: with GLVND, the vendor
  // library that took the platform or the device.
  std::string platform() override {
    const char* version = eglQueryString(display_, EGL_VERSION);
    const char* vendor = eglQueryString(display_, EGL_VENDOR);
    return common::formatted("EGL %s (%s) on %s",
                             version != nullptr ? version : "of unknown version",
                             vendor != nullptr ? vendor : "unknown vendor", platform_.c_str());
  }

  bool list_devices(std::vector<render::device_description>& devices,
                    render::failure& why) override {
    device_functions f;
    std::vector<EGLDeviceEXT> handles;
    devices.clear();
    if (!client_device_functions(f, why) || !enumerate_devices(f, handles, why)) {
      why = "cannot list the EGL devices: " + why;
      return false;
    }
    for (std::size_t i = 0; i < handles.size(); ++i) {
      render::device_description d = described_device(f, handles[i], i);
      d.pci_bus = pci_bus_of(d.render_node.empty() ? d.primary_node : d.render_node);
      context_recipe r;
      context_report report;
      if (!open_device_display(handles[i], r, d.context_problem)) {
        devices.push_back(d);
        continue;
      }
      if (query_context(r, report, d.context_problem)) {
        d.vendor = report.vendor;
        d.renderer = report.renderer;
        d.version = report.version;
      }
      eglTerminate(r.display);
      devices.push_back(d);
    }
    eglReleaseThread();
    return true;
  }

 private:
  // The chosen device, its display initialised and checked, and a context
  // made and checked there before any slot: every way the choice can fail
  // is reported with the devices there are, before anything is rendered.
  bool start_on_device(render::failure& why) {
    const std::string what = "cannot render on EGL device " + device_.given + ": ";
    device_functions f;
    std::vector<EGLDeviceEXT> handles;
    if (!client_device_functions(f, why) || !enumerate_devices(f, handles, why)) {
      why = what + why;
      return false;
    }
    std::vector<render::device_description> devices;
    for (std::size_t i = 0; i < handles.size(); ++i)
      devices.push_back(described_device(f, handles[i], i));
    std::size_t index = 0;
    if (!render::find_device(device_, devices, index, why)) {
      why = what + why;
      return false;
    }
    context_report report;
    render::failure reason;
    if (!open_device_display(handles[index], recipe_, reason)) {
      why = what + reason + render::devices_listed(devices);
      return false;
    }
    display_ = recipe_.display;
    if (!query_context(recipe_, report, reason)) {
      why = what + "no OpenGL compatibility context there: " + reason +
            render::devices_listed(devices);
      stop();
      return false;
    }
    platform_ = render::device_found_text(devices[index]);
    return true;
  }

  // An RGBA8 colour and a 24-bit depth renderbuffer of the image's size,
  // with the viewport over them: without a surface (or with a 1x1 pbuffer)
  // the viewport does not cover the image.
  bool attach_framebuffer(egl_slot& s, render::failure& why) {
    glGenFramebuffers(1, &s.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    glGenRenderbuffers(2, s.renderbuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, s.renderbuffers[0]);
    const int width = s.size().width, height = s.size().height;
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              s.renderbuffers[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, s.renderbuffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              s.renderbuffers[1]);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      why = common::formatted("cannot set up the framebuffer of slot %d: %s", s.index(),
                              framebuffer_status_text(status).c_str());
      return false;
    }
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glViewport(0, 0, width, height);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
      why = common::formatted("cannot set up the framebuffer of slot %d: %s", s.index(),
                              gl_error_text(error).c_str());
      return false;
    }
    return true;
  }

  render::device_choice device_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  context_recipe recipe_;
  std::string platform_;  // where display_ came from, in words
};

}  // namespace

render::backend& egl_backend() {
  static egl instance;
  return instance;
}

}  // namespace backends

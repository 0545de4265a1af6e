// The off-screen rendering back ends and their render slots.
//
// A back end is one way of rendering into main memory without a display
// (Mesa's OSMesa, or EGL with a framebuffer object read back into memory).
// Each is built as a module of its own that the program loads at run time
// (see loader.h): its gl* calls, and those the toolkit makes for it, must
// reach its own GL library, which only a link order of its own guarantees.
// Everything that calls GL therefore lives behind this interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/benchmark_format.h"
#include "render/device.h"
#include "render/scene.h"

namespace render {

// A render slot: one off-screen context and the RGBA buffer in main memory
// that holds its image (1 MiB at the default 512x512), row 0 at the bottom. The slot owns both from
// its creation to its destruction; destroying it releases them.
class slot {
 public:
  virtual ~slot() = default;
  slot(const slot&) = delete;
  slot& operator=(const slot&) = delete;

  int index() const { return index_; }
  const unsigned char* pixels() const { return pixels_; }
  unsigned char* pixels() { return pixels_; }
  const image_size& size() const { return size_; }

 protected:
  slot(int index, unsigned char* pixels, const image_size& size)
      : index_(index), pixels_(pixels), size_(size) {}

 private:
  int index_;
  unsigned char* pixels_;
  image_size size_;
};

// A failure, as the text that follows "<program>: " in a message.
using failure = std::string;

// What the library says about a context: GL_VERSION and GL_RENDERER.
struct gl_strings {
  std::string version, renderer;
};

class backend {
 public:
  virtual ~backend() = default;

  // Chooses the device that start() renders on; call before start(). No
  // choice (the default) is the back end's own platform. False, with why
  // set, for a back end without devices.
  virtual bool use_device(const device_choice& device, failure& why) {
    if (!device.chosen()) return true;
    why = "this back end has no devices to choose from";
    return false;
  }

  // Chooses what every image is and its size; call before start(). The
  // default is the three spheres at 512x512. A mesh scene comes with its
  // mesh already read.
  void use_scene(const scene_choice& scene) { scene_ = scene; }
  const scene_choice& scene() const { return scene_; }

  // Process-wide set-up before the first slot (EGL: the display). Returns
  // false with why set when the library cannot render here.
  virtual bool start(failure& why) = 0;
  // Undoes start(), after the last slot is gone.
  virtual void stop() = 0;

  // Creates slot `index`: its context and its buffer. Null, with why set,
  // when either cannot be had; nothing is left behind then.
  virtual std::unique_ptr<slot> create_slot(int index, failure& why) = 0;

  // Makes the slot current in the calling thread and points its rendering
  // at the slot's image.
  virtual bool bind(slot& s, failure& why) = 0;

  // Renders one image of the scene into the slot in the calling thread:
  // bind, clear colour and depth, draw (the spheres: render_image()), and
  // wherever the library does not draw
  // straight into the slot's buffer, read the pixels back into it. When it
  // returns true the image is complete in main memory. If the binding is
  // refused nothing is drawn and no other slot is touched.
  virtual bool render_into_slot(slot& s, failure& why) = 0;

  // Leaves no context current in the calling thread. A context can be
  // current in one thread only with some libraries (EGL), so a thread that
  // has finished with its slot lets go of it before another thread binds it.
  virtual void unbind() = 0;

  // The toolkit's millisecond clock (the benchmark's stopwatch), an int on
  // the toolkit's own time base.
  virtual int stopwatch_reading() = 0;

  // GL_VERSION and GL_RENDERER of a small context of this back end, made
  // and released for the purpose. Call between start() and stop().
  virtual bool describe(gl_strings& strings, failure& why) = 0;

  // GL_VERSION and GL_RENDERER of slot s's own context: what its images
  // are rendered with. Binds it in the calling thread and lets go of it.
  virtual bool describe_slot(slot& s, gl_strings& strings, failure& why) = 0;

  // Where this back end renders, in words: for EGL the platform or device
  // that start() found, with EGL's version and vendor; for OSMesa what it
  // is. Call between start() and stop().
  virtual std::string platform() = 0;

  // Every device there is to render on, each with what a small context of
  // its own reports (a device where none can be had is listed with why).
  // Makes and ends displays of its own: call it instead of start(). False,
  // with why set, when devices cannot be enumerated here.
  virtual bool list_devices(std::vector<device_description>& devices, failure& why) {
    devices.clear();
    why = "this back end has no devices to list";
    return false;
  }

 private:
  scene_choice scene_;
};

// The module interface: each back-end module exports one function of this
// type under the name backend_entry_name. It returns the module's back end,
// or null when the module was built for another version of this interface.
// Messages that the module must print itself (a toolkit error that ends the
// program) start with program_name.
constexpr int backend_interface_version = 4;
using backend_entry = backend* (*)(int interface_version, const char* program_name);
constexpr const char* backend_entry_name = "offscreen_bench_backend";

}  // namespace render

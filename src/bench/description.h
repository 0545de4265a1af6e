// What a run renders with, found out in one place for every output that
// names it: --verbose's lines on stderr, and whatever else reports a run.
#pragma once

#include <string>

#include "render/backend.h"

namespace bench {

struct run_description {
  std::string backend;    // the back end's name, as --backend takes it
  std::string platform;   // where it renders: EGL's platform or device, or OSMesa
  render::gl_strings gl;  // GL_RENDERER and GL_VERSION of the run's contexts
  std::string scene;      // as --scene names it
  render::image_size size;
};

// Asks the back end, through its own GL library, about the context of slot
// s, one of the run's own: call once the slots are made, before the phases,
// in the thread that runs the single-thread phase. False, with why set, when
// the slot cannot be bound or its context does not say.
bool describe_run(const std::string& backend_name, render::backend& backend, render::slot& s,
                  run_description& description, render::failure& why);

// The lines that --verbose prints: one fact each, its label first.
std::string description_text(const run_description& description);

}  // namespace bench

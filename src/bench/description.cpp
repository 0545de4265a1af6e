/*
 * Gathers what a run renders with into one run_description, partly from the back end's own answers
 * and partly from the slot's GL context, and turns it into labelled text.
 */
#include "bench/description.h"

#include "common/messages.h"

namespace bench {

bool describe_run(const std::string& backend_name, render::backend& backend, render::slot& s,
                  run_description& description, render::failure& why) {
  description.backend = backend_name;
  description.platform = backend.platform();
  description.scene = backend.scene().name();
  description.size = backend.scene().size;
  // Asked last, so on false the other fields are already filled and gl is not to be relied on.
  if (backend.describe_slot(s, description.gl, why)) return true;
  // The old text of why is formatted into the new message before the assignment replaces it.
  why = common::formatted("cannot read GL_RENDERER and GL_VERSION of slot %d: %s", s.index(),
                          why.c_str());
  return false;
}

std::string description_text(const run_description& description) {
  return "Back end:     " + description.backend + "\n" + "Platform:     " + description.platform +
         "\n" + "GL_RENDERER:  " + description.gl.renderer + "\n" +
         "GL_VERSION:   " + description.gl.version + "\n" + "Scene:        " + description.scene +
         "\n" + "Size:         " + description.size.text() + "\n";
}

}  // namespace bench

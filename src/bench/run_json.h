// offscreen-bench --json: what rendered and when, as a script reads it.
#pragma once

#include <string>

#include "bench/description.h"
#include "bench/timeline.h"

namespace bench {

// The document: format and version, the back end, its platform or device
// (device: the --device DEVICE as given, "" for none), GL_RENDERER and
// GL_VERSION, the scene and the image size ("512x512"), both phases in ns
// with the process's CPU clock at their start and end, and one record per
// image in the order rendered, each with its phase, slot, thread, index
// within the slot, start and end, whether it was its context's first image
// and, in the single-thread phase, the CPU clock at its start and end.
std::string run_json(const run_description& description, const std::string& device,
                     const run_timeline& timeline);

}  // namespace bench

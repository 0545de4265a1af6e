// The workers' side: what runs in the processes that the command starts.
// Only these processes load a back end: the command itself never touches
// GL, so that it can fork them safely (a fork of a process in which Mesa's
// or LLVM's threads already run may leave their locks held for ever).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "render/backend.h"
#include "render/gl_probe.h"

namespace scaling {

// The workers of one process in one run.
struct worker_job {
  std::string backend;
  std::optional<std::string> device;  // the DEVICE that chose an EGL device, if any
  // The configuration's scene=NAME and size=WxH, if it names them.
  std::optional<std::string> scene, size;
  int first_worker = 1;  // the number of its first slot's worker
  int slots = 1;         // slots, and threads, in this process
  int images = 0;        // N, after the first image
  // The lone worker's image, which every image must equal.
  const std::vector<unsigned char>* reference = nullptr;
};

// "worker 3", or "the process of workers 1 to 4": the job's process as the
// command's messages name it.
std::string process_name(const worker_job& job);

// In a child with a control channel (see protocol.h): loads the back end,
// creates the slots (slot index = worker number - 1) and one thread each,
// says "ready", and then, at each "go", renders each worker's first image,
// and then its N images, timing every one and comparing it with the
// reference. A crash is reported on standard error with its stack (see
// process/crash_report.h). Returns the child's exit status: 0 when everything was
// rendered and sent, 1 after a "fail" message.
int run_workers(const worker_job& job);

// In a child: a lone worker renders one image of the job's back end and
// scene, on the device where one is chosen, and writes the lines of its GL strings and
// device (see render/gl_probe.h), then the image's bytes (RGBA, row 0 at
// the bottom) on standard output. Returns 0, or 1 after a message on
// standard error.
int make_reference(const worker_job& job);

// The reference as make_reference() prints it, of an image of bytes bytes:
// false when it is not that.
bool parse_reference(const std::string& out, std::size_t bytes, render::probe_report& probe,
                     std::vector<unsigned char>& image);

}  // namespace scaling

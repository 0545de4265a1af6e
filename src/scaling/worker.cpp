#include "scaling/worker.h"

#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/benchmark_format.h"
#include "common/clock.h"
#include "common/messages.h"
#include "image/pixels.h"
#include "process/child.h"
#include "render/gl_probe.h"
#include "render/loader.h"
#include "render/mesa_limits.h"
#include "scaling/protocol.h"

namespace scaling {

namespace {

// A slot's image as it lies in its buffer.
image::pixel_view slot_image(const unsigned char* pixels) {
  return {pixels, common::image_width, common::image_height, image::channels::rgba};
}

// The phases that the process's threads go through together: the main
// thread opens each one at the time the command gave, or calls all off.
class phases {
 public:
  void open(int phase, std::int64_t at_ns) {
    std::lock_guard<std::mutex> hold(lock_);
    phase_ = phase;
    at_ns_ = at_ns;
    changed_.notify_all();
  }
  // The start of the phase, or -1 when everything is called off.
  std::int64_t wait_for(int phase) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return phase_ >= phase || phase_ < 0; });
    return phase_ < 0 ? -1 : at_ns_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int phase_ = 0;
  std::int64_t at_ns_ = 0;
};

// Lines to the command, whole, from whichever thread.
class channel {
 public:
  void send(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    process::send_to_parent(line);
  }

 private:
  std::mutex lock_;
};

struct shared {
  render::backend& backend;
  const worker_job& job;
  phases& phase;
  channel& out;
};

// Renders one image and times it from the phase's common start. False
// after a "fail" message.
bool render_timed(const shared& s, render::slot& slot, std::int64_t common_start,
                  image_record& image) {
  render::failure why;
  const std::int64_t start = common::monotonic_ns();
  const bool rendered = s.backend.render_into_slot(slot, why);
  const std::int64_t end = common::monotonic_ns();
  if (!rendered) {
    s.out.send(fail_line(slot.index() + 1, why));
    return false;
  }
  image.start_ns = start - common_start;
  image.end_ns = end - common_start;
  image.differing = image::pixels_differing_in_any_channel(slot_image(slot.pixels()),
                                                          slot_image(s.job.reference->data()));
  return true;
}

// One worker: its first image, then its N images, each at its phase's
// start; it lets go of its slot at the end, so that the main thread can
// release it.
void work(const shared& s, render::slot& slot) {
  const int worker = slot.index() + 1;
  std::int64_t at = s.phase.wait_for(1);
  image_record first;
  if (at >= 0) {
    common::sleep_until_ns(at);
    if (render_timed(s, slot, at, first)) {
      s.out.send(first_line(worker, first));
      at = s.phase.wait_for(2);
      std::vector<image_record> images(static_cast<std::size_t>(s.job.images));
      bool all = at >= 0;
      if (all) common::sleep_until_ns(at);
      for (std::size_t i = 0; all && i < images.size(); ++i)
        all = render_timed(s, slot, at, images[i]);
      if (all) s.out.send(images_line(worker, images));
    }
  }
  s.backend.unbind();
}

}  // namespace

int run_workers(const worker_job& job) {
  channel out;
  render::failure why;
  // Mesa hangs or crashes under a limit too low for it rather than fail.
  if (!render::mesa_limits_allow({job.backend, job.slots, job.slots}, why)) {
    out.send(fail_line(job.first_worker, why));
    return 1;
  }
  render::backend* backend = render::load_backend(job.backend, why);
  if (backend == nullptr || !backend->start(why)) {
    out.send(fail_line(job.first_worker, why));
    return 1;
  }
  int status = 0;
  {
    std::vector<std::unique_ptr<render::slot>> slots;
    for (int i = 0; i < job.slots && status == 0; ++i) {
      auto slot = backend->create_slot(job.first_worker - 1 + i, why);
      if (slot == nullptr) {
        out.send(fail_line(job.first_worker + i, why));
        status = 1;
      } else {
        slots.push_back(std::move(slot));
      }
    }
    phases phase;
    const shared s{*backend, job, phase, out};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < slots.size() && status == 0; ++i) {
      try {
        threads.emplace_back(work, std::cref(s), std::ref(*slots[i]));
      } catch (const std::system_error& e) {
        out.send(fail_line(slots[i]->index() + 1,
                           std::string("cannot start a worker thread: ") + e.what()));
        status = 1;
      }
    }
    if (status == 0) {
      out.send(ready_line());
      // Without a "go" (the command has closed the channel, or sends
      // something else) everything is called off.
      std::string line;
      std::int64_t at = 0;
      for (int p = 1; p <= 2; ++p) {
        if (!process::read_line_from_parent(line) || !parse_go(line, at)) {
          status = 1;
          break;
        }
        phase.open(p, at);
      }
    }
    if (status != 0) phase.open(-1, 0);
    for (std::thread& t : threads) t.join();
  }
  backend->stop();
  return status;
}

int make_reference(const std::string& backend_name) {
  render::failure why;
  render::backend* backend = nullptr;
  if (!render::mesa_limits_allow({backend_name, 1, 0}, why) ||
      (backend = render::load_backend(backend_name, why)) == nullptr || !backend->start(why)) {
    common::report_error_text(why);
    return 1;
  }
  render::gl_strings strings;
  bool ok = backend->describe(strings, why);
  if (ok) {
    std::unique_ptr<render::slot> slot = backend->create_slot(0, why);
    ok = slot != nullptr && backend->render_into_slot(*slot, why);
    if (ok) {
      backend->unbind();
      std::printf("%s", render::gl_strings_lines(strings).c_str());
      ok = std::fwrite(slot->pixels(), 1, common::buffer_bytes, stdout) == common::buffer_bytes &&
           std::fflush(stdout) == 0;
      if (!ok) why = std::string("cannot write the reference image: ") + std::strerror(errno);
    }
  }
  backend->stop();
  if (!ok) common::report_error_text(why);
  return ok ? 0 : 1;
}

bool parse_reference(const std::string& out, render::gl_strings& gl,
                     std::vector<unsigned char>& image) {
  render::gl_strings strings;
  std::size_t rest = 0;
  if (!render::read_gl_strings_lines(out, strings, rest) ||
      out.size() - rest != common::buffer_bytes)
    return false;
  gl = strings;
  image.assign(out.begin() + static_cast<std::ptrdiff_t>(rest), out.end());
  return true;
}

}  // namespace scaling

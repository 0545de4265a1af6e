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
#include "process/crash_report.h"
#include "render/gl_probe.h"
#include "render/loader.h"
#include "render/mesa_limits.h"
#include "render/mesh.h"
#include "scaling/protocol.h"

namespace scaling {

namespace {

// A slot's image as it lies in its buffer.
image::pixel_view slot_image(const render::slot& slot, const unsigned char* pixels) {
  return {pixels, std::size_t(slot.size().width), std::size_t(slot.size().height),
          image::channels::rgba};
}

// The common starts that the process's threads wait for together, first
// that of the first images and then that of the N images: the main thread
// opens each at the time the command gave, or calls everything off.
class start_gate {
 public:
  void open(int start, std::int64_t at_ns) {
    std::lock_guard<std::mutex> hold(lock_);
    start_ = start;
    at_ns_ = at_ns;
    changed_.notify_all();
  }
  // The time of that start, or -1 when everything is called off.
  std::int64_t wait_for(int start) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return start_ >= start || start_ < 0; });
    return start_ < 0 ? -1 : at_ns_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int start_ = 0;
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
  start_gate& starts;
  channel& out;
};

// Renders one image and times it from its common start. False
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
  image.differing = image::pixels_differing_in_any_channel(
      slot_image(slot, slot.pixels()), slot_image(slot, s.job.reference->data()));
  return true;
}

// One worker: its first image, then its N images, each set at its common
// start; it lets go of its slot at the end, so that the main thread can
// release it.
void work(const shared& s, render::slot& slot) {
  const int worker = slot.index() + 1;
  const process::crash_stack stack(("the thread of worker " + std::to_string(worker)).c_str());
  std::int64_t at = s.starts.wait_for(1);
  image_record first;
  if (at >= 0) {
    common::sleep_until_ns(at);
    if (render_timed(s, slot, at, first)) {
      s.out.send(first_line(worker, first));
      at = s.starts.wait_for(2);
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

// The job's slots, slot index = worker number - 1; false after a "fail"
// message for the first that cannot be created.
bool create_slots(render::backend& backend, const worker_job& job, channel& out,
                  std::vector<std::unique_ptr<render::slot>>& slots) {
  for (int i = 0; i < job.slots; ++i) {
    render::failure why;
    auto slot = backend.create_slot(job.first_worker - 1 + i, why);
    if (slot == nullptr) {
      out.send(fail_line(job.first_worker + i, why));
      return false;
    }
    slots.push_back(std::move(slot));
  }
  return true;
}

// A thread for each slot, waiting for the first common start; false after a
// "fail" message for the first that cannot be started.
bool start_threads(const shared& s, const std::vector<std::unique_ptr<render::slot>>& slots,
                   std::vector<std::thread>& threads) {
  for (const auto& slot : slots) {
    try {
      threads.emplace_back(work, std::cref(s), std::ref(*slot));
    } catch (const std::system_error& e) {
      s.out.send(
          fail_line(slot->index() + 1, std::string("cannot start a worker thread: ") + e.what()));
      return false;
    }
  }
  return true;
}

// Says "ready", then opens each common start as the command's "go" sets
// it. False when a "go" does not come: the command has closed the channel,
// or sends something else.
bool pass_the_starts(start_gate& starts, channel& out) {
  out.send(ready_line());
  std::string line;
  std::int64_t at = 0;
  for (int start = 1; start <= 2; ++start) {
    if (!process::read_line_from_parent(line) || !parse_go(line, at)) return false;
    starts.open(start, at);
  }
  return true;
}

}  // namespace

std::string process_name(const worker_job& job) {
  if (job.slots == 1) return "worker " + std::to_string(job.first_worker);
  return "the process of workers " + std::to_string(job.first_worker) + " to " +
         std::to_string(job.first_worker + job.slots - 1);
}

int run_workers(const worker_job& job) {
  process::report_crashes(process_name(job).c_str());
  channel out;
  render::failure why;
  render::scene_choice scene;
  // Mesa hangs or crashes under a limit too low for it rather than fail.
  if (!render::load_scene(job.scene, job.size, job.backend, job.slots, scene, why) ||
      !render::mesa_limits_allow({job.backend, job.slots, job.slots}, why)) {
    out.send(fail_line(job.first_worker, why));
    return 1;
  }
  render::backend* backend = render::load_backend(job.backend, why);
  render::device_choice choice;
  if (backend == nullptr || (job.device && !render::parse_device(*job.device, choice, why)) ||
      !backend->use_device(choice, why)) {
    out.send(fail_line(job.first_worker, why));
    return 1;
  }
  backend->use_scene(scene);
  if (!backend->start(why)) {
    out.send(fail_line(job.first_worker, why));
    return 1;
  }
  bool done = false;
  {
    std::vector<std::unique_ptr<render::slot>> slots;
    start_gate starts;
    const shared s{*backend, job, starts, out};
    std::vector<std::thread> threads;
    done = create_slots(*backend, job, out, slots) && start_threads(s, slots, threads) &&
           pass_the_starts(starts, out);
    // Without every start, the threads that wait are called off.
    if (!done) starts.open(-1, 0);
    for (std::thread& t : threads) t.join();
  }
  backend->stop();
  return done ? 0 : 1;
}

int make_reference(const worker_job& job) {
  process::report_crashes("the lone worker that makes the reference image");
  render::failure why;
  render::backend* backend = nullptr;
  render::device_choice choice;
  render::probe_report probe;
  render::scene_choice scene;
  if (!render::load_scene(job.scene, job.size, job.backend, 1, scene, why) ||
      !render::mesa_limits_allow({job.backend, 1, 0}, why) ||
      (backend = render::load_backend(job.backend, why)) == nullptr ||
      (job.device && !render::parse_device(*job.device, choice, why)) ||
      !render::choose_device(*backend, choice, probe.device, why) ||
      (backend->use_scene(scene), !backend->start(why))) {
    common::report_error_text(why);
    return 1;
  }
  bool ok = backend->describe(probe.gl, why);
  if (ok) {
    std::unique_ptr<render::slot> slot = backend->create_slot(0, why);
    ok = slot != nullptr && backend->render_into_slot(*slot, why);
    if (ok) {
      backend->unbind();
      std::printf("%s", render::probe_lines(probe).c_str());
      const std::size_t bytes = slot->size().buffer_bytes();
      ok = std::fwrite(slot->pixels(), 1, bytes, stdout) == bytes && std::fflush(stdout) == 0;
      if (!ok) why = std::string("cannot write the reference image: ") + std::strerror(errno);
    }
  }
  backend->stop();
  if (!ok) common::report_error_text(why);
  return ok ? 0 : 1;
}

bool parse_reference(const std::string& out, std::size_t bytes, render::probe_report& probe,
                     std::vector<unsigned char>& image) {
  render::probe_report read;
  std::size_t rest = 0;
  if (!render::read_probe_lines(out, read, rest) || out.size() - rest != bytes) return false;
  probe = read;
  image.assign(out.begin() + static_cast<std::ptrdiff_t>(rest), out.end());
  return true;
}

}  // namespace scaling

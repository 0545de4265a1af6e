// Measures the steps that the benchmark's figures are made of, each on its
// own, on one back end: rendering one image into one slot as a phase does,
// the scene alone, the read-back into main memory where the back end needs
// one, and writing one slot's image as a PPM file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include BACKEND_HEADER
#include "backends/scene.h"
#include "image/ppm_write.h"
#include "render/backend.h"

namespace {

render::backend& backend = backends::BACKEND_FACTORY();

// One started back end with one slot, rendered once and bound in this
// thread; on failure the benchmark is skipped with the reason.
struct one_slot {
  std::unique_ptr<render::slot> slot;
  explicit one_slot(benchmark::State& state) {
    render::failure why;
    if (!backend.start(why) || !(slot = backend.create_slot(0, why)) ||
        !backend.render_into_slot(*slot, why)) {
      state.SkipWithError(why.c_str());
      slot.reset();
    }
  }
  ~one_slot() {
    slot.reset();
    backend.stop();
  }
};

// What a phase times for one image: bind, clear, render_image() and, for a
// back end that renders into a framebuffer object, the read-back.
void render_into_slot(benchmark::State& state) {
  one_slot s(state);
  if (!s.slot) return;
  render::failure why;
  for (auto _ : state) {
    if (!backend.render_into_slot(*s.slot, why)) {
      state.SkipWithError(why.c_str());
      break;
    }
  }
  benchmark::DoNotOptimize(s.slot->pixels()[0]);
}
// Wall-clock time: llvmpipe renders in threads of its own.
BENCHMARK(render_into_slot)->Unit(benchmark::kMillisecond)->UseRealTime();

// Clear and render_image() into the slot, bound once beforehand.
void render_image_only(benchmark::State& state) {
  one_slot s(state);
  if (!s.slot) return;
  for (auto _ : state) backends::clear_and_render_image();
}
BENCHMARK(render_image_only)->Unit(benchmark::kMillisecond)->UseRealTime();

#if BACKEND_READS_BACK
// glReadPixels of an image just finished, into the slot's buffer, as a phase
// does it. The render before each read-back is not timed: reading the same
// image again and again would measure a copy between warm caches.
void read_back(benchmark::State& state) {
  one_slot s(state);
  if (!s.slot) return;
  for (auto _ : state) {
    state.PauseTiming();
    backends::clear_and_render_image();
    state.ResumeTiming();
    glReadPixels(0, 0, common::image_width, common::image_height, GL_RGBA, GL_UNSIGNED_BYTE,
                 s.slot->pixels());
  }
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("glReadPixels failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(common::buffer_bytes));
}
// A fixed count: only the read-backs are timed, the renders between them not.
BENCHMARK(read_back)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);
#endif

// write_ppm() of a rendered image to a temporary file.
void write_one_ppm(benchmark::State& state) {
  one_slot s(state);
  if (!s.slot) return;
  const char* base = std::getenv("TMPDIR");
  std::string path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                     "/offscreen-microbench-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    state.SkipWithError("cannot create a temporary file");
    return;
  }
  close(fd);
  std::string why;
  for (auto _ : state) {
    if (!image::write_ppm(s.slot->pixels(), common::image_width, common::image_height, path.c_str(),
                          "offscreen-microbench", why)) {
      state.SkipWithError(why.c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(common::image_width * common::image_height * 3));
  unlink(path.c_str());
}
BENCHMARK(write_one_ppm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

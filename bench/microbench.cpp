// Measures the two steps that the benchmark's figures are made of, each on
// its own: rendering one image into one slot, and writing one slot's image as
// a PPM file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/ppm.h"
#include "render/scene.h"
#include "render/slots.h"

namespace {

void release_slots() {
  for (int i = 0; i < slot_count; ++i) release_slot(i);
}

// Creates the slots and binds slot 0, rendering an image into it if asked;
// on failure the benchmark is skipped with the reason and nothing is left.
bool prepare_slot_0(benchmark::State& state, bool rendered) {
  if (!create_slots()) {
    state.SkipWithError("cannot create the render slots");
    return false;
  }
  if (!(rendered ? render_into_slot(0) : bind_slot(0))) {
    state.SkipWithError("cannot bind slot 0");
    release_slots();
    return false;
  }
  return true;
}

// Clear and render_image() into slot 0, bound once beforehand, as the main
// thread does in the single-thread phase.
void render_one_image(benchmark::State& state) {
  if (!prepare_slot_0(state, false)) return;
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    render_image();
  }
  benchmark::DoNotOptimize(buffers[0][0]);
  release_slots();
}
// Wall-clock time: llvmpipe renders in threads of its own.
BENCHMARK(render_one_image)->Unit(benchmark::kMillisecond)->UseRealTime();

// write_ppm() of a rendered image to a temporary file. Its announcement line
// goes to /dev/null while the loop runs, so that stdout stays readable.
void write_one_ppm(benchmark::State& state) {
  if (!prepare_slot_0(state, true)) return;
  const char* base = std::getenv("TMPDIR");
  std::string path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                     "/offscreen-microbench-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    state.SkipWithError("cannot create a temporary file");
    release_slots();
    return;
  }
  close(fd);

  std::fflush(stdout);
  const int saved_stdout = dup(STDOUT_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY);
  if (saved_stdout >= 0 && null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
  bool written = true;
  for (auto _ : state) {
    if (!write_ppm(0, path.c_str(), "offscreen-microbench")) {
      written = false;
      break;
    }
  }
  std::fflush(stdout);
  if (saved_stdout >= 0) {
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
  }
  if (null_fd >= 0) close(null_fd);
  if (!written) state.SkipWithError("cannot write the PPM file");
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(image_width * image_height * 3));
  unlink(path.c_str());
  release_slots();
}
BENCHMARK(write_one_ppm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The toolkit's spheres need this before its first call.
  install_toolkit_error_handler();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

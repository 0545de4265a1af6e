// A preload library that makes every image of the benchmark slower by a
// chosen fraction of its own duration, in both phases, and can log each
// image's times: what a regression gate must detect, made on purpose.
//
// An image runs from its binding (OSMesaMakeCurrent or eglMakeCurrent of the
// program's) to the end of its glFinish() (OSMesa, which draws into the
// slot's buffer) or of its glReadPixels() (EGL, whose image is done once read
// back). When the image is done, the call that ends it does not return before
// the image has lasted (1 + SLOWDOWN_PERCENT / 100) times as long as it did:
// the extra time is spent in the thread that rendered it, so a thread of the
// multithreaded phase is slowed by its own image, not by another thread's,
// and the phase as a whole by the same fraction. The last millisecond of the
// extra time is spun, anything before it slept (clock_nanosleep to an
// absolute time, which leaves the CPU to llvmpipe's rasteriser threads): on a
// loaded machine a sleep can wake half a millisecond late, which would add
// half as much again to a 10% stretch of a 10 ms image.
//
// Environment:
//   SLOWDOWN_PERCENT  how much longer each image lasts, in percent of its own
//                     duration (a decimal number, 0 to 1000; default 0)
//   SLOWDOWN_LOOP     a fixed amount of work added after each image, whatever
//                     its duration: that many turns of a loop that the
//                     compiler cannot remove (0 to 10^12; default 0). The same
//                     number of instructions every time, for a gate on counted
//                     instructions, where time added is no work at all
//   SLOWDOWN_LOG      file that receives, when the process exits, one line
//                     per stopwatch reading and per image (below)
//
// The log, all times CLOCK_MONOTONIC in nanoseconds:
//   stopwatch T CPU   the program read its stopwatch (glutGet of
//                     GLUT_ELAPSED_TIME) at T: the phases start and end there;
//                     CPU is the process's CPU time then (all its threads,
//                     llvmpipe's rasteriser threads among them)
//   image THREAD CONTEXT FIRST BOUND END DONE CPU_BOUND CPU_END
//                     THREAD is "main" or "worker"; CONTEXT numbers the
//                     program's contexts from 0 in the order they were first
//                     bound; FIRST is 1 for the first image rendered with that
//                     context; BOUND is when the binding was asked for, END
//                     when the image was done, DONE when the call returned
//                     (END plus the added time); CPU_BOUND and CPU_END are
//                     the process's CPU time at BOUND and at END
//
// Like the fault library, it uses only the C library: the back end's GL
// libraries are loaded by its module out of the global scope, so their real
// functions are looked up in them by name, and nothing is allocated.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

namespace {

// ---- the real functions ------------------------------------------------------

// OSMesa comes first: with the OSMesa back end the toolkit's libGL is loaded
// too, and its gl* functions are not the ones the module calls.
void* real_library_function(const char* name) {
  for (const char* library :
       {"libOSMesa.so.8", "libEGL.so.1", "libOpenGL.so.0", "libglut.so.3.12", "libglut.so.3"}) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    void* f = dlsym(handle, name);
    dlclose(handle);
    if (f != nullptr) return f;
  }
  void* f = dlsym(RTLD_NEXT, name);
  if (f == nullptr) {
    static const char message[] = "slowdown: a real function is missing\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(99);
  }
  return f;
}

template <typename F>
F real(std::atomic<F>& slot, const char* name) {
  F f = slot.load(std::memory_order_acquire);
  if (f == nullptr) {
    f = reinterpret_cast<F>(real_library_function(name));
    slot.store(f, std::memory_order_release);
  }
  return f;
}

// The GL and EGL types as plain C types: the library needs no GL headers.
using osmesa_bind_fn = unsigned char (*)(void*, void*, unsigned, int, int);
using egl_bind_fn = unsigned (*)(void*, void*, void*, void*);
using finish_fn = void (*)();
using read_fn = void (*)(int, int, int, int, unsigned, unsigned, void*);
using glut_get_fn = int (*)(unsigned);

std::atomic<osmesa_bind_fn> real_osmesa_bind{nullptr};
std::atomic<egl_bind_fn> real_egl_bind{nullptr};
std::atomic<finish_fn> real_finish{nullptr};
std::atomic<read_fn> real_read{nullptr};
std::atomic<glut_get_fn> real_glut_get{nullptr};

constexpr unsigned glut_elapsed_time = 700;  // GLUT_ELAPSED_TIME

// ---- settings ----------------------------------------------------------------------

double stretch = 0.0;  // the added time as a fraction of the image's own
// SLOWDOWN_LOOP; a library built with -DSLOWDOWN_BUILT_IN_LOOP=TURNS loops
// that many turns without it: a build that does more work in the same
// environment, as a slower build of the program would.
#ifndef SLOWDOWN_BUILT_IN_LOOP
#define SLOWDOWN_BUILT_IN_LOOP 0
#endif
unsigned long long loop_turns = SLOWDOWN_BUILT_IN_LOOP;
char log_path[4096];

__attribute__((constructor)) void start() {
  const char* percent = getenv("SLOWDOWN_PERCENT");
  if (percent != nullptr && *percent != '\0') {
    char* end = nullptr;
    const double value = strtod(percent, &end);
    if (*end != '\0' || !(value >= 0.0 && value <= 1000.0)) {
      static const char message[] = "slowdown: SLOWDOWN_PERCENT must be a number from 0 to 1000\n";
      (void)!write(2, message, sizeof message - 1);
      _exit(99);
    }
    stretch = value / 100.0;
  }
  const char* turns = getenv("SLOWDOWN_LOOP");
  if (turns != nullptr && *turns != '\0') {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(turns, &end, 10);
    if (*end != '\0' || *turns == '-' || errno != 0 || value > 1000000000000ULL) {
      static const char message[] =
          "slowdown: SLOWDOWN_LOOP must be a whole number from 0 to 10^12\n";
      (void)!write(2, message, sizeof message - 1);
      _exit(99);
    }
    loop_turns = value;
  }
  const char* path = getenv("SLOWDOWN_LOG");
  if (path != nullptr) snprintf(log_path, sizeof log_path, "%s", path);
}

// ---- time ------------------------------------------------------------------------------

int64_t clock_ns(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t now_ns() { return clock_ns(CLOCK_MONOTONIC); }
int64_t cpu_ns() { return clock_ns(CLOCK_PROCESS_CPUTIME_ID); }

// Returns at `until` on CLOCK_MONOTONIC: asleep up to the last spin_ns,
// spinning from there.
void wait_until(int64_t until) {
  constexpr int64_t spin_ns = 1000000;
  const int64_t wake = until - spin_ns;
  if (wake > now_ns()) {
    timespec t{time_t(wake / 1000000000), long(wake % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
  }
  while (now_ns() < until) {
  }
}

// loop_turns turns of a loop whose counter lives in memory: the same
// instructions each time, which no optimisation folds away.
void fixed_work() {
  volatile unsigned long long counter = 0;
  for (unsigned long long i = 0; i < loop_turns; ++i) counter = counter + 1;
}

// ---- the log ---------------------------------------------------------------------------

// A run renders 32 images and reads its stopwatch 4 times; the room here is
// generous, and what does not fit is counted rather than written.
constexpr int max_images = 256, max_readings = 64, max_contexts = 64;

struct image_record {
  bool main_thread;
  int context;
  bool first;
  int64_t bound, end, done, cpu_bound, cpu_end;
};
image_record images[max_images];
std::atomic<int> image_count{0};
int64_t readings[max_readings][2];
std::atomic<int> reading_count{0};

// The contexts the program bound, in order; an image's context is its index.
std::atomic<const void*> contexts[max_contexts];
std::atomic<bool> rendered[max_contexts];
std::atomic<int> context_count{0};

int context_index(const void* c) {
  const int n = context_count.load();
  for (int i = 0; i < n && i < max_contexts; ++i)
    if (contexts[i].load() == c) return i;
  const int i = context_count.fetch_add(1);
  if (i >= max_contexts) return -1;
  contexts[i].store(c);
  return i;
}

// ---- one image ---------------------------------------------------------------------------

// The image under way in this thread: its context and when it was bound.
thread_local const void* bound_context = nullptr;
thread_local int64_t bound_at = 0, cpu_bound_at = 0;

void bound(const void* c, int64_t at, int64_t cpu_at) {
  bound_context = c;
  bound_at = at;
  cpu_bound_at = cpu_at;
}

// The image of this thread is done at `end`: it is made to last longer, and
// recorded.
void image_done(int64_t end, int64_t cpu_end) {
  if (bound_context == nullptr) return;
  fixed_work();
  const int64_t done = end + int64_t(double(end - bound_at) * stretch);
  if (done > end) wait_until(done);
  const int context = context_index(bound_context);
  const bool first = context >= 0 && !rendered[context].exchange(true);
  const int i = image_count.fetch_add(1);
  if (i < max_images)
    images[i] = {gettid() == getpid(), context, first, bound_at, end, now_ns(),
                 cpu_bound_at,         cpu_end};
  // Another glFinish() or read-back before the next binding is no new image.
  bound_context = nullptr;
}

__attribute__((destructor)) void write_log() {
  if (log_path[0] == '\0') return;
  const int fd = open(log_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[256];
  const int readings_kept =
      reading_count.load() < max_readings ? reading_count.load() : max_readings;
  for (int i = 0; i < readings_kept; ++i) {
    const int n = snprintf(line, sizeof line, "stopwatch %lld %lld\n", (long long)readings[i][0],
                           (long long)readings[i][1]);
    (void)!write(fd, line, size_t(n));
  }
  const int images_kept = image_count.load() < max_images ? image_count.load() : max_images;
  for (int i = 0; i < images_kept; ++i) {
    const image_record& r = images[i];
    const int n =
        snprintf(line, sizeof line, "image %s %d %d %lld %lld %lld %lld %lld\n",
                 r.main_thread ? "main" : "worker", r.context, r.first ? 1 : 0, (long long)r.bound,
                 (long long)r.end, (long long)r.done, (long long)r.cpu_bound, (long long)r.cpu_end);
    (void)!write(fd, line, size_t(n));
  }
  if (image_count.load() > max_images || reading_count.load() > max_readings) {
    static const char lost[] = "lost\n";
    (void)!write(fd, lost, sizeof lost - 1);
  }
  close(fd);
}

}  // namespace

// ---- the replacements ------------------------------------------------------------------

extern "C" {

unsigned char OSMesaMakeCurrent(void* c, void* buffer, unsigned type, int width, int height) {
  const int64_t at = now_ns(), cpu_at = cpu_ns();
  const unsigned char ok =
      real(real_osmesa_bind, "OSMesaMakeCurrent")(c, buffer, type, width, height);
  if (ok && c != nullptr) bound(c, at, cpu_at);
  return ok;
}

unsigned eglMakeCurrent(void* display, void* draw, void* read, void* c) {
  const int64_t at = now_ns(), cpu_at = cpu_ns();
  const unsigned ok = real(real_egl_bind, "eglMakeCurrent")(display, draw, read, c);
  if (ok && c != nullptr) bound(c, at, cpu_at);
  return ok;
}

// OSMesa's image is in the slot's buffer once glFinish() returns. EGL's image
// also ends in a glFinish(), which must not count: only the read-back that
// follows finishes it. dlopen tells which library renders.
void glFinish() {
  real(real_finish, "glFinish")();
  static const bool osmesa = [] {
    void* handle = dlopen("libOSMesa.so.8", RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
  }();
  if (osmesa) image_done(now_ns(), cpu_ns());
}

void glReadPixels(int x, int y, int width, int height, unsigned format, unsigned type,
                  void* pixels) {
  real(real_read, "glReadPixels")(x, y, width, height, format, type, pixels);
  image_done(now_ns(), cpu_ns());
}

int glutGet(unsigned what) {
  const int value = real(real_glut_get, "glutGet")(what);
  if (what == glut_elapsed_time) {
    const int i = reading_count.fetch_add(1);
    if (i < max_readings) {
      readings[i][0] = now_ns();
      readings[i][1] = cpu_ns();
    }
  }
  return value;
}

}  // extern "C"

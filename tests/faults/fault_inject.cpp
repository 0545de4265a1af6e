// A preload library for the benchmark's fault tests: it makes one chosen call
// of the program's own fail, and keeps a tally of the contexts and slot
// buffers that the program creates and releases.
//
// Only calls made by the program's executable are counted or failed: Mesa and
// LLVM allocate memory, start threads and open files of their own, and those
// calls pass straight through. A call is the program's when its return
// address lies in the executable's mapped segments.
//
// The tally, written at exit: contexts_created and contexts_destroyed by the
// program, bad_destroys (of a context that is not live), buffers_allocated
// (the program's 1 MiB allocations) and buffers_freed, bad_frees (a second
// free of a slot buffer), faults_injected.
//
// Environment:
//   FAULT_FUNCTION  OSMesaCreateContext, OSMesaMakeCurrent, malloc,
//                   pthread_create, fopen, fprintf, fwrite or fclose
//   FAULT_CALL      which of the program's calls to it fails, counted from 1;
//                   for malloc, only allocations of a slot buffer's size
//                   (1 MiB) count
//   FAULT_SLOT      OSMesaMakeCurrent only: count only the bindings of the
//                   context created n-th (counted from 0, as slots are)
//   FAULT_ERRNO     the errno (a number) that the failed call leaves; for
//                   pthread_create its return value. Default ENOMEM / EAGAIN /
//                   EIO as the function would.
//   FAULT_LEAK_BUFFERS  when 1, the program's free() of a slot buffer is
//                   skipped, to show that a leak checker sees it
//   FAULT_TALLY     file that receives the tally when the process exits
//
// The library is loaded ahead of everything else, and deliberately uses
// nothing but the C library: it must not pull in libGL, and it must not
// allocate through the functions that it replaces.
#include <GL/osmesa.h>
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <atomic>

namespace {

// ---- which calls are the program's ------------------------------------------

uintptr_t program_begin = 0, program_end = 0;

// The executable's extent, from its own program headers: no lock, no
// allocation, so it is safe however early the first malloc comes.
void find_program() {
  const auto* phdr = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
  const unsigned long count = getauxval(AT_PHNUM);
  if (phdr == nullptr) return;
  uintptr_t bias = 0;
  for (unsigned long i = 0; i < count; ++i)
    if (phdr[i].p_type == PT_PHDR)
      bias = reinterpret_cast<uintptr_t>(phdr) - phdr[i].p_vaddr;
  uintptr_t begin = UINTPTR_MAX, end = 0;
  for (unsigned long i = 0; i < count; ++i) {
    if (phdr[i].p_type != PT_LOAD) continue;
    const uintptr_t first = bias + phdr[i].p_vaddr;
    const uintptr_t last = first + phdr[i].p_memsz;
    if (first < begin) begin = first;
    if (last > end) end = last;
  }
  if (begin < end) {
    program_begin = begin;
    program_end = end;
  }
}

bool from_program(const void* return_address) {
  const auto a = reinterpret_cast<uintptr_t>(return_address);
  return a >= program_begin && a < program_end;
}

#define CALLER_IS_PROGRAM() from_program(__builtin_return_address(0))

// ---- the chosen fault ---------------------------------------------------------

char fault_function[32];
long fault_call = 0;     // 0: no fault
long fault_slot = -1;    // -1: every binding counts
int fault_errno = 0;     // 0: the function's own default
bool leak_buffers = false;
char tally_path[4096];

std::atomic<long> calls_counted{0};
std::atomic<int> faults_injected{0};

// True when this call of function (already known to be the program's) is the
// one chosen to fail.
bool fails_now(const char* function) {
  if (fault_call == 0 || strcmp(function, fault_function) != 0) return false;
  if (calls_counted.fetch_add(1) + 1 != fault_call) return false;
  faults_injected.fetch_add(1);
  return true;
}

int chosen_errno(int fallback) { return fault_errno != 0 ? fault_errno : fallback; }

// ---- what the program created and released ------------------------------------

constexpr int max_tracked = 64;

struct tracked {
  std::atomic<void*> object[max_tracked];
  std::atomic<bool> live[max_tracked];
  std::atomic<int> count{0};

  int add(void* p) {
    const int i = count.fetch_add(1);
    if (i < max_tracked) {
      object[i].store(p);
      live[i].store(true);
    }
    return i;
  }
  // Index of the entry p that is live (or released), or -1.
  int find(const void* p, bool is_live) const {
    const int n = count.load() < max_tracked ? count.load() : max_tracked;
    for (int i = 0; i < n; ++i)
      if (live[i].load() == is_live && object[i].load() == p) return i;
    return -1;
  }
  // p is in use again, as something else: its release is history.
  void reused(const void* p) {
    const int i = find(p, false);
    if (i >= 0) object[i].store(nullptr);
  }
};

tracked contexts, slot_buffers;
std::atomic<int> contexts_destroyed{0}, bad_destroys{0};
std::atomic<int> buffers_freed{0}, bad_frees{0};

// ---- the real functions --------------------------------------------------------

// dlsym may allocate and free (an error text, when a sanitizer runtime looks
// up functions that the C library lacks). While a real function is being
// looked up, allocations are served from this arena, and nothing is freed.
alignas(16) char arena[16384];
std::atomic<size_t> arena_used{0};
__attribute__((tls_model("initial-exec"))) thread_local bool resolving = false;

bool in_arena(const void* p) {
  return p >= static_cast<const void*>(arena) &&
         p < static_cast<const void*>(arena + sizeof arena);
}

void* real(const char* name) {
  resolving = true;
  void* f = dlsym(RTLD_NEXT, name);
  resolving = false;
  if (f == nullptr) {
    static const char message[] = "fault_inject: a real function is missing\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(99);
  }
  return f;
}

template <typename F>
F real_function(std::atomic<F>& slot, const char* name) {
  F f = slot.load(std::memory_order_acquire);
  if (f == nullptr) {
    f = reinterpret_cast<F>(real(name));
    slot.store(f, std::memory_order_release);
  }
  return f;
}

using malloc_fn = void* (*)(size_t);
using free_fn = void (*)(void*);
using create_fn = OSMesaContext (*)(GLenum, OSMesaContext);
using destroy_fn = void (*)(OSMesaContext);
using make_current_fn = GLboolean (*)(OSMesaContext, void*, GLenum, GLsizei,
                                      GLsizei);
using thread_start_fn = int (*)(pthread_t*, const pthread_attr_t*,
                                void* (*)(void*), void*);
using fopen_fn = FILE* (*)(const char*, const char*);
using fwrite_fn = size_t (*)(const void*, size_t, size_t, FILE*);
using fclose_fn = int (*)(FILE*);
using vfprintf_fn = int (*)(FILE*, const char*, va_list);

std::atomic<malloc_fn> real_malloc{nullptr};
std::atomic<free_fn> real_free{nullptr};
std::atomic<create_fn> real_create{nullptr};
std::atomic<destroy_fn> real_destroy{nullptr};
std::atomic<make_current_fn> real_make_current{nullptr};
std::atomic<thread_start_fn> real_thread_start{nullptr};
std::atomic<fopen_fn> real_fopen{nullptr};
std::atomic<fwrite_fn> real_fwrite{nullptr};
std::atomic<fclose_fn> real_fclose{nullptr};
std::atomic<vfprintf_fn> real_vfprintf{nullptr};

// ---- start and end ---------------------------------------------------------------

void copy_env(const char* name, char* to, size_t size) {
  const char* value = getenv(name);
  if (value != nullptr) snprintf(to, size, "%s", value);
}

long env_number(const char* name, long fallback) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0' ? strtol(value, nullptr, 10)
                                            : fallback;
}

__attribute__((constructor(101))) void start() {
  find_program();
  copy_env("FAULT_FUNCTION", fault_function, sizeof fault_function);
  fault_call = env_number("FAULT_CALL", 0);
  fault_slot = env_number("FAULT_SLOT", -1);
  fault_errno = static_cast<int>(env_number("FAULT_ERRNO", 0));
  leak_buffers = env_number("FAULT_LEAK_BUFFERS", 0) == 1;
  copy_env("FAULT_TALLY", tally_path, sizeof tally_path);
}

// Written with write(2) into a fresh file, so that the tally does not depend
// on the stdio functions being watched.
__attribute__((destructor)) void finish() {
  if (tally_path[0] == '\0') return;
  const int fd = open(tally_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char text[512];
  const int n = snprintf(
      text, sizeof text,
      "contexts_created %d\ncontexts_destroyed %d\nbad_destroys %d\n"
      "buffers_allocated %d\nbuffers_freed %d\nbad_frees %d\n"
      "faults_injected %d\n",
      contexts.count.load(), contexts_destroyed.load(), bad_destroys.load(),
      slot_buffers.count.load(), buffers_freed.load(), bad_frees.load(),
      faults_injected.load());
  if (n > 0) (void)!write(fd, text, static_cast<size_t>(n));
  close(fd);
}

constexpr size_t slot_buffer_bytes = 0x100000;

}  // namespace

// ---- the replacements ---------------------------------------------------------------

extern "C" {

void* malloc(size_t size) {
  if (resolving) {
    const size_t rounded = (size + 15) & ~size_t(15);
    const size_t at = arena_used.fetch_add(rounded);
    if (at + rounded > sizeof arena) return nullptr;
    return arena + at;
  }
  // Only the program's allocations of a slot buffer's size count: like
  // free(), malloc() may be reached by a library's tail call.
  const bool slot_buffer = size == slot_buffer_bytes && CALLER_IS_PROGRAM();
  if (slot_buffer && fails_now("malloc")) {
    errno = chosen_errno(ENOMEM);
    return nullptr;
  }
  void* p = real_function(real_malloc, "malloc")(size);
  if (p == nullptr) return p;
  slot_buffers.reused(p);
  if (slot_buffer) slot_buffers.add(p);
  return p;
}

// A slot buffer is recognised by its address, whoever frees it: the return
// address alone cannot tell, since a library function that the program calls
// may end in a tail call to free(), which then seems to come from the
// program (freeglut's glutSolidSphere does).
void free(void* p) {
  // What dlsym frees while the real free() is being looked up is left alone.
  if (p == nullptr || in_arena(p) || resolving) return;
  const int i = slot_buffers.find(p, true);
  if (i >= 0) {
    slot_buffers.live[i].store(false);
    buffers_freed.fetch_add(1);
    if (leak_buffers) return;
  } else if (CALLER_IS_PROGRAM() && slot_buffers.find(p, false) >= 0) {
    // Freed before, and not handed out again by malloc since (calloc and
    // realloc are not watched, hence the caller check).
    bad_frees.fetch_add(1);
  }
  real_function(real_free, "free")(p);
}

OSMesaContext OSMesaCreateContext(GLenum format, OSMesaContext sharelist) {
  const bool program = CALLER_IS_PROGRAM();
  if (program && fails_now("OSMesaCreateContext")) return nullptr;
  OSMesaContext c =
      real_function(real_create, "OSMesaCreateContext")(format, sharelist);
  if (program && c != nullptr) {
    contexts.reused(c);
    contexts.add(c);
  }
  return c;
}

void OSMesaDestroyContext(OSMesaContext c) {
  if (CALLER_IS_PROGRAM()) {
    const int i = contexts.find(c, true);
    if (i < 0) {
      bad_destroys.fetch_add(1);
    } else {
      contexts.live[i].store(false);
      contexts_destroyed.fetch_add(1);
    }
  }
  real_function(real_destroy, "OSMesaDestroyContext")(c);
}

GLboolean OSMesaMakeCurrent(OSMesaContext c, void* buffer, GLenum type,
                            GLsizei width, GLsizei height) {
  if (CALLER_IS_PROGRAM()) {
    const bool counted =
        fault_slot < 0 ||
        (fault_slot < max_tracked && fault_slot < contexts.count.load() &&
         contexts.object[fault_slot].load() == c);
    if (counted && fails_now("OSMesaMakeCurrent")) return GL_FALSE;
  }
  return real_function(real_make_current, "OSMesaMakeCurrent")(
      c, buffer, type, width, height);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                   void* (*start_routine)(void*), void* arg) {
  if (CALLER_IS_PROGRAM() && fails_now("pthread_create"))
    return chosen_errno(EAGAIN);
  return real_function(real_thread_start, "pthread_create")(thread, attr,
                                                            start_routine, arg);
}

FILE* fopen(const char* path, const char* mode) {
  if (CALLER_IS_PROGRAM() && fails_now("fopen")) {
    errno = chosen_errno(EACCES);
    return nullptr;
  }
  return real_function(real_fopen, "fopen")(path, mode);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  if (CALLER_IS_PROGRAM() && fails_now("fwrite")) {
    errno = chosen_errno(EIO);
    return 0;
  }
  return real_function(real_fwrite, "fwrite")(data, size, count, stream);
}

// The stream is closed all the same, as a failed fclose does: only its
// result says that the data did not reach the file.
int fclose(FILE* stream) {
  const bool fail = CALLER_IS_PROGRAM() && fails_now("fclose");
  const int result = real_function(real_fclose, "fclose")(stream);
  if (!fail) return result;
  errno = chosen_errno(EIO);
  return EOF;
}

// Only the program's writes to its output files count: its messages on
// stderr and stdout go through untouched.
int fprintf(FILE* stream, const char* format, ...) {
  if (CALLER_IS_PROGRAM() && stream != stderr && stream != stdout &&
      fails_now("fprintf")) {
    errno = chosen_errno(EIO);
    return -1;
  }
  va_list args;
  va_start(args, format);
  const int n = real_function(real_vfprintf, "vfprintf")(stream, format, args);
  va_end(args);
  return n;
}

}  // extern "C"

// A preload library for the benchmark's fault tests: it makes one chosen call
// of the program's own fail, and keeps a tally of the contexts and slot
// buffers that the program creates and releases.
//
// Only calls made by the program's own code are counted or failed: Mesa and
// LLVM allocate memory, start threads and open files of their own, and those
// calls pass straight through. A call is the program's when its return
// address lies in the executable or in the back-end module it loaded
// (a file named offscreen-bench-backend-*).
//
// The tally, written at exit: contexts_created and contexts_destroyed by the
// program (OSMesa or EGL contexts), bad_destroys (of a context that is not
// live), buffers_allocated (the program's 1 MiB allocations) and
// buffers_freed, bad_frees (a second free of a slot buffer),
// framebuffers_created and framebuffers_deleted, displays_initialised and
// displays_terminated (EGL), device_chosen (see FAULT_DEVICES),
// faults_injected.
//
// Environment:
//   FAULT_FUNCTION  OSMesaCreateContext, OSMesaMakeCurrent, eglGetPlatformDisplay,
//                   eglInitialize, eglBindAPI, eglCreateContext, eglMakeCurrent,
//                   glCheckFramebufferStatus, glReadPixels, malloc,
//                   pthread_create, or one of the calls that write an image
//                   file: mkostemp (a temporary file), open (a device or a
//                   FIFO), write (not to standard output or error), fsync,
//                   close (of a descriptor above 2) or rename
//   FAULT_CALL      which of the program's calls to it fails, counted from 1;
//                   for malloc, only allocations of a slot buffer's size
//                   (1 MiB) count
//   FAULT_TIMES     how many calls fail from that one on (default 1)
//   FAULT_SLOT      OSMesaMakeCurrent, eglMakeCurrent and glReadPixels only:
//                   count only the bindings of the context created n-th
//                   (counted from 0, as slots are), or the read-backs while it
//                   is current
//   FAULT_ERRNO     the errno (a number) that the failed call leaves; for
//                   pthread_create its return value; for an EGL function the
//                   error that eglGetError() then reports, for glReadPixels
//                   the one glGetError() reports. Default ENOMEM / EAGAIN /
//                   EIO as the function would, EGL_BAD_ALLOC, GL_OUT_OF_MEMORY.
//   FAULT_SIGNAL    pthread_create and the file calls only: the chosen call
//                   does not fail but raises this signal (a number) just
//                   before it returns, as when one arrives at that moment
//   FAULT_LEAK_BUFFERS  when 1, the program's free() of a slot buffer is
//                   skipped, to show that a leak checker sees it
//   FAULT_TALLY     file that receives the tally when the process exits
//   FAULT_HIDE_EXTENSIONS  EGL extensions, separated by spaces, that every
//                   eglQueryString(..., EGL_EXTENSIONS) of the program's
//                   leaves out, client and display alike, as an EGL that
//                   lacks them would
//   FAULT_DEVICES   the EGL device list that the program's
//                   eglQueryDevicesEXT (from its eglGetProcAddress) returns:
//                   n devices, each the EGL's first device under a handle of
//                   its own (0: an empty list). The tally's device_chosen is
//                   the index of the last one that the program made a display
//                   on (-1: none).
//   FAULT_DEVICE_NODES  with FAULT_DEVICES, devices 1 to n-1 are hardware:
//                   not EGL_MESA_device_software, and with the DRM nodes
//                   DIR/card<i> and DIR/renderD<128+i> of the directory DIR
//                   given here
//   FAULT_IMAGE     the n-th image that a process of the program finishes
//                   (counted from 1 over all its threads; with OSMesa its
//                   glFinish(), with EGL its read-back) gets FAULT_IMAGE_EFFECT:
//                   alter (its first pixel changes), hang (the thread that
//                   renders it never returns) or crash (a write to address 0:
//                   SIGSEGV)
//
// The library is loaded ahead of everything else, and deliberately uses
// nothing but the C library: it must not pull in libGL, and it must not
// allocate through the functions that it replaces. The back end's libraries
// are loaded by its module, out of the global scope, so their real functions
// are looked up in them by name.
// WITH_OSMESA and WITH_EGL say which back ends were built, and so which
// headers there are.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#if WITH_EGL
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glext.h>
#endif
#if WITH_OSMESA
#include <GL/osmesa.h>
#endif
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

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
    if (phdr[i].p_type == PT_PHDR) bias = reinterpret_cast<uintptr_t>(phdr) - phdr[i].p_vaddr;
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

// The back-end module's extent, looked up once it is loaded: on the first
// call into a rendering library, which comes from the module before the
// module allocates anything of its own.
std::atomic<uintptr_t> module_begin{0}, module_end{0};

int find_module_segments(struct dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name == nullptr || strstr(info->dlpi_name, "offscreen-bench-backend-") == nullptr)
    return 0;
  uintptr_t begin = UINTPTR_MAX, end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
    const uintptr_t first = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
    const uintptr_t last = first + info->dlpi_phdr[i].p_memsz;
    if (first < begin) begin = first;
    if (last > end) end = last;
  }
  if (begin < end) {
    module_begin.store(begin);
    module_end.store(end);
  }
  return 1;
}

void find_module() {
  if (module_end.load() == 0) dl_iterate_phdr(find_module_segments, nullptr);
}

bool from_program(const void* return_address) {
  const auto a = reinterpret_cast<uintptr_t>(return_address);
  return (a >= program_begin && a < program_end) ||
         (a >= module_begin.load() && a < module_end.load());
}

#define CALLER_IS_PROGRAM() from_program(__builtin_return_address(0))

// ---- the chosen fault ---------------------------------------------------------

char fault_function[32];
long fault_call = 0;  // 0: no fault
long fault_times = 1;
long fault_slot = -1;  // -1: every binding counts
int fault_errno = 0;   // 0: the function's own default
bool leak_buffers = false;
char tally_path[4096];

std::atomic<long> calls_counted{0};
std::atomic<int> faults_injected{0};

// True when this call of function (already known to be the program's) is the
// one chosen to fail.
bool fails_now(const char* function) {
  if (fault_call == 0 || strcmp(function, fault_function) != 0) return false;
  const long call = calls_counted.fetch_add(1) + 1;
  if (call < fault_call || call >= fault_call + fault_times) return false;
  faults_injected.fetch_add(1);
  return true;
}

int chosen_errno(int fallback) { return fault_errno != 0 ? fault_errno : fallback; }

int fault_signal = 0;  // 0: the chosen call fails

// With FAULT_SIGNAL set, the chosen call is made as usual and raises the
// signal just before it returns, as when one arrives at that moment.
struct signal_on_return {
  int signal = 0;
  ~signal_on_return() {
    if (signal == 0) return;
    const int saved = errno;
    raise(signal);
    errno = saved;
  }
};

// Like fails_now(), for the calls that FAULT_SIGNAL applies to.
bool fault_now(const char* function, signal_on_return& on_return) {
  if (!fails_now(function)) return false;
  if (fault_signal == 0) return true;
  on_return.signal = fault_signal;
  return false;
}

// The error that the library's error query reports next, after a failure
// that was injected without calling the library: EGL's and GL's.
std::atomic<int> pending_egl_error{0}, pending_gl_error{0};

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
std::atomic<int> framebuffers_created{0}, framebuffers_deleted{0};
std::atomic<int> displays_initialised{0}, displays_terminated{0};
std::atomic<long> device_chosen{-1};

void context_created(void* c) {
  contexts.reused(c);
  contexts.add(c);
}

void context_destroyed(void* c) {
  const int i = contexts.find(c, true);
  if (i < 0) {
    bad_destroys.fetch_add(1);
  } else {
    contexts.live[i].store(false);
    contexts_destroyed.fetch_add(1);
  }
}

// Whether a binding of context c counts towards FAULT_CALL.
bool binding_counts(const void* c) {
  return fault_slot < 0 || (fault_slot < max_tracked && fault_slot < contexts.count.load() &&
                            contexts.object[fault_slot].load() == c);
}
std::atomic<int> buffers_freed{0}, bad_frees{0};

// ---- the real functions --------------------------------------------------------

// dlsym may allocate and free (an error text, when a sanitizer runtime looks
// up functions that the C library lacks). While a real function is being
// looked up, allocations are served from this arena, and nothing is freed.
alignas(16) char arena[16384];
std::atomic<size_t> arena_used{0};
__attribute__((tls_model("initial-exec"))) thread_local bool resolving = false;

bool in_arena(const void* p) {
  return p >= static_cast<const void*>(arena) && p < static_cast<const void*>(arena + sizeof arena);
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

// The function looked up once with lookup, then kept in slot.
template <typename F>
F cached(std::atomic<F>& slot, const char* name, void* (*lookup)(const char*)) {
  F f = slot.load(std::memory_order_acquire);
  if (f == nullptr) {
    f = reinterpret_cast<F>(lookup(name));
    slot.store(f, std::memory_order_release);
  }
  return f;
}

template <typename F>
F real_function(std::atomic<F>& slot, const char* name) {
  return cached(slot, name, real);
}

// A function of the rendering libraries, which the back-end module loaded
// into its own scope, out of RTLD_NEXT's reach. OSMesa comes first: with the
// OSMesa back end libGL is loaded too (the toolkit's), and its gl* functions
// are not the ones the module calls.
void* real_library_function(const char* name) {
  for (const char* library : {"libOSMesa.so.8", "libEGL.so.1", "libOpenGL.so.0"}) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    void* f = dlsym(handle, name);
    dlclose(handle);
    if (f != nullptr) return f;
  }
  return real(name);
}

template <typename F>
F real_library(std::atomic<F>& slot, const char* name) {
  return cached(slot, name, real_library_function);
}

using malloc_fn = void* (*)(size_t);
using free_fn = void (*)(void*);
#if WITH_OSMESA
using create_fn = OSMesaContext (*)(GLenum, OSMesaContext);
using destroy_fn = void (*)(OSMesaContext);
using make_current_fn = GLboolean (*)(OSMesaContext, void*, GLenum, GLsizei, GLsizei);
#endif
using thread_start_fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using mkostemp_fn = int (*)(char*, int);
using open_fn = int (*)(const char*, int, ...);
using write_fn = ssize_t (*)(int, const void*, size_t);
using descriptor_fn = int (*)(int);
using rename_fn = int (*)(const char*, const char*);
#if WITH_EGL
using egl_display_fn = EGLDisplay (*)(EGLenum, void*, const EGLAttrib*);
using egl_initialize_fn = EGLBoolean (*)(EGLDisplay, EGLint*, EGLint*);
using egl_terminate_fn = EGLBoolean (*)(EGLDisplay);
using egl_bind_api_fn = EGLBoolean (*)(EGLenum);
using egl_create_fn = EGLContext (*)(EGLDisplay, EGLConfig, EGLContext, const EGLint*);
using egl_destroy_fn = EGLBoolean (*)(EGLDisplay, EGLContext);
using egl_make_current_fn = EGLBoolean (*)(EGLDisplay, EGLSurface, EGLSurface, EGLContext);
using egl_get_error_fn = EGLint (*)();
using egl_current_fn = EGLContext (*)();
using gl_status_fn = GLenum (*)(GLenum);
using gl_read_fn = void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
using gl_get_error_fn = GLenum (*)();
using gl_names_fn = void (*)(GLsizei, GLuint*);
using gl_const_names_fn = void (*)(GLsizei, const GLuint*);
#endif

std::atomic<malloc_fn> real_malloc{nullptr};
std::atomic<free_fn> real_free{nullptr};
#if WITH_OSMESA
std::atomic<create_fn> real_create{nullptr};
std::atomic<destroy_fn> real_destroy{nullptr};
std::atomic<make_current_fn> real_make_current{nullptr};
#endif
std::atomic<thread_start_fn> real_thread_start{nullptr};
std::atomic<mkostemp_fn> real_mkostemp{nullptr};
std::atomic<open_fn> real_open{nullptr};
std::atomic<write_fn> real_write{nullptr};
std::atomic<descriptor_fn> real_fsync{nullptr};
std::atomic<descriptor_fn> real_close{nullptr};
std::atomic<rename_fn> real_rename{nullptr};
#if WITH_EGL
std::atomic<egl_display_fn> real_egl_display{nullptr};
std::atomic<egl_initialize_fn> real_egl_initialize{nullptr};
std::atomic<egl_terminate_fn> real_egl_terminate{nullptr};
std::atomic<egl_bind_api_fn> real_egl_bind_api{nullptr};
std::atomic<egl_create_fn> real_egl_create{nullptr};
std::atomic<egl_destroy_fn> real_egl_destroy{nullptr};
std::atomic<egl_make_current_fn> real_egl_make_current{nullptr};
std::atomic<egl_get_error_fn> real_egl_get_error{nullptr};
std::atomic<egl_current_fn> real_egl_current{nullptr};
std::atomic<gl_status_fn> real_gl_status{nullptr};
std::atomic<gl_read_fn> real_gl_read{nullptr};
std::atomic<gl_get_error_fn> real_gl_get_error{nullptr};
std::atomic<gl_names_fn> real_gen_framebuffers{nullptr};
std::atomic<gl_const_names_fn> real_delete_framebuffers{nullptr};
#endif

// ---- start and end ---------------------------------------------------------------

void copy_env(const char* name, char* to, size_t size) {
  const char* value = getenv(name);
  if (value != nullptr) snprintf(to, size, "%s", value);
}

long env_number(const char* name, long fallback) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0' ? strtol(value, nullptr, 10) : fallback;
}

__attribute__((constructor(101))) void start() {
  find_program();
  copy_env("FAULT_FUNCTION", fault_function, sizeof fault_function);
  fault_call = env_number("FAULT_CALL", 0);
  fault_times = env_number("FAULT_TIMES", 1);
  fault_slot = env_number("FAULT_SLOT", -1);
  fault_errno = static_cast<int>(env_number("FAULT_ERRNO", 0));
  fault_signal = static_cast<int>(env_number("FAULT_SIGNAL", 0));
  leak_buffers = env_number("FAULT_LEAK_BUFFERS", 0) == 1;
  copy_env("FAULT_TALLY", tally_path, sizeof tally_path);
}

// Written with open(2) and write(2) into a fresh file: the library's own calls
// are not the program's, and pass through its replacements untouched.
__attribute__((destructor)) void finish() {
  if (tally_path[0] == '\0') return;
  const int fd = open(tally_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char text[1024];
  const int n = snprintf(text, sizeof text,
                         "contexts_created %d\ncontexts_destroyed %d\nbad_destroys %d\n"
                         "buffers_allocated %d\nbuffers_freed %d\nbad_frees %d\n"
                         "framebuffers_created %d\nframebuffers_deleted %d\n"
                         "displays_initialised %d\ndisplays_terminated %d\n"
                         "device_chosen %ld\nfaults_injected %d\n",
                         contexts.count.load(), contexts_destroyed.load(), bad_destroys.load(),
                         slot_buffers.count.load(), buffers_freed.load(), bad_frees.load(),
                         framebuffers_created.load(), framebuffers_deleted.load(),
                         displays_initialised.load(), displays_terminated.load(),
                         device_chosen.load(), faults_injected.load());
  if (n > 0) (void)!write(fd, text, static_cast<size_t>(n));
  close(fd);
}

constexpr size_t slot_buffer_bytes = 0x100000;

// ---- image faults ------------------------------------------------------------------

long fault_image = 0;  // 0: none
char image_effect[16];
std::atomic<long> images_finished{0};

__attribute__((constructor(102))) void start_image_faults() {
  fault_image = env_number("FAULT_IMAGE", 0);
  copy_env("FAULT_IMAGE_EFFECT", image_effect, sizeof image_effect);
}

// The program has finished an image in its pixels: one of them may be the
// chosen one.
void image_finished(unsigned char* pixels) {
  if (fault_image == 0 || images_finished.fetch_add(1) + 1 != fault_image) return;
  if (strcmp(image_effect, "alter") == 0) {
    pixels[0] ^= 0xff;
  } else if (strcmp(image_effect, "hang") == 0) {
    for (;;) pause();
  } else if (strcmp(image_effect, "crash") == 0) {
    // A write to address 0, the fault of a crash inside a library: a
    // handler of SIGSEGV that the program installs runs as it would then.
    // Through a volatile pointer, which the compiler cannot make a trap
    // (SIGILL).
    volatile int* volatile nowhere = nullptr;
    *nowhere = 0;
  }
}

#if WITH_EGL
// ---- the EGL that the program sees: its extensions and its devices --------------

char hidden_extensions[1024];
long fault_devices = -1;  // -1: the EGL's own list
char device_nodes_dir[1024];

__attribute__((constructor(103))) void start_egl_faults() {
  copy_env("FAULT_HIDE_EXTENSIONS", hidden_extensions, sizeof hidden_extensions);
  fault_devices = env_number("FAULT_DEVICES", -1);
  if (fault_devices > 64) fault_devices = 64;
  copy_env("FAULT_DEVICE_NODES", device_nodes_dir, sizeof device_nodes_dir);
}

// Whether the word at word (length bytes) is one of the hidden extensions.
bool hidden(const char* word, size_t length) {
  for (const char* p = hidden_extensions; *p != '\0';) {
    while (*p == ' ') ++p;
    const char* end = p;
    while (*end != '\0' && *end != ' ') ++end;
    if (end > p && static_cast<size_t>(end - p) == length && strncmp(p, word, length) == 0)
      return true;
    p = end;
  }
  return false;
}

// An extension string without the hidden extensions, in one of a few
// buffers used in turn: the program reads each string at once.
const char* without_hidden(const char* list) {
  static char buffers[8][8192];
  static std::atomic<unsigned> next{0};
  char* out = buffers[next.fetch_add(1) % 8];
  size_t used = 0;
  for (const char* p = list; *p != '\0';) {
    while (*p == ' ') ++p;
    const char* end = p;
    while (*end != '\0' && *end != ' ') ++end;
    const size_t length = static_cast<size_t>(end - p);
    if (length > 0 && !hidden(p, length) && used + length + 2 < sizeof buffers[0]) {
      if (used > 0) out[used++] = ' ';
      memcpy(out + used, p, length);
      used += length;
    }
    p = end;
  }
  out[used] = '\0';
  return out;
}

// The handles of the listed devices: the addresses of these bytes.
char listed_devices[64];

long listed_index(const void* device) {
  const char* p = static_cast<const char*>(device);
  return p >= listed_devices && p < listed_devices + sizeof listed_devices ? p - listed_devices
                                                                           : -1;
}

using egl_proc_fn = __eglMustCastToProperFunctionPointerType (*)(const char*);
using query_devices_fn = EGLBoolean (*)(EGLint, EGLDeviceEXT*, EGLint*);
using query_device_string_fn = const char* (*)(EGLDeviceEXT, EGLint);
using query_device_attrib_fn = EGLBoolean (*)(EGLDeviceEXT, EGLint, EGLAttrib*);
using egl_query_string_fn = const char* (*)(EGLDisplay, EGLint);
std::atomic<egl_proc_fn> real_egl_proc{nullptr};
std::atomic<query_devices_fn> real_query_devices{nullptr};
std::atomic<query_device_string_fn> real_query_device_string{nullptr};
std::atomic<query_device_attrib_fn> real_query_device_attrib{nullptr};
std::atomic<egl_query_string_fn> real_egl_query_string{nullptr};

void* real_proc_address(const char* name) {
  void* f = reinterpret_cast<void*>(real_library(real_egl_proc, "eglGetProcAddress")(name));
  return f != nullptr ? f : real(name);
}

// The device that a listed handle stands for: the EGL's first.
EGLDeviceEXT real_device(EGLDeviceEXT device) {
  if (listed_index(device) < 0) return device;
  EGLDeviceEXT first = EGL_NO_DEVICE_EXT;
  EGLint count = 0;
  cached(real_query_devices, "eglQueryDevicesEXT", real_proc_address)(1, &first, &count);
  return count > 0 ? first : EGL_NO_DEVICE_EXT;
}

EGLBoolean listed_query_devices(EGLint most, EGLDeviceEXT* devices, EGLint* count) {
  auto query = cached(real_query_devices, "eglQueryDevicesEXT", real_proc_address);
  if (fault_devices < 0) return query(most, devices, count);
  if (count == nullptr || (devices != nullptr && most <= 0)) {
    pending_egl_error.store(EGL_BAD_PARAMETER);
    return EGL_FALSE;
  }
  EGLint n = static_cast<EGLint>(fault_devices);
  if (devices != nullptr) {
    if (n > most) n = most;
    for (EGLint i = 0; i < n; ++i) devices[i] = listed_devices + i;
  }
  *count = n;
  return EGL_TRUE;
}

// A listed device past the first, with FAULT_DEVICE_NODES: a GPU's strings.
const char* listed_device_string(EGLDeviceEXT device, EGLint name) {
  const long i = listed_index(device);
  if (i > 0 && device_nodes_dir[0] != '\0') {
    static char nodes[64][2][1100];
    switch (name) {
      case EGL_EXTENSIONS: return "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";
      case EGL_DRM_DEVICE_FILE_EXT:
        snprintf(nodes[i][0], sizeof nodes[i][0], "%s/card%ld", device_nodes_dir, i);
        return nodes[i][0];
      case EGL_DRM_RENDER_NODE_FILE_EXT:
        snprintf(nodes[i][1], sizeof nodes[i][1], "%s/renderD%ld", device_nodes_dir, 128 + i);
        return nodes[i][1];
      default: pending_egl_error.store(EGL_BAD_PARAMETER); return nullptr;
    }
  }
  return cached(real_query_device_string, "eglQueryDeviceStringEXT", real_proc_address)(
      real_device(device), name);
}

EGLBoolean listed_device_attrib(EGLDeviceEXT device, EGLint attribute, EGLAttrib* value) {
  return cached(real_query_device_attrib, "eglQueryDeviceAttribEXT", real_proc_address)(
      real_device(device), attribute, value);
}
#endif
#if WITH_OSMESA
// The buffer that this thread's OSMesa context draws into.
__attribute__((tls_model("initial-exec"))) thread_local unsigned char* osmesa_pixels = nullptr;
using finish_fn = void (*)();
std::atomic<finish_fn> real_finish{nullptr};
#endif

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

#if WITH_OSMESA
OSMesaContext OSMesaCreateContext(GLenum format, OSMesaContext sharelist) {
  find_module();
  const bool program = CALLER_IS_PROGRAM();
  if (program && fails_now("OSMesaCreateContext")) return nullptr;
  OSMesaContext c = real_library(real_create, "OSMesaCreateContext")(format, sharelist);
  if (program && c != nullptr) context_created(c);
  return c;
}

void OSMesaDestroyContext(OSMesaContext c) {
  if (CALLER_IS_PROGRAM()) context_destroyed(c);
  real_library(real_destroy, "OSMesaDestroyContext")(c);
}

GLboolean OSMesaMakeCurrent(OSMesaContext c, void* buffer, GLenum type, GLsizei width,
                            GLsizei height) {
  if (CALLER_IS_PROGRAM() && binding_counts(c) && fails_now("OSMesaMakeCurrent")) return GL_FALSE;
  const GLboolean bound =
      real_library(real_make_current, "OSMesaMakeCurrent")(c, buffer, type, width, height);
  if (bound && CALLER_IS_PROGRAM()) osmesa_pixels = static_cast<unsigned char*>(buffer);
  return bound;
}

// OSMesa draws into the slot's buffer: the image is there once glFinish()
// returns.
void glFinish() {
  find_module();
  const bool program = CALLER_IS_PROGRAM();
  real_library(real_finish, "glFinish")();
  if (program && osmesa_pixels != nullptr) image_finished(osmesa_pixels);
}

#endif
#if WITH_EGL
// ---- EGL, and the GL calls of the EGL back end ----------------------------------

// An injected EGL failure: the call is not made, and eglGetError() says why.
#define EGL_FAILS_NOW(name)                  \
  (CALLER_IS_PROGRAM() && fails_now(name) && \
   (pending_egl_error.store(chosen_errno(EGL_BAD_ALLOC)), true))

EGLDisplay eglGetPlatformDisplay(EGLenum platform, void* native, const EGLAttrib* attributes) {
  find_module();
  if (EGL_FAILS_NOW("eglGetPlatformDisplay")) return EGL_NO_DISPLAY;
  if (platform == EGL_PLATFORM_DEVICE_EXT && CALLER_IS_PROGRAM()) {
    device_chosen.store(listed_index(native));
    native = real_device(static_cast<EGLDeviceEXT>(native));
  }
  return real_library(real_egl_display, "eglGetPlatformDisplay")(platform, native, attributes);
}

const char* eglQueryString(EGLDisplay display, EGLint name) {
  find_module();
  const char* text = real_library(real_egl_query_string, "eglQueryString")(display, name);
  if (name != EGL_EXTENSIONS || text == nullptr || hidden_extensions[0] == '\0' ||
      !CALLER_IS_PROGRAM())
    return text;
  return without_hidden(text);
}

// The device functions that the program asks for are the ones above, which
// pass through to the EGL's own unless FAULT_DEVICES is set.
__eglMustCastToProperFunctionPointerType eglGetProcAddress(const char* name) {
  find_module();
  if (name != nullptr && CALLER_IS_PROGRAM()) {
    using any = __eglMustCastToProperFunctionPointerType;
    if (strcmp(name, "eglQueryDevicesEXT") == 0) return reinterpret_cast<any>(listed_query_devices);
    if (strcmp(name, "eglQueryDeviceStringEXT") == 0)
      return reinterpret_cast<any>(listed_device_string);
    if (strcmp(name, "eglQueryDeviceAttribEXT") == 0)
      return reinterpret_cast<any>(listed_device_attrib);
  }
  return real_library(real_egl_proc, "eglGetProcAddress")(name);
}

EGLBoolean eglInitialize(EGLDisplay display, EGLint* major, EGLint* minor) {
  find_module();
  if (EGL_FAILS_NOW("eglInitialize")) return EGL_FALSE;
  const EGLBoolean ok = real_library(real_egl_initialize, "eglInitialize")(display, major, minor);
  if (ok && CALLER_IS_PROGRAM()) displays_initialised.fetch_add(1);
  return ok;
}

EGLBoolean eglTerminate(EGLDisplay display) {
  if (CALLER_IS_PROGRAM()) displays_terminated.fetch_add(1);
  return real_library(real_egl_terminate, "eglTerminate")(display);
}

EGLBoolean eglBindAPI(EGLenum api) {
  find_module();
  if (EGL_FAILS_NOW("eglBindAPI")) return EGL_FALSE;
  return real_library(real_egl_bind_api, "eglBindAPI")(api);
}

EGLContext eglCreateContext(EGLDisplay display, EGLConfig config, EGLContext share,
                            const EGLint* attributes) {
  find_module();
  const bool program = CALLER_IS_PROGRAM();
  if (EGL_FAILS_NOW("eglCreateContext")) return EGL_NO_CONTEXT;
  EGLContext c =
      real_library(real_egl_create, "eglCreateContext")(display, config, share, attributes);
  if (program && c != EGL_NO_CONTEXT) context_created(c);
  return c;
}

EGLBoolean eglDestroyContext(EGLDisplay display, EGLContext c) {
  if (CALLER_IS_PROGRAM()) context_destroyed(c);
  return real_library(real_egl_destroy, "eglDestroyContext")(display, c);
}

EGLBoolean eglMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext c) {
  if (c != EGL_NO_CONTEXT && binding_counts(c) && EGL_FAILS_NOW("eglMakeCurrent")) return EGL_FALSE;
  return real_library(real_egl_make_current, "eglMakeCurrent")(display, draw, read, c);
}

EGLint eglGetError() {
  const int pending = pending_egl_error.exchange(0);
  const EGLint real_error = real_library(real_egl_get_error, "eglGetError")();
  return pending != 0 ? pending : real_error;
}

GLenum glCheckFramebufferStatus(GLenum target) {
  if (CALLER_IS_PROGRAM() && fails_now("glCheckFramebufferStatus"))
    return GL_FRAMEBUFFER_UNSUPPORTED;
  return real_library(real_gl_status, "glCheckFramebufferStatus")(target);
}

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                  void* pixels) {
  if (CALLER_IS_PROGRAM() &&
      binding_counts(real_library(real_egl_current, "eglGetCurrentContext")()) &&
      fails_now("glReadPixels")) {
    pending_gl_error.store(chosen_errno(GL_OUT_OF_MEMORY));
    return;
  }
  real_library(real_gl_read, "glReadPixels")(x, y, width, height, format, type, pixels);
  if (CALLER_IS_PROGRAM()) image_finished(static_cast<unsigned char*>(pixels));
}

GLenum glGetError() {
  const int pending = pending_gl_error.exchange(0);
  const GLenum real_error = real_library(real_gl_get_error, "glGetError")();
  return pending != 0 ? static_cast<GLenum>(pending) : real_error;
}

void glGenFramebuffers(GLsizei n, GLuint* names) {
  if (CALLER_IS_PROGRAM()) framebuffers_created.fetch_add(n);
  real_library(real_gen_framebuffers, "glGenFramebuffers")(n, names);
}

void glDeleteFramebuffers(GLsizei n, const GLuint* names) {
  if (CALLER_IS_PROGRAM()) framebuffers_deleted.fetch_add(n);
  real_library(real_delete_framebuffers, "glDeleteFramebuffers")(n, names);
}

#endif
int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start_routine)(void*),
                   void* arg) {
  signal_on_return on_return;
  if (CALLER_IS_PROGRAM() && fault_now("pthread_create", on_return)) return chosen_errno(EAGAIN);
  return real_function(real_thread_start, "pthread_create")(thread, attr, start_routine, arg);
}

// ---- the calls that write an image file ------------------------------------------

int mkostemp(char* pattern, int flags) {
  signal_on_return on_return;
  if (CALLER_IS_PROGRAM() && fault_now("mkostemp", on_return)) {
    errno = chosen_errno(EACCES);
    return -1;
  }
  return real_function(real_mkostemp, "mkostemp")(pattern, flags);
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  signal_on_return on_return;
  if (CALLER_IS_PROGRAM() && fault_now("open", on_return)) {
    errno = chosen_errno(EACCES);
    return -1;
  }
  return real_function(real_open, "open")(path, flags, mode);
}

// Only the program's writes to its files count: its messages on stderr (and
// anything it would write to stdout) go through untouched.
ssize_t write(int fd, const void* data, size_t size) {
  signal_on_return on_return;
  if (fd > STDERR_FILENO && CALLER_IS_PROGRAM() && fault_now("write", on_return)) {
    errno = chosen_errno(EIO);
    return -1;
  }
  return real_function(real_write, "write")(fd, data, size);
}

int fsync(int fd) {
  signal_on_return on_return;
  if (CALLER_IS_PROGRAM() && fault_now("fsync", on_return)) {
    errno = chosen_errno(EIO);
    return -1;
  }
  return real_function(real_fsync, "fsync")(fd);
}

// The descriptor is closed all the same, as a failed close() does: only its
// result says that the data did not reach the file.
int close(int fd) {
  signal_on_return on_return;
  const bool fail = fd > STDERR_FILENO && CALLER_IS_PROGRAM() && fault_now("close", on_return);
  const int result = real_function(real_close, "close")(fd);
  if (!fail) return result;
  errno = chosen_errno(EIO);
  return -1;
}

int rename(const char* from, const char* to) {
  signal_on_return on_return;
  if (CALLER_IS_PROGRAM() && fault_now("rename", on_return)) {
    errno = chosen_errno(EACCES);
    return -1;
  }
  return real_function(real_rename, "rename")(from, to);
}

}  // extern "C"

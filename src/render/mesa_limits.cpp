#include "render/mesa_limits.h"

#include <dirent.h>
#include <linux/capability.h>
#include <pthread.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "machine/cpus.h"

namespace render {

namespace {

// llvmpipe (Mesa 22.3, 25.0 and 26.2 alike): as many rasteriser threads as
// the CPUs the process may run on (none on one CPU), or LP_NUM_THREADS, at
// most 32; it starts a pool of compute threads of the same size beside them.
// Both pools live as long as the process.
constexpr int llvmpipe_max_threads = 32;

// LP_NUM_THREADS as Mesa reads it: strtol() with any base, its default when
// there is no number at all; a negative number wraps to the maximum.
int llvmpipe_threads() {
  const int cpus = static_cast<int>(machine::usable_cpus());
  long threads = cpus > 1 ? cpus : 0;
  if (const char* value = std::getenv("LP_NUM_THREADS")) {
    char* end = nullptr;
    const long given = std::strtol(value, &end, 0);
    if (end != value) threads = given < 0 ? llvmpipe_max_threads : given;
  }
  return static_cast<int>(threads < llvmpipe_max_threads ? threads : llvmpipe_max_threads);
}

bool env_true(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  for (const char* yes : {"1", "true", "yes", "y"})
    if (strcasecmp(value, yes) == 0) return true;
  return false;
}

// Mesa's surfaceless EGL renders on a GPU when it can open one of its render
// nodes, and in software only otherwise.
bool gpu_render_node_usable() {
  DIR* dir = opendir("/dev/dri");
  if (dir == nullptr) return false;
  bool usable = false;
  while (const dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, "renderD", 7) != 0) continue;
    const std::string node = std::string("/dev/dri/") + entry->d_name;
    if (access(node.c_str(), R_OK | W_OK) == 0) usable = true;
  }
  closedir(dir);
  return usable;
}

// RLIMIT_NPROC binds neither root nor a process with CAP_SYS_RESOURCE or
// CAP_SYS_ADMIN. A container's root in a user namespace of its own is bound
// after all, but counts as unbound here: the check refuses only the certain.
bool process_limit_enforced() {
  if (getuid() == 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return true;
  const auto has = [&](int cap) { return (data[cap / 32].effective >> (cap % 32)) & 1u; };
  return !has(CAP_SYS_RESOURCE) && !has(CAP_SYS_ADMIN);
}

// What /proc/PID/status (or /proc/self/status) says of a process: its real
// user and its number of threads; false when it cannot be read (the process
// has ended, or /proc is not there).
struct process_status {
  long real_uid = -1;
  int threads = 0;
};

bool read_process_status(const std::string& path, process_status& st) {
  std::FILE* status = std::fopen(path.c_str(), "re");
  if (status == nullptr) return false;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    std::sscanf(line, "Uid: %ld", &st.real_uid);
    std::sscanf(line, "Threads: %d", &st.threads);
  }
  std::fclose(status);
  return st.real_uid >= 0 && st.threads > 0;
}

int threads_of_this_process() {
  process_status st;
  return read_process_status("/proc/self/status", st) ? st.threads : 1;
}

// The tasks that the user's other processes run now, as /proc shows them:
// the limit counts each of them, machine-wide, by its real user. In a PID
// namespace /proc shows only the namespace's processes, and with hidepid
// only the user's own (which are the ones that count), so the figure is
// never more than the kernel counts.
long tasks_of_the_users_other_processes() {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  const long user = static_cast<long>(getuid());
  const long self = static_cast<long>(getpid());
  long tasks = 0;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid == self) continue;
    process_status st;
    if (read_process_status(std::string("/proc/") + entry->d_name + "/status", st) &&
        st.real_uid == user)
      tasks += st.threads;
  }
  closedir(proc);
  return tasks;
}

// The default stack of a new thread, in MiB: Mesa's threads and the
// program's get it, from RLIMIT_STACK.
double thread_stack_mib() {
  pthread_attr_t attr;
  std::size_t size = 8u << 20;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return static_cast<double>(size) / (1u << 20);
}

// glibc gives each new thread that allocates a malloc arena of its own, with
// 64 MiB of address space reserved, up to 8 per CPU, unless the number is
// limited.
bool malloc_arenas_limited() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return std::getenv("MALLOC_ARENA_MAX") != nullptr ||
         (tunables != nullptr && std::strstr(tunables, "glibc.malloc.arena_max") != nullptr);
}

// The address space, in MiB, below which every run was seen to fail or crash
// (Debian 12: Mesa 22.3, LLVM 15, glibc 2.36; x86-64, both back ends; the
// smallest limit under which a run succeeded, found by bisection for 1 to 16
// contexts and rendering threads, 0 to 32 llvmpipe threads, thread stacks of
// 2 to 32 MiB, malloc arenas limited or not). Each figure is a little below
// all that was measured:
//   llvmpipe  200 + 12 per context
//   softpipe  180 + 200 per context
//   every thread, the program's or Mesa's: its stack + 0.25
//   with unlimited malloc arenas, 63 more for each of llvmpipe's threads,
//   rasteriser or compute: each takes an arena before anything fails
// Measured in the same way, Mesa 25.0 (Debian 13: LLVM 19, glibc 2.41) and
// 26.2 (sid: LLVM 22, glibc 2.43) need about the same for softpipe and
// mostly more for llvmpipe (up to 270 MiB more for 4 contexts), never less
// than these figures. The check refuses only below 90% of them, for what
// another system's libraries add or take away.
constexpr double margin = 0.9;

double address_space_needed_mib(const software_rasteriser& r, const rendering_demand& d) {
  const double per_thread = thread_stack_mib() + 0.25;
  double need = r.llvmpipe ? 200 + 12.0 * d.contexts : 180 + 200.0 * d.contexts;
  need += per_thread * d.program_threads;
  if (r.llvmpipe) {
    const int mesa_threads = 2 * r.threads;
    need += per_thread * mesa_threads;
    if (!malloc_arenas_limited()) {
      const int arenas_left = 8 * static_cast<int>(machine::usable_cpus()) - 1;
      need += 63.0 * (mesa_threads < arenas_left ? mesa_threads : arenas_left);
    }
  }
  return need * margin;
}

// Where llvmpipe's number of threads comes from, for a message.
std::string threads_origin(const software_rasteriser& r) {
  const char* value = std::getenv("LP_NUM_THREADS");
  if (value != nullptr) return std::string("LP_NUM_THREADS=") + value;
  return r.threads == 0 ? "on one CPU" : "one per CPU";
}

std::string rasteriser_text(const software_rasteriser& r) {
  if (!r.llvmpipe) return "softpipe";
  if (r.threads == 0) return "llvmpipe without threads of its own (" + threads_origin(r) + ")";
  return common::formatted("llvmpipe with %d rasteriser and %d compute threads (%s)", r.threads,
                           r.threads, threads_origin(r).c_str());
}

// Every task on the machine, from /proc/loadavg ("0.20 0.18 0.12 1/80
// 11206": 80); -1 when it cannot be read. Cheap, and never fewer than the
// user's own: where the limit leaves room for all of them, /proc need not be
// scanned.
long tasks_on_the_machine() {
  std::FILE* loadavg = std::fopen("/proc/loadavg", "re");
  if (loadavg == nullptr) return -1;
  long running = 0, all = -1;
  if (std::fscanf(loadavg, "%*s %*s %*s %ld/%ld", &running, &all) != 2) all = -1;
  std::fclose(loadavg);
  return all;
}

bool process_limit_allows(const software_rasteriser& r, const rendering_demand& d, failure& why) {
  rlimit limit;
  if (getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      !process_limit_enforced())
    return true;
  const int own = threads_of_this_process();
  const int mesa = r.llvmpipe ? 2 * r.threads : 0;
  const long needed = own + mesa + d.program_threads;
  const long machine = tasks_on_the_machine();
  if (machine >= 0 && limit.rlim_cur >= static_cast<rlim_t>(needed + machine)) return true;
  // The user's other tasks count as they are now, a moment before Mesa
  // starts its threads. One that ended in between would have made room; but
  // those that started this program (a shell, the report or the scaling
  // command, its other workers) wait for it, and with too few tasks left
  // llvmpipe hangs in glFinish().
  const long others = tasks_of_the_users_other_processes();
  if (limit.rlim_cur >= static_cast<rlim_t>(needed + others)) return true;
  std::string parts;
  if (mesa > 0)
    parts = common::formatted("llvmpipe's %d rasteriser and %d compute threads (%s), ", r.threads,
                              r.threads, threads_origin(r).c_str());
  parts += common::formatted("%d rendering thread%s and ", d.program_threads,
                             d.program_threads == 1 ? "" : "s");
  parts += own == 1 ? std::string("the main thread")
                    : common::formatted("the program's %d threads", own);
  why = common::formatted("cannot render under a process limit of %lu (ulimit -u): %s make %ld",
                          static_cast<unsigned long>(limit.rlim_cur), parts.c_str(), needed);
  why += limit.rlim_cur < static_cast<rlim_t>(needed)
             ? std::string(", before any other process of the user")
             : common::formatted(", and the user's other processes already run %ld task%s", others,
                                 others == 1 ? "" : "s");
  return false;
}

bool address_space_allows(const software_rasteriser& r, const rendering_demand& d, failure& why) {
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  const double have = static_cast<double>(limit.rlim_cur) / (1u << 20);
  const double need = address_space_needed_mib(r, d);
  if (have >= need) return true;
  why = common::formatted(
      "cannot render under an address-space limit of %.0f MiB (ulimit -v): %s, %d "
      "context%s and %d rendering thread%s need at least %.0f MiB",
      have, rasteriser_text(r).c_str(), d.contexts, d.contexts == 1 ? "" : "s", d.program_threads,
      d.program_threads == 1 ? "" : "s", need);
  if (r.llvmpipe && r.threads > 0)
    why += malloc_arenas_limited() ? " (less with a lower LP_NUM_THREADS)"
                                   : " (less with MALLOC_ARENA_MAX=1 or a lower LP_NUM_THREADS)";
  return false;
}

}  // namespace

software_rasteriser expected_rasteriser(const std::string& backend) {
  software_rasteriser r;
  if (backend != "osmesa" && backend != "egl") return r;
  if (backend == "egl" && !env_true("LIBGL_ALWAYS_SOFTWARE") && gpu_render_node_usable()) return r;
  const char* driver = std::getenv("GALLIUM_DRIVER");
  if (driver == nullptr || *driver == '\0' || std::strcmp(driver, "llvmpipe") == 0) {
    r.llvmpipe = true;
    r.threads = llvmpipe_threads();
  } else if (std::strcmp(driver, "softpipe") != 0) {
    return r;  // refused by the back end itself
  }
  r.known = true;
  return r;
}

bool mesa_limits_allow(const rendering_demand& demand, failure& why) {
  const software_rasteriser r = expected_rasteriser(demand.backend);
  if (!r.known) return true;
  return process_limit_allows(r, demand, why) && address_space_allows(r, demand, why);
}

}  // namespace render

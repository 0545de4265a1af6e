// The benchmark under resource limits that Mesa's software rasterisers
// cannot run under, set in the child that runs it. A process limit counts
// every task of the user on the whole machine, so each case that runs under
// one runs as a user of its own that no process uses, with, where the case
// says so, sleeping processes of that user beside it. Those cases hold a
// CTest resource lock, so that they never load the machine at once.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "backends.h"
#include "bench_request.h"
#include "process.h"

namespace {

// Resource limits that Mesa's software rasterisers cannot run under: llvmpipe
// waits for ever in glFinish() for a rasteriser thread it could not start,
// and context creation crashes in too small an address space. Where failure
// is certain the program refuses before any context; above that it runs.
struct limit_case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> env;
  int resource;  // RLIMIT_NPROC or RLIMIT_AS
  rlim_t value;
  bool unprivileged;  // as an ordinary user: RLIMIT_NPROC binds no root
  // The message's start after "offscreen-bench: ", or "" when it runs.
  std::string refusal;
  int others = 0;  // sleeping processes of the same user beside it
};

constexpr rlim_t mib = 1 << 20;

const limit_case limit_cases[] = {
    {"processes_below_llvmpipes_threads",
     {{"LP_NUM_THREADS", "4"}},
     RLIMIT_NPROC,
     12,
     true,
     "cannot render under a process limit of 12 (ulimit -u): llvmpipe's 4 rasteriser and 4 "
     "compute threads (LP_NUM_THREADS=4), 4 rendering threads and the main thread make 13, "
     "before any other process of the user\n"},
    {"processes_enough_for_llvmpipe",
     {{"LP_NUM_THREADS", "4"}, {"MESA_SHADER_CACHE_DISABLE", "true"}},
     RLIMIT_NPROC,
     13,
     true,
     ""},
    {"processes_below_softpipes_needs",
     {{"GALLIUM_DRIVER", "softpipe"}},
     RLIMIT_NPROC,
     4,
     true,
     "cannot render under a process limit of 4 (ulimit -u): 4 rendering threads and the "
     "main thread make 5, before any other process of the user\n"},
    {"processes_enough_for_softpipe", {{"GALLIUM_DRIVER", "softpipe"}}, RLIMIT_NPROC, 5, true, ""},
    {"process_limit_not_binding_root", {{"LP_NUM_THREADS", "4"}}, RLIMIT_NPROC, 2, false, ""},
    // Ten tasks of the user are there already: llvmpipe would hang in
    // glFinish() for the rasteriser thread it cannot start.
    {"processes_taken_by_the_users_other_tasks",
     {{"LP_NUM_THREADS", "4"}},
     RLIMIT_NPROC,
     22,
     true,
     "cannot render under a process limit of 22 (ulimit -u): llvmpipe's 4 rasteriser and 4 "
     "compute threads (LP_NUM_THREADS=4), 4 rendering threads and the main thread make 13, "
     "and the user's other processes already run 10 tasks\n",
     10},
    {"processes_enough_beside_the_users_other_tasks",
     {{"LP_NUM_THREADS", "4"}, {"MESA_SHADER_CACHE_DISABLE", "true"}},
     RLIMIT_NPROC,
     23,
     true,
     "",
     10},
    {"address_space_below_llvmpipes_needs",
     {{"LP_NUM_THREADS", "4"}},
     RLIMIT_AS,
     600 * mib,
     false,
     "cannot render under an address-space limit of 600 MiB (ulimit -v): llvmpipe with 4 "
     "rasteriser and 4 compute threads (LP_NUM_THREADS=4), 4 contexts and 4 rendering "
     "threads need at least "},
    {"address_space_enough_with_one_malloc_arena",
     {{"LP_NUM_THREADS", "4"}, {"MALLOC_ARENA_MAX", "1"}},
     RLIMIT_AS,
     600 * mib,
     false,
     ""},
    {"address_space_below_softpipes_needs",
     {{"GALLIUM_DRIVER", "softpipe"}},
     RLIMIT_AS,
     800 * mib,
     false,
     "cannot render under an address-space limit of 800 MiB (ulimit -v): softpipe, 4 "
     "contexts and 4 rendering threads need at least "},
    {"address_space_enough_for_llvmpipe",
     {{"LP_NUM_THREADS", "0"}},
     RLIMIT_AS,
     1024 * mib,
     false,
     ""},
};

// Root of the machine, whom a process limit does not bind: uid 0 of the
// initial user namespace. A container's root in a namespace of its own is
// bound like anybody.
bool machine_root() {
  if (geteuid() != 0) return false;
  std::ifstream map("/proc/self/uid_map");
  unsigned long inside = 1, outside = 1, count = 0;
  return map >> inside >> outside >> count && inside == 0 && outside == 0 && count == 4294967295ul;
}

// The real, effective, saved and file-system user ids of each process that
// /proc shows.
std::vector<unsigned long> users_of_processes() {
  std::vector<unsigned long> users;
  for (const std::string& entry : directory_entries("/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status("/proc/" + entry + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Uid:", 0) != 0) continue;
      std::istringstream ids(line.substr(4));
      for (unsigned long id = 0; ids >> id;) users.push_back(id);
      break;
    }
  }
  return users;
}

// A user id that no process uses: drawn at random from ids far above any
// that a system hands out, and checked against every process that /proc
// shows. In a PID namespace that is only the namespace's own; the range
// keeps a clash with the rest of the machine (another copy of this suite,
// say) unlikely.
unsigned unused_user() {
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<unsigned> ids(1u << 30, (1u << 31) - 1);
  const std::vector<unsigned long> used = users_of_processes();
  for (;;) {
    const unsigned id = ids(random);
    if (std::find(used.begin(), used.end(), id) == used.end()) return id;
  }
}

// Sleeping processes of one user, each a task that the user's process limit
// counts; each becomes the user, says so, and sleeps until the end of a
// pipe that this object holds. Reaped at the end, since a zombie counts as
// well.
class sleeping_processes {
 public:
  sleeping_processes(unsigned user, int count) {
    int hold[2], ready[2];
    if (count == 0 || pipe(hold) != 0) return;
    if (pipe(ready) != 0) {
      close(hold[0]);
      close(hold[1]);
      return;
    }
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        close(hold[1]);
        close(ready[0]);
        char byte = 'r';
        if (!become_unprivileged(user) || write(ready[1], &byte, 1) != 1) _exit(1);
        while (read(hold[0], &byte, 1) > 0) {
        }
        _exit(0);
      }
      if (pid > 0) pids_.push_back(pid);
    }
    close(hold[0]);
    close(ready[1]);
    hold_ = hold[1];
    int started = 0;
    char byte;
    while (started < count && read(ready[0], &byte, 1) == 1) ++started;
    close(ready[0]);
    started_ = started;
  }
  ~sleeping_processes() {
    if (hold_ >= 0) close(hold_);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  sleeping_processes(const sleeping_processes&) = delete;
  sleeping_processes& operator=(const sleeping_processes&) = delete;
  int started() const { return started_; }

 private:
  std::vector<pid_t> pids_;
  int hold_ = -1;
  int started_ = 0;
};

// The first directory of path, itself or one above it, that a user with
// no tie to it cannot search; "" when there is none.
std::string closed_to_others(std::string path) {
  for (;;) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return path;
    const std::size_t slash = path.rfind('/');
    if (slash == 0 || slash == std::string::npos) return "";
    path.erase(slash);
  }
}

// The program and its back-end modules, copied into a private directory
// that a user of its own can reach: the build may lie where only its owner
// can (a checkout under /root, mode 700). The copy finds its modules
// through LD_LIBRARY_PATH, which the loader searches before the build
// directory that the program's run path names.
class reachable_copy {
 public:
  reachable_copy() {
    std::vector<std::string> bases;
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir == '/')
      bases.push_back(tmpdir);
    bases.push_back("/tmp");
    for (const std::string& base : bases) {
      const std::string closed = closed_to_others(base);
      if (!closed.empty()) {
        why_ += (why_.empty() ? "" : "; ") + closed + " is closed to other users";
        continue;
      }
      std::string pattern = base + "/offscreen-bench-copy-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) {
        why_ += (why_.empty() ? "" : "; ") + std::string("mkdtemp in ") + base + ": " +
                std::strerror(errno);
        continue;
      }
      dir_ = pattern;
      break;
    }
    if (dir_.empty()) return;
    namespace fs = std::filesystem;
    std::error_code error;
    // Searchable, not listable: nobody else finds the name.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    error);
    std::vector<std::pair<std::string, std::string>> files = {
        {OFFSCREEN_BENCH, dir_ + "/offscreen-bench"}};
    for (const std::string& backend : built_backends()) {
      const std::string module = "offscreen-bench-backend-" + backend + ".so";
      files.emplace_back(std::string(OFFSCREEN_BACKEND_DIR) + "/" + module, dir_ + "/" + module);
    }
    for (const auto& [from, to] : files) {
      if (!error) fs::copy_file(from, to, error);
      if (!error)
        fs::permissions(to,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        error);
      if (error) {
        why_ = "cannot copy " + from + " to " + to + ": " + error.message();
        return;
      }
    }
    ok_ = true;
  }
  ~reachable_copy() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  reachable_copy(const reachable_copy&) = delete;
  reachable_copy& operator=(const reachable_copy&) = delete;

  // Runs the copy instead of the build's program.
  bool use_in(run_request& request, std::string& why) const {
    why = why_;
    if (!ok_) return false;
    request.program = dir_ + "/offscreen-bench";
    request.set.push_back({"LD_LIBRARY_PATH", dir_});
    return true;
  }

 private:
  std::string dir_, why_;
  bool ok_ = false;
};

class mesa_limit : public ::testing::TestWithParam<case_on_backend<limit_case>> {};

TEST_P(mesa_limit, is_refused_before_any_context_where_mesa_cannot_run) {
  const limit_case& c = *GetParam().c;
  if (c.resource == RLIMIT_NPROC && !machine_root())
    GTEST_SKIP() << "the process limit cases need the machine's root: to be unbound by "
                    "the limit, or to run as a user with no other process";
#ifdef __SANITIZE_ADDRESS__
  if (c.resource == RLIMIT_AS)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for its shadow: "
                    "the program cannot start under an address-space limit";
#endif
  temp_dir dir;
  run_request request = bench_request(dir, {}, GetParam().backend);
  for (const auto& setting : c.env) request.set.push_back(setting);
  const int resource = c.resource;
  const rlim_t value = c.value;
  const bool unprivileged = c.unprivileged;
  std::optional<reachable_copy> copy;
  std::string unreachable;
  if (unprivileged && !copy.emplace().use_in(request, unreachable))
    GTEST_SKIP() << "no directory that another user can reach for a copy of the program: "
                 << unreachable;
  const unsigned user = unused_user();
  const sleeping_processes others(user, c.others);
  ASSERT_EQ(others.started(), c.others) << "cannot start processes as uid " << user;
  request.in_child = [resource, value, unprivileged, user] {
    // Should Mesa hang after all, the alarm ends it, and the test tells.
    alarm(60);
    // Each thread's stack counts towards the address space: the usual one.
    const rlimit stack = {8 * mib, 8 * mib};
    const rlimit limit = {value, value};
    if ((resource == RLIMIT_AS && setrlimit(RLIMIT_STACK, &stack) != 0) ||
        setrlimit(resource, &limit) != 0)
      _exit(125);
    if (unprivileged && !become_unprivileged(user)) _exit(124);
  };
  const run_result result = run_program(request);
  ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
  if (result.exit_code == 124) GTEST_SKIP() << "cannot become uid " << user;
  ASSERT_NE(result.exit_code, 125) << "cannot set the limit";
  ASSERT_NE(result.exit_code, 127) << "the program did not start: " << result.err;
  if (c.refusal.empty()) {
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("\nall done.\n"), std::string::npos) << result.out;
    return;
  }
  EXPECT_EQ(result.exit_code, 1) << result.err;
  const std::string message = "offscreen-bench: " + c.refusal;
  if (message.back() == '\n') {
    EXPECT_EQ(result.err, message);
  } else {
    EXPECT_EQ(result.err.substr(0, message.size()), message) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one message: " << result.err;
  }
  EXPECT_EQ(result.out, "") << "a phase started";
}

INSTANTIATE_TEST_SUITE_P(limits, mesa_limit, ::testing::ValuesIn(on_every_backend(limit_cases)),
                         backend_and_case_name());

}  // namespace

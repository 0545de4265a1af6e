// A standard descriptor closed where /dev/null cannot take its place (a
// chroot or container without /dev): every program says so and fails
// before it opens anything.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "process.h"

namespace {

// Exit status of a child in which the private /dev could not be set up.
constexpr int cannot_hide_dev = 77;

TEST(standard_descriptors, closed_stdout_without_dev_null_is_reported_by_every_program) {
  if (geteuid() != 0) GTEST_SKIP() << "hiding /dev in a mount namespace needs root";
  const struct {
    const char* name;
    const char* path;
  } programs[] = {
      {"offscreen-bench", OFFSCREEN_BENCH},
      {"offscreen-bench-report", OFFSCREEN_BENCH_REPORT},
      {"offscreen-bench-scaling", OFFSCREEN_BENCH_SCALING},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    run_request request;
    request.program = p.path;
    request.argv = {p.path, "--help"};
    request.in_child = [] {
      // An empty /dev of this child's own: the mount namespace is private,
      // and nothing mounted in it reaches the system's /dev.
      if (unshare(CLONE_NEWNS) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("none", "/dev", "tmpfs", 0, nullptr) != 0)
        _exit(cannot_hide_dev);
      close(STDOUT_FILENO);
    };
    const run_result result = run_program(request);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    if (result.exit_code == cannot_hide_dev) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, std::string(p.name) +
                              ": cannot open /dev/null in place of a closed standard "
                              "descriptor: No such file or directory\n");
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace

// The inherited variables that a measurement records: those that change
// what Mesa, its dispatchers or the loaders do, and nothing else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "machine/environment.h"

namespace {

using machine::changes_mesa;

TEST(machine_environment, the_variables_that_change_what_mesa_does) {
  const std::pair<const char*, bool> cases[] = {
      {"LP_NUM_THREADS", true},
      {"GALLIUM_DRIVER", true},
      {"GALLIVM_PERF", true},
      {"MESA_GL_VERSION_OVERRIDE", true},
      {"LIBGL_ALWAYS_SOFTWARE", true},
      {"EGL_PLATFORM", true},
      {"__EGL_VENDOR_LIBRARY_FILENAMES", true},
      {"__EGL_VENDOR_LIBRARY_DIRS", true},
      {"__GLX_VENDOR_LIBRARY_NAME", true},
      {"LD_LIBRARY_PATH", true},
      {"LD_PRELOAD", true},
      {"VK_ICD_FILENAMES", true},
      {"ZINK_DEBUG", true},
      {"NIR_DEBUG", true},
      // A prefix alone, a name that only contains one, and the others.
      {"LP_", false},
      {"MESA", false},
      {"XLP_NUM_THREADS", false},
      {"HOME", false},
      {"LD_BIND_NOW", false},
      {"__EGL_VENDOR", false},
      {"lp_num_threads", false},
  };
  for (const auto& [name, changes] : cases) EXPECT_EQ(changes_mesa(name), changes) << name;
}

TEST(machine_environment, read_from_the_environment_sorted_and_shown) {
  for (char** e = environ; *e != nullptr;) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (changes_mesa(name))
      unsetenv(name.c_str());  // environ moves up: read the same slot
    else
      ++e;
  }
  EXPECT_TRUE(machine::mesa_environment().empty());
  EXPECT_EQ(machine::environment_text({}), "none of Mesa's variables");
  setenv("MESA_DEBUG", "silent", 1);
  setenv("LP_NUM_THREADS", "1", 1);
  setenv("GALLIUM_DRIVER", "", 1);
  setenv("OFFSCREEN_OTHER", "x", 1);
  const std::vector<machine::variable> found = machine::mesa_environment();
  EXPECT_EQ(found, (std::vector<machine::variable>{
                       {"GALLIUM_DRIVER", ""}, {"LP_NUM_THREADS", "1"}, {"MESA_DEBUG", "silent"}}));
  EXPECT_EQ(machine::environment_text(found), "GALLIUM_DRIVER= LP_NUM_THREADS=1 MESA_DEBUG=silent");
}

}  // namespace

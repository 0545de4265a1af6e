// The whole program, run over and over on each back end and each of Mesa's
// two software drivers: four worker threads rendering into one library at once must give
// the same bytes every time. A race in rendering, or in the hand-over of the
// buffers between the phases, shows as an image that differs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "backends.h"
#include "process.h"
#include "run_checked.h"

namespace {

struct soak_case {
  std::string backend;
  const char* driver;
  int runs;
};

std::ostream& operator<<(std::ostream& out, const soak_case& c) {
  return out << c.backend << " on " << c.driver << " x" << c.runs;
}

std::vector<soak_case> soak_cases() {
  std::vector<soak_case> cases;
  for (const std::string& backend : built_backends()) {
    cases.push_back({backend, "llvmpipe", 50});
    cases.push_back({backend, "softpipe", 20});
  }
  return cases;
}

class soak : public ::testing::TestWithParam<soak_case> {};

TEST_P(soak, every_image_of_every_run_is_the_first_one_byte_for_byte) {
  const soak_case& c = GetParam();
  const auto start = std::chrono::steady_clock::now();
  std::string first;
  for (int run = 0; run < c.runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    temp_dir dir;
    run_request request = bench_request(dir, four_paths(), c.backend);
    request.set.emplace_back("GALLIUM_DRIVER", c.driver);
    const run_result result = run_program(request);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
    ASSERT_EQ(result.exit_code, 0) << result.err;
    for (const auto& name : four_paths()) {
      const std::string image = read_file(dir / name);
      if (first.empty()) {
        ASSERT_EQ(image.size(), bench_file_bytes);
        first = image;
      }
      // Not EXPECT_EQ: a failure would print two 786 kB strings.
      ASSERT_TRUE(image == first) << name << " differs from the first image";
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  RecordProperty("seconds", std::to_string(took.count()));
  std::printf("%d runs of %s on %s: %.1f s\n", c.runs, c.backend.c_str(), c.driver, took.count());
}

INSTANTIATE_TEST_SUITE_P(drivers, soak, ::testing::ValuesIn(soak_cases()), [](const auto& info) {
  return info.param.backend + "_" + info.param.driver;
});

}  // namespace

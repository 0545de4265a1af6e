// --metric instructions under valgrind itself (label valgrind: three
// counted runs of two cycles of the single-thread phase, some 40 s each
// on a quiet CPU): two
// reports count the same configuration to the instruction, image by
// image, and a loop after each image, added by the slowdown preload, raises
// the count and fails the gate.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process.h"

namespace {

using json = nlohmann::json;

// The slowdown preload is inherited, as a library of Mesa's loader's
// would be; SLOWDOWN_LOOP is not, so configuration 1 runs it without a
// loop and a configuration that sets one, with it.
run_result counted_report(const temp_dir& tmp, const std::vector<std::string>& args) {
  run_request request;
  request.program = OFFSCREEN_BENCH_REPORT;
  request.argv = {"offscreen-bench-report", "--metric", "instructions", "-n", "1", "--bench",
                  OFFSCREEN_BENCH};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.set = {{"TMPDIR", tmp.path()}, {"LD_PRELOAD", SLOWDOWN_LIBRARY}};
  request.unset = {"GALLIUM_DRIVER", "LP_NUM_THREADS", "SLOWDOWN_LOOP", "SLOWDOWN_PERCENT"};
  return run_program(request);
}

TEST(report_counted, the_same_in_two_reports_and_raised_by_a_loop_after_each_image) {
  temp_dir work, tmp;
  // 688,108 turns of 4 to 6 instructions: some 0.7 to 1% of an image.
  const run_result looped = counted_report(
      tmp, {"--env", "SLOWDOWN_LOOP=688108", "--fail-if-slower", "0.5", "--json", work / "a.json"});
  ASSERT_TRUE(looped.exited) << looped.err;
  EXPECT_EQ(looped.exit_code, 1) << looped.err;
  const json a = json::parse(read_file(work / "a.json"));
  const json& slower = a["configurations"][1]["counted_instructions_vs_first"];
  ASSERT_TRUE(slower.is_object()) << a["configurations"][1].dump();
  EXPECT_GT(slower["change_percent"].get<double>(), 0.5);
  EXPECT_LT(slower["change_percent"].get<double>(), 2.0);
  EXPECT_EQ(a["interleaved_gate"]["slower_than_allowed"][0]["figure"], "counted_instructions");
  EXPECT_TRUE(a["images_agree"]);

  // Against that export as a baseline: configuration 1 counted again, in
  // the same command line and environment. Debian 12's and 13's count it
  // to the instruction on every image; sid's differ between two reports
  // by some 200 instructions of 430 million a steady image (the same
  // figures every time: docs/gate.md), so the two are held to a millionth.
  const run_result again = counted_report(tmp, {"--baseline", work / "a.json", "--fail-if-slower",
                                                "0.0001", "--json", work / "b.json"});
  ASSERT_TRUE(again.exited) << again.err;
  EXPECT_EQ(again.exit_code, 0) << again.err;
  const json b = json::parse(read_file(work / "b.json"));
  const json& first = a["configurations"][0]["counted_instructions"];
  const json& second = b["configurations"][0]["counted_instructions"];
  EXPECT_EQ(second["digest"], first["digest"]);
  EXPECT_TRUE(b["configurations"][0]["baseline"]["counted_instructions"]["same_run"]);
  ASSERT_EQ(second["images"].size(), first["images"].size());
  for (std::size_t i = 4; i < first["images"].size(); ++i)
    EXPECT_NEAR(second["images"][i].get<double>() / first["images"][i].get<double>(), 1, 1e-6)
        << "steady image " << i;
  EXPECT_NEAR(b["configurations"][0]["baseline"]["counted_instructions"]["ratio"].get<double>(), 1,
              1e-6);
}

}  // namespace

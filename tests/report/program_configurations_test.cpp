// offscreen-bench-report's configurations on the real benchmark: the back
// end each runs on, the device each renders on, GL on Vulkan where Mesa has
// it, and scenes and sizes run and matched by a baseline.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backends.h"
#include "process.h"
#include "program_fixture.h"
#include "text.h"

namespace {

using namespace report_program_test;

// --backend runs configuration 1, and every configuration that names no
// back end, on that back end alone: nothing on the default.
TEST_F(report_program, backend_chooses_the_back_end_of_every_configuration_naming_none) {
  const std::string chosen = built_backends().back();
  const run_result r = report(
      {"-n", "1", "--backend=" + chosen, "--env", "LP_NUM_THREADS=2", "--json", work / "r.json"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "Configuration 1: backend=" + chosen + "\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Configuration 2: backend=" + chosen + " LP_NUM_THREADS=2 (was")) << r.out;
  EXPECT_EQ(occurrences(r.out, "  Back end:             " + chosen + "\n"), 2u) << r.out;
  EXPECT_FALSE(has(r.out, "Configuration 3")) << r.out;
  json doc;
  ASSERT_NO_THROW(doc = json::parse(read_file(work / "r.json")));
  ASSERT_EQ(doc["configurations"].size(), 2u);
  for (const json& c : doc["configurations"]) {
    EXPECT_EQ(c["backend"], chosen);
    EXPECT_EQ(c["effective_backend"], chosen);
  }
}

// The device of each configuration, named in the text and the JSON with
// what the run found of it; images of different devices are a note, never
// a failure, while "software" and the software device's index are one
// device. The fault library lists the software device twice, the second
// time as a GPU with DRM nodes, and softpipe on it renders a few pixels
// otherwise than llvmpipe.
TEST_F(report_program, names_each_configuration_device_and_notes_images_of_another) {
  if (!backend_built("egl")) GTEST_SKIP() << "the egl back end is not built";
  const run_result r = report(
      {"-n", "1", "--backend", "egl", "--device", "software", "--config", "device=0", "--config",
       "device=1 GALLIUM_DRIVER=softpipe", "--json", work / "r.json"},
      OFFSCREEN_BENCH_REPORT, {{"FAULT_DEVICES", "2"}, {"FAULT_DEVICE_NODES", work / "dri"}});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string gpu =
      "EGL device 1 (hardware, nodes " + work / "dri/card1" + " " + work / "dri/renderD129" + ")";
  for (const std::string& line : std::vector<std::string>{
           "Configuration 1: backend=egl device=software\n  Back end:             egl\n"
           "  Device:               software: EGL device 0 (software, nodes -)\n  Renderer:",
           "Configuration 2: backend=egl device=0\n  Back end:             egl\n"
           "  Device:               0: EGL device 0 (software, nodes -)\n",
           "  Device:               1: " + gpu + "\n"})
    EXPECT_TRUE(has(r.out, line)) << r.out;
  EXPECT_TRUE(has(r.out, "  Note: its images differ from configuration 1's, rendered on another "
                         "device, in "))
      << r.out;
  EXPECT_EQ(occurrences(r.out, "  Note: its images differ"), 1u) << r.out;

  json doc;
  ASSERT_NO_THROW(doc = json::parse(read_file(work / "r.json")));
  ASSERT_EQ(doc["configurations"].size(), 3u);
  const json& software = doc["configurations"][0]["device"];
  EXPECT_EQ(software["given"], "software");
  EXPECT_EQ(software["index"], 0);
  EXPECT_EQ(software["software"], true);
  EXPECT_EQ(software["render_node"], nullptr);
  EXPECT_EQ(doc["configurations"][1]["device"]["given"], "0");
  // Of the notes, those on images: how quick the machine is decides others
  // (a median under ten ticks of the clock, say).
  const auto image_notes = [](const json& c) {
    json found = json::array();
    for (const json& note : c["notes"])
      if (note["kind"].get<std::string>().rfind("image", 0) == 0) found.push_back(note);
    return found;
  };
  EXPECT_EQ(image_notes(doc["configurations"][1]), json::array()) << doc["configurations"][1];
  const json& other = doc["configurations"][2];
  EXPECT_EQ(other["device"]["index"], 1);
  EXPECT_EQ(other["device"]["software"], false);
  EXPECT_EQ(other["device"]["render_node"], work / "dri/renderD129");
  const json notes = image_notes(other);
  ASSERT_EQ(notes.size(), 1u) << other["notes"];
  EXPECT_EQ(notes[0]["kind"], "images_differ_between_devices");
  EXPECT_GT(notes[0]["pixels"].get<int>(), 0);
  EXPECT_EQ(doc["images_agree"], true);
}

// GL on Vulkan measured: Mesa's zink over lavapipe, with the settings it
// needs on a machine without a GPU, beside llvmpipe on the same back end.
// Where this Mesa has no zink or no lavapipe, the benchmark's listing says
// why and the test skips (fails where OFFSCREEN_REQUIRE_ZINK=1 says that
// zink must render, as in CI's sid tree); where it has them, the report
// must measure it and name zink as the renderer.
TEST_F(report_program, measures_gl_on_vulkan_where_mesa_has_it) {
  if (!backend_built("egl")) GTEST_SKIP() << "the egl back end is not built";
  temp_dir runtime;  // for the Vulkan loader, which wants one
  const std::vector<std::pair<std::string, std::string>> zink = {
      {"GALLIUM_DRIVER", "zink"},
      {"LIBGL_ALWAYS_SOFTWARE", "1"},
      {"XDG_RUNTIME_DIR", runtime.path()}};
  run_request listing;
  listing.program = OFFSCREEN_BENCH;
  listing.argv = {"offscreen-bench", "--list-devices=json"};
  listing.set = zink;
  const run_result listed = run_program(listing);
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  json devices;
  ASSERT_NO_THROW(devices = json::parse(listed.out)["devices"]) << listed.out;
  ASSERT_FALSE(devices.empty()) << listed.out;
  if (!devices[0]["context_error"].is_null()) {
    const std::string why =
        "zink does not render here: " + devices[0]["context_error"].get<std::string>();
    if (zink_required()) FAIL() << why << " (OFFSCREEN_REQUIRE_ZINK=1)";
    GTEST_SKIP() << why;
  }

  const run_result r =
      report({"-n", "3", "--backend", "egl", "--config",
              "GALLIUM_DRIVER=zink LIBGL_ALWAYS_SOFTWARE=1 XDG_RUNTIME_DIR=" + runtime.path(),
              "--json", work / "r.json"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  json doc;
  ASSERT_NO_THROW(doc = json::parse(read_file(work / "r.json")));
  ASSERT_EQ(doc["configurations"].size(), 2u);
  const json& measured = doc["configurations"][1];
  ASSERT_TRUE(measured["gl_renderer"].is_string()) << r.out;
  const std::string renderer = measured["gl_renderer"];
  EXPECT_EQ(renderer.rfind("zink", 0), 0u) << "not zink: " << renderer;
  EXPECT_EQ(doc["configurations"][0]["gl_renderer"].get<std::string>().rfind("zink", 0),
            std::string::npos);
  EXPECT_EQ(measured["runs"].size(), 3u);
  EXPECT_GT(measured["single"]["median"].get<double>(), 0);
  EXPECT_TRUE(has(r.out, "\n  Renderer:             zink")) << r.out;
  EXPECT_EQ(doc["images_agree"], true);
}

// Scenes and sizes are settings of a configuration: the benchmark draws
// each configuration's, its images of another scene are no difference from
// configuration 1, and a baseline matches each configuration with the one
// of the same scene and size, the spheres at 512x512 with an export's
// configuration that names neither.
TEST_F(report_program, configurations_of_scenes_and_sizes_are_run_and_matched_by_the_baseline) {
  const run_result first = report({"-n", "1", "--config", "scene=fill size=64x48", "--config",
                                   "scene=draws size=128x128", "--json", work / "base.json"});
  ASSERT_TRUE(first.exited);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(has(first.out, "Configuration 2: scene=fill size=64x48\n")) << first.out;
  EXPECT_TRUE(has(first.out, "Configuration 3: scene=draws size=128x128\n")) << first.out;
  EXPECT_FALSE(has(first.out, "Note: its images differ")) << first.out;
  json base;
  ASSERT_NO_THROW(base = json::parse(read_file(work / "base.json")));
  const std::vector<std::pair<std::string, std::string>> drawn = {
      {"spheres", "512x512"}, {"fill", "64x48"}, {"draws", "128x128"}};
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    EXPECT_EQ(base["configurations"][k]["scene"], drawn[k].first);
    EXPECT_EQ(base["configurations"][k]["size"], drawn[k].second);
  }

  // The same scenes in another order, one size changed, and the spheres
  // named as their defaults.
  const run_result r =
      report({"-n", "1", "--config", "size=128x128 scene=draws", "--config",
              "scene=fill size=48x64", "--config", "scene=spheres size=512x512 LP_NUM_THREADS=1",
              "--baseline", work / "base.json", "--json", work / "r.json"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  json doc;
  ASSERT_NO_THROW(doc = json::parse(read_file(work / "r.json")));
  const json& c = doc["configurations"];
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0]["baseline"]["configuration"], 1);
  EXPECT_EQ(c[1]["baseline"]["configuration"], 3) << "draws 128x128 is the baseline's third";
  EXPECT_TRUE(c[2]["baseline"].is_null()) << "fill at 48x64 is not at 64x48";
  EXPECT_TRUE(c[3]["baseline"].is_null()) << "LP_NUM_THREADS=1 is in no configuration there";
  EXPECT_EQ(c[1]["baseline"]["image"], "same");
  EXPECT_TRUE(tmp.entries().empty());
}

}  // namespace

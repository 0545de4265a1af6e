// The export formats on fixed data: CSV bytes, JSON that a strict parser
// reads back with every timing, the tables of the text and the Markdown,
// and an SVG chart with a mark per point and a dashed line per K = 1.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "fixed_points.h"
#include "scaling/formats.h"
#include "strict_json.h"
#include "svg_marks.h"
#include "text.h"

namespace {

using namespace scaling;
using nlohmann::json;

// osmesa unchanged and under a setting whose value needs quoting in CSV
// and holds a byte that is not UTF-8; both modes at K = 1 and 2, N = 2.
scaling_data sample() {
  scaling_data data;
  data.started_utc = "2026-12-21T10:29:00Z";
  data.cpu_count = 2;
  data.images = 2;
  data.runs = 2;
  data.timeout_seconds = 300;
  data.configs.resize(2);
  for (configuration& c : data.configs) {
    c.backend = "osmesa";
    c.gl_version = "4.5 (Compatibility Profile) Mesa 22.3.6";
    c.gl_renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  }
  data.configs[1].setting.settings = {{"NOTE", "a,\"b\"\xff"}};
  for (std::size_t k = 0; k < 2; ++k)
    for (mode m : {mode::threads, mode::processes}) {
      data.points.push_back(point_of(k, m, 1, {run_of(1, {25}, 2), run_of(2, {20}, 2)}));
      data.points.push_back(
          point_of(k, m, 2, {run_of(1, {25, 30}, 2), run_of(2, {20, 25}, 2)}));
    }
  data.points[7].runs[1].workers[1].images[0].differing = 3;
  analyse(data);
  return data;
}

TEST(scaling_formats, csv_has_a_row_per_run_and_worker) {
  const std::string csv = csv_format()->render(sample());
  const std::string header =
      "backend,mode,setting,workers,run,worker,run_seconds,run_images_per_second,"
      "first_image_seconds,images,worker_seconds,fastest_image_seconds,"
      "slowest_image_seconds,differing_images\r\n";
  ASSERT_EQ(csv.compare(0, header.size(), header), 0) << csv;
  EXPECT_EQ(occurrences(csv, "\r\n"), 1u + 2 * 2 * 2 * (1 + 2));  // configs, modes, runs, workers
  // Worker 2 of run 1 at K = 2: its two images of 30 ms end the run at
  // 60 ms, 4 images in it.
  EXPECT_TRUE(has(csv, "\r\nosmesa,threads,unchanged environment,2,1,2,0.060000,66.667,"
                       "0.040000,2,0.060000,0.030000,0.030000,0\r\n"))
      << csv;
  EXPECT_TRUE(has(csv, "\r\nosmesa,processes,\"NOTE=a,\"\"b\"\"\xff\",2,2,2,0.050000,80.000,"
                       "0.040000,2,0.050000,0.025000,0.025000,1\r\n"))
      << csv;
}

TEST(scaling_formats, json_holds_every_timing) {
  const json doc = parsed_json(json_format()->render(sample()));
  EXPECT_EQ(doc["program"], "offscreen-bench-scaling");
  EXPECT_EQ(doc["format_version"], 1);
  EXPECT_EQ(doc["images_agree"], false);
  EXPECT_EQ(doc["clock"], "CLOCK_MONOTONIC");
  ASSERT_EQ(doc["configurations"].size(), 2u);
  EXPECT_EQ(doc["configurations"][1]["environment"]["NOTE"], "a,\"b\"\xef\xbf\xbd");
  ASSERT_EQ(doc["points"].size(), 8u);
  const json& p = doc["points"][1];
  EXPECT_EQ(p["mode"], "threads");
  EXPECT_EQ(p["workers"], 2);
  EXPECT_EQ(p["setting"], "unchanged environment");
  // To a millionth.
  EXPECT_NEAR(p["images_per_second"]["median"].get<double>(), (4 / 0.06 + 4 / 0.05) / 2, 1e-6);
  EXPECT_NEAR(p["speedup"].get<double>(), (4 / 0.06 + 4 / 0.05) / 2 / 45, 1e-6);
  ASSERT_EQ(p["runs"].size(), 2u);
  const json& worker = p["runs"][0]["workers"][1];
  EXPECT_EQ(worker["worker"], 2);
  EXPECT_EQ(worker["first_image"]["end_ns"], json::array({40000000}));
  EXPECT_EQ(worker["images"]["start_ns"], json::array({0, 30000000}));
  EXPECT_EQ(worker["images"]["end_ns"], json::array({30000000, 60000000}));
  EXPECT_EQ(doc["points"][7]["runs"][1]["workers"][1]["images"]["differing_pixels"],
            json::array({3, 0}));
}

TEST(scaling_formats, text_and_markdown_show_a_table_per_configuration) {
  scaling_data data = sample();
  data.svg_link = "chart%20one.svg";
  const std::string text = text_format()->render(data);
  const std::string md = markdown_format()->render(data);
  // The byte that is not UTF-8 shows as U+FFFD, as in the JSON.
  for (const std::string name :
       {"osmesa, unchanged environment", "osmesa, NOTE=a,\"b\"\xef\xbf\xbd"}) {
    EXPECT_TRUE(has(text, "\n" + name + "\n")) << text;
    EXPECT_TRUE(has(md, "\n## " + name + "\n")) << md;
  }
  // K = 2: 66.7 and 80 images per second, median 73.3; K = 1: 40 and 50.
  EXPECT_TRUE(has(text, "\n    2        73.3  66.7 … 80.0         1.63   81%   40.0 ms"))
      << text;
  EXPECT_TRUE(has(md, "| 2 | 73.3 | 66.7 … 80.0 | 1.63 | 81% | 40.0 ms | 73.3 |")) << md;
  EXPECT_TRUE(has(md, "](chart%20one.svg)")) << md;
  EXPECT_TRUE(has(md, "**some images differ")) << md;
}

// A setting and Mesa's strings as an attacker would write them: the
// Markdown shows them as text, the terminal gets no control character, and
// JSON and CSV keep every byte.
TEST(scaling_formats, hostile_text_is_shown_as_text_and_kept_exactly) {
  scaling_data data = sample();
  data.configs[1].setting.settings = {{"B", "<script>&\x1b[2J"}};
  data.configs[1].gl_renderer = "llvmpipe <i>\x07";
  const std::string text = text_format()->render(data);
  const std::string md = markdown_format()->render(data);
  EXPECT_EQ(control_characters(text), "") << text;
  EXPECT_TRUE(has(text, "\nosmesa, B=<script>&^[[2J\n  Renderer: llvmpipe <i>^G; 4.5")) << text;
  EXPECT_EQ(control_characters(md), "") << md;
  EXPECT_FALSE(has(md, "<")) << md;
  EXPECT_TRUE(has(md, "\n## osmesa, B=&lt;script&gt;&amp;^\\[\\[2J\n\nRenderer: llvmpipe &lt;i&gt;^G;"))
      << md;
  const json doc = parsed_json(json_format()->render(data));
  EXPECT_EQ(doc["configurations"][1]["environment"]["B"], "<script>&\x1b[2J");
  EXPECT_TRUE(has(csv_format()->render(data), ",B=<script>&\x1b[2J,")) << "CSV";
}

TEST(scaling_formats, svg_draws_a_line_per_configuration_and_mode) {
  scaling_data data = sample();
  const svg_reading r = read_svg(svg_format()->render(data));
  ASSERT_TRUE(r.parsed) << r.error;
  EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  EXPECT_EQ(r.count("path.measured"), 4);
  EXPECT_EQ(r.count("circle.measured"), 8);
  EXPECT_EQ(r.count("path.ideal"), 4);
  bool titled = false;
  for (const std::string& t : r.texts) titled = titled || t == "images per second";
  EXPECT_TRUE(titled);

  // Without K = 1 there is nothing to draw the ideal from.
  data.points.erase(data.points.begin());
  analyse(data);
  EXPECT_EQ(read_svg(svg_format()->render(data)).count("path.ideal"), 3);
}

}  // namespace

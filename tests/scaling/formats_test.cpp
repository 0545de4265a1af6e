// The export formats on fixed data: CSV bytes, JSON that a strict parser
// reads back with every timing, the tables of the text and the Markdown,
// and an SVG chart with a mark per point and a dashed line per K = 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "fixed_points.h"
#include "html_structure.h"
#include "output/html_page.h"
#include "scaling/export/exporters.h"
#include "scaling/options.h"
#include "scaling/recommend.h"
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
  data.machine.started = "2026-12-21T10:29:00Z";
  data.machine.cpu_count = 2;
  data.opts.images = 2;
  data.opts.runs = 2;
  data.opts.timeout_seconds = 300;
  data.configurations.resize(2);
  for (configuration& c : data.configurations) {
    c.backend = "osmesa";
    c.gl.version = "4.5 (Compatibility Profile) Mesa 22.3.6";
    c.gl.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  }
  data.configurations[1].settings.environment = {{"NOTE", "a,\"b\"\xff"}};
  for (std::size_t k = 0; k < 2; ++k)
    for (mode m : {mode::threads, mode::processes}) {
      data.points.push_back(point_of(k, m, 1, {run_of(1, {25}, 2), run_of(2, {20}, 2)}));
      data.points.push_back(point_of(k, m, 2, {run_of(1, {25, 30}, 2), run_of(2, {20, 25}, 2)}));
    }
  data.points[7].runs[1].workers[1].images[0].differing = 3;
  analyse(data);
  return data;
}

TEST(scaling_formats, csv_has_a_row_per_run_and_worker) {
  const std::string csv = csv_exporter()->text(sample());
  const std::string header =
      "backend,mode,setting,workers,run,worker,run_seconds,run_images_per_second,"
      "first_image_seconds,images,worker_seconds,fastest_image_seconds,"
      "slowest_image_seconds,differing_images,point_warnings,point_notes,processes,"
      "threads,device\r\n";
  ASSERT_EQ(csv.compare(0, header.size(), header), 0) << csv;
  EXPECT_EQ(occurrences(csv, "\r\n"),
            1u + 2 * 2 * 2 * (1 + 2));  // configurations, modes, runs, workers
  // Worker 2 of run 1 at K = 2: its two images of 30 ms end the run at
  // 60 ms, 4 images in it; 66.7 and 80 images per second vary by 12.9%.
  EXPECT_TRUE(has(csv, "\r\nosmesa,threads,unchanged environment,2,1,2,0.060000,66.667,"
                       "0.040000,2,0.060000,0.030000,0.030000,0,wide_spread,,1,2,\r\n"))
      << csv;
  EXPECT_TRUE(has(csv, "\r\nosmesa,processes,\"NOTE=a,\"\"b\"\"\xff\",2,2,2,0.050000,80.000,"
                       "0.040000,2,0.050000,0.025000,0.025000,1,wide_spread,,2,1,\r\n"))
      << csv;
}

TEST(scaling_formats, json_holds_every_timing) {
  const json doc = parsed_json(json_exporter()->text(sample()));
  EXPECT_EQ(doc["program"], "offscreen-bench-scaling");
  EXPECT_EQ(doc["format_version"], 3);
  EXPECT_EQ(doc["images_agree"], false);
  EXPECT_EQ(doc["clock"], "CLOCK_MONOTONIC");
  ASSERT_EQ(doc["configurations"].size(), 2u);
  EXPECT_EQ(doc["configurations"][1]["environment"]["NOTE"], "a,\"b\"\xef\xbf\xbd");
  // The names that the report's export gives the same things.
  EXPECT_EQ(doc["configurations"][1]["effective_backend"], "osmesa");
  EXPECT_EQ(doc["configurations"][1]["environment_label"], "NOTE=a,\"b\"\xef\xbf\xbd");
  ASSERT_EQ(doc["points"].size(), 8u);
  const json& p = doc["points"][1];
  EXPECT_EQ(p["mode"], "threads");
  EXPECT_EQ(p["workers"], 2);
  EXPECT_EQ(p["environment_label"], "unchanged environment");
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
  const std::string text = text_exporter()->text(data);
  const std::string md = markdown_exporter("chart%20one.svg")->text(data);
  // The byte that is not UTF-8 shows as U+FFFD, as in the JSON.
  for (const std::string name :
       {"osmesa, unchanged environment", "osmesa, NOTE=a,\"b\"\xef\xbf\xbd"}) {
    EXPECT_TRUE(has(text, "\n" + name + "\n")) << text;
    EXPECT_TRUE(has(md, "\n## " + name + "\n")) << md;
  }
  // K = 2: 66.7 and 80 images per second, median 73.3; K = 1: 40 and 50.
  EXPECT_TRUE(has(text, "\n    2        73.3  66.7 … 80.0         1.63   81%   40.0 ms")) << text;
  EXPECT_TRUE(has(md, "| 2 | 73.3 | 66.7 … 80.0 | 1.63 | 81% | 40.0 ms | 73.3 |")) << md;
  EXPECT_TRUE(has(md, "](chart%20one.svg)")) << md;
  EXPECT_TRUE(has(md, "**some images differ")) << md;
}

// A configuration on a chosen device names it in every format: the DEVICE as
// given, and where the lone worker found it; one without a device names
// none.
TEST(scaling_formats, the_device_in_every_format) {
  scaling_data data = sample();
  configuration& c = data.configurations[1];
  c.backend = "egl";
  c.settings = {std::string("egl"), std::string("/dev/dri/by-path/x"), {{"A", "1"}}, std::nullopt};
  render::device_description d;
  d.index = 1;
  d.primary_node = "/dev/dri/card1";
  d.render_node = "/dev/dri/renderD129";
  d.pci_bus = "0000:65:00.0";
  c.device = d;
  const std::string found =
      "/dev/dri/by-path/x: EGL device 1 (hardware, nodes /dev/dri/card1 /dev/dri/renderD129, "
      "PCI 0000:65:00.0)";

  const std::string text = text_exporter()->text(data);
  EXPECT_TRUE(
      has(text, "\negl, device=/dev/dri/by-path/x A=1\n  Device:   " + found + "\n  Renderer: "))
      << text;
  EXPECT_EQ(occurrences(text, "Device:"), 1u) << text;
  const std::string md = markdown_exporter("")->text(data);
  EXPECT_TRUE(has(md, "\n## egl, device=/dev/dri/by-path/x A=1\n\nDevice: " + found + "\n\n"))
      << md;

  const json doc = parsed_json(json_exporter()->text(data));
  EXPECT_EQ(doc["configurations"][0]["device"], nullptr);
  const json& device = doc["configurations"][1]["device"];
  EXPECT_EQ(device["given"], "/dev/dri/by-path/x");
  EXPECT_EQ(device["index"], 1);
  EXPECT_EQ(device["software"], false);
  EXPECT_EQ(device["primary_node"], "/dev/dri/card1");
  EXPECT_EQ(device["render_node"], "/dev/dri/renderD129");
  EXPECT_EQ(device["pci_bus"], "0000:65:00.0");
  EXPECT_EQ(doc["configurations"][1]["label"], "egl, device=/dev/dri/by-path/x A=1");
  EXPECT_EQ(doc["configurations"][1]["environment_label"], "A=1");
  EXPECT_EQ(doc["points"][0]["device"], nullptr);
  EXPECT_EQ(doc["points"][4]["device"], "/dev/dri/by-path/x");

  const std::string csv = csv_exporter()->text(data);
  EXPECT_EQ(occurrences(csv, ",/dev/dri/by-path/x\r\n"), 2u * 2 * (1 + 2)) << csv;

  // Where the lone worker did not say, the DEVICE alone, and nulls.
  c.device.reset();
  EXPECT_TRUE(has(text_exporter()->text(data), "  Device:   /dev/dri/by-path/x\n"));
  EXPECT_EQ(parsed_json(json_exporter()->text(data))["configurations"][1]["device"]["index"],
            nullptr);
}

// A setting and Mesa's strings as an attacker would write them: the
// Markdown shows them as text, the terminal gets no control character, and
// JSON and CSV keep every byte.
TEST(scaling_formats, hostile_text_is_shown_as_text_and_kept_exactly) {
  scaling_data data = sample();
  data.configurations[1].settings.environment = {{"B", "<script>&\x1b[2J"}};
  data.configurations[1].gl.renderer = "llvmpipe <i>\x07";
  const std::string text = text_exporter()->text(data);
  const std::string md = markdown_exporter("")->text(data);
  EXPECT_EQ(control_characters(text), "") << text;
  EXPECT_TRUE(has(text, "\nosmesa, B=<script>&^[[2J\n  Renderer: llvmpipe <i>^G; 4.5")) << text;
  EXPECT_EQ(control_characters(md), "") << md;
  EXPECT_FALSE(has(md, "<")) << md;
  EXPECT_TRUE(
      has(md, "\n## osmesa, B=&lt;script&gt;&amp;^\\[\\[2J\n\nRenderer: llvmpipe &lt;i&gt;^G;"))
      << md;
  const json doc = parsed_json(json_exporter()->text(data));
  EXPECT_EQ(doc["configurations"][1]["environment"]["B"], "<script>&\x1b[2J");
  EXPECT_TRUE(has(csv_exporter()->text(data), ",B=<script>&\x1b[2J,")) << "CSV";

  data.machine.host_name = "<h>";
  data.opts.command_line = {"offscreen-bench-scaling", "--env", "B=<script>&\x1b[2J"};
  const std::string page = html_exporter()->text(data);
  EXPECT_EQ(control_characters(page), "");
  EXPECT_EQ(html_nesting_fault(page), "");
  for (const char* markup : {"<script", "<i>", "<h>"}) EXPECT_FALSE(has(page, markup)) << markup;
  EXPECT_TRUE(has(page, "<h2>osmesa, B=&lt;script&gt;&amp;^[[2J</h2>\n<dl class=\"facts\">\n"
                        "<dt>Renderer</dt><dd>llvmpipe &lt;i&gt;^G; 4.5"))
      << page;
  EXPECT_TRUE(has(page, "<code>offscreen-bench-scaling --env &#39;B=&lt;script&gt;&amp;^[[2J&#39;"
                        "</code>"));
  EXPECT_TRUE(has(page, "<dd>&lt;h&gt;</dd>"));
}

// The markers of a class, whatever their shape.
int markers(const svg_reading& r, const std::string& cls) {
  return r.count("circle." + cls) + r.count("polygon." + cls);
}

bool has_text(const svg_reading& r, const std::string& text) {
  return std::find(r.texts.begin(), r.texts.end(), text) != r.texts.end();
}

TEST(scaling_formats, svg_draws_a_line_per_configuration_and_mode) {
  scaling_data data = sample();
  const std::string svg = svg_exporter()->text(data);
  const svg_reading r = read_svg(svg);
  ASSERT_TRUE(r.parsed) << r.error;
  EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  EXPECT_EQ(r.count("path.measured"), 4);
  EXPECT_EQ(markers(r, "measured"), 8);
  EXPECT_EQ(r.count("path.measured-range"), 8);  // two runs: a range at every point
  EXPECT_EQ(r.count("path.ideal"), 4);
  // A configuration's marker, the same in both modes, and a mode's pattern,
  // the same in every configuration: the chart reads without its colours.
  EXPECT_EQ(r.count("circle.measured"), 4);
  EXPECT_EQ(r.count("polygon.measured"), 4);
  std::vector<std::string> lines;
  const std::regex path("<path class=\"measured\"[^>]*>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator();
       ++it)
    lines.push_back(has(it->str(), "stroke-dasharray") ? "dashed" : "solid");
  EXPECT_EQ(lines, (std::vector<std::string>{"solid", "dashed", "solid", "dashed"}));
  // The legend says what the markers, patterns and marks stand for.
  for (const std::string text :
       {"images per second", "osmesa, unchanged environment", "osmesa, NOTE=a,\"b\"\xef\xbf\xbd",
        "threads", "processes", "linear scaling from K = 1", "range of the runs",
        "ringed: a warning, see the text"})
    EXPECT_TRUE(has_text(r, text)) << text;
  // Every point's runs vary by more than 10%: each is ringed.
  EXPECT_EQ(r.count("circle.warning"), 8);

  // Without K = 1 there is nothing to draw the ideal from.
  data.points.erase(data.points.begin());
  analyse(data);
  EXPECT_EQ(read_svg(svg_exporter()->text(data)).count("path.ideal"), 3);
  // One run has no range, and the legend does not offer one.
  data = sample();
  data.opts.runs = 1;
  for (point& p : data.points) p.runs.resize(1);
  analyse(data);
  const svg_reading one = read_svg(svg_exporter()->text(data));
  EXPECT_EQ(one.count("path.measured-range"), 0);
  EXPECT_FALSE(has_text(one, "range of the runs"));
  EXPECT_EQ(one.count("circle.warning"), 0);
  EXPECT_FALSE(has_text(one, "ringed: a warning, see the text"));
}

// The runs of the command's first complaint (softpipe, processes: K = 1 from
// 5.7 to 9.6 images per second, 130% at K = 4) and a configuration whose
// efficiency above 100% holds in every pairing of runs.
scaling_data noisy_sample() {
  scaling_data data;
  data.opts.images = 2;
  data.opts.runs = 3;
  data.machine.cpu_count = 4;
  data.configurations.resize(2);
  data.configurations[0].backend = data.configurations[1].backend = "osmesa";
  data.configurations[0].settings.environment = {{"GALLIUM_DRIVER", "softpipe"}};
  data.points = {rated_point(0, mode::processes, 1, {5.7, 7.0, 9.6}),
                 rated_point(0, mode::processes, 4, {30, 36.4, 38}),
                 rated_point(1, mode::processes, 1, {10.0, 10.1, 10.2}),
                 rated_point(1, mode::processes, 4, {44, 45, 46})};
  analyse(data);
  return data;
}

TEST(scaling_formats, the_warnings_and_notes_in_every_format) {
  const scaling_data data = noisy_sample();
  const std::string within =
      "processes, K=4: the efficiency of 130.0% is within the noise: K=1's runs range 5.7 … "
      "9.6 images/s and K=4's 30.0 … 38.0, efficiencies of 78.1% to 166.7% when paired; runs "
      "this far apart come from noise alone 35.0% of the time when the scaling is exactly "
      "linear; more runs may help";
  const std::string spread =
      "the images per second vary widely at processes K=1 (26.7%), K=4 (12.2%): standard "
      "deviations above 10.0% of the mean";
  const std::string measured =
      "processes, K=4: the efficiency of 111.4% is measured, not noise: K=1's runs range 10.0 "
      "… 10.2 images/s and K=4's 44.0 … 46.0, efficiencies of 107.8% to 115.0% when paired; "
      "runs this far apart come from noise alone only 5.0% of the time when the scaling is "
      "exactly linear. K workers rendered more than K times as fast as one";

  const std::string text = text_exporter()->text(data);
  EXPECT_TRUE(has(text, "\n  Warning: " + spread)) << text;
  EXPECT_TRUE(has(text, "\n  Warning: " + within)) << text;
  EXPECT_TRUE(has(text, "\n  Note: " + measured)) << text;
  // Under their configuration's table, warnings first.
  EXPECT_LT(text.find(within), text.find("\nosmesa, unchanged environment\n")) << text;
  EXPECT_LT(text.find(spread), text.find(within)) << text;

  const std::string md = markdown_exporter("")->text(data);
  EXPECT_TRUE(has(md, "|\n\n- Warning: " + spread)) << md;
  EXPECT_TRUE(has(md, "\n- Warning: " + within)) << md;
  EXPECT_TRUE(has(md, "\n- Note: " + measured)) << md;

  const json doc = parsed_json(json_exporter()->text(data));
  EXPECT_EQ(doc["rules"]["spread_warning_above_relative_stddev"], 0.1);
  EXPECT_EQ(doc["rules"]["chance_limit"], 0.05);
  const json& one = doc["points"][0];
  EXPECT_NEAR(one["images_per_second"]["relative_stddev"].get<double>(), 0.2671, 1e-4);
  ASSERT_EQ(one["warnings"].size(), 1u);
  EXPECT_EQ(one["warnings"][0]["kind"], "wide_spread");
  EXPECT_EQ(one["warnings"][0]["limit"], 0.1);
  EXPECT_EQ(one["notes"], json::array());
  const json& four = doc["points"][1];
  ASSERT_EQ(four["warnings"].size(), 2u);
  const json& noise = four["warnings"][1];
  EXPECT_EQ(noise["kind"], "efficiency_within_noise");
  EXPECT_NEAR(noise["efficiency"].get<double>(), 1.3, 1e-6);
  EXPECT_NEAR(noise["lowest"].get<double>(), 30 / 38.4, 1e-6);
  EXPECT_NEAR(noise["highest"].get<double>(), 38 / 22.8, 1e-6);
  EXPECT_EQ(noise["chance"], 0.35);
  EXPECT_TRUE(has(noise["text"].get<std::string>(), "is within the noise")) << noise;
  EXPECT_EQ(doc["points"][3]["warnings"], json::array());
  ASSERT_EQ(doc["points"][3]["notes"].size(), 1u);
  EXPECT_EQ(doc["points"][3]["notes"][0]["kind"], "efficiency_above_linear");

  const std::string csv = csv_exporter()->text(data);
  EXPECT_TRUE(has(csv, ",wide_spread;efficiency_within_noise,,4,1,\r\n")) << csv;
  EXPECT_TRUE(has(csv, ",0,,efficiency_above_linear,4,1,\r\n")) << csv;

  const svg_reading svg = read_svg(svg_exporter()->text(data));
  ASSERT_TRUE(svg.parsed) << svg.error;
  EXPECT_EQ(svg.count("circle.warning"), 2);  // softpipe's two points

  // The page: every line above, the chart labelled for a screen reader, the
  // table's modes as groups of its columns.
  const std::string page = html_exporter()->text(data);
  EXPECT_EQ(html_nesting_fault(page), "");
  EXPECT_TRUE(has(page, "<li>Warning: " + output::html_text(spread))) << page;
  EXPECT_TRUE(has(page, "<li>Warning: " + output::html_text(within))) << page;
  EXPECT_TRUE(has(page, "<li>Note: " + output::html_text(measured))) << page;
  EXPECT_EQ(html_elements(page, "svg"), 1u);
  EXPECT_TRUE(has(page, "role=\"img\" aria-labelledby=\"scaling-title scaling-desc\""));
  EXPECT_TRUE(has(page, "<desc id=\"scaling-desc\">Images per second, the median of the runs, "
                        "against the number of workers K: osmesa, GALLIUM_DRIVER=softpipe, "
                        "processes: K=1 7.0, K=4 36.4. osmesa, unchanged environment, "
                        "processes: K=1 10.1, K=4 45.0.</desc>"))
      << page;
  EXPECT_TRUE(has(page, "<th scope=\"colgroup\" colspan=\"5\">processes</th>")) << page;
}

}  // namespace

namespace {

// The sample with hybrid points of the first configuration: 1x1, and 2x2
// whose four workers render at 20 ms an image (200 images per second).
scaling_data with_hybrid() {
  scaling_data data = sample();
  for (const worker_shape shape : {worker_shape{1, 1}, worker_shape{2, 2}}) {
    point p = point_of(0, mode::hybrid, shape.workers(),
                       {run_of(1, std::vector<double>(shape.workers(), 20), 2),
                        run_of(2, std::vector<double>(shape.workers(), 20), 2)});
    p.processes = shape.processes;
    data.points.push_back(p);
  }
  analyse(data);
  return data;
}

// Hybrid points in every format: a table of their own (several share a K),
// their processes and threads in JSON and CSV, markers of their own kind in
// the chart, and the speed-up against 1x1.
TEST(scaling_formats, hybrid_points_appear_in_every_format) {
  const scaling_data data = with_hybrid();
  const std::string text = text_exporter()->text(data);
  EXPECT_TRUE(std::regex_search(
      text, std::regex("\n       hybrid\n    PxT      K    images/s  range +speed-up +eff\\. +"
                       "first\n    1x1      1  +50\\.0  50\\.0 … 50\\.0 +1\\.00  100% +40\\.0 ms\n"
                       "    2x2      4  +200\\.0  200\\.0 … 200\\.0 +4\\.00  100%")))
      << text;
  const std::string md = markdown_exporter("")->text(data);
  EXPECT_TRUE(has(md, "| hybrid: P×T | K | images/s |")) << md;
  EXPECT_TRUE(has(md, "| 2x2 | 4 | 200.0 | 200.0 … 200.0 | 4.00 | 100% | 40.0 ms |")) << md;

  const json doc = parsed_json(json_exporter()->text(data));
  EXPECT_EQ(doc["format_version"], 3);
  const json& hybrid = doc["points"][9];
  EXPECT_EQ(hybrid["mode"], "hybrid");
  EXPECT_EQ(hybrid["workers"], 4);
  EXPECT_EQ(hybrid["processes"], 2);
  EXPECT_EQ(hybrid["threads"], 2);
  EXPECT_EQ(hybrid["speedup"], 4);
  // threads K is one process of K threads, processes K K processes of one.
  EXPECT_EQ(doc["points"][1]["processes"], 1);
  EXPECT_EQ(doc["points"][1]["threads"], 2);
  EXPECT_EQ(doc["points"][3]["processes"], 2);
  EXPECT_EQ(doc["points"][3]["threads"], 1);

  const std::string csv = csv_exporter()->text(data);
  EXPECT_TRUE(has(csv, "\r\nosmesa,hybrid,unchanged environment,4,2,4,0.040000,200.000,")) << csv;
  EXPECT_TRUE(has(csv, ",2,2,\r\n")) << csv;

  const svg_reading r = read_svg(svg_exporter()->text(data));
  ASSERT_TRUE(r.parsed) << r.error;
  EXPECT_EQ(markers(r, "measured-hybrid"), 2);
  EXPECT_EQ(r.count("path.measured"), 4);  // no line joins the hybrid points
  EXPECT_EQ(r.count("path.ideal"), 4);
  EXPECT_TRUE(has_text(r, "hybrid, P×T at K = P × T"));
  // The notes name the columns as each format titles them.
  const std::string page = html_exporter()->text(data);
  EXPECT_TRUE(has(page, "; efficiency: speed-up / K</li>")) << page;
  EXPECT_TRUE(has(page, "<li>first image: the median time of a worker")) << page;
  EXPECT_TRUE(has(md, "; efficiency: speed-up / K\n- first image: the median time")) << md;
  EXPECT_TRUE(has(text, "; eff.: speed-up / K\nfirst: the median time")) << text;
  // Each hybrid point names its shape, as several may share a K.
  EXPECT_TRUE(has_text(r, "1x1")) << svg_exporter()->text(data);
  EXPECT_TRUE(has_text(r, "2x2"));
}

}  // namespace

namespace {

// The words of a command line as a POSIX shell splits it: unquoted text,
// single-quoted parts and a backslash's character, which is all
// reproduce_command() writes.
std::vector<std::string> shell_words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false, escaped = false;
  for (char c : line) {
    if (escaped) {
      word += c;
      escaped = false;
    } else if (quoted) {
      if (c == '\'')
        quoted = false;
      else
        word += c;
    } else if (c == '\'') {
      quoted = in_word = true;
    } else if (c == '\\') {
      escaped = in_word = true;
    } else if (c == ' ') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  EXPECT_FALSE(quoted) << line;
  if (in_word) words.push_back(word);
  return words;
}

// The sample's points as --recommend found them: the hybrid 2x2 fastest,
// threads K=2 in a tie with it and simpler, processes K=2 told apart below.
scaling_data recommended_sample() {
  scaling_data data = with_hybrid();
  recommendation r;
  r.fastest = 9;
  r.runner_up = 1;
  r.simplest = r.recommended = 1;
  r.budget_seconds = 120;
  r.seconds = 118.25;
  r.budget_ended = true;
  r.left_out = 3;
  r.found.assign(data.points.size(), "coarse");
  r.eligible.assign(data.points.size(), true);
  data.recommended = r;
  data.recommended->command = reproduce_command(data, data.points[1]);
  return data;
}

TEST(scaling_formats, the_recommendation_in_text_json_and_markdown) {
  const scaling_data data = recommended_sample();
  const std::string text = text_exporter()->text(data);
  EXPECT_TRUE(has(text, "\nRecommendation (--recommend): 10 points, 20 runs, in 118.2 s of a "
                        "budget of 120 s; 3 points left out, as they would not have fitted; the "
                        "budget ended before the best were told apart\n"))
      << text;
  EXPECT_TRUE(has(text, "\n  Recommended:                osmesa, threads, K=2, unchanged "
                        "environment: 73.0 images/s (geometric mean of its runs), 95% interval "
                        "22.9 … 232.6 over 2 runs; median image 25.0 ms\n"))
      << text;
  EXPECT_TRUE(has(text, "\n  Fastest:                    osmesa, hybrid, 2x2, unchanged "
                        "environment: 200.0 images/s (geometric mean of its runs), 95% interval "
                        "200.0 … 200.0 over 2 runs; median image 20.0 ms\n"))
      << text;
  // The answer comes before the tables it rests on.
  EXPECT_LT(text.find("\nRecommendation (--recommend): "),
            text.find("\nosmesa, unchanged environment\n"))
      << text;
  EXPECT_FALSE(has(text, "Not measured")) << text;
  EXPECT_TRUE(has(text, "\n  Reproduce:                  offscreen-bench-scaling --backend osmesa "
                        "--modes threads --workers 2 --runs 2 --images 2\n"))
      << text;
  EXPECT_TRUE(has(text, "Runs:        runs per point as --recommend chose them")) << text;

  const json doc = parsed_json(json_exporter()->text(data));
  const json& r = doc["recommendation"];
  EXPECT_EQ(r["recommended"]["point"], 2);
  EXPECT_EQ(r["recommended"]["name"], "osmesa, threads, K=2, unchanged environment");
  EXPECT_EQ(r["fastest"]["processes"], 2);
  EXPECT_EQ(r["fastest"]["images_per_second"]["geometric_mean"], 200);
  EXPECT_EQ(r["fastest"]["below_fastest"], 0);
  EXPECT_EQ(r["budget_seconds"], 120);
  EXPECT_EQ(r["budget_ended"], true);
  EXPECT_EQ(r["points_left_out"], 3);
  EXPECT_TRUE(r["max_latency_seconds"].is_null());
  EXPECT_EQ(r["command"], data.recommended->command);
  EXPECT_EQ(doc["points"][0]["search"]["found"], "coarse");
  EXPECT_TRUE(doc["runs_per_point"].is_null());
  // Without --recommend, none.
  EXPECT_TRUE(parsed_json(json_exporter()->text(with_hybrid()))["recommendation"].is_null());

  const std::string md = markdown_exporter("")->text(data);
  EXPECT_TRUE(has(md, "\n## Recommendation\n\n10 points, 20 runs")) << md;
  EXPECT_TRUE(has(md, "\n- **Recommended:** osmesa, threads, K=2")) << md;
  EXPECT_TRUE(has(md, "\n```sh\noffscreen-bench-scaling --backend osmesa --modes threads")) << md;
  EXPECT_LT(md.find("\n## Recommendation\n"), md.find("\n## osmesa, unchanged environment")) << md;

  const std::string page = html_exporter()->text(data);
  EXPECT_LT(page.find("<h2>Recommendation</h2>"), page.find("<dl class=\"facts\">")) << page;
  EXPECT_TRUE(has(page, "<p>Reproduce:</p>\n<pre class=\"command\"><code>offscreen-bench-scaling "
                        "--backend osmesa --modes threads --workers 2 --runs 2 --images 2"
                        "</code></pre>"))
      << page;
}

// With several scenes, each format gives each scene's recommended point and
// its share of its own fastest at the others' best, with the share's
// interval, or why it has none.
TEST(scaling_formats, the_recommendation_per_scene_in_every_format) {
  scaling_data data = recommended_sample();
  const stats::log_ratio_interval own{1, 1, 1, 0}, none;
  const stats::log_ratio_interval wide{0.74, 0.70, 0.78, 0.05};
  const stats::log_ratio_interval one_run{0.5, std::nan(""), std::nan(""), HUGE_VAL};
  data.per_scene = {{"spheres", "512x512", *data.recommended, {own, wide}},
                    {"fill", "64x64", *data.recommended, {one_run, none}}};
  data.per_scene[1].found.recommended = 9;
  const std::string shared =
      "74.0% (95% interval 70.0% … 78.0%) of the images/s of its own fastest";
  const std::string alone = "50.0% (no interval: a point of one run) of the images/s of its own "
                            "fastest";
  const std::string text = text_exporter()->text(data);
  const std::string md = markdown_exporter("")->text(data);
  const std::string page = html_exporter()->text(data);
  for (const std::string* format : {&text, &md, &page}) {
    // The page escapes the apostrophe.
    const auto in = [&](std::string line) {
      if (format == &page) line.replace(line.find('\''), 1, "&#39;");
      return has(*format, line);
    };
    EXPECT_TRUE(in("at fill 64x64's best (hybrid 2x2, LP_NUM_THREADS unset): " + shared))
        << *format;
    EXPECT_TRUE(in("at spheres 512x512's best (threads 1x2, LP_NUM_THREADS unset): " + alone))
        << *format;
  }
  EXPECT_TRUE(has(text, "\nPer scene (each searched apart, in an equal share of the budget; the "
                        "recommendation above is the first scene's):\n  spheres 512x512:  "))
      << text;
  EXPECT_TRUE(has(md, "\n### Per scene\n\neach searched apart, in an equal share of the "
                      "budget; the recommendation above is the first scene's.\n\n- **spheres "
                      "512x512:** osmesa, threads, K=2, unchanged environment: 73.0 images/s"))
      << md;
  EXPECT_TRUE(has(md, "\n  - at fill 64x64's best")) << md;
  EXPECT_TRUE(has(page, "<h3>Per scene</h3>")) << page;
  EXPECT_TRUE(has(page, "<dt>fill 64x64</dt>")) << page;
  EXPECT_LT(page.find("<h3>Per scene</h3>"), page.find("<h2>", page.find("<h3>Per scene</h3>")))
      << "under the recommendation";

  const json per_scene = parsed_json(json_exporter()->text(data))["recommendation"]["per_scene"];
  ASSERT_EQ(per_scene.size(), 2u);
  const json& spheres = per_scene[0]["at_recommended_shape_of"];
  EXPECT_EQ(spheres[0]["share_of_fastest"], 1);
  EXPECT_EQ(spheres[0]["share_interval"], json::parse("[1, 1]"));
  EXPECT_EQ(spheres[1]["share_of_fastest"], 0.74);
  EXPECT_EQ(spheres[1]["share_interval"], json::parse("[0.7, 0.78]"));
  const json& fill = per_scene[1]["at_recommended_shape_of"];
  EXPECT_EQ(fill[0]["share_of_fastest"], 0.5);
  EXPECT_TRUE(fill[0]["share_interval"].is_null());
  EXPECT_TRUE(fill[1]["share_of_fastest"].is_null());
  EXPECT_TRUE(fill[1]["share_interval"].is_null());
}

// What the answer does not cover is said beside it: a back end built here
// that no configuration ran on, a configuration the budget never reached,
// and a search too short to compare two points, whose one point is then
// the only one measured, not one without rivals in its noise.
TEST(scaling_formats, the_recommendation_says_what_it_did_not_measure) {
  scaling_data data = recommended_sample();
  data.recommended->backends_not_measured = {"egl"};
  data.recommended->configurations_not_measured = {"GALLIUM_DRIVER=softpipe"};
  const std::string text = text_exporter()->text(data);
  EXPECT_TRUE(has(text, "\n  Not measured:               egl, a back end built here: this answer "
                        "is for osmesa alone (one --backend for each to search)\n"))
      << text;
  EXPECT_TRUE(has(text, "\n  Not measured:               GALLIUM_DRIVER=softpipe: the budget "
                        "ended before it\n"))
      << text;
  const json doc = parsed_json(json_exporter()->text(data));
  EXPECT_EQ(doc["recommendation"]["backends_not_measured"], json::parse(R"(["egl"])"));
  EXPECT_EQ(doc["recommendation"]["configurations_not_measured"][0], "GALLIUM_DRIVER=softpipe");
  EXPECT_EQ(doc["recommendation"]["too_little_measured"], false);

  // One point of one run: the budget ended, and nothing was told apart.
  scaling_data one = recommended_sample();
  one.points = {one.points[1]};
  one.points[0].runs.resize(1);
  analyse(one);
  recommendation& r = *one.recommended;
  r.fastest = r.simplest = r.recommended = 0;
  r.runner_up = no_point;
  r.told_apart = false;
  r.budget_seconds = 1;
  r.too_little = true;
  r.found = {"coarse"};
  r.eligible = {true};
  const std::string thin = text_exporter()->text(one);
  EXPECT_TRUE(has(thin, "; the budget ended before the best were told apart\n")) << thin;
  EXPECT_TRUE(has(thin, "\n  Warning:                    the budget of 1 s measured 1 point in 1 "
                        "run, too little to compare any two (two points of two runs each at the "
                        "least): the recommendation is one measurement, not the answer of a "
                        "search; give a longer --budget (the default is 180 s)\n"))
      << thin;
  EXPECT_TRUE(has(thin, "(the only point measured)")) << thin;
  EXPECT_FALSE(has(thin, "no other point lies within")) << thin;
  EXPECT_EQ(parsed_json(json_exporter()->text(one))["recommendation"]["too_little_measured"], true);
}

// --recommend measures its points in the order it finds them: each line
// still goes through its points by K.
TEST(scaling_formats, svg_lines_go_through_their_points_by_k) {
  scaling_data data = sample();
  std::reverse(data.points.begin(), data.points.end());
  const std::string svg = svg_exporter()->text(data);
  const std::regex path("<path class=\"measured\" d=\"([^\"]*)\"");
  int lines = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator();
       ++it, ++lines) {
    std::istringstream d((*it)[1].str());
    std::string command;
    double x = 0, y = 0, previous = -1;
    while (d >> command >> y) {
      x = std::stod(command.substr(1));
      EXPECT_GT(x, previous) << (*it)[1];
      previous = x;
    }
  }
  EXPECT_EQ(lines, 4);
}

// The command that measures a point again, read back by the command line:
// the same back end, mode, workers and settings, whatever they hold.
TEST(scaling_formats, the_reproduce_command_reads_back) {
  scaling_data data = with_hybrid();
  data.configurations[0].settings.environment = {{"LP_NUM_THREADS", "2"}, {"ODD", "it's a b"}};
  data.configurations[0].settings.backend = "osmesa";
  data.opts.timeout_seconds = 2.5;
  for (std::size_t i : {1, 3, 9}) {
    const point& p = data.points[i];
    const std::string line = reproduce_command(data, p);
    SCOPED_TRACE(line);
    std::vector<std::string> words = shell_words(line);
    ASSERT_GT(words.size(), 1u);
    EXPECT_EQ(words[0], "offscreen-bench-scaling");
    words.erase(words.begin());
    const parsed_options o = parse_options(words, {"osmesa", "egl"});
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.opts.backends, std::vector<std::string>{"osmesa"});
    EXPECT_EQ(modes_of(o.opts), std::vector<mode>{p.how});
    EXPECT_EQ(o.opts.runs, 2);
    EXPECT_EQ(o.opts.images, 2);
    EXPECT_EQ(o.opts.timeout_seconds, 2.5);
    if (p.how == mode::hybrid) {
      EXPECT_EQ(o.opts.shapes, std::vector<worker_shape>{p.shape()});
    } else {
      EXPECT_EQ(o.opts.workers, std::vector<int>{p.workers});
    }
    if (p.config == 0) {
      ASSERT_EQ(o.opts.configurations.size(), 1u);
      EXPECT_TRUE(o.opts.configurations[0].same_as(data.configurations[0].settings));
    } else {
      EXPECT_TRUE(o.opts.configurations.empty());
    }
  }
}

}  // namespace

namespace {

// Figures of a search stopped after 7 runs, or of rounds replaced while the
// command went on: every format says so at its top, the CSV on every row,
// and a finished one says nothing of it.
TEST(scaling_formats, unfinished_figures_say_so_in_every_format) {
  struct progress_case {
    output::progress progress;
    const char* sentence;
    const char* csv_value;
  };
  const progress_case cases[] = {
      {{output::progress::state::interrupted, 7, 0, "run"},
       "Interrupted after 7 runs: the figures are those of the runs that finished.",
       "interrupted after 7 runs"},
      {{output::progress::state::running, 1, 2, "round"},
       "Unfinished: written after 1 of 2 rounds, while the command was still measuring.",
       "running after 1 of 2 rounds"},
  };
  const scaling_data finished = sample();
  for (const progress_case& c : cases) {
    SCOPED_TRACE(c.sentence);
    scaling_data data = finished;
    data.progress = c.progress;
    EXPECT_EQ(text_exporter()->text(data).rfind(std::string(c.sentence) + "\n\n", 0), 0u);
    EXPECT_TRUE(has(markdown_exporter("")->text(data), std::string("**") + c.sentence + "**"));
    EXPECT_TRUE(has(html_exporter()->text(data),
                    std::string("<p class=\"progress\"><strong>") + c.sentence + "</strong>"));
    EXPECT_TRUE(has(svg_exporter()->text(data), c.sentence));
    const json doc = parsed_json(json_exporter()->text(data));
    EXPECT_EQ(doc["progress"]["text"], c.sentence);
    EXPECT_EQ(doc["progress"]["state"], output::progress_word(c.progress.now));
    const std::string csv = csv_exporter()->text(data);
    const std::string plain = csv_exporter()->text(finished);
    const std::size_t rows = occurrences(plain, "\r\n");
    EXPECT_EQ(occurrences(csv, std::string(",") + c.csv_value + "\r\n"), rows - 1) << csv;
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")), plain.substr(0, plain.find("\r\n")) + ",progress");
  }
  EXPECT_FALSE(has(json_exporter()->text(finished), "\"progress\""));
  EXPECT_FALSE(has(text_exporter()->text(finished), "nfinished"));
}

}  // namespace

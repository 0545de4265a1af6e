// The exports' HTML pages as a reader gets them: each kind (the report, the
// scaling command, a comparison) opened in headless Chromium, which parses
// it (its DOM holds the text a reader sees, outside text as text, and no
// element that the labels smuggled in) and draws it (a screenshot, scaled
// down, in which the chart's colours show: the pages' own styles are all
// greys).
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../report/fixed_runs.h"
#include "../scaling/fixed_points.h"
#include "process.h"
#include "report/compare/comparison.h"
#include "report/compare/exporters.h"
#include "report/export/exporters.h"
#include "scaling/export/exporters.h"
#include "text.h"

namespace {

// How a test runs Chromium: headless, nothing fetched or synchronised, a
// profile of its own; without the sandbox only as root, where Chromium
// refuses to start with it.
run_result chromium(const temp_dir& dir, const std::string& profile,
                    const std::vector<std::string>& what, const std::string& page) {
  run_request request;
  request.program = CHROMIUM;
  request.argv = {"chromium",
                  "--headless",
                  "--disable-gpu",
                  "--disable-quic",
                  "--no-first-run",
                  "--disable-background-networking",
                  "--disable-component-update",
                  "--disable-sync",
                  "--disable-dev-shm-usage",
                  "--user-data-dir=" + dir / profile};
  if (geteuid() == 0) request.argv.push_back("--no-sandbox");
  request.argv.insert(request.argv.end(), what.begin(), what.end());
  request.argv.push_back("file://" + page);
  request.set = {{"HOME", dir.path()}};
  return run_program(request);
}

// Chromium's result once it gave one: a browser starting on a machine that
// the rest of the suite loads (valgrind's runs, the soak) can fail to start
// now and then, which says nothing of the page, so a run that fails or
// leaves nothing is tried again, twice at most. A fault of the page fails
// every time, in the checks of what it gave. gave: whether a run gave
// something to check.
run_result chromium_result(const temp_dir& dir, const std::string& profile,
                           const std::vector<std::string>& what, const std::string& page,
                           const std::function<bool(const run_result&)>& gave) {
  std::string failures;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    run_result r = chromium(dir, profile + std::to_string(attempt), what, page);
    if (r.exited && r.exit_code == 0 && gave(r)) return r;
    failures += "attempt " + std::to_string(attempt) + ": exit " + std::to_string(r.exit_code) +
                "\n" + r.err + "\n";
  }
  ADD_FAILURE() << "chromium gave nothing in three attempts:\n" << failures;
  return run_result();
}

struct drawn {
  int width = 0, height = 0;
  long not_white = 0, coloured = 0;
};

drawn colours_of(const std::string& png) {
  run_request request;
  request.program = PYTHON3;
  request.argv = {"python3", PNG_COLOURS, png};
  const run_result r = run_program(request);
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  drawn d;
  std::istringstream(r.out) >> d.width >> d.height >> d.not_white >> d.coloured;
  return d;
}

report::report_data report_page_data() {
  report::report_data data;
  data.bench_path = "build/offscreen-bench";
  data.opts.runs = 6;
  data.started_utc = "2026-12-21T10:29:00Z";
  data.host_name = "runner<1>";
  data.cpu_count = 4;
  data.opts.command_line = {"offscreen-bench-report", "--env", "B=<script>alert(1)</script>"};
  data.configurations.push_back(config_of({{26, 8}, {26, 8}, {27, 9}, {26, 8}, {40, 8}, {26, 10}}));
  data.configurations.push_back(
      config_of({{60, 20}, {60, 20}, {61, 20}, {60, 21}, {60, 20}, {59, 20}},
                {{"B", "<script>alert(1)</script>"}}));
  for (report::configuration& c : data.configurations) {
    c.mesa.ok = true;
    c.mesa.gl.version = "4.5 (Compatibility Profile) Mesa 22.3.6";
    c.mesa.gl.renderer = "llvmpipe";
  }
  report::analyse(data);
  return data;
}

scaling::scaling_data scaling_page_data() {
  scaling::scaling_data data;
  data.opts.images = 2;
  data.opts.runs = 3;
  data.cpu_count = 4;
  data.started_utc = "2026-12-21T11:00:00Z";
  data.configurations.resize(2);
  data.configurations[0].backend = data.configurations[1].backend = "osmesa";
  data.configurations[1].settings.environment = {{"GALLIUM_DRIVER", "softpipe"}};
  data.points = {rated_point(0, scaling::mode::threads, 1, {10, 10.2, 10.1}),
                 rated_point(0, scaling::mode::threads, 2, {19, 19.5, 19.2}),
                 rated_point(1, scaling::mode::threads, 1, {3, 3.1, 3}),
                 rated_point(1, scaling::mode::threads, 2, {5.8, 6, 5.9})};
  scaling::analyse(data);
  return data;
}

report::compare::comparison_data compare_page_data() {
  using namespace report::compare;
  const report::report_data a = report_page_data();
  report::report_data b = report_page_data();
  for (report::configuration& c : b.configurations)
    for (report::run_record& r : c.runs) r.times.single_centis += 3;
  report::analyse(b);
  std::vector<saved_export> files;
  for (const report::report_data* d : {&a, static_cast<const report::report_data*>(&b)}) {
    loaded_export loaded = parse_saved_export(report::json_exporter()->text(*d));
    EXPECT_TRUE(loaded.ok) << loaded.error;
    loaded.data.path = d == &a ? "before.json" : "after.json";
    files.push_back(loaded.data);
  }
  comparison_data data = compare_exports(std::move(files));
  data.opts.command_line = {"offscreen-bench-report", "--compare", "before.json", "after.json"};
  return data;
}

TEST(output_browser, each_kind_of_page_reads_and_draws_in_chromium) {
  ASSERT_NE(std::string(CHROMIUM), "") << "chromium was not found: install the packages of "
                                          ".ci/packages-test and configure again";
  temp_dir dir;
  const struct {
    const char* kind;
    std::string page;
    std::vector<std::string> texts;  // as the DOM serialises them
  } pages[] = {
      {"report",
       report::html_exporter()->text(report_page_data()),
       {"<h1>offscreen-bench report</h1>", "<dd>runner&lt;1&gt;</dd>",
        "Configuration 2: B=&lt;script&gt;alert(1)&lt;/script&gt;",
        "Warning: the single-thread times vary widely"}},
      {"scaling",
       scaling::html_exporter()->text(scaling_page_data()),
       {"<h1>offscreen-bench-scaling</h1>", "<h2>osmesa, GALLIUM_DRIVER=softpipe</h2>",
        "<th scope=\"colgroup\" colspan=\"5\">threads</th>"}},
      {"comparison",
       report::compare::html_exporter()->text(compare_page_data()),
       {"<h1>offscreen-bench-report --compare</h1>", "<td>after.json</td>",
        "<h2>B=&lt;script&gt;alert(1)&lt;/script&gt;, "}},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.kind);
    const std::string path = dir / (std::string(p.kind) + ".html");
    write_file(path, p.page);

    const run_result dom =
        chromium_result(dir, std::string(p.kind) + "-dom", {"--dump-dom"}, path,
                        [](const run_result& r) { return has(r.out, "</html>"); });
    for (const std::string& text : p.texts)
      EXPECT_TRUE(has(dom.out, text)) << text << "\n" << dom.out;
    EXPECT_FALSE(has(dom.out, "<script")) << dom.out;
    EXPECT_EQ(occurrences(dom.out, "<svg "), 1u) << dom.out;

    // A quarter of the size: the chart is in view, and the picture small
    // enough to read quickly.
    const std::string png = dir / (std::string(p.kind) + ".png");
    chromium_result(dir, std::string(p.kind) + "-shot",
                    {"--screenshot=" + png, "--window-size=1000,2400",
                     "--force-device-scale-factor=0.25", "--hide-scrollbars"},
                    path, [&](const run_result&) {
                      // A picture taken before the page was painted is
                      // taken again too.
                      return mode_of(png) != 0 && colours_of(png).coloured > 40;
                    });
    const drawn d = colours_of(png);
    EXPECT_GT(d.width, 100);
    EXPECT_GT(d.not_white, 2000) << "the page's text and tables";
    EXPECT_GT(d.coloured, 40) << "the chart's marks";
  }
}

}  // namespace

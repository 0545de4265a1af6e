// The three export formats on fixed report data: the same names and
// findings in each, and JSON that a strict parser accepts whatever bytes
// the paths and settings hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixed_runs.h"
#include "html_structure.h"
#include "output/html_page.h"
#include "render/loader.h"
#include "report/export/exporters.h"
#include "report/export/wording.h"
#include "strict_json.h"
#include "svg_marks.h"
#include "text.h"

namespace {

using namespace report;
using nlohmann::json;

// Two configurations whose figures earn a warning and notes.
report_data sample() {
  report_data data;
  data.bench_path = "build/offscreen-bench";
  data.opts.runs = 6;
  data.opts.timeout_seconds = 300;
  data.machine.cpu_count = 4;
  data.machine.started = "2026-12-21T10:29:00Z";
  // Each pair is one run's single-thread and multithreaded time in hundredths of a second. The
  // single-thread 40 among 26s and a 27 is what makes run 5 an outlier (0.40 s against a median of
  // 0.26 s) and the spread wide; the multithreaded median of 0.08 s is small enough for the
  // coarse-resolution note.
  data.configurations.push_back(config_of({{26, 8}, {26, 8}, {27, 9}, {26, 8}, {40, 8}, {26, 10}}));
  data.configurations.push_back(
      config_of({{60, 20}, {60, 20}, {61, 20}, {60, 21}, {60, 20}, {59, 20}},
                {{"GALLIUM_DRIVER", "softpipe"}}));
  // One differing pixel is enough for the note about images. Tests that change the back end or the
  // device see the same pixel reported under another kind.
  data.configurations[1].pixels_differing_from_first = 1;
  for (configuration& c : data.configurations) {
    c.mesa.ok = true;
    c.mesa.gl.version = "4.5 (Compatibility Profile) Mesa 22.3.6";
    // The renderer follows from the settings: the configuration without any environment setting
    // gets llvmpipe, the one that sets GALLIUM_DRIVER gets softpipe.
    c.mesa.gl.renderer = c.settings.environment.empty() ? "llvmpipe" : "softpipe";
    // The warm-up is kept apart from the runs, so its 0.30 s does not enter the medians that the
    // tests expect.
    c.warmup.times = {30, 12};
  }
  // The findings are worked out here, from the figures set above. A test that then changes
  // figures, images or the baseline has to call analyse again before it exports; doing so does not
  // pile up findings, as the device test below relies on when it expects exactly one note.
  analyse(data);
  return data;
}

TEST(report_exports, configuration_names_are_the_same_in_every_format) {
  const report_data data = sample();
  const std::string text = text_exporter()->text(data);
  // The argument is the link to the chart, given empty here; the comparison test passes a file
  // name and finds it in the Markdown.
  const std::string md = markdown_exporter("")->text(data);
  const json doc = parsed_json(json_exporter()->text(data));

  EXPECT_TRUE(has(text, "Configuration 1: unchanged environment\n")) << text;
  EXPECT_TRUE(has(text, "\n  1   unchanged environment ")) << text;
  EXPECT_TRUE(has(md, "## Configuration 1: unchanged environment\n")) << md;
  // No back end was set for this configuration, so the table names the default one. It is asked
  // for at run time because it need not be the same in each build or environment.
  EXPECT_TRUE(
      has(md, "| 1 | unchanged environment | " + render::default_backend() + " | llvmpipe |"))
      << md;
  EXPECT_EQ(doc["configurations"][0]["label"], "unchanged environment");

  // The text puts what a setting replaced on the heading line, hence the open "(was " here, while
  // the Markdown heading ends right after the setting.
  EXPECT_TRUE(has(text, "Configuration 2: GALLIUM_DRIVER=softpipe (was ")) << text;
  EXPECT_TRUE(has(md, "## Configuration 2: GALLIUM_DRIVER=softpipe\n")) << md;
  EXPECT_EQ(doc["configurations"][1]["label"], "GALLIUM_DRIVER=softpipe");
  EXPECT_EQ(doc["configurations"][1]["environment"]["GALLIUM_DRIVER"], "softpipe");
  // This field holds the back end as it was given, so it is null when none was. The one really
  // used is in effective_backend, which the comparison test reads.
  EXPECT_EQ(doc["configurations"][1]["backend"], nullptr);
}

TEST(report_exports, findings_become_sentences_and_typed_json) {
  const report_data data = sample();
  const std::string text = text_exporter()->text(data);
  const std::string md = markdown_exporter("")->text(data);
  const json doc = parsed_json(json_exporter()->text(data));

  // These three sentences are written once and looked for in both formats, so that the wording
  // cannot drift apart between the text and the Markdown.
  const std::string outlier =
      "Warning: run 5 is an outlier in the single-thread phase: 0.40 s against a "
      "median of 0.26 s\n";
  const std::string coarse = "Note: the multithreaded median of 0.08 s is within ten ticks of the "
                             "benchmark's 10 ms resolution: small differences mean little\n";
  const std::string pixels =
      "Note: its images differ from configuration 1's in 1 pixel; a different "
      "rasteriser may round differently, which is not a failure\n";
  // Only the lead-in differs by format: the text indents a finding by two spaces, the Markdown
  // makes it a list item.
  for (const std::string& line : {outlier, coarse, pixels}) {
    EXPECT_TRUE(has(text, "  " + line)) << line << text;
    EXPECT_TRUE(has(md, "- " + line)) << line << md;
  }
  // The six single-thread times have a mean of 28.5 and a sample standard deviation of about 5.648
  // hundredths (159.5 divided by 5, then the root): 19.8% of the mean, against a limit of 10%.
  EXPECT_TRUE(has(text, "  Warning: the single-thread times vary widely: standard "
                        "deviation 19.8% of the mean (limit 10.0%); the machine may "
                        "be busy, or more runs may help\n"))
      << text;

  const json& first = doc["configurations"][0];
  // The order matters to the indices used here: the spread comes before the outlier, though both
  // are warnings of the same phase.
  const json spread = first["warnings"][0];
  EXPECT_EQ(spread["kind"], "wide_spread");
  EXPECT_EQ(spread["phase"], "single");
  // JSON gives limits and deviations as fractions, where the sentence gives percentages: 0.1 here
  // is the 10.0% above.
  EXPECT_EQ(spread["limit"], 0.1);
  EXPECT_EQ(spread["relative_stddev"], 0.198176);  // six significant digits
  const json out = first["warnings"][1];
  EXPECT_EQ(out["kind"], "outlier");
  EXPECT_EQ(out["run"], 5);
  EXPECT_EQ(out["seconds"], 0.4);
  EXPECT_EQ(out["median"], 0.26);
  // The JSON text is the sentence alone: substr skips the 9 characters of "Warning: ", and the
  // length, 10 less than the whole, also leaves out the final line break.
  EXPECT_EQ(out["text"], outlier.substr(9, outlier.size() - 10));
  EXPECT_EQ(first["notes"][0]["kind"], "coarse_median");
  EXPECT_EQ(first["notes"][0]["phase"], "multithreaded");
  EXPECT_EQ(doc["configurations"][1]["notes"][0]["kind"], "images_differ_from_first");
  EXPECT_EQ(doc["configurations"][1]["notes"][0]["pixels"], 1);
}

TEST(report_exports, json_stays_valid_whatever_the_bytes) {
  report_data data = sample();
  data.bench_path = "bench\xff/x";  // not UTF-8
  // In X, the byte c3 opens a two-byte sequence but "(" cannot continue it, so just that byte may
  // be replaced and the "(" has to survive. The quote, backslash and line break after it test
  // JSON's own escapes.
  data.configurations[1] = config_of({{60, 20}}, {{"X", "a\xc3(\"\\\n"}, {"Y", "μ"}});
  // The entries go with the environment's settings by position: X had a value that is not UTF-8, Y
  // was not set at all.
  data.configurations[1].inherited = {std::string("\xfe"), std::nullopt};
  data.opts.runs = 1;
  // The new second configuration has one run, so the first is cut to one as well and both agree
  // with opts.runs.
  data.configurations[0].runs.resize(1);
  // Needed again because the runs changed: the findings and statistics from sample() belong to six
  // runs.
  analyse(data);
  const json doc = parsed_json(json_exporter()->text(data));
  const std::string replacement = "\xef\xbf\xbd";  // U+FFFD
  EXPECT_EQ(doc["benchmark"], "bench" + replacement + "/x");
  const json& c = doc["configurations"][1];
  EXPECT_EQ(c["environment"]["X"], "a" + replacement + "(\"\\\n");
  EXPECT_EQ(c["environment"]["Y"], "μ");  // valid UTF-8 stays as it is
  EXPECT_EQ(c["inherited_environment"]["X"], replacement);
  // A variable that was unset is null, which keeps it apart from one that was set to some text.
  EXPECT_EQ(c["inherited_environment"]["Y"], nullptr);
  // The label is the given that gives the configuration back: a backslash
  // and a line break in a value are escaped.
  EXPECT_EQ(c["label"], "X=a" + replacement + "(\"\\\\\\\n Y=μ");
  // One run: no standard deviation, which JSON has no number for.
  EXPECT_EQ(c["single"]["stddev"], nullptr);
  // The count shows that the null deviation comes from having a single run and not from having no
  // times.
  EXPECT_EQ(c["single"]["count"], 1);
}

// Paths, settings, what the report's environment had, Mesa's strings and a
// baseline's, as an attacker would write them: Markdown shows them as text,
// the terminal gets no control character, and JSON and CSV keep every byte.
TEST(report_exports, hostile_text_is_shown_as_text_and_kept_exactly) {
  report_data data = sample();
  // The bytes after "bench" are an escape sequence that a terminal would act on, here clearing the
  // screen; the tags beside it do the same job for Markdown, which lets HTML through.
  data.bench_path = "/opt/<b>bench\x1b[2J";
  configuration html = config_of({{60, 20}}, {{"B", "<script>&"}});
  html.inherited = {std::string("\x1b]0;owned\x07")};
  configuration link = config_of({{60, 20}}, {{"L", "[x](http://example.com/)"}});
  link.inherited = {std::nullopt};
  // The list on the right is built from copies before the assignment replaces the vector, so
  // taking the old first element into it is well defined.
  data.configurations = {data.configurations[0], html, link};
  // The loop runs after the list is replaced so that the two configurations built here also get
  // Mesa's strings and a warm-up.
  for (configuration& c : data.configurations) {
    c.mesa.ok = true;
    c.mesa.gl.version = "4.5 Mesa\x9b";
    c.mesa.gl.renderer = "llvmpipe <i>\x1b[5m";
    c.warmup.times = {60, 20};
  }
  baseline base;
  base.path = "old<dir>/b.json\x1b";
  base.machine.started = "\x1b[31m<u>";
  // In this initialiser come the configuration's number, its label and its back end, and further
  // on its runs. The label carries both a tag and a control character, since it comes from a file
  // and is printed like the rest.
  base.configurations.push_back(
      {1, "backend=<x>\x07", "other", std::nullopt, {}, {{20, 8}}, "", {}, std::nullopt});
  data.base = base;
  data.opts.runs = 1;
  data.configurations[0].runs.resize(1);
  analyse(data);
  const std::string text = text_exporter()->text(data);
  const std::string md = markdown_exporter("")->text(data);
  const json doc = parsed_json(json_exporter()->text(data));
  const std::string csv = csv_exporter()->text(data);

  // The control character check covers the whole output, so it also catches places that have no
  // expectation of their own below. Those below show the form used: escape becomes ^[ and bell
  // becomes ^G.
  EXPECT_EQ(control_characters(text), "") << text;
  EXPECT_TRUE(has(text, "Benchmark:   /opt/<b>bench^[[2J\n")) << text;
  EXPECT_TRUE(has(text, "Configuration 2: B=<script>& (was B=^[]0;owned^G)\n")) << text;
  EXPECT_TRUE(has(text, "  Renderer:             llvmpipe <i>^[[5m\n")) << text;
  EXPECT_TRUE(has(text, "Compared with the baseline old<dir>/b.json^[ (started ^[[31m<u>)"))
      << text;
  EXPECT_TRUE(has(text, "its configuration 1, backend=<x>^G\n")) << text;
  // Pictures take a column each: the summary's columns stay in line.
  EXPECT_TRUE(has(text, "\n  2   B=<script>&                  ")) << text;

  EXPECT_EQ(control_characters(md), "") << md;
  // No "<" may remain anywhere in the Markdown. This is stricter than looking for the tags put in
  // above, and it works because the exporter writes no HTML tags itself for this data.
  EXPECT_FALSE(has(md, "<")) << md;
  // The order of the two steps shows here: escape first becomes ^[, and then its bracket is
  // escaped for Markdown like the one that followed it, giving two backslashes.
  EXPECT_TRUE(has(md, "- Benchmark: /opt/&lt;b&gt;bench^\\[\\[2J\n")) << md;
  EXPECT_TRUE(has(md, "\n## Configuration 2: B=&lt;script&gt;&amp;\n")) << md;
  EXPECT_TRUE(has(md, "| 2 | B=&lt;script&gt;&amp; | ")) << md;
  // Escaping the square brackets is enough to stop this from being a link, so the parentheses stay
  // as they are.
  EXPECT_TRUE(has(md, "\n## Configuration 3: L=\\[x\\](http://example.com/)\n")) << md;
  EXPECT_TRUE(has(md, " | llvmpipe &lt;i&gt;^\\[\\[5m | ")) << md;
  EXPECT_TRUE(has(md, "Baseline: old&lt;dir&gt;/b.json^\\[, started ^\\[\\[31m&lt;u&gt;.")) << md;
  EXPECT_TRUE(has(md, "configuration 1 (backend=&lt;x&gt;^G)")) << md;

  // The parsed string has the real escape byte again: JSON escapes it in the file instead of
  // drawing it as ^[, so a program reading the export gets the exact value.
  EXPECT_EQ(doc["benchmark"], "/opt/<b>bench\x1b[2J");
  EXPECT_EQ(doc["configurations"][1]["label"], "B=<script>&");
  EXPECT_EQ(doc["configurations"][1]["inherited_environment"]["B"], "\x1b]0;owned\x07");
  EXPECT_EQ(doc["configurations"][0]["gl_renderer"], "llvmpipe <i>\x1b[5m");
  // Neither label has a comma, a quote or a line break, so the CSV fields stand without quotes.
  // The line break in front anchors the label to the start of a row.
  EXPECT_TRUE(has(csv, "\r\nB=<script>&,measured,1,")) << csv;
  EXPECT_TRUE(has(csv, "\r\nL=[x](http://example.com/),measured,1,")) << csv;
}

// The same on the HTML page, and its command line: every outside string is
// text, in the page's text and in its chart, and the page still nests.
TEST(report_exports, hostile_text_on_the_html_page_is_text) {
  report_data data = sample();
  data.bench_path = "/opt/<b>bench\x1b[2J";
  data.machine.host_name = "h<o>st&";
  // The argument mixes single quotes, markup and a byte that is not UTF-8, so quoting for a shell,
  // escaping for HTML and replacing bad bytes all have to work together.
  data.opts.command_line = {"offscreen-bench-report", "--config", "B='<script>&'\xff"};
  data.configurations[1].settings.environment = {{"B", "<script>&\"x'\xff"}};
  for (configuration& c : data.configurations) {
    c.mesa.ok = true;
    c.mesa.gl.version = "4.5 Mesa\x9b";
    c.mesa.gl.renderer = "llvmpipe <i>\x1b[5m";
  }
  baseline base;
  base.path = "old<dir>/b.json";
  base.machine.started = "<u>";
  base.configurations.push_back(
      {1, "backend=<x>", "other", std::nullopt, {}, {{20, 8}}, "", {}, std::nullopt});
  data.base = base;
  analyse(data);
  const std::string page = html_exporter()->text(data);

  EXPECT_EQ(control_characters(page), "");
  EXPECT_EQ(html_nesting_fault(page), "");
  // "<script" is left open so that a tag with attributes would be found too. The other strings are
  // the tags put into the values above; none of them is markup that the page uses itself.
  for (const char* markup : {"<script", "<b>", "<i>", "<u>", "<x>", "<o>", "<dir>"})
    EXPECT_FALSE(has(page, markup)) << markup;
  const std::string replacement = "\xef\xbf\xbd";
  EXPECT_TRUE(
      has(page, "<h2>Configuration 2: B=&lt;script&gt;&amp;&quot;x&#39;" + replacement + "</h2>"));
  EXPECT_TRUE(has(page, "<dd>h&lt;o&gt;st&amp;</dd>"));
  EXPECT_TRUE(has(page, "<dd>/opt/&lt;b&gt;bench^[[2J</dd>"));
  // The byte 9b alone is not valid UTF-8, so the page shows the replacement character, whereas the
  // escape character above has its picture ^[.
  EXPECT_TRUE(has(page, "<dd>4.5 Mesa" + replacement + "</dd>"));
  // Two layers, in this order: the argument is put in single quotes for a shell, with each quote
  // inside written as '\'', and then every quote, angle bracket and ampersand becomes an HTML
  // reference.
  EXPECT_TRUE(has(page, "<code>offscreen-bench-report --config &#39;B=&#39;\\&#39;&#39;&lt;script"
                        "&gt;&amp;&#39;\\&#39;&#39;" +
                            replacement + "&#39;</code>"));
  EXPECT_TRUE(has(page, "Only in the baseline: its configuration 1, backend=&lt;x&gt;"));
  // In the chart, as XML escapes it.
  EXPECT_TRUE(has(page, "2: B=&lt;script&gt;&amp;&quot;x&apos;"));
}

// What a reader who cannot see the chart gets: the page's language and
// title, table headers with their scope, and a chart that names its title
// and its description, which gives the medians.
TEST(report_exports, html_page_is_labelled_for_a_screen_reader) {
  report_data data = sample();
  data.opts.command_line = {"offscreen-bench-report", "-n", "6"};
  // The command line plays no part in the analysis, so the findings that sample() worked out still
  // hold.
  const std::string page = html_exporter()->text(data);
  EXPECT_TRUE(has(page, "<html lang=\"en\">"));
  EXPECT_TRUE(has(page, "<title>offscreen-bench report, 2026-12-21T10:29:00Z</title>"));
  EXPECT_TRUE(has(page, "<th scope=\"col\">Single thread</th>"));
  EXPECT_TRUE(has(page, "<th scope=\"row\">GALLIUM_DRIVER=softpipe</th>"));
  // The chart's title and description are found by id, and ids must be unique in a page, so a
  // second chart with the same ids would break the labelling checked next.
  EXPECT_EQ(html_elements(page, "svg"), 1u);
  EXPECT_TRUE(has(page, "role=\"img\" aria-labelledby=\"runs-title runs-desc\""));
  EXPECT_TRUE(has(page, "<title id=\"runs-title\">offscreen-bench-report: every run&apos;s times"));
  // The description has to carry the medians since the marks themselves say nothing to a screen
  // reader: 0.260 s and 0.080 s are the middle values of the first configuration's six runs.
  EXPECT_TRUE(has(page, "<desc id=\"runs-desc\">Seconds of every measured run, per configuration: "
                        "single thread on the left, multithreaded on the right. Medians: 1, "
                        "unchanged environment: 0.260 s and 0.080 s; 2, GALLIUM_DRIVER=softpipe: "
                        "0.600 s and 0.200 s</desc>"))
      << page;
  // Each finding is looked for after the same escaping the page applies; without it, a sentence
  // with an apostrophe, such as "benchmark's", would not be found.
  for (const configuration& c : data.configurations)
    for (const finding& f : c.findings)
      EXPECT_TRUE(has(page, output::html_text(finding_text(f)))) << finding_text(f);
  // Plain words get no quotes, unlike the argument in the test above.
  EXPECT_TRUE(has(page, "<code>offscreen-bench-report -n 6</code>"));
}

// Every run of the sample with figures in ns: steady images of about
// 10 ms, configuration 2 slower by `slower`.
void with_figures_in_ns(report_data& data, double slower) {
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    configuration& c = data.configurations[k];
    // Only the second configuration is scaled, so the ratio between the two is the value that the
    // caller asked for.
    const double scale = k == 0 ? 1 : slower;
    double wobble = 0;
    for (run_record& r : c.runs) {
      // The wobble runs 0.011, 0.022, -0.02, -0.009, 0.002, 0.013 over six runs and starts afresh
      // for each configuration. Run k therefore has the same wobble in both, which cancels out in
      // a run-by-run comparison while the figures still vary.
      wobble = wobble > 0.02 ? -0.02 : wobble + 0.011;
      r.figures = {true, 2.6e8 * scale, 8e7 * scale * (1 + wobble), 1e7 * scale * (1 + wobble),
                   3e7 * scale};
    }
  }
}

// The page's text as a reader sees it: the body without its tags, its
// styles or its chart (whose figures must not stand in for the page's),
// the references unescaped, white space as one space. By hand: std::regex
// recurses once a character and overflows the stack on a whole page.
std::string page_text(const std::string& page) {
  // A page without a body makes find return npos, and substr then throws, so the test fails here
  // and not on an empty text.
  std::string body = page.substr(page.find("<body>"));
  // Each pass removes one chart; the 6 is the length of "</svg>", so the closing tag goes with it.
  for (std::size_t at; (at = body.find("<svg")) != std::string::npos;)
    body.erase(at, body.find("</svg>", at) + 6 - at);
  std::string text;
  bool in_tag = false;
  for (char c : body) {
    // The three tests depend on their order: "<" switches the flag on before the character could
    // be added, and ">" switches it off only after it was skipped, so neither bracket of a tag
    // reaches the text.
    if (c == '<') in_tag = true;
    if (!in_tag) text += c;
    if (c == '>') {
      in_tag = false;
      // A space takes the place of each tag. Otherwise two neighbouring table cells would run
      // together, as 1.30 and 5 into 1.305, and figures could be found that the page does not
      // show.
      text += ' ';
    }
  }
  // "&amp;" has to come last: an escaped "&amp;lt;" then ends as the text "&lt;", while replacing
  // it first would turn it into "<". The loops end because no replacement contains the reference
  // it stands for.
  for (const auto& [entity, c] :
       {std::pair("&lt;", "<"), std::pair("&gt;", ">"), std::pair("&quot;", "\""),
        std::pair("&#39;", "'"), std::pair("&amp;", "&")})
    for (std::size_t at; (at = text.find(entity)) != std::string::npos;)
      text.replace(at, std::strlen(entity), c);
  std::string spaced;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    // A white space character is dropped only if the result already ends in a space, so a line
    // break or tab between two words still leaves one space.
    if (!(space && !spaced.empty() && spaced.back() == ' ')) spaced += space ? ' ' : c;
  }
  return spaced;
}

// The page holds everything the text holds: each figure the text prints
// (with its unit), each verdict and what the gate decided; and the gate's
// verdict comes first. Against a baseline and run by run, with a gate that
// fails and one that passes.
TEST(report_exports, the_html_page_holds_every_figure_and_verdict_of_the_text) {
  // The baseline decides which gate is at work. The first case fails on the baseline's quicker
  // times although both configurations are alike; the second fails because 30% slower is beyond
  // the 5% allowed; the third compares equal figures and passes.
  struct {
    const char* name;
    bool against_baseline;
    double slower;  // configuration 2 against configuration 1, run by run
    bool failed;
  } const cases[] = {
      {"against a baseline", true, 1.0, true},
      {"run by run, failing", false, 1.3, true},
      {"run by run, passing", false, 1.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    report_data data = sample();
    data.machine.load.known = true;
    data.machine.load.start[0] = 1.25;
    data.machine.load.end[0] = 3.5;
    // The replaced value and the device are set so that the page has something to show for
    // "Replaced" and "Device", which are looked for below.
    data.configurations[1].inherited = {std::string("llvmpipe")};
    data.configurations[1].settings.device = "software";
    with_figures_in_ns(data, c.slower);
    data.opts.fail_if_slower_percent = 5;
    if (c.against_baseline) {
      baseline base;
      base.path = "base.json";
      base.machine.started = "2026-12-20T09:00:00Z";
      // The baseline's single-thread median is 0.20 s against 0.26 s now, a ratio of 1.30, which
      // is well over the allowed 5%.
      std::vector<runtimes> runs = {{20, 8}, {21, 8}, {20, 8}, {20, 8}, {21, 8}, {20, 8}};
      std::vector<image_figures> figures;
      // One set of figures for each run, growing by 1% from run to run. Steady images start at 5
      // ms here against about 10 ms in the data, so that figure is slower too.
      for (std::size_t i = 0; i < runs.size(); ++i)
        figures.push_back({true, 2e8, 8e7 * (1 + 0.01 * i), 5e6 * (1 + 0.01 * i), 3e7});
      base.configurations.push_back({1,
                                     "unchanged environment",
                                     data.configurations[0].backend,
                                     std::nullopt,
                                     {},
                                     runs,
                                     "",
                                     figures});
      data.base = base;
    }
    // Called once the figures, the limit and the baseline are all in place, since the verdict
    // depends on each of them.
    analyse(data);
    const std::string text = text_exporter()->text(data);
    const std::string page = html_exporter()->text(data);
    const std::string shown = page_text(page);

    // Every figure of the text, as it is written there.
    static const std::regex figure(
        "[0-9]+(\\.[0-9]+)?( ms| s| images/s|%)?|n/a|∞|FAILED|slower|faster|no clear change|"
        "not in the baseline|too few runs|undefined");
    // The text's own layout and words for what the page names otherwise.
    const std::string text_only =
        std::regex_replace(text,
                           std::regex("multithr\\. \\(ns\\)|Load average at the end: [^\\n]*|"
                                      "runs \\(warm-up included\\)"),
                           "");
    std::size_t checked = 0;
    // The iterator keeps references into text_only and the pattern, so both have to be named
    // objects that outlive the loop.
    for (auto it = std::sregex_iterator(text_only.begin(), text_only.end(), figure);
         it != std::sregex_iterator(); ++it, ++checked) {
      const std::string token = it->str();
      // The message cuts out the text line around the figure. On the first line rfind returns
      // npos, and the unsigned arithmetic wraps: npos + 1 is 0, and the length comes out as the
      // position of the line break.
      EXPECT_TRUE(has(shown, token))
          << "'" << token << "' of the text's line '"
          << text_only.substr(
                 text_only.rfind('\n', it->position()) + 1,
                 text_only.find('\n', it->position()) - text_only.rfind('\n', it->position()) - 1)
          << "' is not on the page";
    }
    // A floor on the number of figures, so that a pattern that stopped matching, or a nearly empty
    // report, cannot let the loop pass without checking anything.
    EXPECT_GT(checked, 80u);
    EXPECT_EQ(has(text, "FAILED"), c.failed) << text;
    // What the page words in its own way is checked by hand here, including the heading for the
    // multithreaded figures in ns, which was taken out of the text above.
    for (const char* words :
         {"Steady-state image (ns)", "Multithreaded (ns)", "Single-thread image",
          "First use of a context", "Replaced was GALLIUM_DRIVER=llvmpipe", "Device software"})
      EXPECT_TRUE(has(shown, words)) << words << "\n" << shown;

    // The verdict first, in words, before the facts.
    const std::size_t verdict = page.find("<h2>Verdict</h2>");
    // An assertion and not an expectation, because the substr below would throw if the heading
    // were not found.
    ASSERT_NE(verdict, std::string::npos) << page;
    EXPECT_EQ(page.find("<h2>"), verdict);
    EXPECT_LT(verdict, page.find("<dl class=\"facts\">"));
    // The headline is the stretch from the heading to the end of the first bold text after it, so
    // a "FAILED" further down the page cannot satisfy the check.
    const std::string headline = page.substr(verdict, page.find("</strong>", verdict) - verdict);
    EXPECT_TRUE(has(headline, c.failed ? ": FAILED" : ": passed: no compared figure is slower"))
        << headline;
    EXPECT_TRUE(has(headline, c.against_baseline ? "against the baseline"
                                                 : "against configuration 1, run by run"))
        << headline;
    EXPECT_EQ(html_nesting_fault(page), "");
  }
}

TEST(report_exports, settings_and_what_they_replaced) {
  report_data data = sample();
  configuration two = config_of({{60, 20}}, {{"A", "1"}, {"B", "2"}});
  // By position again: A was unset and B was 3.
  two.inherited = {std::nullopt, std::string("3")};
  configuration one = config_of({{60, 20}}, {{"LP_NUM_THREADS", "1"}});
  one.inherited = {std::string("8")};
  configuration_settings with_backend{std::string("egl"), std::nullopt, {{"A", "1"}}, std::nullopt};
  data.configurations = {data.configurations[0], two, one, make_configuration(with_backend)};
  const std::string text = text_exporter()->text(data);
  // With several settings the text lists each one after "was:", naming those that were unset; with
  // a single one, as in configuration 3, it uses the shorter form without the colon.
  EXPECT_TRUE(has(text, "Configuration 2: A=1 B=2 (was: A unset, B=3)\n")) << text;
  EXPECT_TRUE(has(text, "Configuration 3: LP_NUM_THREADS=1 (was LP_NUM_THREADS=8)\n")) << text;
  // The label puts the back end before the environment settings, in the form in which it could be
  // given.
  EXPECT_TRUE(has(text, "Configuration 4: backend=egl A=1 (was")) << text;
  const json doc = parsed_json(json_exporter()->text(data));
  EXPECT_EQ(doc["configurations"][3]["backend"], "egl");
  EXPECT_EQ(doc["configurations"][1]["inherited_environment"],
            json::parse(R"({"A": null, "B": "3"})"));
}

}  // namespace

namespace {

using namespace report;

TEST(report_csv, one_row_per_run_in_rfc_4180) {
  report_data data;
  data.opts.runs = 2;
  // The second run's multithreaded time is 0, which leaves its speedup without a value: the CSV
  // has an empty field there and not an infinity.
  data.configurations.push_back(config_of({{45, 16}, {44, 0}}));
  // The value has a comma, quotes and a line break, each of which forces quotes around a CSV
  // field. Quotes inside are doubled; the backslash before the line break comes from the label
  // itself.
  data.configurations.push_back(config_of({{120, 40}, {118, 41}}, {{"X", "a,\"b\"\nc"}}));
  data.configurations[0].warmup.times = {50, 20};
  data.configurations[1].warmup.times = {125, 42};
  // One run with figures in ns and CPU times: in their columns, whole.
  image_figures& timed = data.configurations[1].runs[0].figures;
  timed.known = true;
  // The fractions show that the columns are rounded and not cut off: 70000000.4 becomes 70000000,
  // and 95000000.6 below becomes 95000001.
  timed.steady_ns = 70e6 + 0.4;
  timed.threaded_ns = 400e6;
  timed.first_use_ns = 140e6;
  timed.cpu_image_ns = 95e6 + 0.6;
  // A figure this large must still be written out in digits, as 1500000000, and not with an
  // exponent.
  timed.cpu_threaded_ns = 1.5e9;
  analyse(data);
  // Warm-ups are rows of their own, numbered 0, ahead of the measured runs. Each row keeps all 13
  // columns, empty where there is no figure, as serial_image_ns is even in the run that has the
  // others. Speedups have six significant digits: 1.25 / 0.42 is 2.97619.
  EXPECT_EQ(csv_exporter()->text(data),
            "configuration,run_kind,run,single_thread_seconds,multithreaded_seconds,"
            "speedup,steady_image_ns,multithreaded_ns,first_use_ns,serial_image_ns,"
            "cpu_image_ns,cpu_multithreaded_ns,counted_instructions_per_image\r\n"
            "unchanged environment,warm-up,0,0.50,0.20,2.5,,,,,,,\r\n"
            "unchanged environment,measured,1,0.45,0.16,2.8125,,,,,,,\r\n"
            "unchanged environment,measured,2,0.44,0.00,,,,,,,,\r\n"  // no ratio: left empty
            "\"X=a,\"\"b\"\"\\\nc\",warm-up,0,1.25,0.42,2.97619,,,,,,,\r\n"
            "\"X=a,\"\"b\"\"\\\nc\",measured,1,1.20,0.40,3,70000000,400000000,140000000,,"
            "95000001,1500000000,\r\n"
            "\"X=a,\"\"b\"\"\\\nc\",measured,2,1.18,0.41,2.87805,,,,,,,\r\n");
}

// Compares the data with a baseline that has its first configuration only,
// with these runs.
void compare_with_first_only(report_data& data, std::vector<runtimes> runs) {
  baseline base;
  base.path = "base.json";
  // Label and back end are those of the data's first configuration, so the two can be paired; the
  // second finds no partner.
  base.configurations.push_back({1,
                                 "unchanged environment",
                                 data.configurations[0].backend,
                                 std::nullopt,
                                 {},
                                 std::move(runs),
                                 "",
                                 {},
                                 std::nullopt});
  data.base = base;
  analyse(data);
}

TEST(report_svg, one_mark_per_run_and_phase_with_the_medians) {
  report_data data = sample();
  const svg_reading plain = read_svg(svg_exporter()->text(data));
  ASSERT_TRUE(plain.parsed) << plain.error;
  // The streamed problems[0] is evaluated only when the expectation fails, that is when the list
  // has an element.
  EXPECT_TRUE(plain.problems.empty()) << plain.problems[0];
  // Configurations × runs, single-thread as circles, multithreaded as squares.
  EXPECT_EQ(plain.count("circle.run"), 2 * 6);
  EXPECT_EQ(plain.count("polygon.run"), 2 * 6);
  // Two configurations times two phases, one bar each.
  EXPECT_EQ(plain.count("line.median"), 2 * 2);
  EXPECT_EQ(plain.count("line.baseline-median"), 0);
  for (const char* text : {"1: unchanged environment", "2: GALLIUM_DRIVER=softpipe", "seconds",
                           "single thread: runs", "multithreaded: median"})
    EXPECT_NE(std::find(plain.texts.begin(), plain.texts.end(), text), plain.texts.end()) << text;

  // With a baseline that has the first configuration only.
  compare_with_first_only(data, {{20, 10}, {22, 10}});
  const svg_reading compared = read_svg(svg_exporter()->text(data));
  ASSERT_TRUE(compared.parsed) << compared.error;
  // Only the first configuration has a partner in the baseline, so there is one bar for each of
  // its two phases.
  EXPECT_EQ(compared.count("line.baseline-median"), 2);
  // Still 2 × 2 × 6 marks: the baseline adds its medians to the chart but not its runs.
  EXPECT_EQ(compared.count("circle.run") + compared.count("polygon.run"), 24);
}

// The numbers of the attribute `name` of every element of tag and class, or
// of the first attribute holding a list of them (a polygon's points).
std::vector<std::vector<double>> numbers_of(const std::string& svg, const std::string& tag,
                                            const std::string& cls, const std::string& name) {
  std::vector<std::vector<double>> all;
  // The class has to follow the tag name directly, and [^>]* keeps the search for the attribute
  // inside the same tag. The space before the name stops it from matching the tail of a longer
  // attribute name.
  const std::regex element("<" + tag + " class=\"" + cls + "\"[^>]* " + name + "=\"([^\"]*)\"");
  // Plain decimals only: a number with an exponent, such as 1e5, would be read as two.
  const std::regex number("-?[0-9.]+");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element);
       it != std::sregex_iterator(); ++it) {
    // The value is copied into a named string because the inner iterator points into it.
    const std::string value = (*it)[1];
    std::vector<double> numbers;
    for (auto n = std::sregex_iterator(value.begin(), value.end(), number);
         n != std::sregex_iterator(); ++n)
      numbers.push_back(std::stod(n->str()));
    // One entry for each matching element, in document order, which the median test uses to tell
    // configurations and phases apart.
    all.push_back(numbers);
  }
  return all;
}

TEST(report_svg, a_median_shows_beside_runs_that_lie_on_it) {
  // Configuration 2's multithreaded runs are 0.20 s but one: its median bar
  // lies under five of its six markers, and must reach beyond all of them.
  report_data data = sample();
  // The baseline's single-thread median is 0.26 s, exactly that of configuration 1, so the two
  // bars lie at the same height for the check at the end.
  compare_with_first_only(data, {{26, 8}, {26, 8}});
  const std::string svg = svg_exporter()->text(data);
  const auto squares = numbers_of(svg, "polygon", "run", "points");
  const auto x1 = numbers_of(svg, "line", "median", "x1"),
             x2 = numbers_of(svg, "line", "median", "x2");
  ASSERT_EQ(squares.size(), 12u);
  ASSERT_EQ(x1.size(), 4u);
  double leftmost = 1e9, rightmost = -1e9;
  // Six squares for each configuration, so 6 to 11 are those of configuration 2. A points list
  // alternates x and y, hence the step of 2 to visit the x values.
  for (std::size_t i = 6; i < 12; ++i)
    for (std::size_t k = 0; k < squares[i].size(); k += 2) {
      leftmost = std::min(leftmost, squares[i][k]);
      rightmost = std::max(rightmost, squares[i][k]);
    }
  // The fourth bar: multithreaded, configuration 2.
  EXPECT_LT(x1[3][0], leftmost - 5) << svg;
  // Five units beyond the outermost corner on either side, so that the bar's ends can be seen next
  // to the markers.
  EXPECT_GT(x2[3][0], rightmost + 5) << svg;
  // The markers are outlines, through which the bar shows.
  EXPECT_TRUE(std::regex_search(svg, std::regex("<polygon class=\"run\"[^>]* fill=\"none\"")));
  // The search above finds one outlined polygon; this one proves the rest, since it would match a
  // circle or polygon of a run whose tag lacks fill="none".
  EXPECT_FALSE(
      std::regex_search(svg, std::regex("<(polygon|circle) class=\"run\" (?![^>]*fill=\"none\")")));
  // The baseline's bar is dashed and wider still: where the median equals
  // it (configuration 1, single thread), its ends show.
  const auto b1 = numbers_of(svg, "line", "baseline-median", "x1");
  const auto b2 = numbers_of(svg, "line", "baseline-median", "x2");
  ASSERT_EQ(b1.size(), 2u);
  // The dashed bar has to stick out by more than 3 units at both ends, or the solid one would hide
  // it when the medians are equal.
  EXPECT_LT(b1[0][0], x1[0][0] - 3);
  EXPECT_GT(b2[0][0], x2[0][0] + 3);
  EXPECT_TRUE(
      std::regex_search(svg, std::regex("<line class=\"baseline-median\"[^>]*stroke-dasharray")));
}

TEST(report_exports, the_comparison_in_every_format) {
  report_data data = sample();
  baseline base;
  base.path = "old dir/base.json";
  base.machine.started = "2026-12-20T09:00:00Z";
  // The runs give medians of 0.20 s and 0.08 s, so the single-thread ratio is 0.26 / 0.20 = 1.30
  // and the multithreaded one is 1. The "x" after them is the image hash, which differs from the
  // "y" set below.
  base.configurations.push_back({1,
                                 "unchanged environment",
                                 data.configurations[0].backend,
                                 std::nullopt,
                                 {},
                                 {{20, 8}, {21, 8}, {20, 8}, {20, 8}, {21, 8}},
                                 "x",
                                 {},
                                 std::nullopt});
  // No configuration in the data has this label and back end, so it turns up as being only in the
  // baseline.
  base.configurations.push_back(
      {2, "backend=other", "other", std::nullopt, {}, {{20, 8}}, "", {}, std::nullopt});
  data.base = base;
  data.opts.fail_if_slower_percent = 5;
  data.configurations[0].image_hash = "y";
  analyse(data);
  const std::string text = text_exporter()->text(data);
  // The link is passed already percent-encoded and must arrive unchanged; encoding it again would
  // turn %20 into %2520.
  const std::string md = markdown_exporter("runs%20here.svg")->text(data);
  const json doc = parsed_json(json_exporter()->text(data));

  EXPECT_TRUE(has(text, "\nCompared with the baseline old dir/base.json (started "
                        "2026-12-20T09:00:00Z)\n"))
      << text;
  EXPECT_TRUE(has(text, "  1   unchanged environment        single thread  1.30   ")) << text;
  EXPECT_TRUE(has(text, "slower\n")) << text;
  EXPECT_TRUE(has(text, "  2   GALLIUM_DRIVER=softpipe      not in the baseline\n")) << text;
  EXPECT_TRUE(has(text, "  only in the baseline: its configuration 2, backend=other\n")) << text;
  // The gate names just the phase that went over the limit: the multithreaded medians are equal
  // and do not appear.
  EXPECT_TRUE(has(text, "  --fail-if-slower 5%: FAILED: the single-thread phase of "
                        "configuration 1\n"))
      << text;
  EXPECT_TRUE(has(text, "  Note: its image differs from that of configuration 1 of the "
                        "baseline"))
      << text;

  EXPECT_TRUE(has(md, "\n## Compared with the baseline\n")) << md;
  EXPECT_TRUE(has(md, "| 1 | unchanged environment | Single thread | 1.30 | ")) << md;
  EXPECT_TRUE(has(md, "| 2 | GALLIUM_DRIVER=softpipe | not in the baseline | | | |\n")) << md;
  EXPECT_TRUE(has(md, "Only in the baseline: configuration 2 (backend=other).\n")) << md;
  EXPECT_TRUE(has(md, "`--fail-if-slower 5%`: **failed**:")) << md;
  EXPECT_TRUE(has(md, "](runs%20here.svg)\n")) << md;

  EXPECT_EQ(doc["format_version"], 3);
  const json& c = doc["configurations"][0];
  EXPECT_EQ(c["effective_backend"], data.configurations[0].backend);
  EXPECT_EQ(c["reference_image"]["fnv1a64"], "y");
  EXPECT_EQ(c["baseline"]["configuration"], 1);
  // JSON says "higher" where the text says "slower" for the same result, so a program that reads
  // the export has to look for the former.
  EXPECT_EQ(c["baseline"]["single"]["verdict"], "higher");
  EXPECT_EQ(c["baseline"]["single"]["ratio"], 1.3);
  EXPECT_EQ(c["baseline"]["single"]["baseline_median"], 0.2);
  EXPECT_EQ(c["baseline"]["image"], "changed");
  // Counted from the end, because the coarse-median note of the sample comes earlier in the same
  // list.
  EXPECT_EQ(c["notes"][c["notes"].size() - 2]["kind"], "image_differs_from_baseline");
  EXPECT_EQ(c["notes"].back()["kind"], "baseline_drift_not_in_interval");
  EXPECT_TRUE(doc["configurations"][1]["baseline"].is_null());
  EXPECT_EQ(doc["baseline"]["only_in_baseline"][0]["label"], "backend=other");
  EXPECT_EQ(doc["baseline"]["fail_if_slower_percent"], 5);
  EXPECT_EQ(doc["baseline"]["slower_than_allowed"][0]["phase"], "single");
  // Compared with the constant itself, so changing the number of resamples does not break this
  // test.
  EXPECT_EQ(doc["baseline"]["resamples"], stats::bootstrap_resamples);
}

TEST(report_exports, images_of_another_back_end_are_a_note_of_their_own) {
  report_data data = sample();
  // Only the second configuration's back end changes. The pixel count stays at 1, so the new kind
  // of note comes from the back ends being different.
  data.configurations[1].backend = "other";
  analyse(data);
  const std::string text = text_exporter()->text(data);
  EXPECT_TRUE(has(text, "  Note: its images differ from configuration 1's, of another back "
                        "end, in 1 pixel; another back end may round differently, which is "
                        "not a failure\n"))
      << text;
  const json doc = parsed_json(json_exporter()->text(data));
  EXPECT_EQ(doc["configurations"][1]["notes"][0]["kind"], "images_differ_between_backends");
  EXPECT_EQ(doc["configurations"][1]["notes"][0]["pixels"], 1);
}

// Images that differ from configuration 1's are a note, whose kind says
// why they may: another back end, another device (by where EGL lists it, so
// that "software" and the software device's index are one device, or by its
// DEVICE where the probe did not find it), or neither. The device shows in
// the text, the Markdown and the JSON.
TEST(report_exports, images_of_another_device_are_a_note_of_their_own) {
  // What the user gave and where the probe found it are kept apart, since two ways of naming one
  // device must count as the same.
  struct device_of {
    std::optional<std::string> given;
    int index;  // where the probe found it; -1: it did not
  };
  const struct {
    const char* name;
    device_of first, second;
    const char* kind;
  } cases[] = {
      {"the platform, then a device",
       {std::nullopt, -1},
       {"0", 0},
       "images_differ_between_devices"},
      {"two GPUs", {"0", 0}, {"1", 1}, "images_differ_between_devices"},
      {"one device named two ways", {"software", 0}, {"0", 0}, "images_differ_from_first"},
      {"two SPECs, neither found", {"software", -1}, {"0", -1}, "images_differ_between_devices"},
      {"one DEVICE, not found", {"1", -1}, {"1", -1}, "images_differ_from_first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    report_data data = sample();
    for (std::size_t k = 0; k < 2; ++k) {
      const device_of& d = k == 0 ? c.first : c.second;
      configuration& config = data.configurations[k];
      // Both get the same back end, or the note would be about the back ends and the devices would
      // not be compared.
      config.backend = "egl";
      config.settings.backend = "egl";
      config.settings.device = d.given;
      // For -1 the description stays unset, which leaves only the given DEVICE to compare and
      // makes the index null in JSON.
      if (d.index >= 0) {
        render::device_description found;
        found.index = static_cast<std::size_t>(d.index);
        // The flag follows from the index, so that both configurations describe device 0 alike
        // however it was named.
        found.software = d.index == 0;
        config.mesa.device = found;
      }
    }
    analyse(data);
    const json doc = parsed_json(json_exporter()->text(data));
    ASSERT_EQ(doc["configurations"][1]["notes"].size(), 1u);
    EXPECT_EQ(doc["configurations"][1]["notes"][0]["kind"], c.kind);
    EXPECT_EQ(doc["configurations"][1]["notes"][0]["pixels"], 1);
    // Each case gives the second configuration a DEVICE, which this dereference relies on; a new
    // case without one would need a check first.
    EXPECT_EQ(doc["configurations"][1]["device"]["given"], *c.second.given);
    EXPECT_EQ(doc["configurations"][1]["device"]["index"],
              c.second.index < 0 ? json(nullptr) : json(c.second.index));
    // One differing pixel gives a note but does not make the images disagree, whichever kind the
    // note is.
    EXPECT_EQ(doc["images_agree"], true);
  }

  report_data data = sample();
  data.configurations[1].settings.device = "1";
  // The primary node is left unset on purpose: the text then lists the render node alone, and the
  // JSON has null for the other.
  render::device_description gpu;
  gpu.index = 1;
  gpu.render_node = "/dev/dri/renderD129";
  gpu.pci_bus = "0000:65:00.0";
  data.configurations[1].mesa.device = gpu;
  analyse(data);
  const std::string found =
      "1: EGL device 1 (hardware, nodes /dev/dri/renderD129, PCI 0000:65:00.0)";
  const std::string text = text_exporter()->text(data);
  // The two lines are matched as one string, so this also fixes their order: the device stands
  // directly before the renderer.
  EXPECT_TRUE(
      has(text, "\n  Device:               " + found + "\n  Renderer:             softpipe\n"))
      << text;
  // Exactly one, because configuration 1 was given no device and has none from the probe, so it
  // must not print the line.
  EXPECT_EQ(occurrences(text, "Device:"), 1u) << text;
  EXPECT_TRUE(has(text, "  Note: its images differ from configuration 1's, rendered on another "
                        "device, in 1 pixel; another GPU may round differently, which is not a "
                        "failure\n"))
      << text;
  const std::string md = markdown_exporter("")->text(data);
  EXPECT_TRUE(has(
      md, "## Configuration 2: device=1 GALLIUM_DRIVER=softpipe\n\n- Device: " + found + "\n\n"))
      << md;
  const json doc = parsed_json(json_exporter()->text(data));
  EXPECT_EQ(doc["configurations"][0]["device"], nullptr);
  EXPECT_EQ(doc["configurations"][1]["device"]["pci_bus"], "0000:65:00.0");
  EXPECT_EQ(doc["configurations"][1]["device"]["primary_node"], nullptr);
}

}  // namespace

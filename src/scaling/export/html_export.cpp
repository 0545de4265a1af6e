// The tables and the chart as one self-contained HTML page, with the facts
// of the machine and the command line.
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "output/html_page.h"
#include "scaling/export/exporters.h"
#include "scaling/export/wording.h"

namespace scaling {

namespace {

using output::html_table;
using output::html_text;

// The pairs come out in the order in which they are pushed here. text() hands them to html_facts
// directly below the recommendation, so moving a push_back moves the fact on the page.
std::vector<std::pair<std::string, std::string>> facts_of(const scaling_data& data) {
  std::vector<std::pair<std::string, std::string>> facts = {{"Started", data.started_utc}};
  // The node's facts name the host where they are known.
  if (!data.host_name.empty() && data.machine.node.host_name.empty())
    facts.push_back({"Host", data.host_name});
  facts.push_back({"Runs", runs_line(data)});
  facts.push_back({"CPUs", std::to_string(data.cpu_count)});
  // The returned list is a temporary that nothing else reads, so its strings are moved out instead
  // of copied.
  for (auto& fact : machine::node_fact_lines(data.machine.node)) facts.push_back(std::move(fact));
  facts.push_back({"Environment", machine::environment_text(data.machine.mesa_environment)});
  // An unknown load leaves out the whole entry, so that no unmeasured figure is shown as if it
  // were one.
  if (data.load_known)
    facts.push_back({"Load average", machine::load_span_text(data.load_start, data.load_end)});
  facts.push_back({"Images", data.images_agree()
                                 ? "every image of every worker equal to its lone worker's"
                                 : "some images differ from their lone worker's"});
  return facts;
}

// One mode's cells of a row, empty where it was not measured.
std::vector<std::string> cells_of(const mode_cells& c) {
  // Both branches return five strings. The callers place cells by position under five headers per
  // mode, so a shorter answer for an unmeasured mode would shift the figures of later modes to the
  // left.
  if (!c.measured) return {"", "", "", "", ""};
  return {c.images_per_second, c.range, c.speedup, c.efficiency, c.first_image};
}

// A configuration's table: a row per K, a group of columns per mode.
std::string table_of_configuration(const scaling_data& data, std::size_t config) {
  html_table t;
  t.caption = data.configurations[config].label() + ": images per second per K, by mode";
  t.headers = {"K"};
  t.numeric = {false};
  // The headers, the numeric flags and the group spans describe the same columns and have to grow
  // together. With two modes there are 1 + 2 × 5 = 11 headers and flags, and the groups span 1 + 5
  // + 5 = 11 columns.
  t.groups = {{"", 1}};
  for (mode m : side_by_side_modes(data)) {
    t.groups.push_back({mode_name(m), 5});
    for (const char* column : {"images/s", "range", "speed-up", "efficiency", "first image"}) {
      t.headers.push_back(column);
      t.numeric.push_back(true);
    }
  }
  const std::vector<table_row> rows = table_of(data, config);
  // Without rows the prepared headers are dropped, and the empty string adds nothing when text()
  // joins the parts.
  if (rows.empty()) return "";
  for (const table_row& row : rows) {
    std::vector<std::string> cells = {std::to_string(row.workers)};
    for (const mode_cells& c : row.modes)
      for (std::string& cell : cells_of(c)) cells.push_back(std::move(cell));
    t.rows.push_back(cells);
  }
  return output::html_table_markup(t);
}

// A configuration's hybrid points: a row per shape, processes × threads.
std::string hybrid_table(const scaling_data& data, std::size_t config) {
  const std::vector<shape_row> shapes = hybrid_table_of(data, config);
  if (shapes.empty()) return "";
  html_table t;
  t.caption = data.configurations[config].label() + ": hybrid, P processes × T threads";
  // The shape and K, then the five cells of cells_of in its order. A column added there needs a
  // header and a numeric flag here too.
  t.headers = {"P×T", "K", "images/s", "range", "speed-up", "efficiency", "first image"};
  t.numeric = {false, true, true, true, true, true, true};
  for (const shape_row& row : shapes) {
    std::vector<std::string> cells = {row.shape, std::to_string(row.workers)};
    for (std::string& c : cells_of(row.cells)) cells.push_back(std::move(c));
    t.rows.push_back(cells);
  }
  return output::html_table_markup(t);
}

// What --recommend found, with the command that measures it again.
std::string recommendation(const scaling_data& data) {
  if (!data.recommended) return "";
  std::vector<std::pair<std::string, std::string>> facts;
  std::string reproduce;
  for (const labelled_line& line : recommendation_lines(data)) {
    // The command is taken out of the facts to get a block of its own, which follows them wherever
    // its line stood in the list.
    if (line.label == "Reproduce") {
      reproduce = "<p>Reproduce:</p>\n" + output::html_command(line.text);
      continue;
    }
    facts.push_back({line.label.empty() ? "" : line.label, line.text});
  }
  std::string per_scene;
  const std::vector<labelled_line> scenes = scene_recommendation_lines(data);
  if (!scenes.empty()) {
    // A scene's label, then a list of how it fares at the others' best.
    std::vector<std::pair<std::string, std::string>> lines;
    // A line with a label opens an entry, and one without continues the last. Lines ("a", "x"),
    // ("", "y"), ("", "z") become the single entry "a" with "x; y; z". The test for an empty list
    // keeps back() from being called before there is an entry.
    for (const labelled_line& line : scenes) {
      if (!line.label.empty() || lines.empty())
        lines.push_back({line.label, line.text});
      else
        lines.back().second += "; " + line.text;
    }
    per_scene = "<h3>Per scene</h3>\n<p>" + html_text(per_scene_note()) + ".</p>\n" +
                output::html_facts(lines);
  }
  // The command and the scenes are still empty strings if there were none, so they need no test
  // here.
  return "<h2>Recommendation</h2>\n<p>" + html_text(search_summary(data)) + "</p>\n" +
         output::html_facts(facts) + reproduce + per_scene;
}

// Builds the page as one string of markup, in reading order. The helpers above return "" for a
// part that does not apply, so text() joins most parts without asking whether they exist.
class html_export : public scaling_exporter {
 public:
  std::string text(const scaling_data& data) const override {
    // The answer first, the figures it rests on below.
    std::string body = "<h1>offscreen-bench-scaling</h1>\n" + output::html_progress(data.progress) +
                       recommendation(data) + output::html_facts(facts_of(data));
    if (!data.opts.command_line.empty())
      body += "<h2>Command</h2>\n" + output::html_command(data.opts.command_line);
    // The chart is rendered anew from the same data and put into the page as markup, so the page
    // needs no SVG file beside it.
    body += "<h2>Images per second</h2>\n" +
            output::html_figure(svg_exporter()->text(data),
                                "Images per second against the number of workers K, "
                                "both axes in powers of two");
    // The index k ties the heading, both tables and the findings to one configuration, so each
    // call has to get the same k.
    for (std::size_t k = 0; k < data.configurations.size(); ++k) {
      const configuration& c = data.configurations[k];
      body += "<h2>" + html_text(c.label()) + "</h2>\n" +
              output::html_facts({{"Renderer", renderer_text(c)}}) +
              table_of_configuration(data, k) + hybrid_table(data, k) +
              output::html_list(finding_lines(data, k));
    }
    body += "<h2>What the columns mean</h2>\n" + output::html_list(column_notes(data, false));
    return output::html_page("offscreen-bench-scaling, " + data.started_utc, body);
  }
};

}  // namespace

std::unique_ptr<const scaling_exporter> html_exporter() { return std::make_unique<html_export>(); }

}  // namespace scaling

// A fleet on one self-contained HTML page: the verdict, the chart inline, the
// nodes and what became of each, a table per configuration sorted by ratio,
// and why each odd node is odd.
#include <string>
#include <vector>

#include "machine/node.h"
#include "output/html_page.h"
#include "report/fleet/exporters.h"
#include "report/fleet/wording.h"

namespace report::fleet {

namespace {

using output::html_table;
using output::html_text;

// Text of many lines, each escaped on its own so that the line breaks stay.
std::string lines_markup(const std::string& text) {
  // The last line gets a line break even where the text has none: "a\nb" gives two ended lines.
  // Empty text gives empty markup.
  std::string markup;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    markup += html_text(text.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  return markup;
}

std::string nodes_table(const fleet_data& data) {
  html_table t;
  t.caption = "The nodes: what became of each, and the machine it is";
  t.headers = {"Node", "Outcome", "Export"};
  for (const char* f : fact_names) t.headers.push_back(f);
  t.headers.push_back("Node facts");
  for (const node_result& n : data.nodes) {
    std::vector<std::string> cells = {
        n.name + (n.odd ? " (odd)" : ""),
        n.outcome == node_outcome::compared ? "compared" : outcome_text(n), n.file};
    // The facts are filled only for an export that was read, so they must not be indexed for other
    // nodes. Those get empty cells instead, which keeps the columns in line with the headers.
    for (std::size_t f = 0; f < fact_count; ++f)
      cells.push_back(n.outcome == node_outcome::compared ? n.facts[f] : "");
    cells.push_back(n.outcome == node_outcome::compared ? machine::node_text(n.data.machine.node)
                                                        : "");
    t.rows.push_back(cells);
  }
  return output::html_table_markup(t);
}

std::string row_table(const fleet_data& data, const fleet_row& row) {
  html_table t;
  t.caption = row_name(row.keys) + ": " + data.measure.name + ", each node's median and its " +
              "ratio to the fleet median (" + median_cell(data, row.fleet_median) +
              "), highest first";
  t.headers = {"Node", "median", "ratio", "95% interval", "verdict"};
  // One flag per header, in the same order; a new column needs its entry in both lists and in each
  // row below.
  t.numeric = {false, true, true, false, false};
  // by_ratio gives indices into data.nodes, and row.cells is kept in that same order, so one index
  // finds both the name and the figure. A node without this row still gets a line, with its median
  // and ratio blank.
  for (std::size_t n : data.by_ratio(row)) {
    const fleet_cell& c = row.cells[n];
    t.rows.push_back({data.nodes[n].name, c.present ? median_cell(data, c.median) : "",
                      c.present ? ratio_cell(c) : "", interval_cell(c), standing_text(data, c)});
  }
  return output::html_table_markup(t);
}

class html_export : public fleet_exporter {
 public:
  std::string text(const fleet_data& data) const override {
    // The body is markup from here on, so the texts set straight into it go through html_text
    // first.
    std::string body = "<h1>offscreen-bench-fleet</h1>\n<p><strong>" +
                       html_text(verdict_text(data)) + "</strong></p>\n<p>" +
                       html_text(nodes_line(data)) + ". " + html_text(method_text(data)) + "</p>\n";
    if (!data.opts.command_line.empty())
      body += "<h2>Command</h2>\n" + output::html_command(data.opts.command_line);
    // The chart is the SVG exporter's own text set into the page, so the page needs no second file
    // and shows the same picture as the SVG export. Without rows the whole section is left out.
    if (!data.rows.empty())
      body += "<h2>The nodes against the fleet median</h2>\n" +
              output::html_figure(svg_exporter()->text(data),
                                  "Each node's ratio to the fleet median with its 95% interval; "
                                  "the dashed lines are the tolerance, a ring marks an odd "
                                  "figure");
    // The reasons are collected before anything is written, so that a fleet without odd nodes gets
    // no empty section. odd_reasons is asked about every node by its index, and each reason
    // becomes a list entry of its own that begins with the node's name.
    std::vector<std::string> reasons;
    for (std::size_t n = 0; n < data.nodes.size(); ++n)
      for (const std::string& why : odd_reasons(data, n))
        reasons.push_back(data.nodes[n].name + ": " + why);
    if (!reasons.empty()) body += "<h2>Odd nodes</h2>\n" + output::html_list(reasons, "odd");
    body += "<h2>Nodes</h2>\n" + nodes_table(data);
    // What decides here is whether there is any output, not the outcome.
    for (const node_result& n : data.nodes)
      if (!n.output_tail.empty())
        body += "<h3>The end of " + html_text(n.name) + "'s output</h3>\n<pre>" +
                lines_markup(n.output_tail) + "</pre>\n";
    for (const fleet_row& row : data.rows)
      body += "<h2>" + html_text(row_name(row.keys)) + "</h2>\n" + row_table(data, row);
    return output::html_page("offscreen-bench-fleet: " + verdict_text(data), body);
  }
};

}  // namespace

std::unique_ptr<const fleet_exporter> html_exporter() { return std::make_unique<html_export>(); }

}  // namespace report::fleet

// A fleet as Markdown: the nodes, a table per configuration sorted by ratio,
// the verdict.
#include <sstream>

#include "machine/node.h"
#include "output/cells.h"
#include "report/fleet/exporters.h"
#include "report/fleet/wording.h"

namespace report::fleet {

namespace {

using output::markdown_cell;

class markdown_export : public fleet_exporter {
 public:
  // An empty link means that there is no chart to point to, and text() then leaves the picture
  // out.
  explicit markdown_export(std::string svg_link) : svg_link_(std::move(svg_link)) {}

  std::string text(const fleet_data& data) const override {
    std::ostringstream o;
    o << "# offscreen-bench-fleet\n\n"
      << markdown_cell(nodes_line(data)) << ". " << markdown_cell(method_text(data)) << "\n\n"
      << "**" << markdown_cell(verdict_text(data)) << "**\n";
    if (!svg_link_.empty())
      o << "\n![Each node against the fleet median with its 95% interval](" << svg_link_ << ")\n";
    o << "\n## Nodes\n\n| Node | Outcome | Export | Node facts |\n|---|---|---|---|\n";
    // A node that was not compared keeps its row, with the outcome text in place of "compared" and
    // the last cell empty, so each row has the four cells that the header asks for.
    for (const node_result& n : data.nodes)
      o << "| " << markdown_cell(n.name) << " | "
        << markdown_cell(n.outcome == node_outcome::compared ? "compared" : outcome_text(n))
        << " | " << markdown_cell(n.file) << " | "
        << (n.outcome == node_outcome::compared
                ? markdown_cell(machine::node_text(n.data.machine.node))
                : std::string())
        << " |\n";
    for (const fleet_row& row : data.rows) {
      o << "\n## " << markdown_cell(row_name(row.keys)) << "\n\n"
        << markdown_cell(data.measure.name) << ", fleet median "
        << markdown_cell(median_cell(data, row.fleet_median)) << ".\n\n"
        << "| Node | Median | Ratio | 95% interval | Verdict |\n|---|--:|--:|---|---|\n";
      // The index from by_ratio serves both row.cells and data.nodes, which are in the same order.
      // Cells without a figure are left blank, but the separators are still written.
      for (std::size_t n : data.by_ratio(row)) {
        const fleet_cell& c = row.cells[n];
        o << "| " << markdown_cell(data.nodes[n].name) << " | "
          << (c.present ? markdown_cell(median_cell(data, c.median)) : "") << " | "
          << (c.present ? ratio_cell(c) : "") << " | " << interval_cell(c) << " | "
          << standing_text(data, c) << " |\n";
      }
    }
    // The reasons go to a stream of their own, so that the heading is written only once it is
    // known that there are some.
    std::ostringstream reasons;
    for (std::size_t n = 0; n < data.nodes.size(); ++n)
      for (const std::string& why : odd_reasons(data, n))
        reasons << "- " << markdown_cell(data.nodes[n].name) << ": " << markdown_cell(why) << "\n";
    if (!reasons.str().empty()) o << "\n## Odd nodes\n\n" << reasons.str();
    return o.str();
  }

 private:
  std::string svg_link_;
};

}  // namespace

// The link is fixed when the exporter is made, since text() is given only the fleet's data.
std::unique_ptr<const fleet_exporter> markdown_exporter(const std::string& svg_link) {
  return std::make_unique<markdown_export>(svg_link);
}

}  // namespace report::fleet

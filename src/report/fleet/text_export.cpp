// A fleet as text: the nodes, each configuration's table sorted by ratio,
// the verdict.
#include <sstream>

#include "cli/console.h"
#include "machine/node.h"
#include "output/cells.h"
#include "report/fleet/exporters.h"
#include "report/fleet/wording.h"

namespace report::fleet {

namespace {

using output::left_aligned;
using output::right_aligned;
using output::visible_text;

// Holds no state of its own: text() builds the whole page in one pass. Strings that come from the
// nodes go through visible_text or visible_lines before they reach the stream.
class text_export : public fleet_exporter {
 public:
  std::string text(const fleet_data& data) const override {
    std::ostringstream o;
    o << "Fleet: " << visible_text(nodes_line(data)) << "\n" << method_text(data) << "\n\nNodes:\n";
    // Starts at 4, the length of the heading "node", and grows to the widest name, measured in
    // columns on the visible text because that is what gets padded below.
    std::size_t width = 4;
    for (const node_result& n : data.nodes)
      width = std::max(width, output::columns(visible_text(n.name)));
    for (const node_result& n : data.nodes) {
      o << "  " << left_aligned(visible_text(n.name), width) << "  ";
      // outcome_text() returns "" for a compared node, so this case needs its own text.
      if (n.outcome == node_outcome::compared)
        o << visible_text(n.file) << ": " << visible_text(machine::node_text(n.data.machine.node));
      else
        o << visible_text(outcome_text(n));
      o << "\n";
      if (!n.output_tail.empty())
        o << "    its output ends:\n"
          << cli::indented(output::visible_lines(n.output_tail)) << "\n";
    }
    o << "\nMost nodes' facts:\n";
    for (std::size_t f = 0; f < fact_count; ++f)
      o << "  " << left_aligned(fact_names[f], 10) << "  "
        << (data.majority[f].empty() ? std::string("no majority") : visible_text(data.majority[f]))
        << "\n";
    for (const fleet_row& row : data.rows) {
      o << "\n"
        << visible_text(row_name(row.keys)) << ": " << data.measure.name << ", fleet median "
        << median_cell(data, row.fleet_median) << "\n";
      // Median and ratio have no separator between them; the padding makes the gap. A ratio of
      // 1.234 fills 5 of its 8 columns and leaves 3 blank.
      o << "  " << left_aligned("node", width) << "  " << right_aligned("median", 12)
        << right_aligned("ratio", 8) << "  " << left_aligned("95% interval", 16) << "  verdict\n";
      // by_ratio() yields node indices, which serve both row.cells and data.nodes, so name and
      // figures stay together in sorted order.
      for (std::size_t n : data.by_ratio(row)) {
        const fleet_cell& c = row.cells[n];
        o << "  " << left_aligned(visible_text(data.nodes[n].name), width) << "  "
          << right_aligned(c.present ? median_cell(data, c.median) : "", 12)
          << right_aligned(c.present ? ratio_cell(c) : "", 8) << "  "
          << left_aligned(interval_cell(c), 16) << "  " << standing_text(data, c) << "\n";
      }
    }
    o << "\n" << visible_text(verdict_text(data)) << "\n";
    // Follows the nodes' own order; a node without reasons prints nothing.
    for (std::size_t n = 0; n < data.nodes.size(); ++n)
      for (const std::string& why : odd_reasons(data, n))
        o << "  " << visible_text(data.nodes[n].name) << ": " << visible_text(why) << "\n";
    return o.str();
  }
};

}  // namespace

std::unique_ptr<const fleet_exporter> text_exporter() { return std::make_unique<text_export>(); }

}  // namespace report::fleet

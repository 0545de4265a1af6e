// A fleet as CSV: one row per configuration and node, the nodes that were not
// compared last with their outcome.
#include <cmath>

#include "common/number_text.h"
#include "output/cells.h"
#include "report/fleet/exporters.h"
#include "report/fleet/wording.h"

namespace report::fleet {

namespace {

using output::csv_field;

// A NaN or infinite figure becomes an empty field, so an interval whose high end is unbounded
// keeps its low and leaves high blank.
std::string number(double value) {
  return std::isfinite(value) ? common::decimal_text(value, 6) : "";
}

class csv_export : public fleet_exporter {
 public:
  std::string text(const fleet_data& data) const override {
    std::string o;
    for (const std::string& k : data.key_names) o += csv_field(k) + ",";
    o += "node,outcome,measure,median,runs,fleet_median,ratio,low,high,standing,odd\r\n";
    // by_ratio() also returns compared nodes that lack this row's key; such a node still gets a
    // line, with runs blank.
    for (const fleet_row& row : data.rows)
      for (std::size_t n : data.by_ratio(row)) {
        const fleet_cell& c = row.cells[n];
        // Without a standing the bounds stay blank, though the ratio is still written where it is
        // finite.
        const bool interval = c.where != standing::unknown;
        for (const std::string& k : row.keys) o += csv_field(k) + ",";
        o += csv_field(data.nodes[n].name) + ",compared," + csv_field(data.measure.name) + "," +
             number(c.median) + "," + (c.present ? std::to_string(c.runs) : "") + "," +
             number(row.fleet_median) + "," + number(c.vs_fleet.ratio) + "," +
             (interval ? number(c.vs_fleet.low) : "") + "," +
             (interval ? number(c.vs_fleet.high) : "") + "," + standing_word(c.where) + "," +
             (data.nodes[n].odd ? "yes" : "no") + "\r\n";
      }
    for (const node_result& n : data.nodes) {
      if (n.outcome == node_outcome::compared) continue;
      // One comma per key column leaves the keys blank, and the nine commas after the outcome do
      // the same from measure to odd, so the row is as wide as the header.
      for (std::size_t k = 0; k < data.key_names.size(); ++k) o += ",";
      o += csv_field(n.name) + "," + csv_field(outcome_word(n.outcome)) + ",,,,,,,,,\r\n";
    }
    return o;
  }
};

}  // namespace

std::unique_ptr<const fleet_exporter> csv_exporter() { return std::make_unique<csv_export>(); }

}  // namespace report::fleet

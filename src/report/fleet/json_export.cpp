// A fleet as JSON: the nodes with their facts and outcomes, every
// configuration's figures against the fleet median, the verdict.
#include <cmath>

#include "machine/node.h"
#include "output/json_text.h"
#include "report/fleet/exporters.h"
#include "report/fleet/wording.h"
#include "schema/documents.h"

namespace report::fleet {

namespace {

using json = nlohmann::ordered_json;

// JSON has no way to write NaN or infinity, so such a figure becomes null. A median that was never
// set is NaN and comes out this way.
json number(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }
using output::text_or_null;

json node_of(const fleet_data& data, std::size_t index) {
  const node_result& n = data.nodes[index];
  json facts = json::object();
  json differing = json::array();
  // Only a compared node is sure to have its facts. For the others "facts" is written as null
  // while "differs_from_majority_in" stays an empty array, so an empty array alone does not mean
  // that a node agrees with the majority.
  if (n.outcome == node_outcome::compared) {
    for (std::size_t f = 0; f < fact_count; ++f) facts[fact_names[f]] = n.facts[f];
    for (std::size_t f : n.differing) differing.push_back(fact_names[f]);
  }
  return {{"name", n.name},
          {"file", text_or_null(n.file)},
          {"outcome", outcome_word(n.outcome)},
          {"scheduler_state", text_or_null(n.state)},
          {"reason", text_or_null(n.reason)},
          {"output_tail", text_or_null(n.output_tail)},
          {"node", n.outcome == node_outcome::compared ? machine::node_json(n.data.machine.node)
                                                       : json(nullptr)},
          {"started", text_or_null(n.data.machine.started)},
          {"facts", n.outcome == node_outcome::compared ? facts : json(nullptr)},
          {"differs_from_majority_in", differing},
          {"lacks", n.missing},
          {"odd", n.odd},
          {"odd_because", odd_reasons(data, index)}};
}

json row_of(const fleet_data& data, const fleet_row& row) {
  json keys = json::object();
  // row.keys runs parallel to key_names, so it must hold at least as many entries.
  for (std::size_t k = 0; k < data.key_names.size(); ++k) keys[data.key_names[k]] = row.keys[k];
  json nodes = json::array();
  // The nodes come in the order of their ratios, which can change from row to row. A reader has to
  // match them by "node", not by their position.
  for (std::size_t n : data.by_ratio(row)) {
    const fleet_cell& c = row.cells[n];
    // Without an interval the bounds are written as null, whatever they hold. The ratio does not
    // depend on this and is still given where it is finite, as for a node with a median but too
    // few runs.
    const bool interval = c.where != standing::unknown;
    nodes.push_back({{"node", data.nodes[n].name},
                     {"present", c.present},
                     {"median", number(c.median)},
                     {"runs", c.runs},
                     {"ratio_to_fleet_median", number(c.vs_fleet.ratio)},
                     {"low", interval ? number(c.vs_fleet.low) : json(nullptr)},
                     {"high", interval ? number(c.vs_fleet.high) : json(nullptr)},
                     {"standing", standing_word(c.where)}});
  }
  return {{"keys", keys}, {"fleet_median", number(row.fleet_median)}, {"nodes", nodes}};
}

class json_export : public fleet_exporter {
 public:
  std::string text(const fleet_data& data) const override {
    // Starting from json::array() and json::object() matters when there is nothing to add: a fleet
    // without rows then gives [] rather than the null of a default json value.
    json nodes = json::array(), rows = json::array(), majority = json::object();
    for (std::size_t n = 0; n < data.nodes.size(); ++n) nodes.push_back(node_of(data, n));
    for (const fleet_row& row : data.rows) rows.push_back(row_of(data, row));
    // Each fact gets its key here, also where no value has a majority, so the object has the same
    // keys for every fleet.
    for (std::size_t f = 0; f < fact_count; ++f)
      majority[fact_names[f]] = text_or_null(data.majority[f]);
    // The measure's unit carries a leading space for use after a number, which substr(1) takes
    // off: " ms" becomes "ms". An empty unit has to be caught first, because substr(1) on an empty
    // string throws; it is written as null.
    const json doc = {
        {schema::fleet.name_key, schema::fleet.name},
        {schema::version_key, schema::fleet.version},
        {"command_line", data.opts.command_line},
        {"exports_of", compare::program_of(data.kind)},
        {"measure",
         {{"name", data.measure.name},
          {"unit", data.measure.unit.empty() ? json(nullptr) : json(data.measure.unit.substr(1))},
          {"lower_is_better", data.measure.is_time}}},
        {"tolerance_percent", data.opts.tolerance_percent},
        {"confidence", stats::confidence},
        {"complete", data.complete()},
        {"odd", data.odd_nodes()},
        {"incomplete", data.incomplete_nodes()},
        {"majority", majority},
        {"nodes", nodes},
        {"configurations", rows}};
    return output::json_text(doc);
  }
};

}  // namespace

std::unique_ptr<const fleet_exporter> json_exporter() { return std::make_unique<json_export>(); }

}  // namespace report::fleet

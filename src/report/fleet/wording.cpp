/*
 * Turns a fleet's results into the phrases and formatted figures that its exports print. The small
 * functions word one outcome, one standing or one number; the longer ones build on them, so a
 * table cell and the sentence explaining an odd node agree. Nothing is computed anew here except
 * the count of compared nodes: ratios, intervals and standings are read from the fleet data as
 * they are.
 */
#include "report/fleet/wording.h"

#include <cmath>

#include "common/number_text.h"
#include "output/cells.h"
#include "output/wording.h"

namespace report::fleet {

namespace {

// The separator goes in front of an item once there is text before it, so "n2" and "n4" give "n2,
// n4" and an empty list gives "".
std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& i : items) text += (text.empty() ? "" : separator) + i;
  return text;
}

}  // namespace

const char* outcome_word(node_outcome outcome) {
  switch (outcome) {
    case node_outcome::compared: return "compared";
    case node_outcome::refused: return "refused";
    case node_outcome::failed: return "failed";
    case node_outcome::not_run: return "not run";
  }
  return "";
}

// State and reason are each left out, with their punctuation, when empty, so a bare failure reads
// just "failed".
std::string outcome_text(const node_result& n) {
  if (n.outcome == node_outcome::compared) return "";
  std::string text = outcome_word(n.outcome);
  if (!n.state.empty()) text += " (" + n.state + ")";
  if (!n.reason.empty()) text += ": " + n.reason;
  return text;
}

const char* standing_word(standing s) {
  switch (s) {
    case standing::within: return "within";
    case standing::above: return "above";
    case standing::below: return "below";
    case standing::unknown: return "unknown";
  }
  return "";
}

// The checks run from the least known to the most: an absent cell first, then one without a
// standing, and only then the direction. odd_reasons() cuts the prefix "odd: " off by its length,
// so the two must change together.
std::string standing_text(const fleet_data& data, const fleet_cell& c) {
  if (!c.present) return "not measured";
  if (c.where == standing::unknown)
    return c.runs < stats::min_interval_runs ? "too few runs" : "no figure";
  if (c.where == standing::within) return "within";
  const bool higher = c.where == standing::above;
  // For a time, above the median is slower; for any other measure, above is faster. The comparison
  // covers all four cases: below on a measure that is not a time is false == false, hence
  // "slower".
  return std::string("odd: ") + (higher == data.measure.is_time ? "slower" : "faster");
}

std::string ratio_cell(const fleet_cell& c) {
  return std::isfinite(c.vs_fleet.ratio) ? common::decimal_text(c.vs_fleet.ratio, 3)
                                         : common::missing_figure;
}

std::string interval_cell(const fleet_cell& c) {
  if (c.where == standing::unknown) return "";
  return common::decimal_text(c.vs_fleet.low, 3) + " … " + common::decimal_text(c.vs_fleet.high, 3);
}

// The unit is appended without a space, so it has to bring its own, as in "10.12 ms".
std::string median_cell(const fleet_data& data, double value) {
  return std::isfinite(value)
             ? common::decimal_text(value, data.measure.decimals) + data.measure.unit
             : common::missing_figure;
}

std::string nodes_line(const fleet_data& data) {
  std::size_t compared = 0;
  // The comparison adds 1 for a compared node and 0 for another.
  for (const node_result& n : data.nodes) compared += n.outcome == node_outcome::compared;
  return std::to_string(data.nodes.size()) + (data.nodes.size() == 1 ? " node, " : " nodes, ") +
         std::to_string(compared) + " compared: exports of " + compare::program_of(data.kind);
}

std::string method_text(const fleet_data& data) {
  const std::string tolerance = common::decimal_text(data.opts.tolerance_percent, 1) + "%";
  return "Each node's figure (" + data.measure.name +
         ") is the median of its runs; its ratio is to the fleet median (the median of the nodes' "
         "medians), with a 95% "
         "percentile bootstrap interval that draws every node's runs anew, the fleet median's "
         "included; no interval with fewer than " +
         std::to_string(stats::min_interval_runs) +
         " runs. A node is odd when its interval lies wholly beyond ±" + tolerance +
         " of the fleet median in any configuration, when it lacks a configuration that most "
         "nodes measured, or when its renderer, GL version, Mesa, device or back end differs "
         "from that of most nodes.";
}

// The index must be valid in data.nodes and in the cells of each row alike. Reasons come in a
// fixed order: figures, missing configurations, differing facts.
std::vector<std::string> odd_reasons(const fleet_data& data, std::size_t node) {
  std::vector<std::string> reasons;
  for (const fleet_row& row : data.rows) {
    const fleet_cell& c = row.cells[node];
    if (c.where != standing::above && c.where != standing::below) continue;
    // substr(5) leaves "slower" of "odd: slower". This relies on a cell marked above or below
    // being present, since standing_text() words an absent one without the prefix.
    reasons.push_back(data.measure.name + " " + common::decimal_text(c.vs_fleet.ratio, 2) +
                      " × the fleet median (" + interval_cell(c) + ", " +
                      standing_text(data, c).substr(5) + ") in " + row_name(row.keys));
  }
  const node_result& n = data.nodes[node];
  for (const std::string& m : n.missing) reasons.push_back("lacks " + m);
  for (std::size_t f : n.differing)
    reasons.push_back(std::string(fact_names[f]) + " '" + n.facts[f] + "', where most have '" +
                      data.majority[f] + "'");
  return reasons;
}

std::string verdict_text(const fleet_data& data) {
  const std::vector<std::string> odd = data.odd_nodes();
  std::string text = odd.empty() ? "No odd node." : "Odd: " + joined(odd, ", ") + ".";
  // Nodes left out of the comparison are listed apart from the odd ones, with outcome and state
  // but not the reason, which outcome_text() gives.
  std::vector<std::string> incomplete;
  for (const node_result& n : data.nodes)
    if (n.outcome != node_outcome::compared)
      incomplete.push_back(n.name + " (" + outcome_word(n.outcome) +
                           (n.state.empty() ? "" : ", " + n.state) + ")");
  if (!incomplete.empty()) text += " Incomplete: " + joined(incomplete, ", ") + ".";
  return text;
}

}  // namespace report::fleet

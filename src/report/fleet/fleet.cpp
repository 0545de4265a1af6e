/*
 * Compares the same measurements across many nodes and marks as odd those that stand apart from
 * the rest. compare_fleet() first settles which kind of export and which measure the nodes have in
 * common, then turns each compared node's export into keyed figures and joins them into rows. Each
 * row sets a node's figures against the fleet median, and a second pass sets its facts, such as
 * renderer and device, against the fleet's majority. Vectors held per node share one index, so a
 * node's position must not change until the result is built. Nodes whose outcome is not compared
 * keep their place but add no figures.
 */
#include "report/fleet/fleet.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <tuple>

#include "stats/summary.h"

namespace report::fleet {

namespace {

using row_key = std::tuple<configuration_settings::key_type, std::string, int>;

// Distinct values in the order first met, joined by "; ".
std::string distinct_joined(const std::vector<std::string>& values) {
  // The order of first appearance is kept, so "a, b, a" gives "a; b" while "b, a" gives "b; a",
  // which counts as a different fact.
  std::vector<std::string> seen;
  for (const std::string& v : values)
    if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
  std::string joined;
  for (const std::string& v : seen) joined += (joined.empty() ? "" : "; ") + v;
  return joined;
}

// Whether every run of every compared report node has its figures in ns:
// then the steady-state image is compared, which the benchmark times to the
// nanosecond; otherwise the single-thread phase, to 10 ms.
bool all_in_ns(const std::vector<node_result>& nodes) {
  // One run without a finite steady-state time moves the whole fleet to the single-thread phase,
  // because figures in two units could not share a median.
  for (const node_result& n : nodes) {
    if (n.outcome != node_outcome::compared) continue;
    for (const baseline_configuration& c : n.data.configurations) {
      if (c.figures.size() != c.runs.size()) return false;
      for (const image_figures& f : c.figures)
        if (!f.known || !std::isfinite(f.steady_ns)) return false;
    }
  }
  return true;
}

// The rows of one node's export, in its order, and their figures in the
// measure's unit.
struct node_rows {
  // The map finds a node's figures by key; names keeps the export's own order, which the map would
  // lose.
  std::map<row_key, std::vector<double>> figures;
  std::vector<std::pair<row_key, std::vector<std::string>>> names;
};

node_rows rows_of(const compare::saved_export& e, bool in_ns) {
  node_rows found;
  for (const baseline_configuration& c : e.configurations) {
    // A report's configuration has no mode or workers, so "" and 0 fill those parts of the key.
    const row_key key{c.as_run().key(), "", 0};
    std::vector<double> values;
    if (in_ns)
      for (const image_figures& f : c.figures) values.push_back(f.steady_ns / 1e6);
    else
      for (const runtimes& r : c.runs) values.push_back(r.single_seconds());
    found.figures[key] = std::move(values);
    found.names.push_back({key, {c.label, c.backend}});
  }
  for (const compare::saved_point& p : e.points) {
    const row_key key{p.settings.key(), p.mode, p.workers};
    found.figures[key] = p.images_per_second;
    found.names.push_back(
        {key, {p.label, p.settings.backend.value_or(""), p.mode, std::to_string(p.workers)}});
  }
  return found;
}

// The kind of most compared nodes' exports (the report's on a tie); the
// others are refused.
compare::export_kind majority_kind(std::vector<node_result>& nodes) {
  // Refusing a node changes its outcome in place, so this has to run before anything that picks
  // out compared nodes. With 2 reports and 2 scalings the kind is report, and both scalings are
  // refused.
  std::size_t reports = 0, scalings = 0;
  for (const node_result& n : nodes)
    if (n.outcome == node_outcome::compared)
      ++(n.data.kind == compare::export_kind::report ? reports : scalings);
  const compare::export_kind kind =
      scalings > reports ? compare::export_kind::scaling : compare::export_kind::report;
  for (node_result& n : nodes)
    if (n.outcome == node_outcome::compared && n.data.kind != kind) {
      n.outcome = node_outcome::refused;
      n.reason = std::string("an export of ") + compare::program_of(n.data.kind) +
                 ", where the fleet's are of " + compare::program_of(kind);
    }
  return kind;
}

// The value that more than half of the values share, or "".
std::string majority_of(const std::vector<std::string>& values) {
  // At most one value can pass the strict test: 3 of 5 does (6 > 5), 2 of 4 does not (4 > 4). An
  // empty result also arises when the majority's value is itself empty.
  std::map<std::string, std::size_t> counts;
  for (const std::string& v : values) ++counts[v];
  for (const auto& [value, count] : counts)
    if (2 * count > values.size()) return value;
  return "";
}

}  // namespace

// The whole interval has to clear the tolerance. With 0.05, 1.06 to 1.12 is above, but 1.04 to
// 1.12 is within. NaN bounds are caught first, since their comparisons are false and would end as
// within.
standing standing_of(const stats::ratio_interval& r, std::size_t runs, double tolerance) {
  if (runs < stats::min_interval_runs || std::isnan(r.low) || std::isnan(r.high))
    return standing::unknown;
  if (r.low > 1 + tolerance) return standing::above;
  if (r.high < 1 - tolerance) return standing::below;
  return standing::within;
}

std::vector<std::string> facts_of(const compare::saved_export& e) {
  std::vector<std::string> backends, devices;
  for (const baseline_configuration& c : e.configurations) {
    backends.push_back(c.backend);
    devices.push_back(c.device.value_or("none"));
  }
  for (const compare::saved_point& p : e.points) {
    backends.push_back(p.settings.backend.value_or(""));
    devices.push_back(p.settings.device.value_or("none"));
  }
  // The match points into gl_version, which therefore has to be a named string that outlives it.
  // "4.5 Mesa 24.0.1 (x)" gives "Mesa 24.0.1".
  std::smatch mesa;
  static const std::regex mesa_release("Mesa [0-9][^ ]*");
  const std::string gl_version = e.machine.mesa_version.value_or("");
  const std::string mesa_text =
      std::regex_search(gl_version, mesa, mesa_release) ? mesa.str() : std::string();
  // A fact is known elsewhere by its position here: compare_fleet() reads indexes below fact_count
  // and stores them in differing.
  return {distinct_joined(e.renderers), gl_version, mesa_text, distinct_joined(devices),
          distinct_joined(backends)};
}

bool fleet_data::complete() const {
  for (const node_result& n : nodes)
    if (n.outcome != node_outcome::compared) return false;
  return true;
}

std::vector<std::string> fleet_data::odd_nodes() const {
  std::vector<std::string> names;
  for (const node_result& n : nodes)
    if (n.odd) names.push_back(n.name);
  return names;
}

std::vector<std::string> fleet_data::incomplete_nodes() const {
  std::vector<std::string> names;
  for (const node_result& n : nodes)
    if (n.outcome != node_outcome::compared) names.push_back(n.name);
  return names;
}

std::vector<std::size_t> fleet_data::by_ratio(const fleet_row& row) const {
  std::vector<std::size_t> order;
  for (std::size_t n = 0; n < row.cells.size(); ++n)
    if (nodes[n].outcome == node_outcome::compared) order.push_back(n);
  // NaN ratios sort last and count as equal to each other, which keeps the ordering valid for the
  // sort; ties stay in node order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const double ra = row.cells[a].vs_fleet.ratio, rb = row.cells[b].vs_fleet.ratio;
    if (std::isnan(ra) || std::isnan(rb)) return !std::isnan(ra) && std::isnan(rb);
    return ra > rb;
  });
  return order;
}

fleet_data compare_fleet(std::vector<node_result> nodes, const fleet_options& opts) {
  fleet_data data;
  data.opts = opts;
  data.kind = majority_kind(nodes);
  // Read after majority_kind(), so that a refused node's export has no say in the measure.
  const bool in_ns = data.kind == compare::export_kind::report && all_in_ns(nodes);
  data.key_names = compare::key_names_of(data.kind);
  if (data.kind == compare::export_kind::scaling)
    data.measure = {"images per second", "", 1, false};
  else
    data.measure = in_ns ? fleet_measure{"steady-state image", " ms", 2, true}
                         : fleet_measure{"single thread", " s", 3, true};

  // The rows, in the order in which the nodes first have them.
  std::vector<node_rows> per_node(nodes.size());
  std::vector<std::pair<row_key, std::vector<std::string>>> order;
  // How often compared nodes list each key; the first time also adds the row to order.
  std::map<row_key, std::size_t> holders;
  std::size_t compared = 0;
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    if (nodes[n].outcome != node_outcome::compared) continue;
    ++compared;
    nodes[n].facts = facts_of(nodes[n].data);
    per_node[n] = rows_of(nodes[n].data, in_ns);
    for (const auto& [key, names] : per_node[n].names)
      if (holders[key]++ == 0) order.emplace_back(key, names);
  }

  for (const auto& [key, names] : order) {
    fleet_row row;
    row.keys = names;
    // One group per node, left empty where the node lacks the row, so that ratios[n] below belongs
    // to nodes[n].
    std::vector<std::vector<double>> groups(nodes.size());
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      const auto found = per_node[n].figures.find(key);
      if (found != per_node[n].figures.end()) groups[n] = found->second;
    }
    row.fleet_median = stats::median_of_medians(groups);
    const std::vector<stats::ratio_interval> ratios = stats::ratios_to_median_of_medians(groups);
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      fleet_cell cell;
      cell.present = per_node[n].figures.count(key) != 0;
      cell.runs = groups[n].size();
      if (!groups[n].empty()) cell.median = stats::median(groups[n]);
      cell.vs_fleet = ratios[n];
      cell.where = standing_of(cell.vs_fleet, cell.runs, data.tolerance());
      // Either direction makes a node odd, whether or not a lower figure is better.
      if (cell.where == standing::above || cell.where == standing::below) nodes[n].odd = true;
      // A row that most of the fleet measured and this node did not.
      if (nodes[n].outcome == node_outcome::compared && !cell.present &&
          2 * holders[key] > compared) {
        // With 5 nodes compared, a row that 3 hold is missing from the other two (6 > 5); one that
        // 2 hold is not.
        nodes[n].missing.push_back(row_name(names));
        nodes[n].odd = true;
      }
      row.cells.push_back(cell);
    }
    data.rows.push_back(std::move(row));
  }

  for (std::size_t f = 0; f < fact_count; ++f) {
    std::vector<std::string> values;
    for (const node_result& n : nodes)
      if (n.outcome == node_outcome::compared) values.push_back(n.facts[f]);
    // Pushed before the loop below, which reads majority[f]. Where it is empty, no node counts as
    // differing.
    data.majority.push_back(majority_of(values));
    for (node_result& n : nodes)
      if (n.outcome == node_outcome::compared && !data.majority[f].empty() &&
          n.facts[f] != data.majority[f]) {
        n.differing.push_back(f);
        n.odd = true;
      }
  }
  // The rows and facts have been taken from the exports by now, so the bulky runs and points are
  // dropped before the nodes move into the result.
  for (node_result& n : nodes) {
    n.data.configurations.clear();
    n.data.points.clear();
  }
  data.nodes = std::move(nodes);
  return data;
}

}  // namespace report::fleet

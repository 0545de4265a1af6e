// A fleet as an SVG chart: each node's ratio to the fleet median with its 95%
// interval, a marker per configuration, the tolerance as dashed lines around
// 1, and a ring around every figure that makes its node odd.
#include <algorithm>
#include <cmath>

#include "common/number_text.h"
#include "output/cells.h"
#include "plot/svg_chart.h"
#include "report/fleet/exporters.h"
#include "report/fleet/wording.h"

namespace report::fleet {

namespace {

// A level line at y made of two points. Nodes sit at x = 1, 2, 3 and so on, so starting at 0.5 and
// ending at right carries it half a slot past the outer nodes: for three nodes, from 0.5 to 3.5.
plot::series guide(const std::string& label, double y, double right, plot::pattern stroke,
                   const std::string& css_class) {
  plot::series s;
  s.label = label;
  s.style = plot::look::line;
  s.css_class = css_class;
  s.colour = 6;
  s.stroke = stroke;
  s.line_width = 1.5;
  s.points = {{0.5, y}, {right, y}};
  return s;
}

// The compared nodes, in the order of the first row's ratios, highest first:
// the chart reads as the tables do.
std::vector<std::size_t> node_order(const fleet_data& data) {
  // Without rows there is no ratio to sort by, so the fallback keeps the order of data.nodes and
  // filters on the outcome itself.
  if (!data.rows.empty()) return data.by_ratio(data.rows[0]);
  std::vector<std::size_t> order;
  for (std::size_t n = 0; n < data.nodes.size(); ++n)
    if (data.nodes[n].outcome == node_outcome::compared) order.push_back(n);
  return order;
}

// Fixes the node order once, then uses it for the axis names, the points and the spoken
// description, so that position i + 1 means the same node in all three. It keeps no state between
// calls.
class svg_export : public fleet_exporter {
 public:
  std::string text(const fleet_data& data) const override {
    const std::vector<std::size_t> order = node_order(data);
    plot::chart chart;
    chart.id = "fleet";
    chart.title = "Each node against the fleet median, with its 95% interval";
    chart.subtitle = nodes_line(data) + "; " + data.measure.name +
                     (data.measure.is_time ? ", above 1: slower" : ", above 1: faster");
    chart.x.title = "node";
    chart.y.title = "ratio to the fleet median";
    chart.y.from_zero = false;
    // 70 per node beside a fixed 160, but at least 800: nine nodes need 790 and get 800, ten get
    // 860.
    chart.width = std::max(800, 160 + 70 * static_cast<int>(order.size()));
    chart.height = 520;
    chart.description = "The ratio of each node's median to the fleet median:";
    for (std::size_t i = 0; i < order.size(); ++i) {
      const node_result& n = data.nodes[order[i]];
      chart.x.categories.push_back(
          {static_cast<double>(i + 1), n.odd ? n.name + " (odd)" : n.name});
    }
    // A fleet of which no node was compared still has an axis that says so.
    if (order.empty()) chart.x.categories.push_back({1, "no node was compared"});
    // Counting at least one slot keeps the guides from 0.5 to 1.5 around the placeholder category
    // when order is empty.
    const double right = static_cast<double>(std::max<std::size_t>(order.size(), 1)) + 0.5;
    const std::string tolerance = common::decimal_text(data.opts.tolerance_percent, 1) + "%";
    chart.all.push_back(guide("1: the fleet median", 1, right, plot::pattern::dotted, "median"));
    chart.all.push_back(guide("±" + tolerance + ": the tolerance", 1 + data.tolerance(), right,
                              plot::pattern::dashed, "tolerance"));
    // The label of the upper line already covers both sides, so this one has none.
    chart.all.push_back(guide("", 1 - data.tolerance(), right, plot::pattern::dashed, "tolerance"));

    plot::series rings;
    rings.label = "odd";
    rings.marker = plot::shape::ring;
    rings.css_class = "odd";
    rings.colour = 6;
    rings.hollow = true;
    const std::size_t rows = data.rows.size();
    for (std::size_t r = 0; r < rows; ++r) {
      const fleet_row& row = data.rows[r];
      plot::series s;
      s.label = row_name(row.keys);
      s.marker = plot::shapes()[r % plot::shapes().size()];
      // Row colours cycle through 0 to 5, which leaves 6 to the guides and the rings.
      s.colour = static_cast<int>(r % 6);
      s.css_class = "ratio";
      s.marker_radius = 4.5;
      // Spreads the rows' markers evenly about the node's position, 8 apart: three rows get -8, 0
      // and 8, two get -4 and 4. The casts come before the subtraction because unsigned values
      // would wrap below zero.
      s.nudge = (static_cast<double>(r) - (static_cast<double>(rows) - 1) / 2) * 8;
      for (std::size_t i = 0; i < order.size(); ++i) {
        // Cells are indexed by the node's place in data.nodes, not by its place on the chart,
        // hence the lookup through order.
        const fleet_cell& c = row.cells[order[i]];
        // A ratio that is infinite or not a number has no place on the axis, so the node gets
        // neither a marker nor words in the description for this row.
        if (!std::isfinite(c.vs_fleet.ratio)) continue;
        plot::point p{static_cast<double>(i + 1), c.vs_fleet.ratio};
        // With an unknown standing the point is drawn without its interval, and the description
        // below leaves it out on the same condition.
        if (c.where != standing::unknown) {
          p.low = c.vs_fleet.low;
          p.high = c.vs_fleet.high;
        }
        s.points.push_back(p);
        if (c.where == standing::above || c.where == standing::below) {
          rings.points.push_back({p.x, p.y});
          rings.nudge = s.nudge;
        }
        chart.description += " " + data.nodes[order[i]].name + " in " + s.label + " " +
                             ratio_cell(c) +
                             (c.where != standing::unknown ? " (" + interval_cell(c) + ")" : "") +
                             ", " + standing_text(data, c) + ";";
      }
      chart.all.push_back(s);
    }
    chart.all.push_back(rings);
    return plot::render_svg(chart);
  }
};

}  // namespace

std::unique_ptr<const fleet_exporter> svg_exporter() { return std::make_unique<svg_export>(); }

}  // namespace report::fleet

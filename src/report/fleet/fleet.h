// A fleet: the same measurement's exports from many nodes, each node's
// figures set against the fleet's median, and the nodes that stand out named
// odd, by their figures or by what they rendered with.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "report/compare/comparison.h"
#include "report/compare/saved_export.h"
#include "stats/median_of_medians.h"

namespace report::fleet {

// The tolerance that a node's interval must lie wholly beyond to make it odd,
// in percent of the fleet median, unless --tolerance says otherwise: from
// the study of this machine's noise in docs/fleet.md.
constexpr double default_tolerance_percent = 10;

struct fleet_options : cli::common_options {
  std::string gather_dir;        // --gather DIR
  bool slurm = false;            // --slurm
  std::string nodes, partition;  // --nodes LIST, --partition P
  bool exclusive = false;
  std::string output_dir;         // --output DIR; "" for the default
  double time_limit_minutes = 0;  // --time-limit, 0 for the partition's
  double tolerance_percent = default_tolerance_percent;
  bool fail_if_odd = false;
  std::vector<std::string> command;  // after "--": the program and its arguments
};

// How a node of the fleet ended up.
enum class node_outcome {
  compared,  // its export was read and is compared
  refused,   // its export could not be read, or is not one the fleet compares
  failed,    // its job failed, timed out, was cancelled or wrote no export
  not_run,   // the scheduler would not run it (drained, down)
};

// The facts by which a node must agree with the majority of the fleet, in
// the order they are shown.
constexpr const char* fact_names[] = {"renderer", "GL version", "Mesa", "device", "back end"};
constexpr std::size_t fact_count = sizeof fact_names / sizeof fact_names[0];

struct node_result {
  std::string name;  // as the scheduler or the file name gives it: data, never a path
  std::string file;  // the export it was read from; "" where there is none
  node_outcome outcome = node_outcome::compared;
  std::string state;               // the scheduler's: "COMPLETED", "FAILED", "DRAINED"; "" without
  std::string reason;              // why it is not compared
  std::string output_tail;         // the last lines of its job's output, where it ran
  compare::saved_export data;      // when read
  std::vector<std::string> facts;  // one per fact_names, when read
  std::vector<std::size_t> differing;  // the facts in which it differs from the majority
  std::vector<std::string> missing;    // rows that most nodes have and it lacks
  bool odd = false;
};

// Where a node's interval lies against the tolerance around the fleet median.
enum class standing {
  within,   // not wholly beyond the tolerance
  below,    // wholly below 1 - tolerance
  above,    // wholly above 1 + tolerance
  unknown,  // no interval: too few runs, or no figure
};
standing standing_of(const stats::ratio_interval& r, std::size_t runs, double tolerance);

struct fleet_cell {
  bool present = false;
  double median = std::numeric_limits<double>::quiet_NaN();  // in the measure's unit
  std::size_t runs = 0;
  stats::ratio_interval vs_fleet;  // median / the fleet median
  standing where = standing::unknown;
};

// A configuration of the report, or a point of the scaling command, on every
// node.
struct fleet_row {
  std::vector<std::string> keys;
  double fleet_median = std::numeric_limits<double>::quiet_NaN();
  std::vector<fleet_cell> cells;  // one per node, in the order of fleet_data::nodes
};

// A row by its names, as --compare names it.
using compare::row_name;

// The figure that the nodes are compared by.
struct fleet_measure {
  std::string name;  // "steady-state image", "single thread", "images per second"
  std::string unit;  // " ms", " s", ""
  int decimals = 2;
  bool is_time = true;  // a ratio above 1 is slower
};

struct fleet_data {
  fleet_options opts;
  compare::export_kind kind = compare::export_kind::report;
  fleet_measure measure;
  std::vector<std::string> key_names;
  std::vector<node_result> nodes;  // in the order of their names
  std::vector<fleet_row> rows;
  // The value of each fact that more than half the compared nodes share; ""
  // where none does.
  std::vector<std::string> majority;

  double tolerance() const { return opts.tolerance_percent / 100; }
  // Every node asked for was compared.
  bool complete() const;
  std::vector<std::string> odd_nodes() const;
  std::vector<std::string> incomplete_nodes() const;
  // The nodes of a row by their ratio to the fleet median, highest first,
  // the nodes without a figure last.
  std::vector<std::size_t> by_ratio(const fleet_row& row) const;
};

// The facts of an export as the fleet compares them, one per fact_names.
std::vector<std::string> facts_of(const compare::saved_export& e);

// The fleet of these nodes: the compared ones' rows matched by their
// settings (and mode and K) as --compare matches them, each node's ratio to
// the row's fleet median with its interval, and the odd nodes marked. A node
// whose export is of the other command than most nodes' is refused. The
// nodes keep their order.
fleet_data compare_fleet(std::vector<node_result> nodes, const fleet_options& opts);

}  // namespace report::fleet

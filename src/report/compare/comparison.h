// Saved exports side by side: the configurations (of the report) or the
// points (of the scaling command) matched across the files by their
// settings, each figure in each file with its ratio to the first file's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "report/compare/saved_export.h"
#include "report/results.h"

namespace report::compare {

// A figure that the files are compared by.
struct measure {
  std::string name;          // "single thread", "images per second"
  bool is_time = false;      // lower is better, and the verdict says "faster"
  bool has_interval = true;  // false: a figure of medians, a ratio only
  int decimals = 3;
  std::string unit;  // " s", ""
};

// One figure of one row in one file.
struct figure {
  double value = std::numeric_limits<double>::quiet_NaN();  // the median; NaN: none
  std::size_t runs = 0;                                     // with a figure
  // This file's against the first file's, the first file's own included
  // (1, by definition). Unset (ratio NaN, withheld no_figures) when either
  // lacks the row.
  measure_comparison vs_first;
};

// What one row of every file holds: present or not, and its figures, one
// per measure.
struct cell {
  bool present = false;
  std::vector<figure> figures;
};

// A configuration of the report, or a point of the scaling command, in
// every file.
struct row {
  // The row's names, one per key column: the configuration and the back
  // end; for the scaling command the mode and K too.
  std::vector<std::string> keys;
  std::vector<cell> files;  // one per file, in the order given
};

struct comparison_data {
  cli::common_options opts;  // the command line, for the exports
  export_kind kind = export_kind::report;
  std::vector<saved_export> files;     // their figures dropped once compared
  std::vector<std::string> key_names;  // "configuration", "back end", ...
  std::vector<measure> measures;
  std::vector<row> rows;  // in the order in which the files first have them

  // The rows that file f lacks, by their names.
  std::vector<std::string> missing_from(std::size_t f) const;
};

// The names of the rows' keys in exports of this kind: the configuration and
// the back end; for the scaling command the mode and K too.
std::vector<std::string> key_names_of(export_kind kind);

// The rows of the files matched, as --baseline matches a configuration:
// the same back end and variables in any order (and, for the scaling
// command, the same mode and K). The files are all of one kind.
comparison_data compare_exports(std::vector<saved_export> files);

// "unchanged environment, osmesa" or "osmesa, unchanged environment,
// threads, K=4": a row by its names, for lists and messages.
std::string row_name(const row& r);
// The same of a row's names alone.
std::string row_name(const std::vector<std::string>& keys);

}  // namespace report::compare

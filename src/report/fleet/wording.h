// The words and numbers of a fleet's exports, the same in the text, the
// Markdown, the HTML, the CSV and the JSON.
#pragma once

#include <string>
#include <vector>

#include "report/fleet/fleet.h"

namespace report::fleet {

// "compared", "refused", "failed", "not run": an outcome as the exports name it.
const char* outcome_word(node_outcome outcome);
// "failed (TIMEOUT): its job ended by the time limit", "refused: not JSON",
// "" for a compared node: why a node is not in the comparison.
std::string outcome_text(const node_result& n);

// "within", "odd: slower", "odd: faster", "too few runs", "no figure".
std::string standing_text(const fleet_data& data, const fleet_cell& c);
// "within", "above", "below", "unknown", as the JSON and the CSV name them.
const char* standing_word(standing s);

// "1.23", "n/a"; "1.20 … 1.26", "".
std::string ratio_cell(const fleet_cell& c);
std::string interval_cell(const fleet_cell& c);
// "10.12 ms"; "n/a".
std::string median_cell(const fleet_data& data, double value);

// "3 nodes, 3 compared: exports of offscreen-bench-report".
std::string nodes_line(const fleet_data& data);
// How the ratios are made and what odd means, in two sentences.
std::string method_text(const fleet_data& data);
// Why one node is odd: "steady-state image 1.31 × the fleet median in
// unchanged environment, osmesa; renderer softpipe, where most have
// llvmpipe", each reason once.
std::vector<std::string> odd_reasons(const fleet_data& data, std::size_t node);
// "Odd: n2." or "No odd node."; "Incomplete: n4 (not run, DRAINED)." after it
// where the fleet is incomplete.
std::string verdict_text(const fleet_data& data);

}  // namespace report::fleet

// A fleet's export formats, each in a file of its own, all rendering the same
// fleet_data, with the factories' names of every command's.
#pragma once

#include <memory>
#include <string>

#include "output/export_set.h"
#include "report/fleet/fleet.h"

namespace report::fleet {

using fleet_exporter = output::exporter<fleet_data>;

// What the command prints: the nodes and what became of each, then per
// configuration every node's figure with its ratio to the fleet median,
// highest first, and the verdict.
std::unique_ptr<const fleet_exporter> text_exporter();
// The same as JSON; always valid, any invalid UTF-8 byte as U+FFFD.
std::unique_ptr<const fleet_exporter> json_exporter();
// The same as tables, with a link to the SVG chart at svg_link unless "".
std::unique_ptr<const fleet_exporter> markdown_exporter(const std::string& svg_link);
// One row per configuration and node, after a header row; RFC 4180.
std::unique_ptr<const fleet_exporter> csv_exporter();
// Every node's ratio to the fleet median with its interval, the tolerance
// as a band around 1, the odd nodes ringed.
std::unique_ptr<const fleet_exporter> svg_exporter();
// All of it, the chart inline, on one self-contained HTML page.
std::unique_ptr<const fleet_exporter> html_exporter();

}  // namespace report::fleet

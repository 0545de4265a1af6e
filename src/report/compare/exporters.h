// A comparison's export formats, each in a file of its own, all rendering
// the same comparison_data, with the factories' names of every command's.
#pragma once

#include <memory>
#include <string>

#include "output/export_set.h"
#include "report/compare/comparison.h"

namespace report::compare {

using comparison_exporter = output::exporter<comparison_data>;

// What --compare prints: each file's facts, then per row each measure in
// each file with its ratio to file 1, and what each file lacks.
std::unique_ptr<const comparison_exporter> text_exporter();
// The same as JSON; always valid, any invalid UTF-8 byte as U+FFFD.
std::unique_ptr<const comparison_exporter> json_exporter();
// The same as tables, with a link to the SVG chart at svg_link unless "".
std::unique_ptr<const comparison_exporter> markdown_exporter(const std::string& svg_link);
// One CSV row per row, file and measure, after a header row; RFC 4180.
std::unique_ptr<const comparison_exporter> csv_exporter();
// The ratios to file 1 with their intervals, per row, a marker per file.
std::unique_ptr<const comparison_exporter> svg_exporter();
// All of it, the chart inline, on one self-contained HTML page.
std::unique_ptr<const comparison_exporter> html_exporter();

}  // namespace report::compare

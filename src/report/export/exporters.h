// The report's export formats, each in a file of its own, all rendering the
// same report_data.
#pragma once

#include <memory>

#include "output/export_set.h"
#include "report/results.h"

namespace report {

using report_exporter = output::exporter<report_data>;

// What the report prints on standard output.
std::unique_ptr<const report_exporter> text_exporter();
// Every run's figures, the summaries, warnings and notes, and the rules;
// always valid JSON, with any invalid UTF-8 byte replaced by U+FFFD.
std::unique_ptr<const report_exporter> json_exporter();
// The same as tables, with a link to the SVG chart when data.svg_link has one.
std::unique_ptr<const report_exporter> markdown_exporter();
// One row per run, warm-ups included, after a header row; RFC 4180.
std::unique_ptr<const report_exporter> csv_exporter();
// Every measured run of every configuration, both phases, as points in an SVG
// chart, with the medians (and the baseline's) marked.
std::unique_ptr<const report_exporter> svg_exporter();

// A Markdown table cell: '|', '\\', '`' and '*' escaped, line breaks turned
// into spaces.
std::string markdown_cell(const std::string& text);
// A CSV field as RFC 4180 has it: in double quotes, with its quotes doubled,
// when it holds a comma, a double quote or a line break; otherwise as it is.
std::string csv_field(const std::string& text);

}  // namespace report

// The report's export formats, each in a file of its own, all rendering the
// same report_data.
#pragma once

#include <memory>
#include <string>

#include "output/export_set.h"
#include "report/results.h"

namespace report {

using report_exporter = output::exporter<report_data>;

// What the report prints on standard output.
std::unique_ptr<const report_exporter> text_exporter();
// Every run's figures, the summaries, warnings and notes, and the rules;
// always valid JSON, with any invalid UTF-8 byte replaced by U+FFFD.
std::unique_ptr<const report_exporter> json_exporter();
// The same as tables, with a link to the SVG chart at svg_link unless it is
// "".
std::unique_ptr<const report_exporter> markdown_exporter(const std::string& svg_link);
// One row per run, warm-ups included, after a header row; RFC 4180.
std::unique_ptr<const report_exporter> csv_exporter();
// Every measured run of every configuration, both phases, as points in an SVG
// chart, with the medians (and the baseline's) marked.
std::unique_ptr<const report_exporter> svg_exporter();
// All of it on one self-contained HTML page, the chart inline, with the
// facts of the machine and the command line.
std::unique_ptr<const report_exporter> html_exporter();

}  // namespace report

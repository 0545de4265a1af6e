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
// The same as tables.
std::unique_ptr<const report_exporter> markdown_exporter();

// A Markdown table cell: '|', '\\', '`' and '*' escaped, line breaks turned
// into spaces.
std::string markdown_cell(const std::string& text);

}  // namespace report

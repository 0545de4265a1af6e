// The scaling command's export formats, each in a file of its own, all
// rendering the same scaling_data.
#pragma once

#include <memory>
#include <string>

#include "output/export_set.h"
#include "scaling/results.h"

namespace scaling {

using scaling_exporter = output::exporter<scaling_data>;

// What the command prints on standard output: a table per configuration,
// the modes side by side.
std::unique_ptr<const scaling_exporter> text_exporter();
// Every run's timings, per worker and image, and the figures; always
// valid JSON, with any invalid UTF-8 byte replaced by U+FFFD.
std::unique_ptr<const scaling_exporter> json_exporter();
// The tables in Markdown, with a link to the SVG chart at svg_link unless
// it is "".
std::unique_ptr<const scaling_exporter> markdown_exporter(const std::string& svg_link);
// One row per run and worker, RFC 4180.
std::unique_ptr<const scaling_exporter> csv_exporter();
// Images per second against K on power-of-two axes: a line per
// configuration and mode with each point's range, the linear scaling from
// each K = 1 dotted, and a ring around each point with a warning.
std::unique_ptr<const scaling_exporter> svg_exporter();
// The tables, the chart inline, the findings, the facts of the machine and
// the command line, as one self-contained HTML page.
std::unique_ptr<const scaling_exporter> html_exporter();

}  // namespace scaling

// The formats that offscreen-bench-scaling writes its results in, each in
// a file of its own, all rendering the same scaling_data.
#pragma once

#include <memory>

#include "output/export_set.h"
#include "scaling/results.h"

namespace scaling {

using scaling_exporter = output::exporter<scaling_data>;

// What the command prints on standard output: a table per back end and
// setting, the modes side by side.
std::unique_ptr<const scaling_exporter> text_format();
// Every run's timings, per worker and image, and the figures; always
// valid JSON, with any invalid UTF-8 byte replaced by U+FFFD.
std::unique_ptr<const scaling_exporter> json_format();
// One row per run and worker, RFC 4180.
std::unique_ptr<const scaling_exporter> csv_format();
// The tables in Markdown, with a link to the SVG when there is one.
std::unique_ptr<const scaling_exporter> markdown_format();
// Images per second against K on power-of-two axes: a line per back end,
// mode and setting with each point's range, the linear scaling from each
// K = 1 dotted, and a ring around each point with a warning.
std::unique_ptr<const scaling_exporter> svg_format();

}  // namespace scaling

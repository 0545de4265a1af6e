// What the benchmark and the programs that run it agree on: the geometry of
// an image, the work of one phase, and the lines that the benchmark prints.
// The report parses exactly these lines, so they change here or nowhere.
#pragma once

#include <cstddef>
#include <string>

#include "common/number_text.h"

namespace common {

constexpr int slot_count = 4;
constexpr int image_width = 512;
constexpr int image_height = 512;
constexpr int bytes_per_pixel = 4;  // red, green, blue, alpha
constexpr std::size_t row_bytes = std::size_t(image_width) * bytes_per_pixel;
// One slot's buffer; row 0 is the bottom row of the image.
constexpr std::size_t buffer_bytes = row_bytes * image_height;
static_assert(buffer_bytes == 0x100000, "a slot buffer is 1 MiB");

constexpr int cycles_per_phase = 4;
constexpr int images_per_phase = cycles_per_phase * slot_count;
constexpr int passes_per_image = 20;

// printf formats of the benchmark's standard output, in the order printed.
// A runtime is runtime_text(), not "%6.2f", which would follow the locale.
constexpr const char* single_banner_format =
    "Main thread rendering %d %dx%d-images (no threads)...\n";
constexpr const char* single_runtime_format = "Single thread runtime: %s seconds\n\n";
constexpr const char* threaded_banner_format =
    "%d threads rendering %d %dx%d-images (multithreaded)...\n";
constexpr const char* threaded_runtime_format = "Multithreaded runtime: %s seconds\n\n";
constexpr const char* write_line_format = "write buffer #%d to file %s\n";
// A runtime in seconds as the runtime lines show it: two decimals, at
// least six characters wide ("  0.30").
inline std::string runtime_text(double seconds) {
  std::string text = decimal_text(seconds, 2);
  return text.size() < 6 ? std::string(6 - text.size(), ' ') + text : text;
}
constexpr const char* closing_text = "\nall done.\n";

// What a reader of that output looks for: the start of each runtime line,
// the unit after its runtime_text() field, and the last line.
constexpr const char* single_runtime_label = "Single thread runtime:";
constexpr const char* threaded_runtime_label = "Multithreaded runtime:";
constexpr const char* runtime_unit = " seconds";
constexpr const char* closing_line = "all done.";

}  // namespace common

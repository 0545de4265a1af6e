// The results on standard output: a table per back end and setting, the
// modes side by side.
#include <sstream>

#include "scaling/figure_text.h"
#include "scaling/formats.h"

namespace scaling {

namespace {

// Characters, not bytes: "…" and "–" take one column each.
std::size_t columns(const std::string& text) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "–" is E2 80 93, so only E2
  // counts and n grows by 1.
  for (unsigned char c : text) n += (c & 0xc0) != 0x80;
  return n;
}

// Text as wide as the column or wider comes back whole, never cut. The test also keeps width - n,
// which is unsigned, from wrapping round to a huge count.
std::string right(const std::string& text, std::size_t width) {
  const std::size_t n = columns(text);
  return n >= width ? text : std::string(width - n, ' ') + text;
}

std::string left(const std::string& text, std::size_t width) {
  const std::size_t n = columns(text);
  return n >= width ? text : text + std::string(width - n, ' ');
}

std::string trimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The widths of one mode's columns: images/s, range, speed-up, eff., first.
constexpr std::size_t widths[] = {10, 15, 9, 6, 10};
// Must stay the sum of widths plus the two spaces that mode_columns() puts before the range: 52.
constexpr std::size_t mode_width = 10 + 2 + 15 + 9 + 6 + 10;

std::string mode_columns(const mode_cells& c) {
  // Blanks of the full width keep the next mode's cells under their own heading.
  if (!c.measured) return std::string(mode_width, ' ');
  return right(c.images_per_second, widths[0]) + "  " + left(c.range, widths[1]) +
         right(c.speedup, widths[2]) + right(c.efficiency, widths[3]) +
         right(c.first_image, widths[4]);
}

class text : public scaling_exporter {
 public:
  std::string render(const scaling_data& data) const override {
    std::ostringstream o;
    o << "Runs:        " << runs_line(data) << "\n"
      << "CPUs:        " << data.cpu_count;
    if (data.load_known) o << " (load average " << load_text(data.load_start) << ")";
    o << "\n";
    const std::vector<mode> modes = modes_measured(data);
    for (std::size_t k = 0; k < data.configs.size(); ++k) {
      const configuration& c = data.configs[k];
      o << "\n" << c.label() << "\n  Renderer: " << renderer_text(c) << "\n";
      // Both start five columns wide, as does the worker count of each row below.
      std::string heading = "     ", columns_line = "    K";
      for (mode m : modes) {
        heading += "  " + left(mode_name(m), mode_width);
        // The same widths, gap and alignment as in mode_columns(), or the headings drift from the
        // figures.
        columns_line += "  " + right("images/s", widths[0]) + "  " + left("range", widths[1]) +
                        right("speed-up", widths[2]) + right("eff.", widths[3]) +
                        right("first", widths[4]);
      }
      o << trimmed(heading) << "\n" << columns_line << "\n";
      for (const table_row& row : table_of(data, k)) {
        std::string line = right(std::to_string(row.workers), 5);
        // Cells meet their headings by position alone, so row.modes has to follow the order of
        // modes.
        for (const mode_cells& cells : row.modes) line += "  " + mode_columns(cells);
        // Drops the blanks left where the last mode was not measured.
        o << trimmed(line) << "\n";
      }
    }
    o << "\n";
    for (const std::string& note : column_notes(data)) o << note << "\n";
    if (data.load_known) o << "\nLoad average at the end: " << load_text(data.load_end) << "\n";
    return o.str();
  }
};

}  // namespace

std::unique_ptr<const scaling_exporter> text_format() { return std::make_unique<text>(); }

}  // namespace scaling

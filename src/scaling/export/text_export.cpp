// The results on standard output: a table per configuration, the modes
// side by side.
#include <sstream>

#include "machine/machine.h"
#include "output/cells.h"
#include "scaling/export/exporters.h"
#include "scaling/export/wording.h"

namespace scaling {

namespace {

using machine::cpus_text;
using output::left_aligned;
using output::right_aligned;
using output::visible_text;

// Takes off trailing spaces only. The cells are padded to fixed widths, so a row that ends in an
// unmeasured mode would otherwise trail a long blank. A line of nothing but spaces becomes empty.
std::string trimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The widths of one mode's columns: images/s, range, speed-up, eff., first.
constexpr std::size_t widths[] = {10, 15, 9, 6, 10};
// The 2 is the gap that mode_columns puts between images/s and the range: 10 + 2 + 15 + 9 + 6 + 10
// = 52. If the gap or a column changes there without this sum, blank cells and headings no longer
// line up with measured ones.
constexpr std::size_t mode_width = widths[0] + 2 + widths[1] + widths[2] + widths[3] + widths[4];

std::string mode_columns(const mode_cells& c) {
  // An unmeasured mode still fills its whole width, so that the modes to its right keep their
  // columns.
  if (!c.measured) return std::string(mode_width, ' ');
  return right_aligned(c.images_per_second, widths[0]) + "  " + left_aligned(c.range, widths[1]) +
         right_aligned(c.speedup, widths[2]) + right_aligned(c.efficiency, widths[3]) +
         right_aligned(c.first_image, widths[4]);
}

class text_export : public scaling_exporter {
 public:
  std::string text(const scaling_data& data) const override {
    std::ostringstream o;
    // A report on unfinished work says so before it gives a figure.
    if (data.progress.now != output::progress::state::finished)
      o << output::progress_text(data.progress) << "\n\n";
    o << "Runs:        " << runs_line(data) << "\n"
      << "CPUs:        " << cpus_text(data.machine) << "\n"
      << "Node:        " << visible_text(machine::node_text(data.machine.node)) << "\n"
      << "Environment: " << visible_text(machine::environment_text(data.machine)) << "\n";
    // The answer first, the tables it rests on below.
    if (data.recommended) {
      o << "\nRecommendation (--recommend): " << search_summary(data) << "\n";
      // An empty label gets no colon, only the 28 blanks, so the text of a line that goes on from
      // the one before starts in the same column.
      for (const labelled_line& line : recommendation_lines(data))
        o << "  " << left_aligned(line.label.empty() ? "" : line.label + ":", 28)
          << visible_text(line.text) << "\n";
      const std::vector<labelled_line> scenes = scene_recommendation_lines(data);
      if (!scenes.empty()) o << "\nPer scene (" << per_scene_note() << "):\n";
      // A scene's label may be longer than the column: a mesh's path.
      for (const labelled_line& line : scenes)
        o << "  " << left_aligned(line.label.empty() ? "" : line.label + ": ", 28)
          << visible_text(line.text) << "\n";
    }
    const std::vector<mode> modes = side_by_side_modes(data);
    // The titles count as measured so that mode_columns aligns them exactly as it does the
    // figures.
    const mode_cells titles{true, "images/s", "range", "speed-up", "eff.", "first"};
    for (std::size_t k = 0; k < data.configurations.size(); ++k) {
      const configuration& c = data.configurations[k];
      o << "\n" << visible_text(c.label()) << "\n";
      if (c.settings.device) o << "  Device:   " << visible_text(device_text(c)) << "\n";
      o << "  Renderer: " << visible_text(renderer_text(c)) << "\n";
      // Empty for a configuration with hybrid points alone, which then gets no heading here.
      const std::vector<table_row> rows = table_of(data, k);
      if (!rows.empty()) {
        std::string heading = "     ", columns_line = "    K";
        for (mode m : modes) {
          heading += "  " + left_aligned(mode_name(m), mode_width);
          columns_line += "  " + mode_columns(titles);
        }
        o << trimmed(heading) << "\n" << columns_line << "\n";
      }
      for (const table_row& row : rows) {
        // K takes 5 characters, as in both heading lines above.
        std::string line = right_aligned(std::to_string(row.workers), 5);
        for (const mode_cells& cells : row.modes) line += "  " + mode_columns(cells);
        o << trimmed(line) << "\n";
      }
      // The hybrid points under the others, a row each: several share a K.
      const std::vector<shape_row> shapes = hybrid_table_of(data, k);
      if (!shapes.empty())
        o << "       hybrid\n    PxT      K  " << trimmed(mode_columns(titles)) << "\n";
      // The shape and K take 7 characters each and a gap of 2 follows, which matches the 16
      // characters before the titles in the heading.
      for (const shape_row& row : shapes)
        o << trimmed(right_aligned(row.shape, 7) + right_aligned(std::to_string(row.workers), 7) +
                     "  " + mode_columns(row.cells))
          << "\n";
      for (const std::string& finding : finding_lines(data, k)) o << "  " << finding << "\n";
    }
    o << "\n";
    for (const std::string& note : column_notes(data, true)) o << note << "\n";
    o << machine::load_at_end_lines(data.machine);
    return o.str();
  }
};

}  // namespace

std::unique_ptr<const scaling_exporter> text_exporter() { return std::make_unique<text_export>(); }

}  // namespace scaling

// The tables in Markdown, with the chart linked when there is one.
#include <sstream>

#include "machine/machine.h"
#include "output/cells.h"
#include "scaling/figure_text.h"
#include "scaling/formats.h"

namespace scaling {

namespace {

using machine::load_text;
using output::markdown_cell;

// Builds the whole document in memory, in one pass and without state of its own, so one object can
// render any number of results.
class markdown : public scaling_exporter {
 public:
  std::string render(const scaling_data& data) const override {
    std::ostringstream o;
    o << "# offscreen-bench-scaling\n\n"
      << "- Started: " << markdown_cell(data.started_utc) << "\n"
      << "- Runs: " << runs_line(data) << "\n"
      << "- CPUs: " << data.cpu_count << "\n";
    if (data.load_known)
      o << "- Load average: " << load_text(data.load_start) << " at the start, "
        << load_text(data.load_end) << " at the end\n";
    o << "- Images: "
      << (data.images_agree() ? "every image of every worker equal to its lone worker's"
                              : "**some images differ from their lone worker's**")
      << "\n";
    // The leading line break leaves an empty line, which ends the list above; without it the image
    // would run on as part of the last item.
    if (!data.svg_link.empty())
      o << "\n![Images per second against the number of workers K](" << data.svg_link
        << ")\n";

    const std::vector<mode> modes = modes_measured(data);
    for (std::size_t k = 0; k < data.configs.size(); ++k) {
      const configuration& c = data.configs[k];
      o << "\n## " << markdown_cell(c.label()) << "\n\n"
        << "Renderer: " << markdown_cell(renderer_text(c)) << "\n\n| K |";
      // The rule grows in the same loop as the heading, five columns per mode after K, since
      // Markdown takes the lines for a table only when both have equally many cells. Two modes
      // make 11.
      std::string rule = "|---:|";
      for (mode m : modes) {
        const std::string name = mode_name(m);
        o << " " << name << ": images/s | range | speed-up | efficiency | first image |";
        rule += "---:|---|---:|---:|---:|";
      }
      o << "\n" << rule << "\n";
      for (const table_row& row : table_of(data, k)) {
        o << "| " << row.workers << " |";
        for (const mode_cells& cells : row.modes) {
          // The bar after the previous cell is already written, so five more bars make the five
          // empty cells of this mode and keep the next mode in place.
          if (!cells.measured) {
            o << " | | | | |";
            continue;
          }
          o << " " << cells.images_per_second << " | " << cells.range << " | "
            << cells.speedup << " | " << cells.efficiency << " | " << cells.first_image
            << " |";
        }
        o << "\n";
      }
      const std::vector<std::string> findings = finding_lines(data, k);
      // The empty line sets the list apart from the table and is left out when there is nothing to
      // list.
      if (!findings.empty()) o << "\n";
      for (const std::string& finding : findings) o << "- " << finding << "\n";
    }
    o << "\n";
    for (const std::string& note : column_notes(data)) o << "- " << note << "\n";
    return o.str();
  }
};

}  // namespace

std::unique_ptr<const scaling_exporter> markdown_format() {
  return std::make_unique<markdown>();
}

}  // namespace scaling

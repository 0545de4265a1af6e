// The tables in Markdown, with the chart linked when there is one.
#include <sstream>
#include <utility>

#include "machine/machine.h"
#include "output/cells.h"
#include "scaling/export/exporters.h"
#include "scaling/export/wording.h"

namespace scaling {

namespace {

using machine::load_span_text;
using output::markdown_cell;

// One mode's cells of a row, each followed by its bar.
std::string cells_text(const mode_cells& cells) {
  // Five bars close five empty cells; the caller has already written the bar that opens the first.
  // Both branches have to keep to five columns, or the row no longer fits the header.
  if (!cells.measured) return " | | | | |";
  return " " + cells.images_per_second + " | " + cells.range + " | " + cells.speedup + " | " +
         cells.efficiency + " | " + cells.first_image + " |";
}

// Writes the document from top to bottom into one stream, so the order of the statements in text()
// is the order on the page. The object's one piece of state is the chart's link, which does not
// change after construction.
class markdown_export : public scaling_exporter {
 public:
  explicit markdown_export(std::string svg_link) : svg_link_(std::move(svg_link)) {}

  std::string text(const scaling_data& data) const override {
    std::ostringstream o;
    o << "# offscreen-bench-scaling\n\n";
    // A run that has not finished says so in bold ahead of all the figures, so that partial
    // results are not taken for complete ones.
    if (data.progress.now != output::progress::state::finished)
      o << "**" << markdown_cell(output::progress_text(data.progress)) << "**\n\n";
    o << "- Started: " << markdown_cell(data.machine.started) << "\n"
      << "- Runs: " << runs_line(data) << "\n"
      << "- CPUs: " << data.machine.cpu_count << "\n"
      << "- Node: " << markdown_cell(machine::node_text(data.machine.node)) << "\n"
      << "- Environment: " << markdown_cell(machine::environment_text(data.machine)) << "\n";
    if (data.machine.load.known)
      o << "- Load average: " << load_span_text(data.machine.load) << "\n";
    o << "- Images: "
      << (data.images_agree() ? "every image of every worker equal to its lone worker's"
                              : "**some images differ from their lone worker's**")
      << "\n";
    if (data.recommended) {
      o << "\n## Recommendation\n\n" << markdown_cell(search_summary(data)) << "\n\n";
      // A command that contains a backtick skips the fence and falls through to the ordinary list
      // item, where markdown_cell handles it.
      for (const labelled_line& line : recommendation_lines(data)) {
        // A fence that the command's own text cannot end.
        if (line.label == "Reproduce" && line.text.find('`') == std::string::npos) {
          o << "\nReproduce:\n\n```sh\n" << line.text << "\n```\n";
          continue;
        }
        // A line without a label is indented by two spaces, which makes it continue the list item
        // above it.
        o << (line.label.empty() ? "  " : "- **" + line.label + ":** ") << markdown_cell(line.text)
          << "\n";
      }
      const std::vector<labelled_line> scenes = scene_recommendation_lines(data);
      if (!scenes.empty()) o << "\n### Per scene\n\n" << markdown_cell(per_scene_note()) << ".\n\n";
      // Lines without a label become nested items under the scene that came before them.
      for (const labelled_line& line : scenes)
        o << (line.label.empty() ? "  - " : "- **" + markdown_cell(line.label) + ":** ")
          << markdown_cell(line.text) << "\n";
    }
    if (!svg_link_.empty())
      o << "\n![Images per second against the number of workers K](" << svg_link_ << ")\n";

    // Fetched once, as the modes are the same for each configuration. row.modes has to follow this
    // order, since cells are matched to headers by position alone.
    const std::vector<mode> modes = side_by_side_modes(data);
    for (std::size_t k = 0; k < data.configurations.size(); ++k) {
      const configuration& c = data.configurations[k];
      o << "\n## " << markdown_cell(c.label()) << "\n\n";
      if (c.settings.device) o << "Device: " << markdown_cell(device_text(c)) << "\n\n";
      o << "Renderer: " << markdown_cell(renderer_text(c)) << "\n";
      const std::vector<table_row> rows = table_of(data, k);
      if (!rows.empty()) {
        o << "\n| K |";
        // The rule grows together with the header, because a Markdown table needs as many cells in
        // one as in the other. Two modes give 1 + 2 × 5 = 11 in both. A colon at the right aligns
        // figures to the right; the range has none.
        std::string rule = "|---:|";
        for (mode m : modes) {
          const std::string name = mode_name(m);
          o << " " << name << ": images/s | range | speed-up | efficiency | first image |";
          rule += "---:|---|---:|---:|---:|";
        }
        o << "\n" << rule << "\n";
      }
      for (const table_row& row : rows) {
        o << "| " << row.workers << " |";
        for (const mode_cells& cells : row.modes) o << cells_text(cells);
        o << "\n";
      }
      // Hybrid points get a table of their own, as their rows go by shape and not by K. Its two
      // leading columns plus the five from cells_text make the seven of the header.
      const std::vector<shape_row> shapes = hybrid_table_of(data, k);
      if (!shapes.empty())
        o << "\n| hybrid: P×T | K | images/s | range | speed-up | efficiency | first image |\n"
          << "|---|---:|---:|---|---:|---:|---:|\n";
      for (const shape_row& row : shapes)
        o << "| " << row.shape << " | " << row.workers << " |" << cells_text(row.cells) << "\n";
      const std::vector<std::string> findings = finding_lines(data, k);
      if (!findings.empty()) o << "\n";
      for (const std::string& finding : findings) o << "- " << finding << "\n";
    }
    o << "\n";
    for (const std::string& note : column_notes(data, false)) o << "- " << note << "\n";
    return o.str();
  }

 private:
  std::string svg_link_;
};

}  // namespace

// The link is copied into the exporter, so the caller's string need not outlive it.
std::unique_ptr<const scaling_exporter> markdown_exporter(const std::string& svg_link) {
  return std::make_unique<markdown_export>(svg_link);
}

}  // namespace scaling

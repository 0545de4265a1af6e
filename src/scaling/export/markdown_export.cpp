// The tables in Markdown, with the chart linked when there is one.
#include <sstream>
#include <utility>

#include "machine/machine.h"
#include "output/cells.h"
#include "scaling/export/wording.h"
#include "scaling/export/exporters.h"

namespace scaling {

namespace {

using machine::load_span_text;
using output::markdown_cell;

class markdown_export : public scaling_exporter {
 public:
  explicit markdown_export(std::string svg_link) : svg_link_(std::move(svg_link)) {}

  std::string render(const scaling_data& data) const override {
    std::ostringstream o;
    o << "# offscreen-bench-scaling\n\n"
      << "- Started: " << markdown_cell(data.started_utc) << "\n"
      << "- Runs: " << runs_line(data) << "\n"
      << "- CPUs: " << data.cpu_count << "\n";
    if (data.load_known)
      o << "- Load average: " << load_span_text(data.load_start, data.load_end) << "\n";
    o << "- Images: "
      << (data.images_agree() ? "every image of every worker equal to its lone worker's"
                              : "**some images differ from their lone worker's**")
      << "\n";
    if (!svg_link_.empty())
      o << "\n![Images per second against the number of workers K](" << svg_link_ << ")\n";

    const std::vector<mode> modes = modes_measured(data);
    for (std::size_t k = 0; k < data.configurations.size(); ++k) {
      const configuration& c = data.configurations[k];
      o << "\n## " << markdown_cell(c.label()) << "\n\n";
      if (c.settings.device) o << "Device: " << markdown_cell(device_text(c)) << "\n\n";
      o << "Renderer: " << markdown_cell(renderer_text(c)) << "\n\n| K |";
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
      if (!findings.empty()) o << "\n";
      for (const std::string& finding : findings) o << "- " << finding << "\n";
    }
    o << "\n";
    for (const std::string& note : column_notes(data)) o << "- " << note << "\n";
    return o.str();
  }

 private:
  std::string svg_link_;
};

}  // namespace

std::unique_ptr<const scaling_exporter> markdown_exporter(const std::string& svg_link) {
  return std::make_unique<markdown_export>(svg_link);
}

}  // namespace scaling

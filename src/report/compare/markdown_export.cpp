// A comparison as Markdown: the files' facts, then a table per row, a line
// per file, a group of columns per measure.
#include <sstream>
#include <utility>

#include "output/cells.h"
#include "report/compare/exporters.h"
#include "report/compare/wording.h"

namespace report::compare {

namespace {

using output::markdown_cell;

class markdown_export : public comparison_exporter {
 public:
  explicit markdown_export(std::string svg_link) : svg_link_(std::move(svg_link)) {}

  // File 1's facts supply the headings of the first table, so data must hold at least one file,
  // and file_facts must keep one order across files for the values to match them.
  std::string text(const comparison_data& data) const override {
    std::ostringstream o;
    o << "# offscreen-bench-report --compare\n\n"
      << markdown_cell(files_line(data)) << ". " << markdown_cell(method_text(data)) << "\n\n"
      << "| File | Path |";
    const std::vector<std::pair<std::string, std::string>> heads = file_facts(data.files[0]);
    for (const auto& fact : heads) o << " " << markdown_cell(fact.first) << " |";
    o << "\n|---|---|";
    // The rule under the headings needs as many cells as the heading line, or Markdown does not
    // take the lines for a table.
    for (std::size_t i = 0; i < heads.size(); ++i) o << "---|";
    o << "\n";
    for (std::size_t f = 0; f < data.files.size(); ++f) {
      o << "| " << f + 1 << " | " << markdown_cell(data.files[f].path) << " |";
      for (const auto& fact : file_facts(data.files[f]))
        o << " " << markdown_cell(fact.second) << " |";
      o << "\n";
    }
    const std::vector<std::string> differences = environment_differences(data);
    if (!differences.empty()) o << "\n## The environment differs\n\n";
    for (const std::string& line : differences) o << "- " << markdown_cell(line) << "\n";
    if (!svg_link_.empty())
      o << "\n![The ratios to file 1 with their 95% intervals](" << svg_link_ << ")\n";
    for (const row& r : data.rows) {
      o << "\n## " << markdown_cell(row_name(r)) << "\n\n| File |";
      // The rule grows with the headings: one cell for File and three per measure, so 7 for the
      // scaling command's two measures. Medians and ratios are aligned right, intervals are not.
      std::string rule = "|---|";
      for (const measure& m : data.measures) {
        o << " " << markdown_cell(heading_case(m.name)) << " | Ratio | 95% interval |";
        rule += "---:|---:|---|";
      }
      o << "\n" << rule << "\n";
      for (std::size_t f = 0; f < data.files.size(); ++f) {
        o << "| " << f + 1 << " |";
        if (!r.files[f].present) {
          o << " " << absent_text << " |";
          // The notice already fills the first cell, so counting starts at 1: three measures make
          // 9 cells, of which 8 are left blank here.
          for (std::size_t i = 1; i < 3 * data.measures.size(); ++i) o << " |";
          o << "\n";
          continue;
        }
        for (std::size_t m = 0; m < data.measures.size(); ++m) {
          const figure_cells c = cells_of(data, r, f, m);
          o << " " << markdown_cell(c.value) << " | " << markdown_cell(c.ratio) << " | "
            << markdown_cell(c.interval) << " |";
        }
        o << "\n";
      }
    }
    // Gathered before anything is written, so that the heading appears only if some file lacks a
    // row. Unlike the cells above, these are list items outside any table.
    std::string missing;
    for (std::size_t f = 0; f < data.files.size(); ++f)
      for (const std::string& name : data.missing_from(f))
        missing += "- file " + std::to_string(f + 1) + " lacks " + markdown_cell(name) + "\n";
    if (!missing.empty()) o << "\n## Missing\n\n" << missing;
    return o.str();
  }

 private:
  std::string svg_link_;
};

}  // namespace

std::unique_ptr<const comparison_exporter> markdown_exporter(const std::string& svg_link) {
  return std::make_unique<markdown_export>(svg_link);
}

}  // namespace report::compare

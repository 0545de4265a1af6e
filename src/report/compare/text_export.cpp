// A comparison as --compare prints it: a block per row, a line per measure
// and file, so that it reads the same for two files or a hundred.
#include <sstream>

#include "output/cells.h"
#include "report/compare/exporters.h"
#include "report/compare/wording.h"

namespace report::compare {

namespace {

using output::left_aligned;
using output::visible_text;

class text_export : public comparison_exporter {
 public:
  // Writes from the general to the particular: the files and their facts, the environment's
  // differences, a block per row, then which rows a file lacks. Paths, values and row names pass
  // through visible_text, while the measures' names and the cells go out as they are.
  std::string text(const comparison_data& data) const override {
    std::ostringstream o;
    o << "Compared: " << files_line(data) << "\n" << method_text(data) << "\n";
    for (std::size_t f = 0; f < data.files.size(); ++f) {
      o << "\nFile " << f + 1 << ": " << visible_text(data.files[f].path) << "\n";
      for (const auto& [name, value] : file_facts(data.files[f]))
        o << "  " << left_aligned(name + ":", 13) << visible_text(value) << "\n";
    }
    const std::vector<std::string> differences = environment_differences(data);
    if (!differences.empty()) o << "\nThe environment differs:\n";
    for (const std::string& line : differences) o << "  " << visible_text(line) << "\n";
    // The digits of the highest file number plus two spaces, so that the column fits every number:
    // 3 wide for 2 files, 5 for 100.
    const std::size_t file_width = std::to_string(data.files.size()).size() + 2;
    for (const row& r : data.rows) {
      o << "\n" << visible_text(row_name(r)) << "\n";
      for (std::size_t m = 0; m < data.measures.size(); ++m) {
        for (std::size_t f = 0; f < data.files.size(); ++f) {
          // The measure's name stands on file 1's line alone; the other files' lines get a blank
          // of the same width, which keeps the columns aligned.
          o << "  " << left_aligned(f == 0 ? data.measures[m].name : "", 19)
            << left_aligned(std::to_string(f + 1), file_width);
          // Has to come before cells_of, which reads this file's figures and checks for presence
          // in file 1 only.
          if (!r.files[f].present) {
            o << absent_text << "\n";
            continue;
          }
          const figure_cells c = cells_of(data, r, f, m);
          // The padding of the ratio would end the line in spaces where the interval is empty, as
          // for a measure without intervals, so they are cut off.
          std::string line = left_aligned(c.value, 10) + left_aligned(c.ratio, 11) + c.interval;
          while (!line.empty() && line.back() == ' ') line.pop_back();
          o << line << "\n";
        }
      }
    }
    // Holds back the heading until the first file that lacks a row, and keeps it from being
    // printed again for the next one.
    bool any_missing = false;
    for (std::size_t f = 0; f < data.files.size(); ++f) {
      const std::vector<std::string> missing = data.missing_from(f);
      if (missing.empty()) continue;
      if (!any_missing) o << "\nMissing:\n";
      any_missing = true;
      o << "  file " << f + 1 << " lacks " << missing.size() << " of " << data.rows.size() << ":";
      for (std::size_t i = 0; i < missing.size(); ++i)
        o << (i == 0 ? " " : "; ") << visible_text(missing[i]);
      o << "\n";
    }
    return o.str();
  }
};

}  // namespace

std::unique_ptr<const comparison_exporter> text_exporter() {
  return std::make_unique<text_export>();
}

}  // namespace report::compare

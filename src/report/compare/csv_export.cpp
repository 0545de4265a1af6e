// A comparison as CSV: one row per row, file and measure.
#include <cmath>

#include "common/number_text.h"
#include "output/cells.h"
#include "report/compare/exporters.h"
#include "report/compare/wording.h"
#include "report/export/wording.h"

namespace report::compare {

namespace {

using output::csv_field;

// NaN and infinities become an empty cell, so a figure that does not exist is never written as a
// number.
std::string number(double value) {
  return std::isfinite(value) ? common::decimal_text(value, 6) : "";
}

class csv_export : public comparison_exporter {
 public:
  // Writes the long form: 2 rows in 3 files with 4 measures give 24 lines after the header. The
  // cells below must keep the header's order.
  std::string text(const comparison_data& data) const override {
    std::string o;
    for (const std::string& k : data.key_names) o += csv_field(k) + ",";
    o += "file,path,present,measure,median,runs,ratio_to_first,low,high,verdict\r\n";
    for (const row& r : data.rows)
      for (std::size_t f = 0; f < data.files.size(); ++f)
        for (std::size_t m = 0; m < data.measures.size(); ++m) {
          // Indexed without a check, so a row needs a cell for each file and a figure for each
          // measure, even where the file lacks the row.
          const figure& fig = r.files[f].figures[m];
          const bool present = r.files[f].present;
          // The first file gets no interval, being the reference itself. The verdict cell does not
          // look at withheld, so its text is asked for even when low and high stay empty.
          const bool interval = present && f > 0 && data.measures[m].has_interval &&
                                fig.vs_first.withheld == no_interval::none;
          for (const std::string& k : r.keys) o += csv_field(k) + ",";
          o += std::to_string(f + 1) + "," + csv_field(data.files[f].path) + "," +
               (present ? "yes" : "no") + "," + csv_field(data.measures[m].name) + "," +
               number(fig.value) + "," + (present ? std::to_string(fig.runs) : "") + "," +
               (f > 0 ? number(fig.vs_first.ratio.ratio) : "") + "," +
               (interval ? number(fig.vs_first.ratio.low) : "") + "," +
               (interval ? number(fig.vs_first.ratio.high) : "") + "," +
               (present && f > 0 && r.files[0].present && data.measures[m].has_interval
                    ? csv_field(verdict_text(fig.vs_first, data.measures[m].is_time))
                    : "") +
               "\r\n";
        }
    return o;
  }
};

}  // namespace

std::unique_ptr<const comparison_exporter> csv_exporter() { return std::make_unique<csv_export>(); }

}  // namespace report::compare

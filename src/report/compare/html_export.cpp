// A comparison on one self-contained HTML page: the files' facts, the
// command line, the chart of the ratios inline, a table per row, and what
// each file lacks.
#include <string>
#include <vector>

#include "output/html_page.h"
#include "report/compare/exporters.h"
#include "report/compare/wording.h"

namespace report::compare {

namespace {

using output::html_table;
using output::html_text;

// The headings come from file 1's facts, while the other files give just the values. So the table
// needs at least one file, and file_facts must give the same facts in the same order for every
// file, or values would stand under the wrong heading.
std::string files_table(const comparison_data& data) {
  html_table t;
  t.caption = "The files compared: the machine and the software each was made with";
  t.headers = {"File", "Path"};
  for (const auto& fact : file_facts(data.files[0])) t.headers.push_back(fact.first);
  t.row_headers = 1;
  for (std::size_t f = 0; f < data.files.size(); ++f) {
    std::vector<std::string> cells = {std::to_string(f + 1), data.files[f].path};
    for (const auto& fact : file_facts(data.files[f])) cells.push_back(fact.second);
    t.rows.push_back(cells);
  }
  return output::html_table_markup(t);
}

// A measure takes three columns, so headers, numeric and groups must grow together in the loop
// below. With the report's three measures a line has 1 + 3 * 3 = 10 cells.
std::string row_table(const comparison_data& data, const row& r) {
  html_table t;
  t.caption = row_name(r) + ": each file's median, its ratio to file 1's and the 95% interval";
  t.headers = {"File"};
  t.numeric = {false};
  // The unnamed group spans the File column, which keeps the measures' groups above their own
  // three columns.
  t.groups = {{"", 1}};
  for (const measure& m : data.measures) {
    t.groups.push_back({heading_case(m.name), 3});
    t.headers.insert(t.headers.end(), {"Median", "Ratio", "95% interval"});
    t.numeric.insert(t.numeric.end(), {true, true, false});
  }
  for (std::size_t f = 0; f < data.files.size(); ++f) {
    std::vector<std::string> cells = {std::to_string(f + 1)};
    for (std::size_t m = 0; m < data.measures.size(); ++m) {
      // A file without this row still fills three cells per measure, or its line would be shorter
      // than the headings. The notice stands once, under the first measure.
      if (!r.files[f].present) {
        cells.insert(cells.end(), {m == 0 ? absent_text : "", "", ""});
        continue;
      }
      const figure_cells c = cells_of(data, r, f, m);
      cells.insert(cells.end(), {c.value, c.ratio, c.interval});
    }
    t.rows.push_back(cells);
  }
  return output::html_table_markup(t);
}

class html_export : public comparison_exporter {
 public:
  // Sections with nothing to say are left out with their headings: the differences, the command
  // and the missing rows.
  std::string text(const comparison_data& data) const override {
    std::string body = "<h1>offscreen-bench-report --compare</h1>\n<p>" +
                       html_text(files_line(data)) + ". " + html_text(method_text(data)) +
                       "</p>\n" + files_table(data);
    const std::vector<std::string> differences = environment_differences(data);
    if (!differences.empty())
      body += "<h2>The environment differs</h2>\n" + output::html_list(differences);
    if (!data.opts.command_line.empty())
      body += "<h2>Command</h2>\n" + output::html_command(data.opts.command_line);
    // The SVG exporter renders the same data here and its text goes into the page, so no second
    // file has to accompany it.
    body += "<h2>Ratios to file 1</h2>\n" +
            output::html_figure(svg_exporter()->text(data),
                                "The ratio of each file's median to file 1's, with its 95% "
                                "interval where the runs allow one");
    for (const row& r : data.rows)
      body += "<h2>" + html_text(row_name(r)) + "</h2>\n" + row_table(data, r);
    std::vector<std::string> missing;
    // Grouped by file, then in row order; f + 1 is the number the tables use.
    for (std::size_t f = 0; f < data.files.size(); ++f)
      for (const std::string& name : data.missing_from(f))
        missing.push_back("file " + std::to_string(f + 1) + " lacks " + name);
    if (!missing.empty()) body += "<h2>Missing</h2>\n" + output::html_list(missing);
    return output::html_page("offscreen-bench-report --compare: " + files_line(data), body);
  }
};

}  // namespace

std::unique_ptr<const comparison_exporter> html_exporter() {
  return std::make_unique<html_export>();
}

}  // namespace report::compare

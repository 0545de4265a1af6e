// A comparison as JSON: the files' facts, and each row's figures in each
// file with the ratio to file 1's and its interval.
#include <cmath>

#include "common/number_text.h"
#include "machine/machine_json.h"
#include "output/json_text.h"
#include "report/compare/exporters.h"
#include "report/compare/wording.h"
#include "report/export/wording.h"
#include "schema/documents.h"

namespace report::compare {

namespace {

using json = nlohmann::ordered_json;

// JSON cannot hold NaN, which a scaling point's speed-up may be, so figures pass through here
// instead of going into the document directly.
json number(double value) { return output::significant_or_null(value); }

using output::text_or_null;

json file_of(const saved_export& f, std::size_t number_in_list) {
  return {{"number", number_in_list},
          {"path", f.path},
          {"started", text_or_null(f.machine.started)},
          {"host_name", text_or_null(f.machine.host_name)},
          {"cpu_count", f.machine.cpu_count < 0 ? json(nullptr) : json(f.machine.cpu_count)},
          {"mesa_version", text_or_null(f.machine.mesa_version.value_or(""))},
          {"renderers", f.renderers},
          {"mesa_environment", f.machine.mesa_environment
                                   ? machine::environment_json(*f.machine.mesa_environment)
                                   : json(nullptr)}};
}

// The caller must have checked that the file has the row. For file 1 itself, and where file 1
// lacks the row, there is nothing to compare with: the ratio, interval and verdict are then left
// out, not written as null.
json figure_of(const comparison_data& data, const row& r, std::size_t file, std::size_t m) {
  const figure& f = r.files[file].figures[m];
  json j = {{"median", number(f.value)}, {"runs", f.runs}};
  if (file == 0 || !r.files[0].present) return j;
  const measure_comparison& c = f.vs_first;
  j["ratio_to_first"] = number(c.ratio.ratio);
  // Two bounds in braces make an array, [low, high]. Both conditions are needed: an interval can
  // be withheld for one file's figures, and the scaling command's speed-up has none in any file.
  j["interval"] = c.withheld == no_interval::none && data.measures[m].has_interval
                      ? json{number(c.ratio.low), number(c.ratio.high)}
                      : json(nullptr);
  j["verdict"] = verdict_name(c.verdict);
  return j;
}

// Names and keys are paired by position, so r.keys must be as long as key_names: two for a report,
// four for scaling. A file that lacks the row still gets an entry, with "present" false and no
// measures, so entry f stays file f + 1.
json row_of(const comparison_data& data, const row& r) {
  json keys = json::object();
  for (std::size_t k = 0; k < data.key_names.size(); ++k) keys[data.key_names[k]] = r.keys[k];
  json files = json::array();
  for (std::size_t f = 0; f < data.files.size(); ++f) {
    json entry = {{"file", f + 1}, {"present", r.files[f].present}};
    if (r.files[f].present)
      for (std::size_t m = 0; m < data.measures.size(); ++m)
        entry[data.measures[m].name] = figure_of(data, r, f, m);
    files.push_back(entry);
  }
  return {{"keys", keys}, {"files", files}};
}

class json_export : public comparison_exporter {
 public:
  // The ordered_json type keeps members in the order given here, so moving a line moves it in the
  // output. Rows that a file lacks get no list of their own; a reader finds them by "present".
  std::string text(const comparison_data& data) const override {
    json files = json::array(), rows = json::array(), measures = json::array();
    for (std::size_t f = 0; f < data.files.size(); ++f)
      files.push_back(file_of(data.files[f], f + 1));
    for (const row& r : data.rows) rows.push_back(row_of(data, r));
    // Less is better for times alone; speed-ups and images per second count the other way.
    for (const measure& m : data.measures)
      measures.push_back(
          {{"name", m.name}, {"lower_is_better", m.is_time}, {"interval", m.has_interval}});
    const json doc = {{schema::comparison.name_key, schema::comparison.name},
                      {schema::version_key, schema::comparison.version},
                      {"compared", program_of(data.kind)},
                      {"command_line", data.opts.command_line},
                      {"method", method_text(data)},
                      {"confidence", number(stats::confidence)},
                      {"resamples", stats::bootstrap_resamples},
                      {"seed", stats::bootstrap_seed},
                      {"min_runs_for_interval", stats::min_interval_runs},
                      {"files", files},
                      {"environment_differences", environment_differences(data)},
                      {"measures", measures},
                      {"rows", rows}};
    return output::json_text(doc);
  }
};

}  // namespace

std::unique_ptr<const comparison_exporter> json_exporter() {
  return std::make_unique<json_export>();
}

}  // namespace report::compare

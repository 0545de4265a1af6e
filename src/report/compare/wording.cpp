/*
 * Turns a comparison's data into the phrases and table cells that the exporters put into their own
 * layouts. The functions share no state: some word the comparison as a whole, file_facts words one
 * file, and cells_of words one figure of one row. Files are indexed from 0 but named from 1 in the
 * text, and the file at index 0 is the reference of every ratio. Before calling cells_of for a
 * file, a caller has to know that the row is present in it, since only file 1's presence is
 * checked there.
 */
#include "report/compare/wording.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "common/number_text.h"
#include "report/export/wording.h"

namespace report::compare {

std::string files_line(const comparison_data& data) {
  return std::to_string(data.files.size()) + " exports of " + program_of(data.kind);
}

std::string method_text(const comparison_data& data) {
  // Ends without a full stop, because each kind of export finishes the sentence in its own way.
  const std::string common =
      "Each figure is the median of a file's runs; its ratio is to file 1's, this file / file "
      "1, with the 95% percentile bootstrap interval of the ratio of the medians, each side "
      "resampled on its own";
  if (data.kind == export_kind::report)
    return common +
           " and widened to every ratio that the rounding of the times leaves "
           "possible, as --baseline gives it; no interval with fewer than " +
           std::to_string(stats::min_interval_runs) + " runs on a side.";
  return common + "; no interval with fewer than " + std::to_string(stats::min_interval_runs) +
         " runs on a side. The speed-up is a figure of medians (K's over K = 1's): its ratio "
         "has no interval.";
}

// An empty text, a missing Mesa version (turned into an empty text first) and a negative CPU count
// all come out as "unknown". Several renderers are joined with "; " into one value.
std::vector<std::pair<std::string, std::string>> file_facts(const saved_export& file) {
  auto known = [](const std::string& text) { return text.empty() ? std::string("unknown") : text; };
  std::string renderers;
  for (const std::string& r : file.renderers) renderers += (renderers.empty() ? "" : "; ") + r;
  std::vector<std::pair<std::string, std::string>> facts = {
      {"Started", known(file.machine.started)},
      {"Host", known(file.machine.host_name)},
      {"CPUs", file.machine.cpu_count < 0 ? "unknown" : std::to_string(file.machine.cpu_count)}};
  facts.push_back({"Mesa", known(file.machine.mesa_version.value_or(""))});
  facts.push_back({"Renderer", known(renderers)});
  facts.push_back({"Environment", machine::environment_text(file.machine)});
  facts.push_back({"Node", machine::node_text(file.machine.node)});
  return facts;
}

std::vector<std::string> environment_differences(const comparison_data& data) {
  std::vector<std::string> names;
  for (const saved_export& f : data.files)
    if (f.machine.mesa_environment)
      for (const machine::variable& v : *f.machine.mesa_environment) names.push_back(v.name);
  // The sort brings equal names together, which std::unique needs, as it drops neighbouring
  // duplicates only. It also puts the lines in order of name.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<std::string> lines;
  for (const std::string& name : names) {
    std::vector<std::optional<std::string>> values;  // of the files that record theirs
    std::string line = name + ":";
    for (std::size_t f = 0; f < data.files.size(); ++f) {
      const auto& environment = data.files[f].machine.mesa_environment;
      // A file that recorded no environment is passed over rather than shown as "unset", since
      // nothing is known of its variables.
      if (!environment) continue;
      const auto it = std::find_if(environment->begin(), environment->end(),
                                   [&](const machine::variable& v) { return v.name == name; });
      // Unset is kept as nullopt, so it differs from a variable that is set to an empty value.
      values.push_back(it == environment->end() ? std::nullopt
                                                : std::optional<std::string>(it->value));
      // Relies on the value having been pushed already: a size of 1 marks the first file on the
      // line, which follows the colon without a comma.
      line += std::string(values.size() == 1 ? " " : ", ") + "file " + std::to_string(f + 1) + " " +
              (values.back() ? *values.back() : "unset");
    }
    // Values that are not all equal must have two unequal neighbours somewhere: unset, 1, 1
    // differs at its first pair. With a single recording file there is no pair, hence no line.
    if (std::adjacent_find(values.begin(), values.end(), std::not_equal_to<>()) != values.end())
      lines.push_back(line);
  }
  std::string unrecorded;
  std::size_t recorded = 0;
  for (std::size_t f = 0; f < data.files.size(); ++f) {
    if (data.files[f].machine.mesa_environment)
      ++recorded;
    else
      unrecorded += (unrecorded.empty() ? "" : ", ") + std::to_string(f + 1);
  }
  // If no file recorded its environment there is nothing to contrast, so nothing is said. A comma
  // in the list means more than one file: "2" gives "file 2", "2, 3" gives "files 2, 3".
  if (!unrecorded.empty() && recorded > 0)
    lines.push_back("not recorded in file" +
                    std::string(unrecorded.find(',') == std::string::npos ? " " : "s ") +
                    unrecorded + " (an export of an earlier version)");
  return lines;
}

figure_cells cells_of(const comparison_data& data, const row& r, std::size_t file,
                      std::size_t which) {
  const measure& m = data.measures[which];
  const figure& f = r.files[file].figures[which];
  figure_cells cells;
  cells.value = std::isnan(f.value) ? common::missing_figure : fixed(f.value, m.decimals) + m.unit;
  // Tested before file 1's presence, so that the reference never gets a ratio to itself.
  if (file == 0) {
    cells.ratio = "reference";
    return cells;
  }
  if (!r.files[0].present) {
    cells.ratio = common::missing_figure;
    cells.interval = "not in file 1";
    return cells;
  }
  cells.ratio = fixed(f.vs_first.ratio.ratio, 2);
  // The interval stays empty here, which differs from an interval that was withheld: that one
  // shows its reason through verdict_text.
  if (!m.has_interval) return cells;
  if (f.vs_first.withheld == no_interval::none)
    cells.interval = interval_text(f.vs_first.ratio) + ", " + verdict_text(f.vs_first, m.is_time);
  else
    cells.interval = verdict_text(f.vs_first, m.is_time);
  return cells;
}

std::string heading_case(const std::string& name) {
  std::string heading = name;
  // Changes ASCII letters alone, whatever the locale: 's' (115) plus 'A' - 'a' (-32) is 'S' (83).
  // A name that starts with anything else is left as it is.
  if (!heading.empty() && heading[0] >= 'a' && heading[0] <= 'z') heading[0] += 'A' - 'a';
  return heading;
}

}  // namespace report::compare

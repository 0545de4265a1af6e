// The words and number formats of a comparison's exports, the same in the
// text, the Markdown, the HTML and the CSV.
#pragma once

#include <string>
#include <vector>

#include "report/compare/comparison.h"

namespace report::compare {

// "3 exports of offscreen-bench-report".
std::string files_line(const comparison_data& data);
// How the ratios are made, one sentence.
std::string method_text(const comparison_data& data);

// A file's facts as name and value: started, host, CPUs, Mesa, renderer,
// environment; those the export does not say as "unknown" ("not recorded"
// for the environment).
std::vector<std::pair<std::string, std::string>> file_facts(const saved_export& file);

// The inherited variables that change what Mesa does, where the files that
// record them differ, one line each: "LP_NUM_THREADS: file 1 unset, file 2
// 1"; and a line that names the files that do not record them, if others
// do. None where every file had the same.
std::vector<std::string> environment_differences(const comparison_data& data);

// One figure of a row in a file, as cells: the median ("0.450 s"), the
// ratio to file 1's ("1.04", "reference" for file 1, "n/a"), and its
// interval with the verdict ("1.01 … 1.07, slower", "too few runs", "" for
// a measure without intervals).
struct figure_cells {
  std::string value, ratio, interval;
};
figure_cells cells_of(const comparison_data& data, const row& r, std::size_t file,
                      std::size_t which);

// A measure's name as a table's header: its first letter upper case, as
// every header of the pages has it ("Single thread").
std::string heading_case(const std::string& name);

// "not in this file", for a row that a file lacks.
constexpr const char* absent_text = "not in this file";

}  // namespace report::compare

// Reading the runtimes out of what one benchmark run printed.
#pragma once

#include <string>

namespace report {

// The two runtimes of a run, in hundredths of a second as printed.
struct runtimes {
  int single_centis = 0;
  int threaded_centis = 0;
  double single_seconds() const { return single_centis / 100.0; }
  double threaded_seconds() const { return threaded_centis / 100.0; }
};

struct parsed_output {
  bool ok = false;
  runtimes times;
  std::string error;  // what did not fit, when !ok
};

// Accepts the benchmark's standard output only when it holds exactly one
// "Single thread runtime: <t> seconds" line followed later by exactly one
// "Multithreaded runtime: <t> seconds" line, <t> being the "%6.2f" rendering
// of a non-negative number (spaces, digits, a point, two digits), and ends
// with the line "all done.". Other lines are not examined.
parsed_output parse_bench_output(const std::string& out);

// "<t>" of one runtime line: the number in hundredths, or -1 when the text is
// not exactly what "%6.2f" prints for a non-negative value.
long parse_runtime_field(const std::string& field);

}  // namespace report

// offscreen-bench-report --compare FILE FILE...: saved exports read,
// matched and compared, with no run.
#pragma once

#include "process/std_descriptors.h"
#include "report/options.h"

namespace report::compare {

// Reads the files of opts.compared, compares them, prints the comparison
// and writes the exports that opts asks for. Returns 0; 1 when a file
// cannot be read or is no export that this program reads (named with the
// reason), or an export cannot be written; 2 when the files are of both
// commands or two paths name one file.
int run_comparison(const options& opts, const process::standard_descriptors& standard);

}  // namespace report::compare

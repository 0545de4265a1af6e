// --recommend: the search of search.h, run on real workers through the run
// loop, its findings kept as scaling_data::recommended.
#pragma once

#include <functional>
#include <string>

#include "cli/console.h"
#include "scaling/results.h"

namespace scaling {

// Searches the configurations of data (each back end and configuration
// asked for, without points yet) within data.opts.budget_seconds: each is
// measured as it is and, where it leaves LP_NUM_THREADS to llvmpipe, with
// the values the search tries, a configuration of its own each (made, with
// its reference image, when first measured). Fills in data.points with
// every point measured, in that order, and data.recommended. False as
// run_all() is: after saying why, or without a word on a stop signal, then
// with only the configurations that a point measured. after_run, if given,
// is called after each run with what the search has measured so far.
bool recommend(scaling_data& data, cli::console& out,
               const std::function<void(const scaling_data& so_far)>& after_run = {});

// The command line that measures the point again with as many runs and
// images: "offscreen-bench-scaling --backend osmesa --modes hybrid
// --workers 2x4 --config 'LP_NUM_THREADS=2' --runs 5 --images 16", each
// argument quoted for a POSIX shell where it needs to be.
std::string reproduce_command(const scaling_data& data, const point& p);

}  // namespace scaling

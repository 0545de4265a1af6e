// The runs of a scaling measurement: the reference images, then every
// point's runs, interleaved.
#pragma once

#include <functional>

#include "cli/console.h"
#include "scaling/results.h"

namespace scaling {

// First makes each configuration's reference: a lone worker in a child
// process renders one image and reports its GL strings. Then runs every
// point data.runs times, round by round, round r starting with point
// (r - 1) mod count, so that a change of load meanwhile hits all points
// alike. Each run starts its workers in fresh child processes (K of them,
// or one with K threads), lets them start together at a common time, first
// for one image each and then for data.images each, and stops them all
// after data.timeout_seconds.
//
// Fills in the runs. An image that differs from its reference is reported
// on the way and the runs go on; everything else that goes wrong (a worker
// that fails, crashes, hangs or says what it should not) stops every
// worker and returns false after saying why, naming the point, the run and
// the worker. Returns false without a word when a stop signal arrived
// (process::interrupt_signal()). after_round, if given, is called after
// each round but the last, with every run of the rounds so far in data.
bool run_all(scaling_data& data, cli::console& out, const std::function<void()>& after_round = {});

// The parts of run_all() that the search of --recommend uses one at a time.
// A lone worker in a child process renders the configuration's reference
// image and reports its GL strings; false after saying why, or without a
// word when a stop signal arrived.
bool make_reference_image(const scaling_data& data, configuration& c, cli::console& out);
// One more run of the point (its configuration's reference made), as
// run_all() runs it, added to its runs; false as run_all() is.
bool run_once_more(scaling_data& data, std::size_t point_index, cli::console& out);

}  // namespace scaling

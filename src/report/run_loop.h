// The runs of a report: warm-ups, interleaved rounds and image checks.
#pragma once

#include <functional>

#include "cli/console.h"
#include "report/results.h"

namespace report {

// Runs the benchmark for every configuration of data: one warm-up run each,
// then data.opts.runs rounds, round r starting with configuration (r - 1) mod
// count, so that no configuration always runs right after the same other
// one. Every run writes its four images into a private temporary directory
// (under $TMPDIR), removed at the end, even when this program is killed;
// each image must equal slot 0 of the configuration's warm-up run. Each
// run is stopped after data.opts.timeout_seconds, and whatever it started with
// it.
//
// Fills in the runs, their image mismatches and each configuration's
// difference from the first. Returns false, after saying why, when a run
// failed, timed out or its results cannot be used, and, without a word,
// when a stop signal arrived (process::interrupt_signal()). after_round,
// if given, is called after each round but the last of -n (with a budget,
// after each), with every run of the rounds so far in data; its time
// counts as the round's.
bool run_all(report_data& data, cli::console& out, const std::function<void()>& after_round = {});

}  // namespace report

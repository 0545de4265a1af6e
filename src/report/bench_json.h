// Reading the figures of one run out of the benchmark's --json document.
#pragma once

#include <limits>
#include <string>

namespace report {

// A run's figures in nanoseconds, from the benchmark's CLOCK_MONOTONIC.
struct image_figures {
  bool known = false;  // false: a run without them (a baseline of format 2)
  double single_ns = std::numeric_limits<double>::quiet_NaN();  // the phase
  double threaded_ns = single_ns;        // the multithreaded phase, start to end
  double steady_ns = single_ns;          // median of the single-thread images not first used
  double first_use_ns = single_ns;       // median of each context's first image
  double steady_fastest_ns = single_ns;  // the fastest of the images not first used
  // With --metric serial: the fastest steady-state single-thread image of
  // the round's extra run with LP_NUM_THREADS=0; NaN without it.
  double serial_ns = single_ns;
  // Run by run, in a configuration after the first: configuration 1's
  // serial figure of the run at the same moment as this one's (the pair's
  // other side); NaN otherwise.
  double serial_first_ns = single_ns;
  // The process's CPU time (every thread's): the least of the steady-state
  // single-thread images', and the multithreaded phase's; NaN from a
  // benchmark that records none (an earlier build).
  double cpu_image_ns = single_ns;
  double cpu_threaded_ns = single_ns;
  bool cpu_known() const { return cpu_image_ns > 0 && cpu_threaded_ns > 0; }
};

struct parsed_figures {
  bool ok = false;
  image_figures figures;
  std::string error;  // what is wrong with the document, when !ok
};

// Accepts only a document in which every record fits the others: 16 images
// per phase, each slot's indices 0 to 3 once, each image within its phase
// and ending after it starts, first use marked on the single-thread phase's
// first cycle and nowhere else, the phases one after the other; where the
// phases have the process's CPU clock, every single-thread image has it
// too, each ending after it starts and within its phase's readings. Anything
// else (a bad number, a record missing, one too many) is an error that
// says which record.
parsed_figures parse_bench_json(const std::string& text);

}  // namespace report

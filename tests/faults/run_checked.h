// Running the built benchmark for the fault, valgrind and soak tests,
// optionally with the fault library preloaded.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_request.h"
#include "process.h"

// Preloads the fault library with the given FAULT_* settings. Its tally goes
// to tally_path. Under AddressSanitizer the library comes ahead of the
// runtime, which the runtime is told to accept.
void preload_faults(run_request& request, std::vector<std::pair<std::string, std::string>> settings,
                    const std::string& tally_path);

// What the fault library counted: contexts_created, contexts_destroyed,
// bad_destroys (of a context not live), buffers_allocated, buffers_freed,
// bad_frees (a second free of a slot buffer), faults_injected. Empty
// when the process left no tally (it did not reach exit()).
std::map<std::string, int> read_tally(const std::string& path);

// The four output paths a.ppm to d.ppm.
std::vector<std::string> four_paths();

// Size of an image file whose comment names "offscreen-bench".
constexpr std::size_t bench_file_bytes = 786470 + 15;

// The two timed phases of the benchmark.
#pragma once

constexpr int cycles_per_phase = 4;
constexpr int images_per_phase = 16;  // cycles_per_phase * slot_count

// The main thread renders one image into each slot in turn, 4 cycles over,
// between its banner and its runtime line on stdout. Returns false, without
// printing the runtime, when a slot could not be bound.
bool single_thread_phase();

// The same 16 images with one worker thread per slot, all four at once, 4
// cycles over. Returns false, without printing the runtime, when a worker
// could not be started or could not bind its slot; every worker that was
// started has been joined by then.
bool threaded_phase();

// A worker's entry: renders one image into the slot whose index is the
// argument's value. Returns null, or a non-null marker when the slot could
// not be bound.
void* thread_function(void* arg);

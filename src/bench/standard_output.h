// The benchmark's standard output.
//
// Its lines are for whoever reads them, but the run's results are the
// images: a reader that went away (SIGPIPE is ignored, so the write fails
// with EPIPE), a full device, or a standard output that was closed when the
// program started must not stop the run. The first failure is kept, and
// reported once at the end.
#pragma once

namespace bench {

// Standard output was closed when the program started (and is /dev/null
// now, so that no file the program opens can take its place).
void standard_output_was_closed();

// printf to standard output.
void print_out(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends what is buffered, as before a timed phase.
void flush_out();

// Flushes, and returns false, after the message "cannot write to standard
// output: <the first failure's reason>", when anything printed did not
// arrive.
bool standard_output_complete();

}  // namespace bench

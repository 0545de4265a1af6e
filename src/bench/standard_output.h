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
// arrive. A reader that went away (`| head -1`, EPIPE) is told apart: it
// read what it wanted, so the message is left out where SIGPIPE would have
// ended the program (broken_pipe_ends_it()), as it ends any Unix tool.
bool standard_output_complete();

// SIGPIPE's disposition when the program started: whether a reader that
// went away ends it by that signal (the default) or is an error to report
// (ignored by the caller, who then asked for EPIPE). Noted before the
// program ignores SIGPIPE itself.
void note_broken_pipe_disposition();
// Whether the first failure of standard output was a reader that went away
// and the caller left SIGPIPE to end the program: then it ends by it, once
// its images are written.
bool broken_pipe_ends_it();

}  // namespace bench

// How a command ends: whether its standard output got everything, and the
// status of one that stopped early.
#pragma once

#include "cli/console.h"
#include "process/std_descriptors.h"

namespace cli {

// Whether whatever reached standard output got there: it was open when the
// program started and every write to it, flushed now, succeeded. Otherwise
// says why not ("cannot write to standard output: reason").
bool stdout_complete(const process::standard_descriptors& standard, console& out);

// The status of a command that stopped before its end: after a stop
// signal, "interrupted" and 128 + the signal, as a shell shows it;
// otherwise 1, the failure having been told already.
int stopped_status(console& out);

}  // namespace cli

// Writing the slots' images, the benchmark's results.
#pragma once

#include <string>
#include <vector>

#include "bench/phases.h"

namespace bench {

// For slot i = 0 to 3 in turn: writes its image to paths[i] if there is
// one, announcing the file on stdout, then releases the slot. Every file
// that cannot be written is reported and the others are still written;
// returns false if any could not be.
//
// Meanwhile a stop signal (SIGINT, SIGTERM, SIGHUP) that was not ignored at
// the start makes the writing stop once the file in hand is complete or
// dropped: a file being replaced is then left as it was and its temporary
// file removed, nothing further is written, the remaining slots are
// released, and the caller ends the program by that signal
// (process::end_by_interrupt()). Before the writing starts the signals keep
// their default action.
bool write_images(slot_set& set, const std::vector<std::string>& paths, const std::string& comment);

}  // namespace bench

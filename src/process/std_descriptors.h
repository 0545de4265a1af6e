// Standard input, output and error that were closed when the program
// started.
#pragma once

namespace process {

struct standard_descriptors {
  bool ok = true;  // false: /dev/null could not be opened on a closed one
  bool closed[3] = {false, false, false};
  bool stdout_closed() const { return closed[1]; }
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Left
// closed, the next file the program opens would get that number, and its
// report or its error messages would be written into that file. Call first
// thing in main, before anything opens a file; where /dev/null cannot be
// opened, it says so on stderr (if that is open) and ok is false.
standard_descriptors guard_standard_descriptors();

}  // namespace process

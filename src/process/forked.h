// What a forked process does to its descriptors and signals before it runs
// anything else. Only async-signal-safe calls, as a fork of a program with
// threads may make.
#pragma once

#include <initializer_list>
#include <utility>

namespace process {

// Closes every descriptor from `first` on.
void close_from(int first);

// Moves each descriptor to its number, {fd, to}, without a close-on-exec
// flag. All are first copied above the numbers in use, so that no move
// can close a descriptor that another still needs.
void place_fds(std::initializer_list<std::pair<int, int>> moves);

// Blocks every signal that can be blocked, for a process that must be
// stopped only by SIGKILL.
void block_all_signals();

}  // namespace process

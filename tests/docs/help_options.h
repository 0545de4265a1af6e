// The options that a command's --help lists, for the tests that hold the
// docs to the commands.
#pragma once

#include <set>
#include <string>

// Each option on a line of its own that starts "  -x, --name", "  --name"
// or "  -x" in the program's --help: "-x" and "--name".
std::set<std::string> help_options(const std::string& program);

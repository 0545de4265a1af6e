// A command line as the exports and the messages show it, for a user to
// paste into a shell.
#pragma once

#include <string>
#include <vector>

namespace output {

// A command line as a POSIX shell reads it back: each argument that holds
// anything but ASCII letters, digits and "-_./=:,+@%" (or nothing) in single
// quotes (a quote in it as '\''), separated by spaces. Not escaped for HTML.
std::string shell_words(const std::vector<std::string>& args);

}  // namespace output

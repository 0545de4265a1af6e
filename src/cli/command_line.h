// A command's options as getopt_long reads them, and the complaint about a
// command line that is wrong.
#pragma once

#include <getopt.h>

#include <functional>
#include <string>
#include <vector>

namespace cli {

// A command's options as read from its command line, or why they could not
// be.
template <class Options>
struct parsed {
  bool ok = false;
  Options opts;
  std::string error;  // what was wrong, when !ok
};

// One option as getopt_long returned it.
struct option_seen {
  int code;  // its short name, or the val of its long option
  // Its long name, "--runs", however it was written (-n, --ru, --runs=3);
  // "-x" for a short option without one.
  std::string name;
  std::string value;  // its argument; "" for an option that takes none
};

// Called for each option in turn: "" when it is taken, otherwise why not.
using option_taker = std::function<std::string(const option_seen&)>;

// Reads the arguments after argv[0] as getopt_long does for program: a
// long option takes its value after "=" or as the next argument and may be
// abbreviated, a short one its value attached or as the next argument,
// short options may be bundled and "--" ends the options. short_options is
// getopt's string ("n:h"), long_options its table, ended by a zero entry.
// The commands take no operands. Returns "" or why the command line is
// wrong: an unknown option ("unknown option '--bogus'"), a missing value
// ("option '--json' needs a value"), a value where none belongs ("option
// '--help' takes no value"), an operand ("unexpected argument 'x'"), or
// the first refusal of take.
std::string read_options(const char* program, const std::vector<std::string>& args,
                         const char* short_options, const ::option* long_options,
                         const option_taker& take);

// Says on stderr "<program>: <why>", the usage line and where to find
// more; returns 2, the status of a bad command line. why is shown on one
// line, its control characters as output::visible_text() shows them.
int usage_error(const char* program, const std::string& usage_line, const std::string& why);

}  // namespace cli

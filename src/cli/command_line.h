// A command's options as getopt_long reads them, and the complaint about a
// command line that is wrong.
#pragma once

#include <getopt.h>

#include <functional>
#include <string>
#include <vector>

#include "output/export_set.h"

namespace cli {

class declared_options;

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
  std::string value;       // its argument; "" for an option that takes none
  bool has_value = false;  // an argument was given, if only "" ("--opt=")
};

// Called for each option in turn: "" when it is taken, otherwise why not.
using option_taker = std::function<std::string(const option_seen&)>;

// A command's options: getopt's string of short ones ("n:h") and its table
// of long ones, ended by a zero entry; and, for the complaints, what the
// command adds to them.
struct option_table {
  const char* short_options;
  const ::option* long_options;
  // Added to "unknown option '--bogus'", such as " (options: ...)".
  std::string unknown_hint;
  // Added to "option '--backend' needs a value" for the option of this
  // code, such as " (built: osmesa, egl)"; "" for none.
  std::function<std::string(int code)> value_hint;
  // The declarations the options come from, which refuse an option given
  // twice or empty where it may not be (declared_options::refusal())
  // before take sees it; null for none.
  const declared_options* declared = nullptr;
};

// Reads the arguments after argv[0] as getopt_long does for program: a
// long option takes its value after "=" or as the next argument and may be
// abbreviated to any prefix that names it alone, a short one its value
// attached or as the next argument, short options may be bundled and "--"
// ends the options. Options and operands may come in any order, whatever
// POSIXLY_CORRECT says; a lone "-" is an operand. Operands are appended to
// *operands in order; a command whose operands is null takes none.
//
// Returns "" or why the command line is wrong: an unknown option ("unknown
// option '--bogus'"), a missing value ("option '--json' needs a value"), a
// value where none belongs ("option '--help' takes no value"), the first
// refusal of the declarations or of take, or an operand where none belongs ("unexpected argument
// 'x'"), once every option is read.
std::string read_options(const char* program, const std::vector<std::string>& args,
                         const option_table& table, const option_taker& take,
                         std::vector<std::string>* operands = nullptr);

// Refuses a second use of an option that may be given once, under any of
// its spellings (-n, --ru, --runs).
class single_use {
 public:
  // "" the first time, then "option '--runs' given twice".
  std::string note(const option_seen& seen);

 private:
  std::vector<std::string> seen_;
};

// The codes of the options that the commands share: -h and --help,
// --version, and for the commands that export --json, --markdown, --csv,
// --svg and --html. A command's own long options have codes from 256 up to these.
enum shared_option {
  help_option = 'h',
  version_option = 512,
  json_option,
  markdown_option,
  csv_option,
  svg_option,
  html_option,
};

// What every command that measures and exports takes alike.
struct common_options {
  output::export_paths exports;
  bool help = false, version = false;
  // The command line as the program was started, argv[0] first, which an
  // export shows so that a reader can tell how it was made.
  std::vector<std::string> command_line;
};

// The first step of a command's option taker: the shared options are
// taken into o. True when seen is one of them.
bool take_common_option(const option_seen& seen, common_options& o);

// One option in a command's --help: how it is written ("-n, --runs N"),
// and what it does, on lines of its own ('\n' between them).
struct option_help {
  std::string option, meaning;
};

// The options as --help lists them: each indented by two spaces, its
// meaning from the given column on, and on the next line when the option
// reaches that far.
std::string options_text(const std::vector<option_help>& options, std::size_t column);

// Says on stderr "<program>: <why>", the usage line and where to find
// more; returns 2, the status of a bad command line. why is shown on one
// line, its control characters as output::visible_text() shows them.
int usage_error(const char* program, const std::string& usage_line, const std::string& why);

// What --version prints: "offscreen-bench-report 1.2.0" and a line feed.
std::string version_text(const char* program);

}  // namespace cli

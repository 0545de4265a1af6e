#include "cli/command_line.h"

#include <cstdio>

#include "output/cells.h"

namespace cli {

namespace {

// The long name of the option with this code, "" when it has none.
std::string long_name(const ::option* long_options, int code) {
  for (const ::option* o = long_options; o->name != nullptr; ++o)
    if (o->val == code) return std::string("--") + o->name;
  return "";
}

// The option in arg as it was written, without a value after "=": a long
// one as it stands (an abbreviation too), a short one by its letter, which
// may sit inside a bundle ("-hn").
std::string written(const char* arg, int code) {
  const std::string text = arg;
  if (text.compare(0, 2, "--") == 0) return text.substr(0, text.find('='));
  return std::string("-") + static_cast<char>(code);
}

}  // namespace

std::string read_options(const char* program, const std::vector<std::string>& args,
                         const char* short_options, const ::option* long_options,
                         const option_taker& take) {
  std::vector<std::string> storage = {program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());
  // A leading ':' tells a missing value (':') from an unknown option ('?').
  const std::string optstring = std::string(":") + short_options;

  optind = 0;  // glibc: start afresh, as for a new program
  opterr = 0;  // the messages are this program's own
  int code;
  while ((code = getopt_long(argc, argv.data(), optstring.c_str(), long_options, nullptr)) !=
         -1) {
    // For a long option, and for a short one at the end of its argument,
    // getopt has moved past it already.
    const char* arg = argv[optind - 1];
    if (code == '?') {
      // optopt is 0 for an unknown or ambiguous long option, and the
      // option's code for a long one given a value that it takes none.
      if (optopt == 0) return "unknown option '" + written(arg, 0) + "'";
      const std::string name = long_name(long_options, optopt);
      if (!name.empty() && std::string(arg).compare(0, 2, "--") == 0)
        return "option '" + name + "' takes no value";
      return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
    }
    if (code == ':') return "option '" + written(arg, optopt) + "' needs a value";
    option_seen seen{code, long_name(long_options, code), optarg != nullptr ? optarg : ""};
    if (seen.name.empty()) seen.name = std::string("-") + static_cast<char>(code);
    const std::string why = take(seen);
    if (!why.empty()) return why;
  }
  // getopt has moved every operand to the end of argv, not of storage.
  if (optind < argc) return std::string("unexpected argument '") + argv[optind] + "'";
  return "";
}

int usage_error(const char* program, const std::string& usage_line, const std::string& why) {
  // The complaint is one line, whatever the argument it quotes holds.
  std::fprintf(stderr, "%s: %s\n%s\nTry '%s --help' for more information.\n", program,
               output::visible_text(why).c_str(), usage_line.c_str(), program);
  return 2;
}

}  // namespace cli

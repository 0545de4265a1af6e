#include "cli/command_line.h"

#include <algorithm>
#include <cstdio>

#include "cli/declared_options.h"
#include "output/cells.h"

namespace cli {

namespace {

// getopt's code for an operand, when its string starts with '-'.
constexpr int operand_code = 1;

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

// Why getopt refused the option in arg ('?' or ':'), in words.
std::string refusal(const option_table& table, const char* arg, int code) {
  const std::string text = arg;
  const bool is_long = text.compare(0, 2, "--") == 0;
  if (code == ':') {
    const std::string hint = table.value_hint ? table.value_hint(optopt) : "";
    return "option '" + written(arg, optopt) + "' needs a value" + hint;
  }
  // optopt is 0 for an unknown or ambiguous long option, and the option's
  // code for a long one given a value that it takes none.
  if (optopt == 0) return "unknown option '" + written(arg, 0) + "'" + table.unknown_hint;
  const std::string name = long_name(table.long_options, optopt);
  if (!name.empty() && is_long) return "option '" + name + "' takes no value";
  // An unknown letter that starts its argument is not a bundle: the whole
  // argument is what the user meant ("-a.ppm" for a path).
  const bool leads = text.size() > 1 && text[1] == static_cast<char>(optopt);
  return "unknown option '" + (leads ? text : written(arg, optopt)) + "'" + table.unknown_hint;
}

}  // namespace

std::string read_options(const char* program, const std::vector<std::string>& args,
                         const option_table& table, const option_taker& take,
                         std::vector<std::string>* operands) {
  std::vector<std::string> storage = {program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());
  // A leading '-' hands over the operands where they stand, so that their
  // order is kept and POSIXLY_CORRECT cannot end the options at the first;
  // the ':' tells a missing value (':') from an unknown option ('?').
  const std::string optstring = std::string("-:") + table.short_options;

  std::vector<std::string> found;
  single_use once;
  optind = 0;  // glibc: start afresh, as for a new program
  opterr = 0;  // the messages are this program's own
  for (;;) {
    const int at = std::max(optind, 1);
    const int code = getopt_long(argc, argv.data(), optstring.c_str(), table.long_options, nullptr);
    if (code == -1) break;
    if (code == operand_code) {
      found.push_back(optarg);
      continue;
    }
    // For a long option, and for a short one at the end of its argument,
    // getopt has moved past it already; a short one inside a bundle is
    // still where it was.
    const char* arg = optind > at ? argv[optind - 1] : argv[optind];
    if (code == '?' || code == ':') return refusal(table, arg, code);
    option_seen seen{code, long_name(table.long_options, code), optarg != nullptr ? optarg : "",
                     optarg != nullptr};
    if (seen.name.empty()) seen.name = std::string("-") + static_cast<char>(code);
    std::string why = table.declared != nullptr ? table.declared->refusal(seen, once) : "";
    if (why.empty()) why = take(seen);
    if (!why.empty()) return why;
  }
  // After "--", the rest.
  for (int i = optind; i < argc; ++i) found.push_back(argv[i]);
  if (operands != nullptr) {
    operands->insert(operands->end(), found.begin(), found.end());
  } else if (!found.empty()) {
    return "unexpected argument '" + found.front() + "'";
  }
  return "";
}

std::string single_use::note(const option_seen& seen) {
  for (const std::string& name : seen_)
    if (name == seen.name) return "option '" + seen.name + "' given twice";
  seen_.push_back(seen.name);
  return "";
}

bool take_common_option(const option_seen& seen, common_options& o) {
  if (seen.code == help_option) o.help = true;
  if (seen.code == version_option) o.version = true;
  std::string* const path = seen.code == json_option       ? &o.exports.json
                            : seen.code == markdown_option ? &o.exports.markdown
                            : seen.code == csv_option      ? &o.exports.csv
                            : seen.code == svg_option      ? &o.exports.svg
                            : seen.code == html_option     ? &o.exports.html
                                                           : nullptr;
  if (path != nullptr) *path = seen.value;
  return seen.code == help_option || seen.code == version_option || path != nullptr;
}

std::string options_text(const std::vector<option_help>& options, std::size_t column) {
  std::string text;
  const std::string indent(column, ' ');
  for (const option_help& o : options) {
    std::string line = "  " + o.option;
    if (line.size() + 1 > column) {
      text += line + "\n";
      line = indent;
    }
    line.resize(column, ' ');
    std::size_t at = 0;
    for (;;) {
      const std::size_t end = o.meaning.find('\n', at);
      text += line + o.meaning.substr(at, end - at) + "\n";
      if (end == std::string::npos) break;
      at = end + 1;
      line = indent;
    }
  }
  return text;
}

int usage_error(const char* program, const std::string& usage_line, const std::string& why) {
  // The complaint is one line, whatever the argument it quotes holds.
  std::fprintf(stderr, "%s: %s\n%s\nTry '%s --help' for more information.\n", program,
               output::visible_text(why).c_str(), usage_line.c_str(), program);
  return 2;
}

std::string version_text(const char* program) {
  return std::string(program) + " " + OFFSCREEN_BENCH_VERSION + "\n";
}

}  // namespace cli

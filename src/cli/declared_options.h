// Each option of a command declared once: its names, its value, its help,
// whether it repeats and where the usage line shows it. getopt_long's
// tables, the --help list, the usage line and the refusal of an option
// given twice all come from the one list of declarations.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace cli {

// What an option takes after it.
enum class takes { nothing, value, optional_value };

// What a second use of an option does.
enum class again {
  refused,  // "option '--runs' given twice"
  allowed,  // it changes nothing, or the last one counts (--help, --verbose)
  adds,     // each adds one more (--env): "[--env NAME=VALUE]..."
};

// Where the usage line shows an option.
enum class usage_place {
  listed,   // among the others that {options} stands for: "[--size WxH]"
  named,    // only where the usage text names it: "{compare}"
  unnamed,  // nowhere (--help, or what "[options]" stands for)
};

struct option_declaration {
  std::string long_name;  // "runs"
  char short_name = 0;    // 'n'; 0 for none
  // What getopt_long returns for it: short_name, or a code from 256 up.
  int code = 0;
  takes argument = takes::nothing;
  // The value's name, "N" or "FILE"; for an option that takes nothing, the
  // operands that come with it ("FILE FILE..."), if any.
  std::string value_name;
  std::string help;                // its meaning, one line of --help each ('\n' between them)
  again repeats = again::refused;  // what a second use does
  usage_place usage = usage_place::listed;
  // The long name of the option inside whose brackets the usage line shows
  // this one ("[--recommend [--budget SECONDS]]"); "" for none.
  std::string within;
  std::vector<std::string> aliases;  // other long names of the same option
  // Added to "option '--device' needs a value", such as " (WxH)".
  std::string value_hint;
  // An empty value ("--json=") is refused as a missing one is.
  bool needs_text = false;

  // The same declaration with one thing more, so that a table reads
  // declare("backend", backend_option, "NAME", "...").repeating().
  option_declaration repeating() const;      // each use adds one
  option_declaration allowed_again() const;  // a second use is no error
  option_declaration shown(usage_place place) const;
  option_declaration inside(const std::string& option) const;
  option_declaration alias(const std::string& name) const;
  option_declaration hint(const std::string& text) const;
  option_declaration non_empty() const;
  // Its value may be left out ("--list-devices" or "--list-devices=json").
  option_declaration value_optional() const;
  // Operands that come with an option that takes no value ("FILE FILE...").
  option_declaration with_operands(const std::string& text) const;
};

// An option of this long name and code (a code below 128 is its short
// name too), taking a value of that name ("" for none), with its help.
option_declaration declare(const std::string& long_name, int code, const std::string& value_name,
                           const std::string& help);

// The shared options' declarations: -h, --help; --version with its help;
// an export by its code (json_option ... html_option), written to FILE.
option_declaration help_declaration();
option_declaration version_declaration(const std::string& help);
option_declaration export_declaration(shared_option code, const std::string& help);

// A command's declared options, in the order --help lists them.
class declared_options {
 public:
  // separator comes between a long option and its value in --help and
  // the usage line: ' ' ("--json FILE") or '=' ("--json=FILE"). With
  // empty_value_first, an empty value is refused before a second use is.
  explicit declared_options(std::vector<option_declaration> options, char separator = ' ',
                            bool empty_value_first = false);

  // getopt's tables point into the declarations: a copy makes its own.
  declared_options(const declared_options& other);
  declared_options& operator=(const declared_options& other);

  const std::vector<option_declaration>& list() const { return options_; }
  // The one of this long name or code; null for none.
  const option_declaration* find(const std::string& long_name) const;
  const option_declaration* find(int code) const;

  // What read_options() takes; unknown_hint is added to "unknown option
  // '--bogus'". read_options() refuses through it what refusal() refuses.
  option_table table(const std::string& unknown_hint = "") const;

  // "" for an option seen now, or why it may not be: "option '--runs'
  // given twice" for a second use of one that does not repeat, "option
  // '--json' needs a value" for an empty value where it needs text.
  std::string refusal(const option_seen& seen, single_use& once) const;

  // The options for --help: "-n, --runs N", "--list-devices[=json]", each
  // with its help.
  std::vector<option_help> help_list() const;

  // The usage text with "{options}" as the listed options, each in
  // brackets, "..." after one that repeats, and "{NAME}" as the option of
  // that long name as written alone ("--compare FILE FILE..."). An
  // unknown name stays as it is, braces and all.
  std::string usage(const std::string& form) const;

  // "--backend=NAME, --verbose, --help": each long option, with its value
  // where it needs one, as an unknown option's hint lists them.
  std::string long_names() const;

 private:
  void build_tables();
  std::string value_part(const option_declaration& o) const;
  std::string usage_item(const option_declaration& o) const;

  std::vector<option_declaration> options_;
  char separator_;
  bool empty_value_first_;
  std::string short_options_;
  std::vector<::option> long_options_;
};

}  // namespace cli

/*
 * Turns one list of declarations into the tables getopt_long reads, the texts of --help and the
 * usage line, and the check on each option seen. A declaration starts in declare() and is refined
 * by chained calls that each return a changed copy. The constructor takes the finished list and
 * build_tables() derives getopt's tables from it. table() lends those out with a pointer back to
 * this object, through which refusal() is reached while a command line is read; the text methods
 * walk the same list in its order.
 */
#include "cli/declared_options.h"

#include <utility>

namespace cli {

option_declaration declare(const std::string& long_name, int code, const std::string& value_name,
                           const std::string& help) {
  option_declaration o;
  o.long_name = long_name;
  // Only a code from 1 to 127 doubles as the short name: 'n' gives -n, while 512 gives 0, which
  // build_tables() and the texts take as no short option.
  o.short_name = code > 0 && code < 128 ? static_cast<char>(code) : 0;
  o.code = code;
  o.argument = value_name.empty() ? takes::nothing : takes::value;
  o.value_name = value_name;
  o.help = help;
  return o;
}

option_declaration option_declaration::repeating() const {
  option_declaration o = *this;
  o.repeats = again::adds;
  return o;
}

option_declaration option_declaration::allowed_again() const {
  option_declaration o = *this;
  o.repeats = again::allowed;
  return o;
}

option_declaration option_declaration::shown(usage_place place) const {
  option_declaration o = *this;
  o.usage = place;
  return o;
}

option_declaration option_declaration::inside(const std::string& option) const {
  option_declaration o = *this;
  o.within = option;
  return o;
}

option_declaration option_declaration::alias(const std::string& name) const {
  option_declaration o = *this;
  // Adds to the names already there, where the other calls overwrite a field, so chaining it twice
  // keeps both aliases.
  o.aliases.push_back(name);
  return o;
}

option_declaration option_declaration::hint(const std::string& text) const {
  option_declaration o = *this;
  o.value_hint = text;
  return o;
}

option_declaration option_declaration::non_empty() const {
  option_declaration o = *this;
  o.needs_text = true;
  return o;
}

option_declaration option_declaration::value_optional() const {
  option_declaration o = *this;
  o.argument = takes::optional_value;
  return o;
}

option_declaration option_declaration::with_operands(const std::string& text) const {
  option_declaration o = *this;
  // The option itself must take no argument, or getopt_long would swallow the first operand as its
  // value; value_name then serves the help and usage texts alone.
  o.argument = takes::nothing;
  o.value_name = text;
  return o;
}

// Asked for, --help and --version are all that happens: twice is no worse.
option_declaration help_declaration() {
  return declare("help", help_option, "", "show this help and exit")
      .allowed_again()
      .shown(usage_place::unnamed);
}

option_declaration version_declaration(const std::string& help) {
  return declare("version", version_option, "", help).allowed_again().shown(usage_place::unnamed);
}

// Expects one of the export codes: whatever is not one of the first four is named html. An empty
// file name is refused by way of non_empty().
option_declaration export_declaration(shared_option code, const std::string& help) {
  const char* name = code == json_option       ? "json"
                     : code == markdown_option ? "markdown"
                     : code == csv_option      ? "csv"
                     : code == svg_option      ? "svg"
                                               : "html";
  return declare(name, code, "FILE", help).non_empty();
}

declared_options::declared_options(std::vector<option_declaration> options, char separator,
                                   bool empty_value_first)
    : options_(std::move(options)), separator_(separator), empty_value_first_(empty_value_first) {
  build_tables();
}

declared_options::declared_options(const declared_options& other)
    : options_(other.options_),
      separator_(other.separator_),
      empty_value_first_(other.empty_value_first_) {
  build_tables();
}

declared_options& declared_options::operator=(const declared_options& other) {
  if (this == &other) return *this;
  options_ = other.options_;
  separator_ = other.separator_;
  empty_value_first_ = other.empty_value_first_;
  build_tables();
  return *this;
}

// The long entries hold c_str() pointers into the strings of options_, so this must run again
// whenever options_ is replaced. Clearing first keeps an assignment from adding the new entries
// after the old ones.
void declared_options::build_tables() {
  short_options_.clear();
  long_options_.clear();
  for (const option_declaration& o : options_) {
    const int has_arg = o.argument == takes::value            ? required_argument
                        : o.argument == takes::optional_value ? optional_argument
                                                              : no_argument;
    // The long name first: an option is named by the first entry of its code.
    long_options_.push_back({o.long_name.c_str(), has_arg, nullptr, o.code});
    // An alias returns the same code as the main name, so find(), refusal() and the command's
    // taker treat both spellings as one option.
    for (const std::string& alias : o.aliases)
      long_options_.push_back({alias.c_str(), has_arg, nullptr, o.code});
    if (o.short_name != 0) {
      short_options_ += o.short_name;
      // In getopt's notation "h" takes no value, "n:" requires one and "n::" makes it optional,
      // which is why an optional value adds a second colon.
      if (o.argument != takes::nothing) short_options_ += ':';
      if (o.argument == takes::optional_value) short_options_ += ':';
    }
  }
  long_options_.push_back({nullptr, 0, nullptr, 0});
}

// Compares main long names only; an alias finds nothing here.
const option_declaration* declared_options::find(const std::string& long_name) const {
  for (const option_declaration& o : options_)
    if (o.long_name == long_name) return &o;
  return nullptr;
}

const option_declaration* declared_options::find(int code) const {
  for (const option_declaration& o : options_)
    if (o.code == code) return &o;
  return nullptr;
}

// The result borrows from this object: both table pointers and the captured this need it to stay
// alive, and an assignment to it rebuilds the tables under them. Use the table while the object
// stands unchanged.
option_table declared_options::table(const std::string& unknown_hint) const {
  return {short_options_.c_str(), long_options_.data(), unknown_hint,
          [this](int code) {
            const option_declaration* o = find(code);
            return o != nullptr ? o->value_hint : std::string();
          },
          this};
}

// The order of the checks decides which complaint wins when both apply. For "--json=a --json=" the
// second use is told as given twice, or as needing a value when empty_value_first_ is set. The
// caller must pass the same once for the whole command line, since the earlier uses are remembered
// there and not here.
std::string declared_options::refusal(const option_seen& seen, single_use& once) const {
  const option_declaration* o = find(seen.code);
  if (o == nullptr) return "";
  const bool empty = o->needs_text && seen.value.empty();
  const std::string missing = "option '" + seen.name + "' needs a value" + o->value_hint;
  if (empty && empty_value_first_) return missing;
  if (o->repeats == again::refused)
    if (std::string why = once.note(seen); !why.empty()) return why;
  return empty ? missing : "";
}

std::string declared_options::value_part(const option_declaration& o) const {
  switch (o.argument) {
    case takes::value: return separator_ + o.value_name;
    case takes::optional_value: return "[=" + o.value_name + "]";
    case takes::nothing: break;
  }
  // Operands are arguments of their own, so a space precedes them even where separator_ is '='.
  return o.value_name.empty() ? "" : " " + o.value_name;
}

std::vector<option_help> declared_options::help_list() const {
  std::vector<option_help> list;
  for (const option_declaration& o : options_) {
    const std::string names = o.short_name != 0
                                  ? std::string("-") + o.short_name + ", --" + o.long_name
                                  : "--" + o.long_name;
    list.push_back({names + value_part(o), o.help});
  }
  return list;
}

std::string declared_options::usage_item(const option_declaration& o) const {
  // A short option's value follows it after a space, whatever the long
  // ones do: "-n N".
  if (o.short_name != 0)
    return std::string("-") + o.short_name +
           (o.argument == takes::value ? " " + o.value_name : value_part(o));
  return "--" + o.long_name + value_part(o);
}

std::string declared_options::usage(const std::string& form) const {
  std::string text;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = form.find('{', at);
    const std::size_t close = open == std::string::npos ? open : form.find('}', open);
    // Also taken when a "{" is never closed: the rest is copied as it stands. This is the loop's
    // only way out.
    if (close == std::string::npos) return text + form.substr(at);
    text += form.substr(at, open - at);
    at = close + 1;
    const std::string name = form.substr(open + 1, close - open - 1);
    if (name != "options") {
      const option_declaration* o = find(name);
      // at is already past the closing brace, so the piece from open to at is the whole "{name}",
      // braces included.
      text += o != nullptr ? usage_item(*o) : form.substr(open, at - open);
      continue;
    }
    std::string items;
    for (const option_declaration& o : options_) {
      // An option declared inside another is skipped here and added within that one's brackets
      // below. That goes one level deep: one inside an inner option, or inside an option that is
      // not listed, does not appear in {options}.
      if (o.usage != usage_place::listed || !o.within.empty()) continue;
      std::string item = "[" + usage_item(o);
      for (const option_declaration& inner : options_)
        if (inner.within == o.long_name) item += " [" + usage_item(inner) + "]";
      items += (items.empty() ? "" : " ") + item + "]" + (o.repeats == again::adds ? "..." : "");
    }
    text += items;
  }
}

// An optional value is not shown, since the name alone is a complete use; aliases are left out
// too.
std::string declared_options::long_names() const {
  std::string text;
  for (const option_declaration& o : options_)
    text += (text.empty() ? "--" : ", --") + o.long_name +
            (o.argument == takes::value ? separator_ + o.value_name : "");
  return text;
}

}  // namespace cli

#include "settings/configuration_settings.h"

#include <algorithm>

#include "common/messages.h"

namespace settings {

namespace {

bool separates(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value as parse_settings() reads it back.
std::string escaped(const std::string& value) {
  std::string text;
  for (char c : value) {
    if (separates(c) || c == '\\') text += '\\';
    text += c;
  }
  return text;
}

// Adds one NAME=VALUE item to into; "" or what is wrong with it.
std::string add_setting(configuration_settings& into, const std::string& item,
                        const std::string& name, const std::string& value) {
  if (!process::valid_env_name(name))
    return "invalid variable name in '" + item +
           "' (letters, digits and '_', not starting with a digit)";
  for (const env_setting& earlier : into.settings)
    if (earlier.name == name) return "variable " + name + " given twice";
  into.settings.push_back({name, value});
  return "";
}

}  // namespace

std::string configuration_settings::text() const {
  std::string text = backend ? "backend=" + escaped(*backend) : std::string();
  for (const env_setting& s : settings)
    text += (text.empty() ? "" : " ") + s.name + "=" + escaped(s.value);
  return text;
}

std::string configuration_settings::label() const {
  return unchanged() ? "unchanged environment" : text();
}

bool configuration_settings::same_as(const configuration_settings& other) const {
  if (backend != other.backend || settings.size() != other.settings.size()) return false;
  return std::all_of(settings.begin(), settings.end(), [&](const env_setting& s) {
    return std::find(other.settings.begin(), other.settings.end(), s) !=
           other.settings.end();
  });
}

configuration_settings::key_type configuration_settings::key() const {
  key_type k{backend, {}};
  k.second.reserve(settings.size());
  for (const env_setting& s : settings) k.second.emplace_back(s.name, s.value);
  std::sort(k.second.begin(), k.second.end());
  return k;
}

parsed_settings parse_settings(const std::string& text, const std::vector<std::string>& backends) {
  parsed_settings result;
  auto fail = [&](const std::string& why) {
    result.error = "invalid configuration '" + text + "': " + why;
    return result;
  };

  // Split into items, honouring the escapes.
  std::vector<std::string> items;
  std::string item;
  bool in_item = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (separates(c)) {
      if (in_item) items.push_back(item);
      item.clear();
      in_item = false;
    } else if (c == '\\') {
      if (i + 1 == text.size()) return fail("a backslash at the end escapes nothing");
      item += text[++i];
      in_item = true;
    } else {
      item += c;
      in_item = true;
    }
  }
  if (in_item) items.push_back(item);
  if (items.empty()) return fail("it sets nothing (use NAME=VALUE or backend=NAME)");

  configuration_settings& read = result.value;
  for (const std::string& it : items) {
    const std::size_t eq = it.find('=');
    if (eq == std::string::npos)
      return fail("'" + it + "' is not NAME=VALUE or backend=NAME");
    const std::string name = it.substr(0, eq), value = it.substr(eq + 1);
    if (name == "backend") {
      if (read.backend) return fail("the back end is given twice");
      if (std::find(backends.begin(), backends.end(), value) == backends.end())
        return fail(common::unknown_backend_message(value, backends));
      read.backend = value;
      continue;
    }
    const std::string why = add_setting(read, it, name, value);
    if (!why.empty()) return fail(why);
  }
  result.ok = true;
  return result;
}

parsed_settings parse_env_option(const std::string& text) {
  parsed_settings result;
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) {
    result.error = "invalid --env '" + text + "' (use NAME=VALUE)";
    return result;
  }
  const std::string name = text.substr(0, eq);
  if (!process::valid_env_name(name)) {
    result.error = "invalid variable name in --env '" + text +
                   "' (letters, digits and '_', not starting with a digit)";
    return result;
  }
  result.value.settings.push_back({name, text.substr(eq + 1)});
  result.ok = true;
  return result;
}

}  // namespace settings

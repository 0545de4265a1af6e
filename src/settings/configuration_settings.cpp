/*
 * Converts a configuration between its one-line text and its settings, and puts it into a form
 * that can be compared. parse_settings() splits the text into items, hands each to the check for
 * its name and stores what passes; text() writes the items so that the same splitting recovers
 * each value. key() brings order and defaults to one form, on which same_as() and first_conflict()
 * rest. The checks report failure as a message and success as an empty string.
 */
#include "settings/configuration_settings.h"

#include <algorithm>

#include "common/messages.h"
#include "render/device.h"
#include "render/scene.h"

namespace settings {

namespace {

// Shared by escaped() and the splitting in parse_settings(): a separator added here is both split
// at and escaped, so the two stay in step.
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
  // Both checks come before the push, so a refused item leaves the settings as they were.
  if (!process::valid_env_name(name))
    return "invalid variable name in '" + item +
           "' (letters, digits and '_', not starting with a digit)";
  for (const env_setting& earlier : into.environment)
    if (earlier.name == name) return "variable " + name + " given twice";
  into.environment.push_back({name, value});
  return "";
}

}  // namespace

std::string configuration_settings::text() const {
  std::string text = backend ? "backend=" + escaped(*backend) : std::string();
  if (device) text += (text.empty() ? "device=" : " device=") + escaped(*device);
  if (scene) text += (text.empty() ? "scene=" : " scene=") + escaped(*scene);
  if (size) text += (text.empty() ? "size=" : " size=") + escaped(*size);
  if (bench) text += (text.empty() ? "bench=" : " bench=") + escaped(*bench);
  // Names go out unescaped because a valid one has only letters, digits and underscores; the
  // variables keep the order they were given in.
  for (const env_setting& s : environment)
    text += (text.empty() ? "" : " ") + s.name + "=" + escaped(s.value);
  return text;
}

std::string configuration_settings::label() const {
  return unchanged() ? "unchanged environment" : text();
}

std::string configuration_settings::environment_label() const {
  // The values are matched by position, so this line depends on the order in which the struct
  // declares its members.
  return configuration_settings{std::nullopt, std::nullopt, environment, std::nullopt, std::nullopt}
      .label();
}

std::string configuration_settings::label_without_backend() const {
  configuration_settings rest = *this;
  rest.backend.reset();
  return rest.label();
}

std::string configuration_settings::scene_drawn() const {
  return scene.value_or(render::scene_choice{}.name());
}

std::string configuration_settings::size_drawn() const {
  return size.value_or(render::image_size{}.text());
}

render::image_size configuration_settings::size_in_pixels() const {
  render::image_size pixels;
  std::string unused;
  if (size) render::parse_size(*size, pixels, unused);  // read when it was given
  return pixels;
}

bool configuration_settings::same_as(const configuration_settings& other) const {
  return key() == other.key();
}

// The variables are sorted so that "A=1 B=2" equals "B=2 A=1". The back end must stay first:
// same_but_backend() skips element 0 and compares elements 1 to 5 by number, so a member added
// here needs a comparison there as well.
configuration_settings::key_type configuration_settings::key() const {
  std::vector<std::pair<std::string, std::string>> variables;
  variables.reserve(environment.size());
  for (const env_setting& s : environment) variables.emplace_back(s.name, s.value);
  std::sort(variables.begin(), variables.end());
  // The defaults spelt out are the defaults: "scene=spheres" is the same
  // configuration as none.
  return {backend, device, variables, scene_drawn(), size_drawn(), bench};
}

parsed_settings parse_settings(const std::string& text, const std::vector<std::string>& backends) {
  parsed_settings result;
  // Gives back a copy of the result with ok still false; its value may already hold the items read
  // before the failure.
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
      // The next character is taken as it stands, whichever it is: an escaped space does not
      // split, and \n gives the letter n, not a newline.
      item += text[++i];
      in_item = true;
    } else {
      item += c;
      in_item = true;
    }
  }
  if (in_item) items.push_back(item);
  if (items.empty()) return fail("it sets nothing (use NAME=VALUE, backend=NAME or device=DEVICE)");

  configuration_settings& read = result.value;
  for (const std::string& it : items) {
    // Only the first '=' divides, so "A=b=c" sets A to "b=c".
    const std::size_t eq = it.find('=');
    if (eq == std::string::npos)
      return fail("'" + it + "' is not NAME=VALUE, backend=NAME or device=DEVICE");
    const std::string name = it.substr(0, eq), value = it.substr(eq + 1);
    if (name == "backend") {
      if (read.backend) return fail("the back end is given twice");
      if (std::find(backends.begin(), backends.end(), value) == backends.end())
        return fail(common::unknown_backend_message(value, backends));
      read.backend = value;
      continue;
    }
    if (name == "scene" || name == "size") {
      std::optional<std::string>& field = name == "scene" ? read.scene : read.size;
      if (field) return fail("the " + name + " is given twice");
      // The helpers write to the field only on success, and the size helper stores its own
      // spelling rather than the value given.
      const std::string why =
          name == "scene" ? read_scene_option(value, field) : read_size_option(value, field);
      if (!why.empty()) return fail(why);
      continue;
    }
    if (name == "device") {
      if (read.device) return fail("the device is given twice");
      // Parsed only to check it; what is kept is the text as given, which key() compares.
      render::device_choice choice;
      std::string unused;
      if (!render::parse_device(value, choice, unused))
        return fail(value.empty() ? "'device=' names no device (use device=INDEX, "
                                    "device=/dev/dri/NODE or device=software)"
                                  : "'" + it +
                                        "' is not an EGL device index, a DRM node "
                                        "path or 'software'");
      read.device = value;
      continue;
    }
    if (name == "bench") {
      if (read.bench) return fail("the bench is given twice");
      if (value.empty()) return fail("'bench=' names no program (use bench=PATH)");
      read.bench = value;
      continue;
    }
    // Any name not taken above is an environment variable; its value may be empty, as in "A=".
    const std::string why = add_setting(read, it, name, value);
    if (!why.empty()) return fail(why);
  }
  // Checked after the loop because the device and the back end may come in either order. Without a
  // back end there is nothing to check against here; first_conflict() tests the device on each
  // back end the configuration is measured on.
  if (read.backend) {
    const std::string why = device_refusal(read, *read.backend);
    if (!why.empty()) return fail(why);
  }
  result.ok = true;
  return result;
}

std::string read_device_option(const std::string& given, std::optional<std::string>& device) {
  render::device_choice choice;
  std::string why;
  if (!render::parse_device(given, choice, why)) return why;
  device = given;
  return "";
}

std::string read_scene_option(const std::string& given, std::optional<std::string>& scene) {
  render::scene_choice choice;
  std::string why;
  if (given.empty()) return "'scene=' names no scene (" + render::scene_names() + ")";
  if (!render::parse_scene(given, choice, why)) return why;
  scene = given;
  return "";
}

std::string read_size_option(const std::string& given, std::optional<std::string>& size) {
  render::image_size parsed;
  std::string why;
  if (!render::parse_size(given, parsed, why)) return why;
  // Storing the parsed form makes two spellings of one size equal in key().
  size = parsed.text();  // as the benchmark prints it: no leading zeros
  return "";
}

std::string read_workload_option(const std::string& option, const std::string& given,
                                 std::optional<std::string>& value) {
  // Any option other than "--scene" is read as a size, so callers must pass only the two.
  const bool scene = option == "--scene";
  if (given.empty())
    return "option '" + option + "' needs a value (" + (scene ? render::scene_names() : "WxH") +
           ")";
  const std::string why = scene ? read_scene_option(given, value) : read_size_option(given, value);
  return why.empty() ? "" : "option '" + option + "': " + why;
}

// Empty when no device is set or the back end is device_backend, otherwise the refusal;
// parse_settings() and first_conflict() both rely on it.
std::string device_refusal(const configuration_settings& settings, const std::string& backend) {
  if (!settings.device || backend == device_backend) return "";
  return "'device=" + escaped(*settings.device) + "' is for the " + device_backend +
         " back end, not " + backend;
}

// The whole text is one variable, with no splitting and no escapes: "A=x y\z" sets A to x y\z.
// Names such as "scene" have no special meaning here.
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
  result.value.environment.push_back({name, text.substr(eq + 1)});
  result.ok = true;
  return result;
}

}  // namespace settings

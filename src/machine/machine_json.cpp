/*
 * Writes the machine's facts into an export's JSON document and reads them back. add_envelope()
 * puts its members in a fixed order, which ordered_json keeps, with the caller's own in the
 * middle. facts_from_json() tolerates missing members by leaving them unknown, and reports through
 * unfit only a mesa_environment of the wrong shape.
 */
#include "machine/machine_json.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "output/json_text.h"

namespace machine {

namespace {

using json = nlohmann::ordered_json;
using output::text_or_empty;
using output::text_or_null;

// Three numbers (a null one not finite), or false.
bool load_of(const json& doc, const char* name, double (&load)[3]) {
  const auto it = doc.find(name);
  if (it == doc.end() || !it->is_array() || it->size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    const json& value = (*it)[i];
    if (!value.is_number() && !value.is_null()) return false;
    // load_json() writes a non-finite load as null, so an infinity comes back as NaN.
    load[i] = value.is_number() ? value.get<double>() : std::numeric_limits<double>::quiet_NaN();
  }
  return true;
}

}  // namespace

json load_json(bool known, const double (&load)[3]) {
  if (!known) return nullptr;
  json values = json::array();
  // The kernel gives them to hundredths: as read, they are as precise as
  // they are.
  for (double value : load) values.push_back(std::isfinite(value) ? json(value) : json(nullptr));
  return values;
}

json environment_json(const std::vector<variable>& environment) {
  json object = json::object();
  for (const variable& v : environment) object[v.name] = v.value;
  return object;
}

void add_envelope(json& doc, const facts& f, const std::vector<std::string>& command_line,
                  const json& asked) {
  doc["started"] = f.started;
  doc["host_name"] = text_or_null(f.host_name);
  doc["node"] = node_json(f.node);
  doc["command_line"] = command_line;
  // A name in asked that repeats one set above replaces its value in place; one that repeats a
  // name set below is itself overwritten.
  for (const auto& [name, value] : asked.items()) doc[name] = value;
  doc["cpu_count"] = f.cpu_count < 0 ? json(nullptr) : json(f.cpu_count);
  doc["mesa_environment"] =
      f.mesa_environment ? environment_json(*f.mesa_environment) : json(nullptr);
  doc["load_average_start"] = load_json(f.load.known, f.load.start);
  doc["load_average_end"] = load_json(f.load.known, f.load.end);
  // Without a version the key is left out, not set to null: the reader tells "none" by the key's
  // absence.
  if (f.mesa_version) doc["mesa_version"] = text_or_null(*f.mesa_version);
}

facts facts_from_json(const json& doc, std::string& unfit) {
  unfit.clear();
  facts f;
  // A document that is not an object gives the default facts with unfit empty; value() further
  // down would throw on one.
  if (!doc.is_object()) return f;
  f.started = text_or_empty(doc, "started");
  f.host_name = text_or_empty(doc, "host_name");
  const auto cpus = doc.find("cpu_count");
  // A null or a fraction leaves cpu_count at -1, unknown.
  if (cpus != doc.end() && cpus->is_number_integer()) f.cpu_count = cpus->get<long>();
  f.load.known = load_of(doc, "load_average_start", f.load.start) &&
                 load_of(doc, "load_average_end", f.load.end);
  // load_of() may have filled start, or part of an array, before it failed; the reset keeps
  // half-read loads out of the facts.
  if (!f.load.known) f.load = {};
  if (doc.contains("mesa_version")) f.mesa_version = text_or_empty(doc, "mesa_version");
  f.node = node_from_json(doc.value("node", json()));
  // A new facts holds an empty list, which means that no variable was set. It is cleared first so
  // that an export without the member reads as not recorded.
  f.mesa_environment = std::nullopt;
  const auto environment = doc.find("mesa_environment");
  if (environment == doc.end() || environment->is_null()) return f;
  if (!environment->is_object()) {
    // The facts read so far are still returned, with the environment left as not recorded, so the
    // caller has to look at unfit.
    unfit = "its \"mesa_environment\" is not an object";
    return f;
  }
  std::vector<variable> variables;
  for (const auto& [name, value] : environment->items()) {
    if (!value.is_string()) {
      unfit = "its \"mesa_environment\" has an entry that is not NAME: \"VALUE\"";
      return f;
    }
    variables.push_back({name, value.get<std::string>()});
  }
  // Equality of facts compares the lists in order, and mesa_environment() sorts by name; sorting
  // here makes the order of the members in the document irrelevant.
  std::sort(variables.begin(), variables.end(),
            [](const variable& a, const variable& b) { return a.name < b.name; });
  f.mesa_environment = std::move(variables);
  return f;
}

}  // namespace machine

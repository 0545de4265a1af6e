#include "report/baseline.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "cli/run_limits.h"
#include "machine/machine_json.h"
#include "schema/documents.h"

namespace report {

namespace {

using json = nlohmann::ordered_json;

using unfit = schema::unfit_export;
using schema::bench_member;
using schema::device_member;
using schema::member;
using schema::optional_text_member;
using schema::text_member;

// A runtime as the export writes it: seconds, in whole hundredths.
int centis_member(const json& run, const char* name, const std::string& where) {
  const json& value = member(run, name, where);
  const double seconds = value.is_number() ? value.get<double>() : -1;
  if (!(seconds >= 0 && seconds <= 1e6))
    throw unfit{where + "'s \"" + name + "\" is not a number of seconds"};
  return static_cast<int>(std::lround(seconds * 100));
}

// A figure in ns as the export writes it: a positive number.
double ns_member(const json& run, const char* name, const std::string& where) {
  const json& value = member(run, name, where);
  const double ns = value.is_number() ? value.get<double>() : -1;
  if (!(ns > 0 && ns <= 1e15)) throw unfit{where + "'s \"" + name + "\" is not a number of ns"};
  return ns;
}

baseline_configuration configuration_of(const json& c, std::size_t index, int version) {
  const std::string where = "configuration " + std::to_string(index + 1);
  if (!c.is_object()) throw unfit{where + " is not an object"};
  baseline_configuration b;
  b.number = static_cast<int>(index + 1);
  b.label = text_member(c, "label", where);
  b.backend = text_member(c, "effective_backend", where);
  b.environment = schema::environment_member(c, where);
  b.bench = bench_member(c, where);
  const json& runs = member(c, "runs", where);
  if (!runs.is_array() || runs.empty()) throw unfit{where + "'s \"runs\" is not a list of runs"};
  if (runs.size() > static_cast<std::size_t>(cli::max_runs))
    throw unfit{where + " has " + std::to_string(runs.size()) +
                " runs, more than a report makes (" + std::to_string(cli::max_runs) + ")"};
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::string run_where = where + "'s run " + std::to_string(r + 1);
    if (!runs[r].is_object()) throw unfit{run_where + " is not an object"};
    runtimes t;
    t.single_centis = centis_member(runs[r], "single_seconds", run_where);
    t.threaded_centis = centis_member(runs[r], "multithreaded_seconds", run_where);
    b.runs.push_back(t);
    image_figures f;
    // A run of format 3 without figures in ns has them null.
    const auto steady = runs[r].find("steady_image_ns");
    if (version >= 3 && !(steady != runs[r].end() && steady->is_null())) {
      f.known = true;
      f.steady_ns = ns_member(runs[r], "steady_image_ns", run_where);
      f.threaded_ns = ns_member(runs[r], "multithreaded_ns", run_where);
      // Only a report of --metric serial has it.
      const auto serial = runs[r].find("serial_image_ns");
      if (serial != runs[r].end() && !serial->is_null())
        f.serial_ns = ns_member(runs[r], "serial_image_ns", run_where);
      // Only a report of a benchmark that records CPU times has them.
      const auto cpu = runs[r].find("cpu_image_ns");
      if (cpu != runs[r].end() && !cpu->is_null()) {
        f.cpu_image_ns = ns_member(runs[r], "cpu_image_ns", run_where);
        f.cpu_threaded_ns = ns_member(runs[r], "cpu_multithreaded_ns", run_where);
      }
    }
    b.figures.push_back(f);
  }
  // Version 2 has no devices: its configurations ran on none.
  b.device = device_member(c, where);
  // Every export names the scene and size it drew; the defaults read as
  // none given, so that the configuration's label is the one it ran under.
  b.scene = optional_text_member(c, "scene", where);
  if (b.scene == configuration_settings{}.scene_drawn()) b.scene.reset();
  b.size = optional_text_member(c, "size", where);
  if (b.size == configuration_settings{}.size_drawn()) b.size.reset();
  // Only a report of --metric instructions has it.
  const auto counted = c.find("counted_instructions");
  if (counted != c.end() && !counted->is_null()) {
    const std::string counted_where = where + "'s \"counted_instructions\"";
    if (!counted->is_object()) throw unfit{counted_where + " is neither an object nor null"};
    const json& per_image = member(*counted, "per_steady_image", counted_where);
    b.counted.per_image = per_image.is_number() ? per_image.get<double>() : -1;
    if (!(b.counted.per_image > 0 && b.counted.per_image < 1e18))
      throw unfit{counted_where + "'s \"per_steady_image\" is not a count"};
    b.counted.digest = text_member(*counted, "digest", counted_where);
  }
  const json& image = member(c, "reference_image", where);
  if (image.is_object()) {
    b.image_hash = text_member(image, "fnv1a64", where + "'s \"reference_image\"");
  } else if (!image.is_null()) {
    throw unfit{where + "'s \"reference_image\" is neither an object nor null"};
  }
  return b;
}

// The first two configurations, in the order of the file, that have the same
// settings, if any: found by sorting their keys, not by comparing every pair.
void check_distinct(const std::vector<baseline_configuration>& configurations) {
  using keyed = std::pair<configuration_settings::key_type, std::size_t>;
  std::vector<keyed> keys;
  keys.reserve(configurations.size());
  for (std::size_t k = 0; k < configurations.size(); ++k)
    keys.emplace_back(configurations[k].as_run().key(), k);
  std::sort(keys.begin(), keys.end());
  // Within a run of equal keys the first two indexes are the earliest pair;
  // the pair named is the one whose second comes first in the file.
  std::size_t first = 0, second = configurations.size();
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (keys[i].first != keys[i - 1].first) continue;
    if (i >= 2 && keys[i - 2].first == keys[i].first) continue;  // not the run's first two
    if (keys[i].second < second) {
      first = keys[i - 1].second;
      second = keys[i].second;
    }
  }
  if (second < configurations.size())
    throw unfit{"configurations " + std::to_string(first + 1) + " and " +
                std::to_string(second + 1) + " have the same settings"};
}

baseline baseline_of(const json& doc) {
  const schema::document& d = schema::report;
  if (!doc.is_object() || doc.value(d.name_key, json()) != d.name)
    throw unfit{std::string("it is not an export of ") + d.name + " (no \"" + d.name_key +
                "\": \"" + d.name + "\")"};
  const std::string where = "the export";
  baseline b;
  b.format_version = schema::report_version(member(doc, schema::version_key, where));
  // Facts that an export of this version may lack are kept when they are
  // there; it must have these two.
  text_member(doc, "started", where);
  member(doc, "mesa_version", where);
  std::string environment_unfit;
  b.machine = machine::facts_from_json(doc, environment_unfit);
  const json& configurations = member(doc, "configurations", where);
  if (!configurations.is_array() || configurations.empty())
    throw unfit{"its \"configurations\" is not a list of configurations"};
  b.configurations.reserve(configurations.size());
  for (std::size_t k = 0; k < configurations.size(); ++k) {
    b.configurations.push_back(configuration_of(configurations[k], k, b.format_version));
    const auto renderer = configurations[k].find("gl_renderer");
    b.renderers.push_back(renderer != configurations[k].end() && renderer->is_string()
                              ? renderer->get<std::string>()
                              : "");
  }
  check_distinct(b.configurations);
  return b;
}

loaded_baseline baseline_from(schema::loaded_json read) {
  loaded_baseline result;
  if (!read.ok) {
    result.error = std::move(read.error);
    return result;
  }
  result = baseline_from_json(read.doc);
  return result;
}

}  // namespace

loaded_baseline baseline_from_json(const nlohmann::ordered_json& doc) {
  loaded_baseline result;
  result.error = schema::unfit_reason("not a report export of this version: ",
                                      [&] { result.data = baseline_of(doc); });
  result.ok = result.error.empty();
  return result;
}

loaded_baseline parse_baseline(const std::string& content) {
  return baseline_from(schema::parse_export_json(content, "a report export"));
}

loaded_baseline read_baseline(const std::string& path) {
  loaded_baseline result = baseline_from(schema::read_export_json(path, "a report export"));
  if (result.ok) result.data.path = path;
  return result;
}

}  // namespace report

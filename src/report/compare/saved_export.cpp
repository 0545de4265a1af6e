/*
 * Turns a saved export's text into the machine facts and figures that a comparison needs, or into
 * the reason for refusing it. Both public readers pass the parsed document through with_node,
 * which picks out the node's facts, to export_of, which chooses a reader by the document's
 * "program". A report goes through the --baseline reader and is then moved over; a scaling export
 * is checked here, its configurations before the points that refer to them. A failed check throws
 * schema::unfit_export, which becomes the result's error, so callers test ok before using data.
 */
#include "report/compare/saved_export.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "cli/run_limits.h"
#include "schema/documents.h"
#include "schema/reader.h"

namespace report::compare {

namespace {

using json = nlohmann::ordered_json;

// Where a message names the export itself. Named, not a temporary: GCC 14
// takes a reference returned by schema::member() from one for a dangling one.
const std::string the_export = "the export";

// Shared by both public readers and the refusal in export_of, so that they name the accepted kinds
// alike.
const std::string either_kind =
    std::string("an export of ") + schema::report.name + " or " + schema::scaling.name;

using unfit = schema::unfit_export;

// A fact that an export may lack, or have as null.
std::string optional_text(const json& doc, const char* name) {
  // A missing member, null and a value of another type all give "", so such a fact never causes a
  // refusal.
  const auto it = doc.find(name);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : "";
}

// Unknown is -1, which the JSON export writes as null. A number with a fraction part, such as 8.0,
// counts as unknown too.
long optional_count(const json& doc, const char* name) {
  const auto it = doc.find(name);
  return it != doc.end() && it->is_number_integer() ? it->get<long>() : -1;
}

// The export's "mesa_environment": none where it has none (an export of an
// earlier version), otherwise an object of NAME: "VALUE".
std::optional<std::vector<machine::variable>> optional_environment(const json& doc) {
  const auto it = doc.find("mesa_environment");
  // No value means that the environment was not recorded, while an empty object gives an empty
  // list: recorded, with nothing in it.
  if (it == doc.end() || it->is_null()) return std::nullopt;
  if (!it->is_object()) throw unfit{"its \"mesa_environment\" is not an object"};
  std::vector<machine::variable> environment;
  for (const auto& [name, value] : it->items()) {
    if (!value.is_string())
      throw unfit{"its \"mesa_environment\" has an entry that is not NAME: \"VALUE\""};
    environment.push_back({name, value.get<std::string>()});
  }
  // The parsed object keeps the document's own order. Sorting by name gives two exports with the
  // same variables equal lists.
  std::sort(environment.begin(), environment.end(),
            [](const machine::variable& a, const machine::variable& b) { return a.name < b.name; });
  return environment;
}

// Keeps the order of first appearance and skips empty text, so an unknown renderer adds no blank
// entry.
void add_distinct(std::vector<std::string>& list, const std::string& text) {
  if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end())
    list.push_back(text);
}

// These settings supply the key by which rows are matched across files, so a member read
// differently here changes which rows meet.
configuration_settings settings_of(const json& c, const std::string& where) {
  configuration_settings s;
  s.backend = schema::text_member(c, "effective_backend", where);
  // Exports made before devices have none: their configurations chose none.
  s.device = schema::device_member(c, where);
  // And before scenes: they drew the spheres at 512x512.
  s.scene = schema::optional_text_member(c, "scene", where);
  s.size = schema::optional_text_member(c, "size", where);
  s.bench = schema::bench_member(c, where);
  s.environment = schema::environment_member(c, where);
  return s;
}

// settings and labels run parallel, one entry per configuration. The point takes copies of its
// configuration's entries, so it can be matched later without the list. The first check that fails
// throws.
saved_point point_of(const json& p, std::size_t index,
                     const std::vector<configuration_settings>& settings,
                     const std::vector<std::string>& labels) {
  const std::string where = "point " + std::to_string(index + 1);
  if (!p.is_object()) throw unfit{where + " is not an object"};
  saved_point s;
  const json& config = schema::member(p, "configuration", where);
  // The number counts from 1: with three configurations 1 to 3 pass, 0 and 4 are refused, and 3
  // becomes index 2. The type is tested first, which turns away negative and fractional numbers
  // before they are converted.
  if (!config.is_number_unsigned() || config.get<std::uint64_t>() < 1 ||
      config.get<std::uint64_t>() > settings.size())
    throw unfit{where + "'s \"configuration\" is not the number of one"};
  const std::size_t k = config.get<std::size_t>() - 1;
  s.settings = settings[k];
  s.label = labels[k];
  s.mode = schema::text_member(p, "mode", where);
  if (s.mode != "threads" && s.mode != "processes" && s.mode != "hybrid")
    throw unfit{where + "'s \"mode\" is none of \"threads\", \"processes\" and \"hybrid\""};
  const json& workers = schema::member(p, "workers", where);
  // The limit is 1048576, tested at 64 bits before the value is narrowed to int; otherwise a huge
  // number could wrap round to a plausible count.
  if (!workers.is_number_unsigned() || workers.get<std::uint64_t>() < 1 ||
      workers.get<std::uint64_t>() > 1u << 20)
    throw unfit{where + "'s \"workers\" is not a number of workers"};
  s.workers = workers.get<int>();
  if (s.mode == "hybrid") {
    // K alone does not name a hybrid point: 2 processes of 4 threads and 4
    // of 2 are both K = 8.
    const json& processes = schema::member(p, "processes", where);
    // The order matters: zero is refused before the division, and the bound by workers makes the
    // value fit an int. With 8 workers, 2 processes pass and 3 do not, as 8 % 3 is 2.
    if (!processes.is_number_unsigned() || processes.get<std::uint64_t>() < 1 ||
        processes.get<std::uint64_t>() > static_cast<std::uint64_t>(s.workers) ||
        s.workers % processes.get<int>() != 0)
      throw unfit{where + "'s \"processes\" is not a divisor of its workers"};
    // The shape becomes part of the mode, and so of the row's key: 8 workers in 2 processes give
    // "hybrid 2x4", a different row from "hybrid 4x2".
    s.mode += " " + std::to_string(processes.get<int>()) + "x" +
              std::to_string(s.workers / processes.get<int>());
  }
  // A value that is not a number, null included, becomes NaN, for which the comparison gives no
  // ratio.
  const json& speedup = schema::member(p, "speedup", where);
  s.speedup =
      speedup.is_number() ? speedup.get<double>() : std::numeric_limits<double>::quiet_NaN();
  const json& runs = schema::member(p, "runs", where);
  if (!runs.is_array()) throw unfit{where + "'s \"runs\" is not a list of runs"};
  // Tested before the loop, so an overlong list is refused without any of its runs being read.
  if (runs.size() > static_cast<std::size_t>(cli::max_runs))
    throw unfit{where + " has " + std::to_string(runs.size()) +
                " runs, more than the command makes"};
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::string run_where = where + "'s run " + std::to_string(r + 1);
    if (!runs[r].is_object()) throw unfit{run_where + " is not an object"};
    const json& rate = schema::member(runs[r], "images_per_second", run_where);
    // Skipped runs leave no gap: five runs with one null give four figures, so a position in
    // images_per_second is not a run number. If no run has a figure the list stays empty and the
    // point is still kept.
    if (rate.is_null()) continue;  // a run without a figure
    // Zero is allowed. Writing the test as !(x >= 0) also refuses NaN, for which x < 0 would be
    // false.
    if (!rate.is_number() || !(rate.get<double>() >= 0) || !std::isfinite(rate.get<double>()))
      throw unfit{run_where + "'s \"images_per_second\" is not a number of images"};
    s.images_per_second.push_back(rate.get<double>());
  }
  return s;
}

// Two points of the same configuration, mode and K: the first such pair.
void check_distinct_points(const std::vector<saved_point>& points) {
  using keyed = std::tuple<configuration_settings::key_type, std::string, int, std::size_t>;
  // The matching keeps one entry per key and file, so a second point with the same key would be
  // dropped there without a message.
  std::vector<keyed> keys;
  for (std::size_t i = 0; i < points.size(); ++i)
    keys.emplace_back(points[i].settings.key(), points[i].mode, points[i].workers, i);
  // Sorting puts equal keys side by side, so comparing neighbours is enough. The index comes last
  // in the tuple and breaks ties: if points 2 and 5 are equal, the message names 2 first.
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (std::get<0>(keys[i]) == std::get<0>(keys[i - 1]) &&
        std::get<1>(keys[i]) == std::get<1>(keys[i - 1]) &&
        std::get<2>(keys[i]) == std::get<2>(keys[i - 1]))
      throw unfit{"points " + std::to_string(std::get<3>(keys[i - 1]) + 1) + " and " +
                  std::to_string(std::get<3>(keys[i]) + 1) +
                  " have the same configuration, mode and workers"};
}

// The version is checked before anything else is read, so that an unsupported format is refused as
// such and not for some member it lacks.
saved_export scaling_of(const json& doc) {
  schema::scaling_version(doc);
  saved_export s;
  s.kind = export_kind::scaling;
  s.started = schema::text_member(doc, "started", the_export);
  s.host_name = optional_text(doc, "host_name");
  s.cpu_count = optional_count(doc, "cpu_count");
  s.mesa_environment = optional_environment(doc);
  const json& configurations = schema::member(doc, "configurations", the_export);
  if (!configurations.is_array() || configurations.empty())
    throw unfit{"its \"configurations\" is not a list of configurations"};
  std::vector<configuration_settings> settings;
  std::vector<std::string> labels;
  for (std::size_t k = 0; k < configurations.size(); ++k) {
    const std::string where = "configuration " + std::to_string(k + 1);
    const json& c = configurations[k];
    if (!c.is_object()) throw unfit{where + " is not an object"};
    settings.push_back(settings_of(c, where));
    labels.push_back(schema::text_member(c, "environment_label", where));
    add_distinct(s.renderers, optional_text(c, "gl_renderer"));
    // The scaling command records GL_VERSION per configuration: the first
    // stands for the file, as the report's configuration 1 does.
    if (k == 0) s.mesa_version = optional_text(c, "gl_version");
  }
  // Read after the configurations, since a point names its configuration by number and that number
  // is checked against the list.
  const json& points = schema::member(doc, "points", the_export);
  if (!points.is_array() || points.empty()) throw unfit{"its \"points\" is not a list of points"};
  for (std::size_t i = 0; i < points.size(); ++i)
    s.points.push_back(point_of(points[i], i, settings, labels));
  check_distinct_points(s.points);
  return s;
}

// The result's ok starts false and is set last, so each early return is a refusal. The baseline's
// members are moved out, so b must not be read for them afterwards.
loaded_export report_of(const json& doc) {
  loaded_export result;
  loaded_baseline b = baseline_from_json(doc);
  if (!b.ok) {
    result.error = std::move(b.error);
    return result;
  }
  saved_export& s = result.data;
  try {
    // The environment is read from the document itself, outside the baseline reader, so a failed
    // check has to be caught here and worded as an error.
    s.mesa_environment = optional_environment(doc);
  } catch (const unfit& u) {
    result.error = "not a report export of this version: " + u.why;
    return result;
  }
  s.kind = export_kind::report;
  s.started = std::move(b.data.started);
  s.host_name = std::move(b.data.host_name);
  s.mesa_version = std::move(b.data.mesa_version);
  s.cpu_count = b.data.cpu_count;
  for (const std::string& r : b.data.renderers) add_distinct(s.renderers, r);
  s.configurations = std::move(b.data.configurations);
  result.ok = true;
  return result;
}

loaded_export export_of(schema::loaded_json read) {
  loaded_export result;
  if (!read.ok) {
    result.error = std::move(read.error);
    return result;
  }
  const json& doc = read.doc;
  // Calling value() on anything but an object throws, hence the test first. A document without the
  // member gives null, which equals neither name and ends in the refusal below.
  const json program = doc.is_object() ? doc.value(schema::report.name_key, json()) : json();
  if (program == program_of(export_kind::report)) return report_of(doc);
  if (program != program_of(export_kind::scaling)) {
    result.error = "not " + either_kind + " (its \"program\" is neither)";
    return result;
  }
  // The lambda assigns data only once scaling_of has returned, so a refused export leaves no
  // half-filled data. An empty reason means success.
  result.error = schema::unfit_reason("not a scaling export of this version: ",
                                      [&] { result.data = scaling_of(doc); });
  result.ok = result.error.empty();
  return result;
}

}  // namespace

// The same names serve to recognise an export here and to fill "compared" in the JSON output.
const char* program_of(export_kind kind) {
  return (kind == export_kind::report ? schema::report : schema::scaling).name;
}

namespace {

// The export with its node's facts, which neither kind needs to be read.
loaded_export with_node(schema::loaded_json read) {
  // The node must be copied out before read is moved into export_of, after which its document can
  // no longer be relied on.
  const json node = read.ok && read.doc.is_object() ? read.doc.value("node", json()) : json();
  loaded_export result = export_of(std::move(read));
  if (result.ok) result.data.node = machine::node_from_json(node);
  return result;
}

}  // namespace

// The path is recorded on success; a refused file leaves it empty and carries the reason in error.
loaded_export read_saved_export(const std::string& path) {
  loaded_export result = with_node(schema::read_export_json(path, either_kind));
  if (result.ok) result.data.path = path;
  return result;
}

// Text has no file behind it, so path stays empty.
loaded_export parse_saved_export(const std::string& content) {
  return with_node(schema::parse_export_json(content, either_kind));
}

}  // namespace report::compare

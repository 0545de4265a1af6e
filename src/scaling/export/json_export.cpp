// Every run's timings as JSON, per worker and image, with the figures.
#include <cmath>

#include <nlohmann/json.hpp>

#include "machine/machine_json.h"
#include "output/json_text.h"
#include "render/device_json.h"
#include "scaling/export/exporters.h"
#include "scaling/export/wording.h"
#include "schema/documents.h"
#include "stats/summary.h"

namespace scaling {

namespace {

using json = nlohmann::ordered_json;

// To a millionth, far finer than the figures vary; null where there is no
// figure.
json number(double value) {
  // 0.12345678 becomes 123456.78, rounds to 123457 and is written as 0.123457. JSON has no
  // infinity or NaN, so those turn into null, and callers can pass a figure that may be missing
  // without a test of their own.
  return std::isfinite(value) ? json(std::round(value * 1e6) / 1e6) : json(nullptr);
}

// The images of a worker as arrays side by side: start and end in
// nanoseconds from the common start, and the pixels that differ.
json images_of(const std::vector<image_record>& images) {
  // Made arrays from the start: a default json is null, and a worker without images would then
  // give null instead of [].
  json starts = json::array(), ends = json::array(), differing = json::array();
  // Each pass appends to all three arrays, so that element i of each describes the same image.
  // Skipping a value in just one of them would break that pairing.
  for (const image_record& i : images) {
    starts.push_back(i.start_ns);
    ends.push_back(i.end_ns);
    differing.push_back(i.differing);
  }
  return {{"start_ns", starts}, {"end_ns", ends}, {"differing_pixels", differing}};
}

// The derived seconds and rates go through number(), while the start and end times from images_of
// are written unrounded, so that a reader can work the figures out again from them.
json run_of(const run_record& r) {
  json workers = json::array();
  // The first image is wrapped in a list of one, which gives "first_image" the same form as
  // "images", with arrays of length one.
  for (const worker_record& w : r.workers)
    workers.push_back({{"worker", w.worker},
                       {"seconds", number(w.seconds())},
                       {"first_image", images_of({w.first})},
                       {"images", images_of(w.images)}});
  return {{"run", r.number},
          {"seconds", number(r.seconds())},
          {"images_per_second", number(r.images_per_second())},
          {"workers", workers}};
}

// The finding's kind and figures, and the sentence the other formats show.
json finding_of(const scaling_data& data, const point& p, const finding& f) {
  json j = {{"kind", finding_name(f.kind)}};
  // The kind decides which keys exist: a wide spread has its deviation and limit, any other kind
  // an efficiency with its range and chance. Readers have to look at "kind" before they use the
  // figures, and a new kind with other figures needs a branch here.
  if (f.kind == finding_kind::wide_spread) {
    j["relative_stddev"] = number(f.value);
    j["limit"] = number(f.limit);
  } else {
    j["efficiency"] = number(f.value);
    j["lowest"] = number(f.low);
    j["highest"] = number(f.high);
    j["chance"] = number(f.chance);
  }
  j["text"] = finding_text(data, p, f);
  return j;
}

// Joins a point's identity, its summary figures and its raw runs in one object. The configuration
// is numbered from 1, which matches the "number" that configuration_of gets from
// json_export::text.
json point_of(const scaling_data& data, const point& p) {
  const configuration& c = data.configurations[p.config];
  const point_figures& f = p.figures;
  json runs = json::array(), warnings = json::array(), notes = json::array();
  for (const run_record& r : p.runs) runs.push_back(run_of(r));
  // Each finding lands in exactly one of the two lists, in its original order. Both stay [] if
  // there are none.
  for (const finding& finding : p.findings)
    (finding.is_warning() ? warnings : notes).push_back(finding_of(data, p, finding));
  return {{"configuration", p.config + 1},
          {"backend", c.backend},
          {"device", c.settings.device ? json(*c.settings.device) : json(nullptr)},
          {"environment_label", c.settings.environment_label()},
          {"mode", mode_name(p.how)},
          {"workers", p.workers},
          {"processes", p.processes},
          {"threads", p.threads()},
          {"images_per_second",
           {{"median", number(f.median)},
            {"min", number(f.min)},
            {"max", number(f.max)},
            {"relative_stddev", number(f.spread)}}},
          {"speedup", number(f.speedup)},
          {"efficiency", number(f.efficiency)},
          {"first_image_seconds_median", number(f.first_image)},
          {"image_seconds_median", number(f.image)},
          {"warnings", warnings},
          {"notes", notes},
          {"runs", runs}};
}

// A point that the recommendation names: its number in "points" (from 1),
// its name, and the geometric mean of its images per second with the
// interval that the search compared.
json named_point(const scaling_data& data, std::size_t index) {
  // The test comes before the indexing, as no_point is not a position in data.points. A missing
  // runner-up, for example, is written as null this way.
  if (index == no_point) return nullptr;
  const point& p = data.points[index];
  const stats::log_interval r = rate_interval(p);
  // Reads data.recommended without a test, so this function may be called only where a
  // recommendation exists and its fastest point is set. recommendation_of checks both before it
  // names any real point.
  const double fastest = rate_interval(data.points[data.recommended->fastest]).centre;
  // "below_fastest" is a share, not a percentage: with means of 90 and 100 images per second it is
  // 1 - 90 / 100 = 0.1, and for the fastest point itself it is 0.
  return {{"point", index + 1},
          {"name", point_name(data, p)},
          {"mode", mode_name(p.how)},
          {"processes", p.processes},
          {"threads", p.threads()},
          {"configuration", p.config + 1},
          {"runs", r.count},
          {"images_per_second",
           {{"geometric_mean", number(r.centre)},
            {"low", number(r.low)},
            {"high", number(r.high)},
            {"confidence", 0.95}}},
          {"image_seconds_median", number(p.figures.image)},
          {"below_fastest", number(1 - r.centre / fastest)}};
}

// [low, high] of a share of the fastest; null without an interval.
json interval_json(const stats::log_ratio_interval& share) {
  // One end that is not finite makes the whole interval null, so a reader finds either two numbers
  // or none.
  if (!std::isfinite(share.low) || !std::isfinite(share.high)) return nullptr;
  return json::array({number(share.low), number(share.high)});
}

// Each scene's recommended point, and its rate at every other scene's
// recommended shape over its own fastest, with its interval (null where not
// measured).
json per_scene_of(const scaling_data& data) {
  json list = json::array();
  for (const scene_recommendation& s : data.per_scene) {
    json others = json::array();
    // at_others_best runs parallel to data.per_scene and needs an entry for each j. No j is
    // skipped, not even the scene's own, so position j means the same scene in every list.
    for (std::size_t j = 0; j < data.per_scene.size(); ++j)
      others.push_back({{"scene", data.per_scene[j].scene},
                        {"size", data.per_scene[j].size},
                        {"share_of_fastest", number(s.at_others_best[j].ratio)},
                        {"share_interval", interval_json(s.at_others_best[j])}});
    json recommended = nullptr;
    // A scene for which the search found no point keeps "recommended" as null but still appears
    // with its shares. The point numbers start at 1, as they do in named_point.
    if (s.found.recommended != no_point) {
      const point& p = data.points[s.found.recommended];
      recommended = {{"point", s.found.recommended + 1},
                     {"name", point_name(data, p)},
                     {"images_per_second", number(rate_interval(p).centre)},
                     {"fastest_point", s.found.fastest + 1},
                     {"command", s.found.command}};
    }
    list.push_back({{"scene", s.scene},
                    {"size", s.size},
                    {"recommended", recommended},
                    {"at_recommended_shape_of", others}});
  }
  return list;
}

// Null if no recommendation was asked for. If the search ran but found no point, the object is
// still written, with "recommended" null and without "fastest", "runner_up" and
// "simplest_within_noise", so the state of the search stays readable.
json recommendation_of(const scaling_data& data) {
  if (!data.recommended) return nullptr;
  const recommendation& r = *data.recommended;
  // An infinite limit stands for no limit on the latency, and is written as null below.
  const bool limited = std::isfinite(r.max_latency_seconds);
  json found = {{"recommended", named_point(data, r.recommended)}};
  if (r.recommended != no_point) {
    found["fastest"] = named_point(data, r.fastest);
    found["runner_up"] = named_point(data, r.runner_up);
    found["simplest_within_noise"] = named_point(data, r.simplest);
  }
  found["told_apart"] = r.told_apart;
  found["budget_seconds"] = number(r.budget_seconds);
  found["seconds"] = number(r.seconds);
  found["budget_ended"] = r.budget_ended;
  found["too_little_measured"] = r.too_little;
  found["backends_not_measured"] = r.backends_not_measured;
  found["configurations_not_measured"] = r.configurations_not_measured;
  found["points_left_out"] = r.left_out;
  found["max_latency_seconds"] = limited ? number(r.max_latency_seconds) : json(nullptr);
  found["command"] = r.command.empty() ? json(nullptr) : json(r.command);
  found["text"] = search_summary(data);
  found["per_scene"] = per_scene_of(data);
  return found;
}

json configuration_of(const configuration& c, std::size_t number_in_list) {
  json environment = json::object();
  // The variables become keys of an object, so if a name occurs twice the later value replaces the
  // earlier one.
  for (const auto& s : c.settings.environment) environment[s.name] = s.value;
  return {{"number", number_in_list},
          {"label", c.label()},
          {"backend", c.backend},
          {"effective_backend", c.backend},
          {"device", render::chosen_device_json(c.settings.device, c.device)},
          {"scene", c.settings.scene_drawn()},
          {"size", c.settings.size_drawn()},
          {"environment_label", c.settings.environment_label()},
          {"environment", environment},
          {"gl_version", c.gl.version},
          {"gl_renderer", c.gl.renderer}};
}

// Builds the document in memory and turns it into text at the end. The json type here is ordered,
// so the keys appear in the order of the assignments in text(), and reordering those statements
// changes the output.
class json_export : public scaling_exporter {
 public:
  std::string text(const scaling_data& data) const override {
    json configurations = json::array(), points = json::array();
    // The numbers count from 1, and points refer to them through their "configuration" key, so the
    // list has to keep the order of data.configurations.
    for (std::size_t k = 0; k < data.configurations.size(); ++k)
      configurations.push_back(configuration_of(data.configurations[k], k + 1));
    // found and eligible are indexed like data.points, hence the loop by index. The cast makes
    // "eligible" true or false in JSON whatever type the elements have.
    for (std::size_t i = 0; i < data.points.size(); ++i) {
      points.push_back(point_of(data, data.points[i]));
      if (data.recommended)
        points.back()["search"] = {{"found", data.recommended->found[i]},
                                   {"eligible", static_cast<bool>(data.recommended->eligible[i])}};
    }
    // Set first so that the schema's name and version lead the document.
    json doc = {{schema::scaling.name_key, schema::scaling.name},
                {schema::version_key, schema::scaling.version}};
    machine::add_envelope(doc, data.machine, data.opts.command_line);
    // Null with a recommendation, where opts.runs does not describe the points. Each point then
    // lists its own runs.
    doc["runs_per_point"] = data.recommended ? json(nullptr) : json(data.opts.runs);
    doc["images_per_worker"] = data.opts.images;
    doc["interleaved"] = true;
    doc["timeout_seconds"] = number(data.opts.timeout_seconds);
    doc["clock"] = "CLOCK_MONOTONIC";
    doc["images_agree"] = data.images_agree();
    // The limits are taken from the constants themselves, so a changed constant shows up here
    // without an edit.
    doc["rules"] = {{"spread_warning_above_relative_stddev", number(stats::spread_limit)},
                    {"efficiency_measured_when",
                     "a one-sided Wilcoxon rank-sum test of the runs at K, divided by K, "
                     "against those at K = 1 gives a chance <= chance_limit"},
                    {"chance_limit", number(chance_limit)}};
    // Both arrays are complete by now and not read again. Moving them avoids a copy of the timings
    // of all the images.
    doc["configurations"] = std::move(configurations);
    doc["points"] = std::move(points);
    doc["recommendation"] = recommendation_of(data);
    output::add_progress(doc, data.progress);
    return output::json_text(doc);
  }
};

}  // namespace

std::unique_ptr<const scaling_exporter> json_exporter() { return std::make_unique<json_export>(); }

}  // namespace scaling

/*
 * Turns a finished run's description and timeline into one JSON document. Identification comes
 * first, then the totals of each phase and a flat list of images, both gathered in a single pass
 * over the two phases. The ordered JSON type keeps keys in the order they are inserted, so moving
 * an assignment moves its key in the output.
 */
#include "bench/run_json.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "output/json_text.h"
#include "schema/documents.h"

namespace bench {

namespace {

using json = nlohmann::ordered_json;

const char* phase_name(phase_kind kind) {
  return kind == phase_kind::single_thread ? "single_thread" : "multithreaded";
}

}  // namespace

std::string run_json(const run_description& description, const std::string& device,
                     const run_timeline& timeline) {
  json doc;
  doc[schema::bench_run.name_key] = schema::bench_run.name;
  doc[schema::version_key] = schema::bench_run.version;
  doc["backend"] = description.backend;
  doc["platform"] = description.platform;
  // An empty device becomes null, so a script can tell "none given" from a name.
  doc["device"] = device.empty() ? json(nullptr) : json(device);
  doc["gl_renderer"] = description.gl.renderer;
  doc["gl_version"] = description.gl.version;
  doc["scene"] = description.scene;
  doc["size"] = description.size.text();
  json phases = json::object();
  json images = json::array();
  for (phase_kind kind : {phase_kind::single_thread, phase_kind::multithreaded}) {
    const phase_timing& p = timeline.of(kind);
    // The durations are derived here: a start of 100 and an end of 350 give "ns" 250.
    phases[phase_name(kind)] = {
        {"start_ns", p.start_ns},      {"end_ns", p.end_ns},
        {"ns", p.end_ns - p.start_ns}, {"cpu_start_ns", p.cpu_start_ns},
        {"cpu_end_ns", p.cpu_end_ns},  {"cpu_ns", p.cpu_end_ns - p.cpu_start_ns}};
    // Only the first p.images entries were filled in; the rest of the fixed array is skipped.
    for (int i = 0; i < p.images; ++i) {
      const image_timing& image = p.image[i];
      json record = {{"phase", phase_name(kind)},
                     {"slot", image.slot},
                     {"thread", kind == phase_kind::single_thread ? "main" : "worker"},
                     {"index", image.index},
                     {"start_ns", image.start_ns},
                     {"end_ns", image.end_ns},
                     {"first_use", first_use(kind, image)}};
      // Left out for workers, whose records hold just zeros here.
      if (kind == phase_kind::single_thread) {
        record["cpu_start_ns"] = image.cpu_start_ns;
        record["cpu_end_ns"] = image.cpu_end_ns;
      }
      images.push_back(std::move(record));
    }
  }
  doc["phases"] = phases;
  doc["images"] = images;
  return output::json_text(doc);
}

}  // namespace bench

// An earlier report's JSON export, read back as the baseline to compare
// with: what each of its configurations ran and measured.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/bench_json.h"
#include "report/bench_output.h"
#include "report/counted_run.h"
#include "report/inherited_value.h"

namespace report {

// The JSON export's format version. It changes whenever a reader of an
// earlier export would misread a newer one; what each version changed is in
// CHANGELOG.md.
constexpr int json_format_version = 3;
// The oldest that a baseline may have: version 1 lacks what a comparison
// needs. Version 2 has no figures in ns (it is compared on the phases) and
// no devices (read as a report whose configurations chose none).
constexpr int oldest_baseline_version = 2;

// A baseline file larger than this is no report export (10,000 runs of a
// dozen configurations take about 30 MiB).
constexpr long long max_baseline_bytes = 256LL << 20;
// Of a baseline's JSON only what a comparison needs is kept, at most this
// many values (10,000 runs of a dozen configurations keep 360,000), which
// bounds the memory it takes to some 100 MiB whatever the file holds.
constexpr std::size_t max_baseline_values = std::size_t{1} << 20;
// An export nests 7 levels deep; a baseline may nest at most this deep.
constexpr int max_baseline_depth = 32;
// At most this many bytes of a baseline may pass without a string or a
// number beginning: the longest string a report writes is a value of its
// command line (at most 128 KiB, as Linux passes an argument), escaped.
constexpr std::size_t max_baseline_token_bytes = std::size_t{1} << 20;

struct baseline_configuration {
  int number = 0;      // in the baseline, from 1
  std::string label;
  std::string backend;  // the back end it ran on
  std::optional<std::string> device;  // its DEVICE; none in version 2
  std::vector<env_setting> environment;
  std::vector<runtimes> runs;  // the measured runs
  std::string image_hash;      // of its reference image; "" when unknown
  std::vector<image_figures> figures;  // of each run, in order; unknown before version 3
  // Its scene and size; none in exports made before there were scenes,
  // whose configurations drew the spheres at 512x512.
  std::optional<std::string> scene = std::nullopt, size = std::nullopt;

  std::optional<std::string> bench = std::nullopt;  // its bench=PATH; none before there was one
  // Its counted run's count per steady image and digest, of a report of
  // --metric instructions; unknown otherwise.
  counted_figures counted = {};

  // Its settings with the back end always named.
  configuration_settings as_run() const {
    return {backend, device, environment, scene, size, bench};
  }
};

struct baseline {
  std::string path;
  std::string started;  // as the export has it
  int format_version = json_format_version;
  std::string mesa_version;
  long cpu_count = -1;    // -1 when the export does not say
  std::string host_name;  // "" when the export does not say
  std::vector<baseline_configuration> configurations;
  // The GL_RENDERER of each configuration, in their order; "" when unknown.
  std::vector<std::string> renderers;
};

// An export's JSON as far as a baseline or a comparison reads it: the
// figures, never the padding, summaries or timings of each worker.
struct loaded_json {
  bool ok = false;
  nlohmann::ordered_json doc;
  std::string error;  // why it cannot be read, when !ok
};

struct loaded_baseline {
  bool ok = false;
  baseline data;
  std::string error;  // why it cannot be used, when !ok
};

// Reads an export's text, the whole of it. Refuses, with what is wrong,
// anything that is not JSON (a NUL byte included), not an export of this
// program, of another format version, missing a figure it needs, with more
// runs in a configuration than a report makes or more values than
// max_baseline_values; two configurations with the same settings too; and
// says so when memory runs out.
loaded_baseline parse_baseline(const std::string& content);
// The same for a file, which must be readable and at most
// max_baseline_bytes: a regular file is refused by its size before it is
// read, anything else once that much has come. The file is parsed as it is
// read, never held whole.
loaded_baseline read_baseline(const std::string& path);

// The two steps of the above, for a reader of the exports of either
// command: the JSON read under the same limits (kind names what it must be
// in a message, "not KIND: it is not JSON"), and the baseline made of it.
loaded_json parse_export_json(const std::string& content, const std::string& kind);
loaded_json read_export_json(const std::string& path, const std::string& kind);
loaded_baseline baseline_from_json(const nlohmann::ordered_json& doc);

// What the readers of an export's JSON share. Thrown at the first thing in
// it that does not fit, with what that is; caught by the reader, which
// says it once.
struct unfit_export {
  std::string why;
};
// A member of an object, or unfit_export: `where` names the object in the
// message, such as "configuration 3's run 2" ("... has no \"runs\"").
const nlohmann::ordered_json& member(const nlohmann::ordered_json& object, const char* name,
                                     const std::string& where);
// The same, which must be a string.
std::string text_member(const nlohmann::ordered_json& object, const char* name,
                        const std::string& where);
// The same where it may be null or missing: none then.
std::optional<std::string> optional_text_member(const nlohmann::ordered_json& object,
                                                const char* name, const std::string& where);
// The DEVICE of configuration `c` of an export: none where its "device" is
// null or missing (exports made before devices), otherwise the object's
// "given" ("spec" in the exports of the release before), or unfit_export.
std::optional<std::string> device_member(const nlohmann::ordered_json& c,
                                         const std::string& where);
// The bench=PATH of configuration `c`: none where "bench" is null or
// missing (exports made before it), otherwise a path, or unfit_export.
std::optional<std::string> bench_member(const nlohmann::ordered_json& c,
                                        const std::string& where);

}  // namespace report

// An earlier report's JSON export, read back as the baseline to compare
// with: what each of its configurations ran and measured.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine/machine.h"
#include "report/bench_json.h"
#include "report/bench_output.h"
#include "report/counted_run.h"
#include "report/inherited_value.h"
#include "schema/reader.h"

namespace report {

struct baseline_configuration {
  int number = 0;  // in the baseline, from 1
  std::string label;
  std::string backend;                // the back end it ran on
  std::optional<std::string> device;  // its DEVICE; none in version 2
  std::vector<env_setting> environment;
  std::vector<runtimes> runs;          // the measured runs
  std::string image_hash;              // of its reference image; "" when unknown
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
  int format_version = schema::report.version;
  // When and where it was made, as its envelope says: started as the
  // export has it, mesa_version "" where it is null.
  machine::facts machine;
  std::vector<baseline_configuration> configurations;
  // The GL_RENDERER of each configuration, in their order; "" when unknown.
  std::vector<std::string> renderers;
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
// schema::max_export_values; two configurations with the same settings too; and
// says so when memory runs out.
loaded_baseline parse_baseline(const std::string& content);
// The same for a file, which must be readable and at most
// schema::max_export_bytes: a regular file is refused by its size before it is
// read, anything else once that much has come. The file is parsed as it is
// read, never held whole.
loaded_baseline read_baseline(const std::string& path);

// The baseline made of an export's JSON as schema::parse_export_json()
// keeps it, refused as parse_baseline() refuses a file.
loaded_baseline baseline_from_json(const nlohmann::ordered_json& doc);

}  // namespace report

// A saved JSON export of the report or of the scaling command, read back
// for a comparison: the facts of the machine it was made on and the figures
// that a comparison matches across files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "report/baseline.h"

namespace report::compare {

// Which command made an export; a comparison compares exports of one.
enum class export_kind { report, scaling };
// Its document's name, as an export's "program" holds it (schema/documents.h).
const char* program_of(export_kind kind);

// A point of a scaling export: a configuration, a mode and a worker count K,
// the images per second of each run and the speed-up over K = 1.
struct saved_point {
  configuration_settings settings;  // the back end always named
  std::string label;                // the configuration's environment label
  // "threads", "processes", or "hybrid 2x4" for 2 processes of 4 threads.
  std::string mode;
  int workers = 0;                        // K, all the threads of all the processes
  std::vector<double> images_per_second;  // of each run with a figure
  double speedup = 0;                     // NaN where the export has none
};

struct saved_export {
  std::string path;
  export_kind kind = export_kind::report;
  // What its envelope says, each fact unknown where it does not; its
  // mesa_version is the GL_VERSION of its first configuration, "" where it
  // is not known.
  machine::facts machine;
  std::vector<std::string> renderers;  // each distinct GL_RENDERER, in order
  // What a report export measured; what a scaling export's points did.
  std::vector<baseline_configuration> configurations;
  std::vector<saved_point> points;
};

struct loaded_export {
  bool ok = false;
  saved_export data;
  std::string error;  // why it cannot be compared, when !ok
};

// Reads a file as --baseline does, under the same limits (its size, depth,
// the values kept, a NUL byte, memory), and takes what a comparison needs
// from an export of either command: refused, with the reason, when it is
// neither, of a format version this program does not read, or lacks a
// figure.
loaded_export read_saved_export(const std::string& path);
// The same for an export's text.
loaded_export parse_saved_export(const std::string& content);

}  // namespace report::compare

// Which members of an export its reader keeps: the table that a new figure
// read back is added to, one row a key. Whatever is not in it is read past
// without being built (padding, summaries, the timings of each worker), so
// the memory a read takes is bounded by what is kept, not by the file.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>

namespace schema {

// Which part of an export a JSON value is, as far as the reader keeps it.
enum class part {
  dropped,         // not needed: never built
  figure,          // a string or number it reads (a list or object there is kept empty)
  top,             // the export
  configurations,  // its list of configurations
  configuration,
  environment,  // NAME: "VALUE" of every member
  runs,
  run,
  image,    // reference_image
  device,   // its device: null, or an object of which "given" (or "spec") is read
  counted,  // counted_instructions: null, or its count per image and digest
  points,   // a scaling export's list of points
  point,
  node,  // the node it ran on: its facts, each a string or null
};

// A member `name` of an object of part `in`, which is of part `is`.
struct kept_key {
  part in;
  const char* name;
  part is = part::figure;
};

inline constexpr kept_key kept_keys[] = {
    // The export, of either command.
    {part::top, "program"},
    {part::top, "format_version"},
    {part::top, "started"},
    {part::top, "mesa_version"},
    {part::top, "cpu_count"},
    {part::top, "host_name"},
    {part::top, "configurations", part::configurations},
    {part::top, "points", part::points},
    {part::top, "node", part::node},
    {part::top, "mesa_environment", part::environment},
    // A configuration, of either command.
    {part::configuration, "label"},
    {part::configuration, "environment_label"},
    {part::configuration, "effective_backend"},
    {part::configuration, "gl_renderer"},
    {part::configuration, "gl_version"},
    {part::configuration, "scene"},
    {part::configuration, "size"},
    {part::configuration, "bench"},
    {part::configuration, "environment", part::environment},
    {part::configuration, "runs", part::runs},
    {part::configuration, "reference_image", part::image},
    {part::configuration, "device", part::device},
    {part::configuration, "counted_instructions", part::counted},
    {part::counted, "per_steady_image"},
    {part::counted, "digest"},
    {part::image, "fnv1a64"},
    {part::device, "given"},
    {part::device, "spec"},  // in the exports of the release before, which had no "given"
    // A run: the report's figures, or a scaling point's rate.
    {part::run, "single_seconds"},
    {part::run, "multithreaded_seconds"},
    {part::run, "steady_image_ns"},
    {part::run, "multithreaded_ns"},
    {part::run, "serial_image_ns"},
    {part::run, "cpu_image_ns"},
    {part::run, "cpu_multithreaded_ns"},
    {part::run, "images_per_second"},
    // A point of a scaling export.
    {part::point, "configuration"},
    {part::point, "mode"},
    {part::point, "workers"},
    {part::point, "processes"},
    {part::point, "speedup"},
    {part::point, "runs", part::runs},
};

// The parts whose every member is kept, whatever its name.
inline constexpr part whole_parts[] = {part::environment, part::node};

// A list of part `list` holds elements of part `holds`.
struct kept_list {
  part list;
  part holds;
};

inline constexpr kept_list kept_lists[] = {
    {part::configurations, part::configuration},
    {part::runs, part::run},
    {part::points, part::point},
};

// The part of member `key` of an object of part `object`.
inline part member_part(part object, const std::string& key) {
  if (std::find(std::begin(whole_parts), std::end(whole_parts), object) != std::end(whole_parts))
    return part::figure;
  for (const kept_key& k : kept_keys)
    if (k.in == object && key == k.name) return k.is;
  return part::dropped;
}

// The part of the elements of a list of part `list`.
inline part element_part(part list) {
  for (const kept_list& l : kept_lists)
    if (l.list == list) return l.holds;
  return part::dropped;
}

}  // namespace schema

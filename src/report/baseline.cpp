#include "report/baseline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "process/env_setting.h"
#include "process/interrupts.h"

namespace report {

namespace {

using json = nlohmann::ordered_json;

// Thrown, inside this file only, at the first thing that does not fit.
struct unfit {
  std::string why;
};

const json& member(const json& object, const char* name, const std::string& where) {
  const auto it = object.find(name);
  if (it == object.end()) throw unfit{where + " has no \"" + name + "\""};
  return *it;
}

std::string text_member(const json& object, const char* name, const std::string& where) {
  const json& value = member(object, name, where);
  if (!value.is_string()) throw unfit{where + "'s \"" + name + "\" is not a string"};
  return value.get<std::string>();
}

// A runtime as the export writes it: seconds, in whole hundredths.
int centis_member(const json& run, const char* name, const std::string& where) {
  const json& value = member(run, name, where);
  const double seconds = value.is_number() ? value.get<double>() : -1;
  if (!(seconds >= 0 && seconds <= 1e6))
    throw unfit{where + "'s \"" + name + "\" is not a number of seconds"};
  return static_cast<int>(std::lround(seconds * 100));
}

baseline_configuration configuration_of(const json& c, std::size_t index) {
  const std::string where = "configuration " + std::to_string(index + 1);
  if (!c.is_object()) throw unfit{where + " is not an object"};
  baseline_configuration b;
  b.number = static_cast<int>(index + 1);
  b.label = text_member(c, "label", where);
  b.backend = text_member(c, "effective_backend", where);
  const json& environment = member(c, "environment", where);
  if (!environment.is_object()) throw unfit{where + "'s \"environment\" is not an object"};
  for (const auto& [name, value] : environment.items()) {
    if (!process::valid_env_name(name) || !value.is_string())
      throw unfit{where + "'s \"environment\" has an entry that is not NAME: \"VALUE\""};
    b.settings.push_back({name, value.get<std::string>()});
  }
  const json& runs = member(c, "runs", where);
  if (!runs.is_array() || runs.empty())
    throw unfit{where + "'s \"runs\" is not a list of runs"};
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::string run_where = where + "'s run " + std::to_string(r + 1);
    if (!runs[r].is_object()) throw unfit{run_where + " is not an object"};
    runtimes t;
    t.single_centis = centis_member(runs[r], "single_seconds", run_where);
    t.threaded_centis = centis_member(runs[r], "multithreaded_seconds", run_where);
    b.runs.push_back(t);
  }
  const json& image = member(c, "reference_image", where);
  if (image.is_object()) {
    b.image_hash = text_member(image, "fnv1a64", where + "'s \"reference_image\"");
  } else if (!image.is_null()) {
    throw unfit{where + "'s \"reference_image\" is neither an object nor null"};
  }
  return b;
}

baseline baseline_of(const json& doc) {
  if (!doc.is_object() || doc.value("program", json()) != "offscreen-bench-report")
    throw unfit{"it is not an export of offscreen-bench-report (no \"program\": "
                "\"offscreen-bench-report\")"};
  const json& version = member(doc, "format_version", "the export");
  if (!version.is_number_integer()) throw unfit{"its \"format_version\" is not a number"};
  const long long v = version.get<long long>();
  if (v < json_format_version)
    throw unfit{"it has format version " + std::to_string(v) +
                ", which records neither the back end of each configuration nor its "
                "image; this report reads version " +
                std::to_string(json_format_version) +
                " only: make the baseline again with this version"};
  if (v > json_format_version)
    throw unfit{"it has format version " + std::to_string(v) +
                ", newer than this report reads (" + std::to_string(json_format_version) +
                ")"};
  baseline b;
  b.started = text_member(doc, "started", "the export");
  const json& mesa = member(doc, "mesa_version", "the export");
  b.mesa_version = mesa.is_string() ? mesa.get<std::string>() : "";
  const json& configs = member(doc, "configurations", "the export");
  if (!configs.is_array() || configs.empty())
    throw unfit{"its \"configurations\" is not a list of configurations"};
  for (std::size_t k = 0; k < configs.size(); ++k) {
    b.configs.push_back(configuration_of(configs[k], k));
    for (std::size_t e = 0; e < k; ++e)
      if (b.configs[e].as_run().same_as(b.configs[k].as_run()))
        throw unfit{"configurations " + std::to_string(e + 1) + " and " +
                    std::to_string(k + 1) + " have the same settings"};
  }
  return b;
}

}  // namespace

loaded_baseline parse_baseline(const std::string& content) {
  loaded_baseline result;
  json doc;
  try {
    doc = json::parse(content);
  } catch (const json::exception& e) {
    // nlohmann's message starts with its own error code: keep what follows.
    std::string what = e.what();
    const std::size_t bracket = what.find("] ");
    if (bracket != std::string::npos) what = what.substr(bracket + 2);
    result.error = "not a report export: it is not JSON (" + what + ")";
    return result;
  }
  try {
    result.data = baseline_of(doc);
  } catch (const unfit& u) {
    result.error = "not a report export of this version: " + u.why;
    return result;
  } catch (const json::exception& e) {
    result.error = std::string("not a report export of this version: ") + e.what();
    return result;
  }
  result.ok = true;
  return result;
}

loaded_baseline read_baseline(const std::string& path) {
  loaded_baseline result;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = std::strerror(errno);
    return result;
  }
  std::string content;
  char chunk[65536];
  int error = 0;
  bool too_big = false;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) error = EISDIR;
  while (error == 0) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    // A stop signal ends the wait on a FIFO that nobody writes.
    if (n < 0 && errno == EINTR && process::interrupt_signal() == 0) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    content.append(chunk, static_cast<std::size_t>(n));
    if (static_cast<long long>(content.size()) > max_baseline_bytes) {
      too_big = true;
      break;
    }
  }
  close(fd);
  if (error != 0) {
    result.error = std::strerror(error);
    return result;
  }
  if (too_big) {
    result.error = "not a report export: larger than " +
                   std::to_string(max_baseline_bytes >> 20) + " MiB";
    return result;
  }
  result = parse_baseline(content);
  if (result.ok) result.data.path = path;
  return result;
}

}  // namespace report

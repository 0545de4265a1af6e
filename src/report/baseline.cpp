#include "report/baseline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "cli/run_limits.h"
#include "process/env_setting.h"
#include "process/interrupts.h"

namespace report {

namespace {

using json = nlohmann::ordered_json;

using unfit = unfit_export;
// Thrown, inside this file only, when reading the file fails: errno.
struct unreadable {
  int error;
};

const std::string too_big = "larger than " + std::to_string(max_baseline_bytes >> 20) + " MiB";

// The text of a baseline, handed to the parser a chunk at a time as it
// reads on, so that a file is never held whole. It ends where the text
// ends: nlohmann's parser would take a NUL byte for the end and accept
// whatever follows, so a NUL is refused here. And as nlohmann's lexer keeps
// every byte from the start of the last string or number it read (the
// string twice), padding of white space, brackets or literals included, no
// more than max_baseline_token_bytes may pass without a new one.
class chunked_text {
 public:
  // Puts up to `size` more bytes at `into` and returns how many; 0 at the end.
  using reader = std::function<std::size_t(char* into, std::size_t size)>;
  explicit chunked_text(reader read) : read_(std::move(read)) {}

  bool at_end() {
    if (next_ == filled_) refill();
    return filled_ == 0;
  }
  char current() const { return chunk_[next_]; }
  void advance() { ++next_; }

  // An input iterator over the text, the form nlohmann's parser reads.
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    iterator() = default;  // the end
    explicit iterator(chunked_text& text) : text_(&text) {}
    char operator*() const { return text_->current(); }
    iterator& operator++() {
      text_->advance();
      return *this;
    }
    bool operator==(const iterator& other) const { return ended() == other.ended(); }
    bool operator!=(const iterator& other) const { return !(*this == other); }

   private:
    bool ended() const { return text_ == nullptr || text_->at_end(); }
    chunked_text* text_ = nullptr;
  };

 private:
  void refill() {
    next_ = 0;
    filled_ = read_(chunk_, sizeof chunk_);
    if (const void* nul = std::memchr(chunk_, '\0', filled_))
      throw unfit{"it is not JSON (byte " +
                  std::to_string(total_ + static_cast<std::size_t>(
                                              static_cast<const char*>(nul) - chunk_) + 1) +
                  " is a NUL byte)"};
    for (std::size_t i = 0; i < filled_; ++i) follow(chunk_[i], total_ + i);
    total_ += filled_;
    if (static_cast<long long>(total_) > max_baseline_bytes) throw unfit{too_big};
  }

  // Follows the strings and numbers byte by byte: at is the byte's offset
  // in the text.
  void follow(char c, std::size_t at) {
    bool starts = false;  // a string or a number
    if (in_string_) {
      if (escaped_)
        escaped_ = false;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        in_string_ = false;
    } else {
      const bool numeric = c != '\0' && std::strchr("0123456789+-.eE", c);
      starts = c == '"' || (numeric && !in_number_ && c != '+' && c != '.');
      in_string_ = c == '"';
      in_number_ = numeric;
    }
    if (starts) {
      run_ = 0;
      run_start_ = at;
    }
    if (++run_ > max_baseline_token_bytes)
      throw unfit{"from byte " + std::to_string(run_start_ + 1) + " on, more than " +
                  std::to_string(max_baseline_token_bytes >> 20) +
                  " MiB pass without a new string or number, which no report writes"};
  }

  reader read_;
  char chunk_[65536];
  std::size_t next_ = 0, filled_ = 0;
  std::size_t total_ = 0;  // bytes read so far
  bool in_string_ = false, escaped_ = false, in_number_ = false;
  // The bytes since the last string or number began, and where that was.
  std::size_t run_ = 0, run_start_ = 0;
};

// Which part of an export a JSON value is, as far as the baseline reads it.
enum class part {
  dropped,         // not needed: never built
  figure,          // a string or number it reads (a list or object there is kept empty)
  top,             // the export
  configurations,  // its list of configurations
  configuration,
  environment,
  runs,
  run,
  image,   // reference_image
  device,  // its device: null, or an object of which "given" (or "spec") is read
  counted,  // counted_instructions: null, or its count per image and digest
  points,  // a scaling export's list of points
  point,
  node,  // the node it ran on: its facts, each a string or null
};

part member_part(part object, const std::string& key) {
  auto among = [&](std::initializer_list<const char*> names) {
    return std::find(names.begin(), names.end(), key) != names.end();
  };
  switch (object) {
    case part::top:
      if (key == "configurations") return part::configurations;
      if (key == "points") return part::points;
      if (key == "node") return part::node;
      if (key == "mesa_environment") return part::environment;
      return among({"program", "format_version", "started", "mesa_version", "cpu_count",
                    "host_name"})
                 ? part::figure
                 : part::dropped;
    case part::configuration:
      if (key == "environment") return part::environment;
      if (key == "runs") return part::runs;
      if (key == "reference_image") return part::image;
      if (key == "device") return part::device;
      if (key == "counted_instructions") return part::counted;
      return among({"label", "environment_label", "effective_backend", "gl_renderer",
                    "gl_version", "scene", "size", "bench"})
                 ? part::figure
                 : part::dropped;
    case part::environment: return part::figure;
    case part::run:
      return among({"single_seconds", "multithreaded_seconds", "steady_image_ns",
                    "multithreaded_ns", "images_per_second", "serial_image_ns"})
                 ? part::figure
                 : part::dropped;
    case part::point:
      if (key == "runs") return part::runs;
      return among({"configuration", "mode", "workers", "processes", "speedup"})
                 ? part::figure
                 : part::dropped;
    case part::image: return key == "fnv1a64" ? part::figure : part::dropped;
    case part::counted:
      return key == "per_steady_image" || key == "digest" ? part::figure : part::dropped;
    case part::device: return key == "given" || key == "spec" ? part::figure : part::dropped;
    case part::node: return part::figure;
    default: return part::dropped;
  }
}

part element_part(part list) {
  if (list == part::configurations) return part::configuration;
  if (list == part::runs) return part::run;
  if (list == part::points) return part::point;
  return part::dropped;
}

// The JSON of the parts of an export that a baseline reads, built from the
// parser's events: padding, summaries and the rest are read past without
// being built, and at most max_baseline_values values are kept.
// (nlohmann's own filtering parser searches a list for a dropped member
// whenever an object in it ends, which takes quadratic time.)
class needed_parts {
 public:
  json root;

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(json::number_integer_t value) { return add(value); }
  bool number_unsigned(json::number_unsigned_t value) { return add(value); }
  bool number_float(json::number_float_t value, const json::string_t&) { return add(value); }
  bool string(json::string_t& value) { return add(std::move(value)); }
  bool binary(json::binary_t&) { return add(nullptr); }  // not in JSON text
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& name) {
    frame& f = open_.back();
    if (f.node == nullptr) return true;
    f.member = member_part(f.what, name);
    f.key = std::move(name);
    return true;
  }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

 private:
  struct frame {
    json* node;  // nullptr where dropped
    part what;
    std::string key;                // an object's current member
    part member = part::dropped;    // and its part
    // Where each member of a kept object is in it.
    std::unordered_map<std::string, std::size_t> index;
  };

  // The part of a new value in the innermost open list or object.
  part inner() const {
    const frame& f = open_.back();
    if (f.node == nullptr) return part::dropped;
    return f.node->is_array() ? element_part(f.what) : f.member;
  }

  // Puts the value where it belongs, if it is kept: the address it has there.
  json* place(json value, part p) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    if (p == part::dropped) return nullptr;
    if (++kept_ > max_baseline_values)
      throw unfit{"its configurations hold more than " +
                  std::to_string(max_baseline_values) + " values, more than any report writes"};
    frame& f = open_.back();
    if (f.node->is_array()) {
      f.node->push_back(std::move(value));
      return &f.node->back();
    }
    // An ordered object finds a member by searching its list, so that
    // (*f.node)[f.key] would take quadratic time over an environment of a
    // million entries: the frame's index finds it instead. A member given
    // twice keeps its first place and its last value, as the ordered
    // object's own operator[] does.
    json::object_t& members = f.node->get_ref<json::object_t&>();
    const auto [at, added] = f.index.try_emplace(f.key, members.size());
    if (added) {
      members.json::object_t::Container::emplace_back(f.key, std::move(value));
      return &members.json::object_t::Container::back().second;
    }
    json& slot = members.json::object_t::Container::operator[](at->second).second;
    slot = std::move(value);
    return &slot;
  }

  bool add(json value) {
    place(std::move(value), open_.empty() ? part::top : inner());
    return true;
  }
  bool open(json container) {
    if (open_.size() >= static_cast<std::size_t>(max_baseline_depth))
      throw unfit{"it nests deeper than " + std::to_string(max_baseline_depth) +
                  " levels, where a report export nests 7"};
    const part p = open_.empty() ? part::top : inner();
    // A list or object that stands for a figure is kept, empty, so that
    // the message says what is there instead.
    json* node = place(std::move(container), p);
    open_.push_back({node, p, {}, part::dropped, {}});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  // The open lists and objects, outermost first. A list or object in one
  // that is dropped is dropped too: its node is nullptr.
  std::vector<frame> open_;
  std::size_t kept_ = 0;
};

json parse_needed(chunked_text& text) {
  needed_parts parts;
  json::sax_parse(chunked_text::iterator(text), chunked_text::iterator(), &parts);
  return std::move(parts.root);
}

// A value for a message: at most 40 bytes of it as it is written; a list or
// an object by its kind, as what it holds is not kept where a figure belongs.
std::string shown(const json& value) {
  if (value.is_array()) return "a list";
  if (value.is_object()) return "an object";
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 40) + "…";
  return text;
}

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
  const json& environment = member(c, "environment", where);
  if (!environment.is_object()) throw unfit{where + "'s \"environment\" is not an object"};
  for (const auto& [name, value] : environment.items()) {
    if (!process::valid_env_name(name) || !value.is_string())
      throw unfit{where + "'s \"environment\" has an entry that is not NAME: \"VALUE\""};
    b.environment.push_back({name, value.get<std::string>()});
  }
  b.bench = bench_member(c, where);
  const json& runs = member(c, "runs", where);
  if (!runs.is_array() || runs.empty())
    throw unfit{where + "'s \"runs\" is not a list of runs"};
  if (runs.size() > static_cast<std::size_t>(cli::max_runs))
    throw unfit{where + " has " + std::to_string(runs.size()) + " runs, more than a report makes (" +
                std::to_string(cli::max_runs) + ")"};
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

// The export's format version, which must be this report's or version 2.
int check_version(const json& version) {
  if (!version.is_number())
    throw unfit{"its \"format_version\" is not a number but " + shown(version)};
  if (version.is_number_float())
    throw unfit{"its \"format_version\" is not a whole number but " + shown(version)};
  // nlohmann keeps a whole number unsigned unless it is negative, so one
  // above the largest signed 64-bit number is still itself.
  const bool positive = version.is_number_unsigned();
  const std::uint64_t v = positive ? version.get<std::uint64_t>() : 0;
  const std::string written = version.dump();
  if (v >= static_cast<std::uint64_t>(oldest_baseline_version) &&
      v <= static_cast<std::uint64_t>(json_format_version))
    return static_cast<int>(v);
  if (v == 1)
    throw unfit{"it has format version 1, which records neither the back end of each "
                "configuration nor its image; this report reads versions " +
                std::to_string(oldest_baseline_version) + " and " +
                std::to_string(json_format_version) +
                " only: make the baseline again with this version"};
  if (v > static_cast<std::uint64_t>(json_format_version))
    throw unfit{"it has format version " + written + ", newer than this report reads (" +
                std::to_string(json_format_version) + ")"};
  throw unfit{"it has format version " + written + ", which no report writes"};
}

// The first two configurations, in the order of the file, that have the same
// settings, if any: found by sorting their keys, not by comparing every pair.
void check_distinct(const std::vector<baseline_configuration>& configurations) {
  using keyed = std::pair<configuration_settings::key_type, std::size_t>;
  std::vector<keyed> keys;
  keys.reserve(configurations.size());
  for (std::size_t k = 0; k < configurations.size(); ++k) keys.emplace_back(configurations[k].as_run().key(), k);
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
  if (!doc.is_object() || doc.value("program", json()) != "offscreen-bench-report")
    throw unfit{"it is not an export of offscreen-bench-report (no \"program\": "
                "\"offscreen-bench-report\")"};
  const std::string where = "the export";
  baseline b;
  b.format_version = check_version(member(doc, "format_version", where));
  b.started = text_member(doc, "started", where);
  const json& mesa = member(doc, "mesa_version", where);
  b.mesa_version = mesa.is_string() ? mesa.get<std::string>() : "";
  // Facts that an export of this version may lack: kept when they are there.
  const auto cpus = doc.find("cpu_count");
  if (cpus != doc.end() && cpus->is_number_integer()) b.cpu_count = cpus->get<long>();
  const auto host = doc.find("host_name");
  if (host != doc.end() && host->is_string()) b.host_name = host->get<std::string>();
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

// nlohmann's message starts with its own error code: keep what follows.
std::string without_code(const std::string& what) {
  const std::size_t bracket = what.find("] ");
  return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

loaded_json parse_text(chunked_text& text, const std::string& kind) {
  loaded_json result;
  try {
    try {
      result.doc = parse_needed(text);
    } catch (const json::exception& e) {
      result.error = "not " + kind + ": it is not JSON (" + without_code(e.what()) + ")";
      return result;
    } catch (const unfit& u) {
      result.error = "not " + kind + ": " + u.why;
      return result;
    }
  } catch (const std::bad_alloc&) {
    result.error = "not enough memory to read it";
    return result;
  }
  result.ok = true;
  return result;
}

loaded_baseline baseline_from(loaded_json read) {
  loaded_baseline result;
  if (!read.ok) {
    result.error = std::move(read.error);
    return result;
  }
  result = baseline_from_json(read.doc);
  return result;
}

}  // namespace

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

std::optional<std::string> optional_text_member(const json& object, const char* name,
                                                const std::string& where) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return text_member(object, name, where);
}

std::optional<std::string> device_member(const json& c, const std::string& where) {
  const auto device = c.find("device");
  if (device == c.end() || device->is_null()) return std::nullopt;
  if (!device->is_object()) throw unfit{where + "'s \"device\" is neither an object nor null"};
  const char* name = device->contains("given") || !device->contains("spec") ? "given" : "spec";
  return text_member(*device, name, where + "'s \"device\"");
}

std::optional<std::string> bench_member(const json& c, const std::string& where) {
  const auto bench = c.find("bench");
  if (bench == c.end() || bench->is_null()) return std::nullopt;
  if (!bench->is_string() || bench->get<std::string>().empty())
    throw unfit{where + "'s \"bench\" is neither a path nor null"};
  return bench->get<std::string>();
}

loaded_baseline baseline_from_json(const nlohmann::ordered_json& doc) {
  loaded_baseline result;
  try {
    try {
      result.data = baseline_of(doc);
    } catch (const unfit& u) {
      result.error = "not a report export of this version: " + u.why;
      return result;
    } catch (const json::exception& e) {
      result.error = std::string("not a report export of this version: ") + e.what();
      return result;
    }
  } catch (const std::bad_alloc&) {
    result.error = "not enough memory to read it";
    return result;
  }
  result.ok = true;
  return result;
}

loaded_json parse_export_json(const std::string& content, const std::string& kind) {
  std::size_t given = 0;
  chunked_text text([&](char* into, std::size_t size) {
    const std::size_t n = std::min(size, content.size() - given);
    std::memcpy(into, content.data() + given, n);
    given += n;
    return n;
  });
  return parse_text(text, kind);
}

loaded_baseline parse_baseline(const std::string& content) {
  return baseline_from(parse_export_json(content, "a report export"));
}

loaded_baseline read_baseline(const std::string& path) {
  loaded_baseline result = baseline_from(read_export_json(path, "a report export"));
  if (result.ok) result.data.path = path;
  return result;
}

loaded_json read_export_json(const std::string& path, const std::string& kind) {
  loaded_json result;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = std::strerror(errno);
    return result;
  }
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    result.error = std::strerror(EISDIR);
  } else if (known && S_ISREG(st.st_mode) && st.st_size > max_baseline_bytes) {
    result.error = "not " + kind + ": " + too_big;  // said without reading it
  } else {
    chunked_text text([fd](char* into, std::size_t size) -> std::size_t {
      for (;;) {
        const ssize_t n = read(fd, into, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        // A stop signal ends the wait on a FIFO that nobody writes.
        if (errno != EINTR || process::interrupt_signal() != 0) throw unreadable{errno};
      }
    });
    try {
      result = parse_text(text, kind);
    } catch (const unreadable& u) {
      result = loaded_json();
      result.error = std::strerror(u.error);
    }
  }
  close(fd);
  return result;
}

}  // namespace report

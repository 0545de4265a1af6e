#include "schema/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <unordered_map>

#include "process/interrupts.h"
#include "schema/kept_keys.h"

namespace schema {

namespace {

using json = nlohmann::ordered_json;

using unfit = unfit_export;
// Thrown, inside this file only, when reading the file fails: errno.
struct unreadable {
  int error;
};

const std::string too_big_text = "larger than " + std::to_string(max_export_bytes >> 20) + " MiB";

// The text of an export, handed to the parser a chunk at a time as it
// reads on, so that a file is never held whole. It ends where the text
// ends: nlohmann's parser would take a NUL byte for the end and accept
// whatever follows, so a NUL is refused here. And as nlohmann's lexer keeps
// every byte from the start of the last string or number it read (the
// string twice), padding of white space, brackets or literals included, no
// more than max_export_token_bytes may pass without a new one.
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
                  std::to_string(total_ +
                                 static_cast<std::size_t>(static_cast<const char*>(nul) - chunk_) +
                                 1) +
                  " is a NUL byte)"};
    for (std::size_t i = 0; i < filled_; ++i) follow(chunk_[i], total_ + i);
    total_ += filled_;
    if (static_cast<long long>(total_) > max_export_bytes) throw unfit{too_big_text};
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
    if (++run_ > max_export_token_bytes)
      throw unfit{"from byte " + std::to_string(run_start_ + 1) + " on, more than " +
                  std::to_string(max_export_token_bytes >> 20) +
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

// The JSON of the parts of an export that its reader keeps, built from the
// parser's events: padding, summaries and the rest are read past without
// being built, and at most max_export_values values are kept.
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
    std::string key;              // an object's current member
    part member = part::dropped;  // and its part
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
    if (++kept_ > max_export_values)
      throw unfit{"its configurations hold more than " + std::to_string(max_export_values) +
                  " values, more than any report writes"};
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
    if (open_.size() >= static_cast<std::size_t>(max_export_depth))
      throw unfit{"it nests deeper than " + std::to_string(max_export_depth) +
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

}  // namespace

const std::string& too_big() { return too_big_text; }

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

std::vector<process::env_setting> environment_member(const json& c, const std::string& where) {
  const json& environment = member(c, "environment", where);
  if (!environment.is_object()) throw unfit{where + "'s \"environment\" is not an object"};
  std::vector<process::env_setting> settings;
  for (const auto& [name, value] : environment.items()) {
    if (!process::valid_env_name(name) || !value.is_string())
      throw unfit{where + "'s \"environment\" has an entry that is not NAME: \"VALUE\""};
    settings.push_back({name, value.get<std::string>()});
  }
  return settings;
}

int report_version(const json& version) {
  if (!version.is_number())
    throw unfit{"its \"format_version\" is not a number but " + shown(version)};
  if (version.is_number_float())
    throw unfit{"its \"format_version\" is not a whole number but " + shown(version)};
  // nlohmann keeps a whole number unsigned unless it is negative, so one
  // above the largest signed 64-bit number is still itself.
  const bool positive = version.is_number_unsigned();
  const std::uint64_t v = positive ? version.get<std::uint64_t>() : 0;
  const std::string written = version.dump();
  if (v >= static_cast<std::uint64_t>(report.oldest_read) &&
      v <= static_cast<std::uint64_t>(report.version))
    return static_cast<int>(v);
  if (v == 1)
    throw unfit{"it has format version 1, which records neither the back end of each "
                "configuration nor its image; this report reads versions " +
                std::to_string(report.oldest_read) + " and " + std::to_string(report.version) +
                " only: make the baseline again with this version"};
  if (v > static_cast<std::uint64_t>(report.version))
    throw unfit{"it has format version " + written + ", newer than this report reads (" +
                std::to_string(report.version) + ")"};
  throw unfit{"it has format version " + written + ", which no report writes"};
}

int scaling_version(const json& doc) {
  const std::string the_export = "the export";
  const json& version = member(doc, version_key, the_export);
  if (!version.is_number_integer()) throw unfit{"its \"format_version\" is not a whole number"};
  if (version.is_number_unsigned() &&
      version.get<std::uint64_t>() >= static_cast<std::uint64_t>(scaling.oldest_read) &&
      version.get<std::uint64_t>() <= static_cast<std::uint64_t>(scaling.version))
    return version.get<int>();
  throw unfit{"it has format version " + version.dump() + ", and this program reads versions " +
              std::to_string(scaling.oldest_read) + " to " + std::to_string(scaling.version) +
              " of the scaling command's exports"};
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
  } else if (known && S_ISREG(st.st_mode) && st.st_size > max_export_bytes) {
    result.error = "not " + kind + ": " + too_big_text;  // said without reading it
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

}  // namespace schema

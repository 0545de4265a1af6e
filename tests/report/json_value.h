// A strict little JSON reader for checking the report's export: it accepts
// only what RFC 8259 allows and throws std::runtime_error on anything else.
#pragma once

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Parses a JSON text by recursive descent into a tree of tagged nodes. The static parse() runs a
// private reader over the whole text; value() looks at the first character, hands strings and
// numbers to their own scanners and calls itself for nested items and members. One byte position
// is shared by the scanners and only moves forward, so each picks up where the last stopped. Any
// mismatch throws, so a caller gets a whole tree or none.
struct json_value {
  enum kind_t { null, boolean, number, string, array, object } kind = null;
  bool flag = false;
  double num = 0;
  std::string text;
  std::vector<json_value> items;
  std::map<std::string, json_value> members;

  const json_value& operator[](const std::string& key) const {
    const auto it = members.find(key);
    if (kind != object || it == members.end())
      throw std::runtime_error("no member '" + key + "'");
    return it->second;
  }
  const json_value& operator[](std::size_t i) const {
    if (kind != array || i >= items.size())
      throw std::runtime_error("no item " + std::to_string(i));
    return items[i];
  }
};

class json_reader {
 public:
  static json_value parse(const std::string& text) {
    json_reader r(text);
    json_value v = r.value();
    r.space();
    if (r.pos_ != text.size()) r.fail("text after the value");
    return v;
  }

 private:
  explicit json_reader(const std::string& t) : t_(t) {}

  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error("JSON: " + why + " at byte " + std::to_string(pos_));
  }
  void space() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\n' ||
                                t_[pos_] == '\r' || t_[pos_] == '\t'))
      ++pos_;
  }
  // Moves on only when the whole word matches. At the end of the text the comparison sees an empty
  // remainder and returns false, so callers need no bounds check.
  bool take(const std::string& word) {
    if (t_.compare(pos_, word.size(), word) != 0) return false;
    pos_ += word.size();
    return true;
  }
  json_value value() {
    space();
    json_value v;
    if (pos_ >= t_.size()) fail("missing value");
    // Read before take() moves past the word: afterwards it is what tells true from false.
    const char c = t_[pos_];
    if (take("null")) return v;
    if (take("true") || take("false")) {
      v.kind = json_value::boolean;
      v.flag = c == 't';
    } else if (c == '"') {
      v.kind = json_value::string;
      v.text = string();
    } else if (c == '[') {
      v.kind = json_value::array;
      ++pos_;
      space();
      if (!take("]")) {
        // The comma operator skips space before looking for the next comma. After a trailing
        // comma, as in [1,], value() meets the bracket and number() fails on it.
        do v.items.push_back(value()); while (space(), take(","));
        if (!take("]")) fail("expected ']'");
      }
    } else if (c == '{') {
      v.kind = json_value::object;
      ++pos_;
      space();
      if (!take("}")) {
        do {
          space();
          if (pos_ >= t_.size() || t_[pos_] != '"') fail("expected a key");
          const std::string key = string();
          space();
          if (!take(":")) fail("expected ':'");
          // The value is parsed before emplace() can find the key taken, so the byte reported for
          // a duplicate lies after its value.
          if (!v.members.emplace(key, value()).second) fail("duplicate key " + key);
          space();
        } while (take(","));
        if (!take("}")) fail("expected '}'");
      }
    } else {
      v.kind = json_value::number;
      v.num = number();
    }
    return v;
  }
  double number() {
    const std::size_t start = pos_;
    take("-");
    // A leading zero stands alone: 01 stops after the 0, and the left-over 1 makes the caller
    // fail.
    if (take("0")) {
    } else if (pos_ < t_.size() && t_[pos_] >= '1' && t_[pos_] <= '9') {
      digits();
    } else {
      fail("bad number");
    }
    if (take(".") && digits() == 0) fail("bad fraction");
    if (pos_ < t_.size() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
      ++pos_;
      if (!take("+")) take("-");
      if (digits() == 0) fail("bad exponent");
    }
    // strtod() gets just the characters matched above, since by itself it would also take forms
    // such as hex or inf.
    return std::strtod(t_.substr(start, pos_ - start).c_str(), nullptr);
  }
  std::size_t digits() {
    const std::size_t start = pos_;
    while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') ++pos_;
    return pos_ - start;
  }
  std::string string() {
    ++pos_;  // the opening quote
    std::string out;
    for (;;) {
      if (pos_ >= t_.size()) fail("unterminated string");
      // Unsigned, or UTF-8 bytes from 0x80 up could turn negative and be refused as control
      // characters below.
      const unsigned char c = static_cast<unsigned char>(t_[pos_++]);
      if (c == '"') return out;
      if (c < 0x20) fail("raw control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (pos_ >= t_.size()) fail("unterminated escape");
      const char e = t_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (pos_ + 4 > t_.size()) fail("short \\u escape");
          const std::string hex = t_.substr(pos_, 4);
          char* end = nullptr;
          const long code = std::strtol(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 4) fail("bad \\u escape");
          pos_ += 4;
          if (code >= 0x80) fail("test reader handles \\u escapes below 0x80 only");
          out += static_cast<char>(code);
          break;
        }
        default: fail("bad escape");
      }
    }
  }

  // A reference, not a copy: the text must outlive the reader, as it does within parse().
  const std::string& t_;
  std::size_t pos_ = 0;
};

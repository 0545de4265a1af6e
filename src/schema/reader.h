// The reader of the programs' JSON exports, hardened against what a file
// may hold: it parses as it reads, keeps only the members of kept_keys.h
// and refuses, with what is wrong, a file too large, too deep, with a NUL
// byte or with more values than it keeps. The readers of each document
// (the baseline, --compare, the fleet) make their values of what it keeps
// with the helpers below.
#pragma once

#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "process/env_setting.h"
#include "schema/documents.h"

namespace schema {

// An export larger than this is none of the programs' (10,000 runs of a
// dozen configurations take about 30 MiB).
constexpr long long max_export_bytes = 256LL << 20;
// Of an export's JSON only what a reader needs is kept, at most this many
// values (10,000 runs of a dozen configurations keep 360,000), which bounds
// the memory it takes to some 100 MiB whatever the file holds.
constexpr std::size_t max_export_values = std::size_t{1} << 20;
// An export nests 7 levels deep; one read may nest at most this deep.
constexpr int max_export_depth = 32;
// At most this many bytes of an export may pass without a string or a
// number beginning: the longest string a program writes is a value of its
// command line (at most 128 KiB, as Linux passes an argument), escaped.
constexpr std::size_t max_export_token_bytes = std::size_t{1} << 20;

// "larger than 256 MiB": why a file beyond max_export_bytes is refused.
const std::string& too_big();

// An export's JSON as far as a reader keeps it: the figures, never the
// padding, summaries or timings of each worker.
struct loaded_json {
  bool ok = false;
  nlohmann::ordered_json doc;
  std::string error;  // why it cannot be read, when !ok
};

// An export's text, the whole of it, read under the limits above: refused
// with what is wrong, prefixed "not KIND: " (as in "not a report export: it
// is not JSON"), and said so when memory runs out.
loaded_json parse_export_json(const std::string& content, const std::string& kind);
// The same for a file, which must be readable and at most
// max_export_bytes: a regular file is refused by its size before it is
// read, anything else once that much has come. The file is parsed as it is
// read, never held whole, and a stop signal ends a wait on a FIFO.
loaded_json read_export_json(const std::string& path, const std::string& kind);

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
std::optional<std::string> device_member(const nlohmann::ordered_json& c, const std::string& where);
// The bench=PATH of configuration `c`: none where "bench" is null or
// missing (exports made before it), otherwise a path, or unfit_export.
std::optional<std::string> bench_member(const nlohmann::ordered_json& c, const std::string& where);

// The settings of configuration `c`: its "environment" of NAME: "VALUE" in
// the order of the file, each NAME one that a child can be given; or
// unfit_export.
std::vector<process::env_setting> environment_member(const nlohmann::ordered_json& c,
                                                     const std::string& where);

// Runs `read`, which makes a reader's values of the JSON kept of a
// document: "" when it succeeds, otherwise why not, `prefix` followed by
// what the unfit_export or nlohmann's exception says, or that memory ran out.
template <typename Read>
std::string unfit_reason(const std::string& prefix, Read&& read) {
  try {
    try {
      read();
    } catch (const unfit_export& u) {
      return prefix + u.why;
    } catch (const nlohmann::ordered_json::exception& e) {
      return prefix + e.what();
    }
  } catch (const std::bad_alloc&) {
    return "not enough memory to read it";
  }
  return "";
}

// The version of a report export, one from schema::report.oldest_read to
// its version, or unfit_export that says why another cannot be read.
int report_version(const nlohmann::ordered_json& version);
// The version of the scaling export `doc`, one this program reads, or
// unfit_export.
int scaling_version(const nlohmann::ordered_json& doc);

}  // namespace schema

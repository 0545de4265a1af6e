/*
 * Turns the text of a benchmark's JSON document into nanosecond figures, and refuses the whole
 * document at the first thing that does not fit. The entry point at the end parses the text and
 * hands the tree to figures_of, which checks name and version, then the two phases, then the image
 * records, because each record is held against its phase's bounds. Medians and minima are taken
 * last, when the checks have passed. The small readers report a misfit by throwing, and the entry
 * point turns that into the error text.
 */
#include "report/bench_json.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/benchmark_format.h"
#include "schema/documents.h"

namespace report {

namespace {

using json = nlohmann::json;

// Not derived from std::exception, so only a handler that names it catches it; parse_bench_json
// has that handler.
struct unfit {
  std::string why;
};

// The reference points into the object passed in, which must outlive it.
const json& member(const json& object, const char* name, const std::string& where) {
  if (!object.is_object()) throw unfit{where + " is not an object"};
  const auto it = object.find(name);
  if (it == object.end()) throw unfit{where + " has no \"" + name + "\""};
  return *it;
}

std::int64_t ns_member(const json& object, const char* name, const std::string& where) {
  const json& value = member(object, name, where);
  // The type is tested first because get() on a string or list throws the library's own exception,
  // which would be reported as "not JSON". A number written 5.0 is refused, being no integer to
  // the library.
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0)
    throw unfit{where + "'s \"" + name + "\" is not a count of nanoseconds"};
  return value.get<std::int64_t>();
}

int small_member(const json& object, const char* name, const std::string& where) {
  const json& value = member(object, name, where);
  // The range is tested in 64 bits before the value is narrowed to int; otherwise 4294967296 could
  // pass as 0.
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
      value.get<std::int64_t>() >= common::slot_count)
    throw unfit{where + "'s \"" + name + "\" is not 0 to " +
                std::to_string(common::slot_count - 1)};
  return value.get<int>();
}

// Takes a copy because it sorts. The list must not be empty: with n = 0 the even branch would read
// before the start. For {4, 1, 3, 2} the middle pair is 2 and 3, giving 2.5.
double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

image_figures figures_of(const json& doc) {
  const schema::document& d = schema::bench_run;
  // A missing key yields null, which differs from the name, so absent and wrong are refused alike.
  // The object test comes first because value() throws on anything else.
  if (!doc.is_object() || doc.value(d.name_key, json()) != d.name)
    throw unfit{"it is not the benchmark's --json document"};
  if (doc.value(schema::version_key, json()) != d.version)
    throw unfit{std::string("its \"") + schema::version_key + "\" is not " +
                std::to_string(d.version)};
  // Named, not a temporary: GCC 14 takes a reference returned by a call
  // that was passed a temporary for one that may dangle.
  const std::string document = "the document";
  const json& phases = member(doc, "phases", document);
  const char* names[] = {"single_thread", "multithreaded"};
  std::int64_t start[2], end[2];
  // The process's CPU clock: a benchmark before it records none, one after
  // it on both phases and every single-thread image.
  const std::string first_where = "the single_thread phase";
  const json& first_phase = member(phases, names[0], first_where);
  // The single_thread phase alone decides whether CPU readings are expected. From then on a
  // missing one is an error; without it, CPU readings elsewhere are ignored.
  const bool has_cpu = first_phase.is_object() && first_phase.contains("cpu_start_ns");
  // The zeros matter when there are no CPU readings: the order check after the loop then compares
  // 0 with 0 and passes.
  std::int64_t cpu_start[2] = {0, 0}, cpu_end[2] = {0, 0};
  for (int p = 0; p < 2; ++p) {
    const std::string where = std::string("the ") + names[p] + " phase";
    const json& phase = member(phases, names[p], where);
    start[p] = ns_member(phase, "start_ns", where);
    end[p] = ns_member(phase, "end_ns", where);
    if (end[p] <= start[p]) throw unfit{where + " does not end after it starts"};
    if (!has_cpu) continue;
    cpu_start[p] = ns_member(phase, "cpu_start_ns", where);
    cpu_end[p] = ns_member(phase, "cpu_end_ns", where);
    if (cpu_end[p] <= cpu_start[p])
      throw unfit{where + " does not end after it starts on the CPU clock"};
  }
  // Touching phases are accepted: if the first ends at 500, the second may start at 500 but not at
  // 499.
  if (start[1] < end[0]) throw unfit{"the multithreaded phase starts before the other ends"};
  if (cpu_start[1] < cpu_end[0])
    throw unfit{"the multithreaded phase starts before the other ends on the CPU clock"};

  const json& images = member(doc, "images", document);
  if (!images.is_array() || images.size() != 2u * common::images_per_phase)
    throw unfit{"\"images\" is not a list of " + std::to_string(2 * common::images_per_phase) +
                " records"};
  // With the exact record count checked above, refusing repeats also proves that nothing is
  // missing: 16 images per phase fill 2 x 4 x 4 places only if each is used once.
  bool seen[2][common::slot_count][common::cycles_per_phase] = {};
  std::vector<double> steady, first_use, steady_cpu;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string where = "image record " + std::to_string(i + 1);
    const json& phase_value = member(images[i], "phase", where);
    const int p = phase_value == names[0] ? 0 : phase_value == names[1] ? 1 : -1;
    if (p < 0) throw unfit{where + "'s \"phase\" is neither single_thread nor multithreaded"};
    const int slot = small_member(images[i], "slot", where);
    const int index = small_member(images[i], "index", where);
    if (seen[p][slot][index])
      throw unfit{where + " repeats slot " + std::to_string(slot) + "'s image " +
                  std::to_string(index) + " of its phase"};
    seen[p][slot][index] = true;
    const std::int64_t s = ns_member(images[i], "start_ns", where);
    const std::int64_t e = ns_member(images[i], "end_ns", where);
    if (e <= s) throw unfit{where + " does not end after it starts"};
    if (s < start[p] || e > end[p]) throw unfit{where + " lies outside its phase"};
    const json& first = member(images[i], "first_use", where);
    if (!first.is_boolean()) throw unfit{where + "'s \"first_use\" is not true or false"};
    if (first.get<bool>() != (p == 0 && index == 0))
      throw unfit{where + "'s \"first_use\" is not what its phase and index say"};
    // Multithreaded records are checked but add no duration here; that phase counts only by its
    // whole length.
    if (p == 0) (index == 0 ? first_use : steady).push_back(static_cast<double>(e - s));
    if (p == 0 && has_cpu) {
      const std::int64_t cs = ns_member(images[i], "cpu_start_ns", where);
      const std::int64_t ce = ns_member(images[i], "cpu_end_ns", where);
      if (ce <= cs) throw unfit{where + " does not end after it starts on the CPU clock"};
      if (cs < cpu_start[0] || ce > cpu_end[0])
        throw unfit{where + " lies outside its phase on the CPU clock"};
      if (index != 0) steady_cpu.push_back(static_cast<double>(ce - cs));
    }
  }
  image_figures f;
  f.known = true;
  f.single_ns = static_cast<double>(end[0] - start[0]);
  f.threaded_ns = static_cast<double>(end[1] - start[1]);
  f.steady_ns = median_of(steady);
  f.first_use_ns = median_of(first_use);
  f.steady_fastest_ns = *std::min_element(steady.begin(), steady.end());
  if (has_cpu) {
    // The least: interference (the cache, a rasteriser thread woken late)
    // lengthens an image's CPU time and never shortens it; measured A/A,
    // the least varied less than the median (docs/gate.md).
    f.cpu_image_ns = *std::min_element(steady_cpu.begin(), steady_cpu.end());
    f.cpu_threaded_ns = static_cast<double>(cpu_end[1] - cpu_start[1]);
  }
  return f;
}

}  // namespace

// The flag is set only after figures_of returns, so a refused document leaves the figures at their
// defaults, unknown and NaN. Exceptions of other types pass through to the caller.
parsed_figures parse_bench_json(const std::string& text) {
  parsed_figures result;
  try {
    result.figures = figures_of(json::parse(text));
    result.ok = true;
  } catch (const json::exception& e) {
    result.error = std::string("it is not JSON (") + e.what() + ")";
  } catch (const unfit& u) {
    result.error = u.why;
  }
  return result;
}

}  // namespace report

/*
 * Makes the values of a JSON document, with null for what is not known, and its text; ordered_json
 * keeps the members in the order they were added.
 */
#include "output/json_text.h"

#include <cmath>

#include "common/number_text.h"

namespace output {

std::string json_text(const nlohmann::ordered_json& doc) {
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

nlohmann::ordered_json text_or_null(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

nlohmann::ordered_json significant_or_null(double value) {
  return std::isfinite(value) ? nlohmann::ordered_json(common::rounded_significant(value, 6))
                              : nlohmann::ordered_json(nullptr);
}

// A null that text_or_null() wrote is no string, so it comes back as "".
std::string text_or_empty(const nlohmann::ordered_json& object, const char* name) {
  if (!object.is_object()) return "";
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

void add_progress(nlohmann::ordered_json& doc, const progress& p) {
  if (p.now == progress::state::finished) return;
  // The unit names two of the members: "run" gives "runs" and "planned_runs". The braces make an
  // object because each inner pair starts with a string.
  doc["progress"] = {
      {"state", progress_word(p.now)},
      {std::string(p.unit) + "s", p.rounds},
      {std::string("planned_") + p.unit + "s",
       p.planned > 0 ? nlohmann::ordered_json(p.planned) : nlohmann::ordered_json(nullptr)},
      {"text", progress_text(p)}};
}

}  // namespace output

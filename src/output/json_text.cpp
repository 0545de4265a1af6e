#include "output/json_text.h"

namespace output {

std::string json_text(const nlohmann::ordered_json& doc) {
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void add_progress(nlohmann::ordered_json& doc, const progress& p) {
  if (p.now == progress::state::finished) return;
  doc["progress"] = {
      {"state", progress_word(p.now)},
      {std::string(p.unit) + "s", p.rounds},
      {std::string("planned_") + p.unit + "s",
       p.planned > 0 ? nlohmann::ordered_json(p.planned) : nlohmann::ordered_json(nullptr)},
      {"text", progress_text(p)}};
}

}  // namespace output

/*
 * Serialises an ordered JSON document, whose keys keep their insertion order.
 */
#include "output/json_text.h"

namespace output {

std::string json_text(const nlohmann::ordered_json& doc) {
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace output

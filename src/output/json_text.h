// A JSON document as the exports write it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace output {

// The document indented by two spaces, with a line feed at the end. Paths,
// settings and a driver's strings are bytes, not always UTF-8: a byte that
// is not is written as U+FFFD, never thrown over, so that the text always
// parses as JSON.
std::string json_text(const nlohmann::ordered_json& doc);

}  // namespace output

// A JSON document as the exports write it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "output/wording.h"

namespace output {

// The document indented by two spaces, with a line feed at the end. Paths,
// settings and a driver's strings are bytes, not always UTF-8: a byte that
// is not is written as U+FFFD, never thrown over, so that the text always
// parses as JSON.
std::string json_text(const nlohmann::ordered_json& doc);

// A text that the exports hold, null where it is "" (not known).
nlohmann::ordered_json text_or_null(const std::string& text);

// A figure with up to 6 significant digits, as precise as the figures are;
// null for NaN and infinities, which JSON cannot express.
nlohmann::ordered_json significant_or_null(double value);
// Its reverse, a member of an object read back: its text, "" where the
// member is missing or not a text (or `object` no object).
std::string text_or_empty(const nlohmann::ordered_json& object, const char* name);

// For an unfinished work, a last member "progress" of the document: its
// state ("running", "interrupted"), the rounds (or runs) done and planned
// (null: none planned), and progress_text(). A finished work's document
// has none.
void add_progress(nlohmann::ordered_json& doc, const progress& p);

}  // namespace output

// Test support: an export read back by a strict JSON parser. A test that
// includes this links nlohmann_json.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

// text as JSON; strict, so that invalid UTF-8 fails too. On failure the
// current test fails with the parser's reason and the text, and the result
// is null.
inline nlohmann::json parsed_json(const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    ADD_FAILURE() << e.what() << "\n" << text;
    return nlohmann::json();
  }
}

// Helpers of the message tests: reading from text with every repeated key kept, and the outcome
// of a read as the written form or the error text, so that tables compare one string.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "gantry/core/completion/message_json.h"
#include "json/json.h"

namespace gantry_core::completion::message::testing {

inline json::Value tree(std::string_view text) {
  auto value = json::parse(text, {json::Duplicates::keep_all});
  EXPECT_TRUE(value) << text << ": " << (value ? "" : value.error().text());
  return value ? std::move(*value) : json::Value();
}

template <class Read, class Write>
std::string outcome(std::string_view input, Read&& read, Write&& write) {
  json::Value value = tree(input);
  auto result = read(value);
  if (!result) return result.error().text();
  std::string out;
  json::Writer writer(out);
  write(writer, *result);
  return out;
}

struct Case {
  std::string_view input;
  std::string_view expected;  // the written form read back, or the error text
};

}  // namespace gantry_core::completion::message::testing

// Reading members of the app server's messages, which may have any shape.
#pragma once

#include <string>
#include <string_view>

#include "json/json.h"

namespace corvella::agent::harness::codex::detail {

// The member of an object; none when the value is not an object or lacks it.
inline const json::Value* codex_member(const json::Value& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// The member when it is a text.
inline const std::string* codex_string(const json::Value& object, std::string_view name) {
  const json::Value* value = codex_member(object, name);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

}  // namespace corvella::agent::harness::codex::detail

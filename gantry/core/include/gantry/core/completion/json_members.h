// The member readers of a JSON object, for every layer that reads provider or stored JSON: the
// message model's error fields, the driver's provider errors and the wires (which take them
// through providers/json_support.h).
#pragma once

#include <string>
#include <string_view>

#include "json/json.h"

namespace gantry_core::completion {

// The member `key` of an object; null when it has none or is no object.
const json::Value* member(const json::Value& object, std::string_view key);
// The same for an object that may be absent.
const json::Value* member(const json::Value* object, std::string_view key);

// The member `key` when it is a string; null otherwise.
const std::string* string_member(const json::Value& object, std::string_view key);

// The member `key` when it is a string other than ""; null otherwise.
const std::string* non_empty_member(const json::Value& object, std::string_view key);

}  // namespace gantry_core::completion

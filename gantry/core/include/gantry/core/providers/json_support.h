// Small JSON helpers shared by the wire code.
#pragma once

#include <optional>
#include <string_view>

#include "json/json.h"

namespace gantry_core::providers {

// Removes `key` from an object and hands its value over; nothing when absent or not an object.
std::optional<json::Value> take_member(json::Value& object, std::string_view key);

// Structural equality that keeps floating-point numbers apart from integers (1 is not 1.0).
bool same_json(const json::Value& a, const json::Value& b);

// Equality that compares numbers by value whatever their kind (1 equals 1.0).
bool same_json_value(const json::Value& a, const json::Value& b);

}  // namespace gantry_core::providers

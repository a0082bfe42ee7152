// Small JSON helpers shared by the wire code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/completion/json_members.h"
#include "json/json.h"

namespace gantry_core::providers {

// The member readers (`member`, `string_member`, `non_empty_member`) are the message model's,
// shared with the layers below the wires.
using completion::member;
using completion::non_empty_member;
using completion::string_member;

// How a provider's reply (its body or a stream event) is read: a lone surrogate escape, which a
// model's text may hold where a pair was cut apart, reads as U+FFFD instead of failing the call.
inline constexpr json::ReadOptions reply_read_options{.lone_surrogates_as_replacement = true};

// Removes `key` from an object and hands its value over; nothing when absent or not an object.
std::optional<json::Value> take_member(json::Value& object, std::string_view key);

// An unsigned integer, a non-negative whole float (saturated), or a string of decimal digits
// with an optional "+" that fits 64 bits; nothing otherwise.
std::optional<std::uint64_t> lenient_u64(const json::Value& value);

// Structural equality that keeps floating-point numbers apart from integers (1 is not 1.0).
bool same_json(const json::Value& a, const json::Value& b);

// Equality that compares numbers by value whatever their kind (1 equals 1.0).
bool same_json_value(const json::Value& a, const json::Value& b);

// Sets `key` in an object: a missing key is added with the value, null included; an existing key
// keeps its value when the value is null and otherwise takes the new value in its place.
void merge_json_key(json::Value& object, std::string_view key, const json::Value& value);

// The value under `key`, after putting an empty array (object) there when the key is missing or
// holds another kind of value.
json::Value& ensure_array_at(json::Value& object, std::string_view key);
json::Value& ensure_object_at(json::Value& object, std::string_view key);

}  // namespace gantry_core::providers

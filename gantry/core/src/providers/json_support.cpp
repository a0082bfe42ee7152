/*
 * Helpers for reading and editing JSON whose exact shape is not certain: lenient number reading,
 * two kinds of equality, and edits of single members. Both comparisons run through one template
 * that differs only in whether 1 and 1.0 are the same. The editing functions change the object
 * they are given, and the two ensure functions return references into it.
 */
#include "gantry/core/providers/json_support.h"

#include <cmath>
#include <limits>
#include <string>

namespace gantry_core::providers {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

}  // namespace

// Accepts whole numbers that are not negative, stored as integer, float or decimal text. Too large
// a float gives the maximum, but too large a text gives none.
std::optional<std::uint64_t> lenient_u64(const json::Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < 0) return std::nullopt;
    return static_cast<std::uint64_t>(n);
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!(d >= 0) || std::trunc(d) != d) return std::nullopt;
    if (d >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(d);
  }
  if (value.is_string()) {
    std::string_view text = trimmed(value.get_ref<const std::string&>());
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t out = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying, since unsigned overflow would wrap unnoticed. With `out` at
      // 1844674407370955161, a 5 just reaches the maximum and is taken; a 6 lowers the limit to
      // 1844674407370955160 and is refused.
      if (out > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
      out = out * 10 + digit;
    }
    return out;
  }
  return std::nullopt;
}

std::optional<json::Value> take_member(json::Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  // Moved out before the erase, which destroys the element. A member holding null still returns a
  // value, unlike a missing one.
  json::Value value = std::move(*found);
  object.erase(found);
  return value;
}

namespace {

template <bool by_value>
bool equal(const json::Value& a, const json::Value& b) {
  if (a.is_number() && b.is_number()) {
    // The only place where the two modes differ: 1 against 1.0 fails for same_json and passes for
    // same_json_value.
    if (!by_value && a.is_number_float() != b.is_number_float()) return false;
    if (a.is_number_float() || b.is_number_float()) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned()) {
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
    // One number can be stored signed in one document and unsigned in the other. The sign is
    // checked before the cast, or -1 would equal the largest unsigned value.
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      const auto& u = a.is_number_unsigned() ? a : b;
      const auto& s = a.is_number_unsigned() ? b : a;
      return s.get<std::int64_t>() >= 0 &&
             u.get<std::uint64_t>() == static_cast<std::uint64_t>(s.get<std::int64_t>());
    }
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  // Must follow the number branch, because signed and unsigned numbers have different types here.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!equal<by_value>(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    // With equal sizes, finding each key of `a` in `b` proves the key sets match, so no second
    // pass is needed and key order does not matter.
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      auto other = b.find(key);
      if (other == b.end() || !equal<by_value>(value, *other)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

bool same_json(const json::Value& a, const json::Value& b) {
  return equal<false>(a, b);
}
bool same_json_value(const json::Value& a, const json::Value& b) {
  return equal<true>(a, b);
}

// Replaces the whole value and does not merge nested objects. A null is stored only under a new
// key; over an existing member it changes nothing.
void merge_json_key(json::Value& object, std::string_view key, const json::Value& value) {
  auto found = object.find(key);
  if (found == object.end()) {
    object[std::string(key)] = value;
  } else if (found->is_string() && value.is_string()) {
    // In place: the stored text keeps its allocation (a merged document repeats the same
    // texts chunk after chunk).
    found->get_ref<std::string&>() = value.get_ref<const std::string&>();
  } else if (!value.is_null()) {
    *found = value;
  }
}

json::Value& ensure_array_at(json::Value& object, std::string_view key) {
  // Indexing creates a missing member as null, which the next line turns into an array. A value of
  // another type is discarded. The reference lasts only while the object keeps this member in
  // place.
  json::Value& slot = object[std::string(key)];
  if (!slot.is_array()) slot = json::Value::array();
  return slot;
}

json::Value& ensure_object_at(json::Value& object, std::string_view key) {
  json::Value& slot = object[std::string(key)];
  if (!slot.is_object()) slot = json::Value::object();
  return slot;
}

}  // namespace gantry_core::providers

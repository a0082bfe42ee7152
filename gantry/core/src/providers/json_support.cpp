#include "gantry/core/providers/json_support.h"

#include <string>

namespace gantry_core::providers {

const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const std::string* string_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

const std::string* non_empty_member(const json::Value& object, std::string_view key) {
  const std::string* text = string_member(object, key);
  return text != nullptr && !text->empty() ? text : nullptr;
}

std::optional<json::Value> take_member(json::Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  json::Value value = std::move(*found);
  object.erase(found);
  return value;
}

namespace {

template <bool by_value>
bool equal(const json::Value& a, const json::Value& b) {
  if (a.is_number() && b.is_number()) {
    if (!by_value && a.is_number_float() != b.is_number_float()) return false;
    if (a.is_number_float() || b.is_number_float()) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned()) {
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      const auto& u = a.is_number_unsigned() ? a : b;
      const auto& s = a.is_number_unsigned() ? b : a;
      return s.get<std::int64_t>() >= 0 &&
             u.get<std::uint64_t>() == static_cast<std::uint64_t>(s.get<std::int64_t>());
    }
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!equal<by_value>(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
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

bool same_json(const json::Value& a, const json::Value& b) { return equal<false>(a, b); }
bool same_json_value(const json::Value& a, const json::Value& b) { return equal<true>(a, b); }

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

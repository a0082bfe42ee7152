/*
 * Looks up object members by key and returns pointers borrowed from the caller's JSON tree, with
 * null for a non-object, a missing key or the wrong type, so a result must not outlive that tree.
 */
#include "gantry/core/completion/json_members.h"

namespace gantry_core::completion {

const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Accepting null lets lookups chain: a miss can be passed straight into the next call.
const json::Value* member(const json::Value* object, std::string_view name) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto found = object->find(name);
  return found == object->end() ? nullptr : &*found;
}

const std::string* string_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

const std::string* non_empty_member(const json::Value& object, std::string_view key) {
  const std::string* text = string_member(object, key);
  return text != nullptr && !text->empty() ? text : nullptr;
}

}  // namespace gantry_core::completion

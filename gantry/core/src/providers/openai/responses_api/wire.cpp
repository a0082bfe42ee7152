/*
 * Helpers for Responses API JSON: one trims an item to the fields kept for replay, one recognises
 * reasoning items, and one tells whether a request carries tools from either source.
 */
#include "gantry/core/providers/openai/responses_api/wire.h"

namespace gantry_core::providers::openai {

using json::Value;

Value responses_replay_item(const Value& item) {
  Value out = Value::object();
  if (!item.is_object()) return out;
  auto type = item.find("type");
  if (type == item.end() || !type->is_string()) return out;
  const auto& name = type->get_ref<const std::string&>();
  std::vector<const char*> keys;
  if (name == "message") {
    keys = {"type", "id", "phase"};
  } else if (name == "reasoning") {
    keys = {"type", "id", "encrypted_content"};
  } else if (name == "function_call" || name == "custom_tool_call") {
    keys = {"type", "id"};
  }
  // Missing keys are skipped, not written as null. A message with id and content keeps its type
  // and id but loses the content; an unlisted type yields an empty object.
  for (const char* key : keys) {
    if (auto found = item.find(key); found != item.end()) out[key] = *found;
  }
  return out;
}

bool responses_reasoning_item_test(const Value& item) {
  if (!item.is_object()) return false;
  auto type = item.find("type");
  return type != item.end() && type->is_string() && *type == "reasoning";
}

bool responses_has_tools(const Responses& wire, const completion::CompletionRequest& request) {
  if (!wire.tools.empty() || !request.tools.empty()) return true;
  if (!request.additional_params || !request.additional_params->is_object()) return false;
  // A `tools` entry that is not an array, or is empty, counts as no tools.
  auto tools = request.additional_params->find("tools");
  return tools != request.additional_params->end() && tools->is_array() && !tools->empty();
}

}  // namespace gantry_core::providers::openai

/*
 * Finds the one place in a provider's native item that repeats a part's text, and empties or
 * refills it. Two private lookups do the searching, one for message items and one for reasoning
 * items, and the public functions act on the pointer they return. A null at that place means the
 * text was left out, and the key stays so that the text can be put back from the part.
 */
#include "gantry/core/completion/native_text.h"

namespace gantry_core::completion::message {

namespace {

// The one text part of a stored message item, when its content holds exactly one part of type
// "output_text".
template <class V>
V* sole_output_text(V& item) {
  if (!item.is_object()) return nullptr;
  auto type = item.find("type");
  if (type == item.end() || !type->is_string() || *type != "message") return nullptr;
  auto content = item.find("content");
  // With two parts it would be unclear which share of the text belongs to which, so only a single
  // part qualifies.
  if (content == item.end() || !content->is_array() || content->size() != 1) return nullptr;
  V& part = content->front();
  if (!part.is_object()) return nullptr;
  auto kind = part.find("type");
  if (kind == part.end() || !kind->is_string() || *kind != "output_text") return nullptr;
  auto text = part.find("text");
  return text == part.end() ? nullptr : &*text;
}

// Knows two layouts: a "thinking" item holds its text directly, and a "reasoning" item holds it in
// a lone "summary_text" part. The value found may be null or of another type, so callers must test
// it.
template <class V>
V* reasoning_text_of(V& item) {
  if (!item.is_object()) return nullptr;
  auto type = item.find("type");
  if (type == item.end() || !type->is_string()) return nullptr;
  if (*type == "thinking") {
    auto thinking = item.find("thinking");
    return thinking == item.end() ? nullptr : &*thinking;
  }
  if (*type != "reasoning") return nullptr;
  auto summary = item.find("summary");
  if (summary == item.end() || !summary->is_array() || summary->size() != 1) return nullptr;
  V& part = summary->front();
  if (!part.is_object()) return nullptr;
  auto kind = part.find("type");
  if (kind == part.end() || !kind->is_string() || *kind != "summary_text") return nullptr;
  auto text = part.find("text");
  return text == part.end() ? nullptr : &*text;
}

}  // namespace

const json::Value* native_reasoning_text(const json::Value& item) {
  return reasoning_text_of(item);
}

void restore_native_reasoning_text(json::Value& item, const std::string& text) {
  json::Value* held = reasoning_text_of(item);
  if (held && held->is_null() && !text.empty()) *held = text;
}

json::Value* native_output_text(json::Value& item) {
  return sole_output_text(item);
}

const json::Value* left_out_native_text(const json::Value& item) {
  const json::Value* held = sole_output_text(item);
  return held && held->is_null() ? held : nullptr;
}

// Removes the copy only if it equals text exactly: "Hi" against "Hi" becomes null and gives true,
// "Hi" against "Hi!" stays. Empty text is never removed, since the restore ignores it.
bool elide_native_text(json::Value& item, std::string_view text) {
  json::Value* held = sole_output_text(item);
  if (!held || !held->is_string() || text.empty()) return false;
  if (held->get_ref<const std::string&>() != text) return false;
  *held = nullptr;  // frees the item's copy; the key keeps its place for the replay
  return true;
}

void restore_native_text(json::Value& item, const std::string& text) {
  json::Value* held = sole_output_text(item);
  if (held && held->is_null() && !text.empty()) *held = text;
}

// An empty result means nothing was left out or there is no text to restore, so the item is copied
// only when needed.
std::optional<json::Value> native_item_whole(const json::Value& item, const std::string& text) {
  const json::Value* held = sole_output_text(item);
  if (!held || !held->is_null() || text.empty()) return std::nullopt;
  json::Value whole = item;
  restore_native_text(whole, text);
  return whole;
}

}  // namespace gantry_core::completion::message

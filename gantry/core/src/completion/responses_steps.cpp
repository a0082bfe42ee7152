// Item steps of the Responses event reader.
#include "gantry/core/completion/responses_steps.h"

#include <string>

namespace gantry_core::completion {
namespace {

// Matches an event of the Responses stream to the reply item it belongs to, and turns pieces of
// tool call input into fragments for the shared reply. An item is found by output index first,
// then by item id; only an event that names no id may fall back on the current slot. Missing or
// mistyped fields count as absent.
std::optional<std::int64_t> output_index(const json::Value& event) {
  if (!event.is_object()) return std::nullopt;
  auto it = event.find("output_index");
  if (it == event.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

std::optional<std::string> event_item_id(const json::Value& event) {
  if (!event.is_object()) return std::nullopt;
  if (auto item = event.find("item"); item != event.end() && item->is_object()) {
    if (auto id = item->find("id"); id != item->end() && id->is_string()) return id->get<std::string>();
  }
  if (auto id = event.find("item_id"); id != event.end() && id->is_string()) return id->get<std::string>();
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> responses_item_id(const ResponsesSlots& slots, const json::Value& event,
                                             bool message) {
  const auto index = output_index(event);
  if (index) {
    if (auto it = slots.by_output_index.find(*index); it != slots.by_output_index.end()) {
      return it->second;
    }
  }
  // An id that matches no slot ends the search, so an event of an unknown item cannot land in the
  // current one.
  if (auto id = event_item_id(event)) {
    for (std::size_t i = 0; i < slots.slots.size(); ++i) {
      if (slots.slots[i].item_id == *id) return i;
    }
    return std::nullopt;
  }
  if (!slots.current || *slots.current >= slots.slots.size()) return std::nullopt;
  // The event's index is not mapped here, so a current slot already mapped to an index is a
  // different item.
  if (index) {
    for (const auto& [_, slot] : slots.by_output_index) {
      if (slot == *slots.current) return std::nullopt;
    }
  }
  const auto& slot = slots.slots[*slots.current];
  if (slot.open && slot.message == message) return slots.current;
  return std::nullopt;
}

std::optional<CompletionError> take_responses_call_delta(ResponsesSlot& slot,
                                                         std::string_view piece,
                                                         SharedReply& shared) {
  if (piece.empty()) return std::nullopt;
  std::string converted(piece);
  // Custom input is plain text, sent on as one growing JSON string: the pieces ab and c go out as
  // {"input":"ab and then c, with the string and object still open.
  if (slot.custom_call) {
    std::string quoted =
        json::Value(std::string(piece)).dump(-1, ' ', false, json::Value::error_handler_t::replace);
    quoted.pop_back();  // the closing quote
    converted = slot.text.empty() ? "{\"input\":" + quoted : quoted.substr(1);
  }
  // Appended after the conversion, because an empty slot text is what marks the first piece.
  slot.text.append(piece);
  return take_call_fragment(shared, slot.position, {std::nullopt, std::nullopt, std::move(converted)});
}

}  // namespace gantry_core::completion

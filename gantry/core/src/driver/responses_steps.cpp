// Item steps of the Responses event reader.
#include "gantry/core/driver/responses_steps.h"

#include <string>

namespace gantry_core::completion {
namespace {

// An index that is missing or not an integer counts as absent, which sends the lookup on to the
// item id.
std::optional<std::int64_t> output_index(const json::Value& event) {
  if (!event.is_object()) return std::nullopt;
  auto it = event.find(std::string_view("output_index"));
  if (it == event.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

// The id inside a nested "item" object wins; the flat "item_id" is read only when the nested one
// is missing or is not a string.
std::optional<std::string> event_item_id(const json::Value& event) {
  if (!event.is_object()) return std::nullopt;
  if (auto item = event.find(std::string_view("item")); item != event.end() && item->is_object()) {
    if (auto id = item->find("id"); id != item->end() && id->is_string())
      return id->get<std::string>();
  }
  if (auto id = event.find(std::string_view("item_id")); id != event.end() && id->is_string()) {
    return id->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

// Finds the slot an event belongs to by trying the output index, then the item id, then the
// current slot. A match by index or id may be closed or of the other kind, so the caller has to
// check both.
std::optional<std::size_t> responses_item_id(const ResponsesSlots& slots, const json::Value& event,
                                             bool message) {
  const auto index = output_index(event);
  if (index) {
    if (auto it = slots.by_output_index.find(*index); it != slots.by_output_index.end()) {
      return it->second;
    }
  }
  if (auto id = event_item_id(event)) {
    for (std::size_t i = 0; i < slots.slots.size(); ++i) {
      if (slots.slots[i].item_id == *id) return i;
    }
    // An id that matches no slot names another item, so the event must not fall back to the
    // current one.
    return std::nullopt;
  }
  if (!slots.current || *slots.current >= slots.slots.size()) return std::nullopt;
  // The event's index is unmapped at this point. If the current slot is already mapped under some
  // index, the event is for a different item: with slot 0 mapped at index 0, an event with index 1
  // and no id finds nothing.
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
  // A custom call's input is free text, so it is wrapped piece by piece into a JSON object. The
  // pieces ab and c"d go out as {"input":"ab and then c\"d, leaving the string and the object
  // open.
  if (slot.custom_call) {
    std::string quoted =
        json::Value(std::string(piece)).dump(-1, ' ', false, json::Value::error_handler_t::replace);
    quoted.pop_back();  // the closing quote
    converted = slot.text.empty() ? "{\"input\":" + quoted : quoted.substr(1);
  }
  // The raw piece is stored after the conversion, because an empty `slot.text` is what marks the
  // first piece.
  slot.text.append(piece);
  return take_call_fragment(shared, slot.position,
                            {std::nullopt, std::nullopt, std::move(converted)});
}

std::optional<CompletionError> read_responses_output_item(ResponsesSlots& slots,
                                                          const json::Value& event,
                                                          std::string_view item_type,
                                                          std::string_view index_key,
                                                          const ResponsesItemSteps& steps) {
  if (!event.is_object()) return std::nullopt;
  auto delta_member = event.find(std::string_view("delta"));
  if (delta_member == event.end() || !delta_member->is_string()) return std::nullopt;
  const std::string& delta = delta_member->get_ref<const std::string&>();
  if (delta.empty()) return std::nullopt;
  std::optional<std::int64_t> content_index;
  if (auto it = event.find(index_key); it != event.end() && it->is_number_integer()) {
    content_index = it->get<std::int64_t>();
  }
  const bool message = item_type == "message";

  auto found = responses_item_id(slots, event, message);
  // A closed slot of the right kind drops late text. When nothing is found, or the slot is of the
  // other kind, a new item is opened instead.
  if (found && slots.slots[*found].message == message) {
    if (!slots.slots[*found].open) return std::nullopt;
  } else {
    auto opened = steps.open_item(slots, message ? "message" : "reasoning", output_index(event));
    if (!opened) return std::move(opened.error());
    found = *opened;
  }

  // The reference is taken only now, since `open_item` receives the slots and may add to them.
  ResponsesSlot& slot = slots.slots.at(*found);
  if (!slot.open || (slot.item_type && *slot.item_type != item_type)) return std::nullopt;
  // Reasoning parts share one item, so a blank line goes between them. "A" at index 0 and "B" at
  // index 1 become "A", the separator and "B", and `streamed` ends at 4. The first delta gets no
  // separator because nothing has been streamed yet.
  if (!message && slot.content_index != content_index && slot.streamed > 0) {
    constexpr std::string_view separator = "\n\n";
    slot.streamed += separator.size();
    if (auto error = steps.apply_delta(slot, separator)) return error;
  }
  if (slot.item_type != item_type) slot.item_type = std::string(item_type);
  slot.content_index = content_index;
  slot.streamed += delta.size();
  return steps.apply_delta(slot, delta);
}

std::vector<driver::StreamedCitation> read_gemini_citation_sources(
    const json::Value& metadata,
    const std::function<driver::StreamedCitation(const json::Value& entry)>& read_entry) {
  std::vector<driver::StreamedCitation> out;
  if (!metadata.is_object()) return out;
  // Both lists are read when both are present, in this order, and entries found in both are not
  // merged.
  for (const char* key : {"citationSources", "citations"}) {
    auto list = metadata.find(key);
    if (list == metadata.end() || !list->is_array()) continue;
    for (const auto& entry : *list)
      out.push_back(read_entry(entry));
  }
  return out;
}

}  // namespace gantry_core::completion

#include "gantry/core/providers/item_delta.h"

#include <mutex>
#include <string>

#include "gantry/core/driver/assembly.h"

namespace gantry_core::providers {

using completion::CompletionError;
using completion::ItemKind;
using completion::ReplyEvent;
using completion::ReplyItem;

CompletionError item_not_open(std::uint64_t item) {
  return CompletionError::response_error("the reply wrote to item " + std::to_string(item) +
                                         ", which is not open");
}

std::optional<CompletionError> apply_item_delta(completion::ItemState& items,
                                                std::deque<ReplyEvent>& queue, std::uint64_t item,
                                                std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  auto found = items.open.find(item);
  if (found == items.open.end()) return item_not_open(item);
  ReplyItem& open = found->second;
  auto announce = [&](ItemKind kind) {
    if (open.announced) return;
    open.announced = true;
    queue.push_back({ReplyEvent::ItemStarted{open.position, kind, std::nullopt}});
  };

  if (auto* text = std::get_if<ReplyItem::TextItem>(&open.kind)) {
    const std::size_t end = text->text.append(bytes);
    announce(ItemKind::text);
    queue.push_back(
        {ReplyEvent::TextDelta{open.position, std::string(bytes), {text->text.shared(), end}}});
    return std::nullopt;
  }
  if (auto* reasoning = std::get_if<ReplyItem::ReasoningItem>(&open.kind)) {
    reasoning->text.append(bytes);
    announce(ItemKind::reasoning);
    queue.push_back({ReplyEvent::ReasoningDelta{open.position, std::string(bytes)}});
    return std::nullopt;
  }
  if (auto* image = std::get_if<ReplyItem::ImageItem>(&open.kind)) {
    auto* data =
        std::get_if<completion::message::DocumentSourceKind::Base64>(&image->image.data.value);
    if (!data) {
      return CompletionError::response_error("the reply wrote data to the image item " +
                                             std::to_string(item) + ", which holds no base64 data");
    }
    data->value.append(bytes);
    return std::nullopt;
  }
  if (auto* call = std::get_if<ReplyItem::CallItem>(&open.kind)) {
    driver::append_tool_input(call->input, bytes, call->name);
    completion::queue_call_events(open, queue);
    return std::nullopt;
  }
  return CompletionError::response_error("the reply wrote text to the opaque item " +
                                         std::to_string(item));
}

std::optional<CompletionError> apply_item_delta(completion::SharedReply& shared, std::uint64_t item,
                                                std::string_view bytes) {
  std::lock_guard lock(shared.mutex);
  return apply_item_delta(shared.state.record.items, shared.state.queue, item, bytes);
}

}  // namespace gantry_core::providers

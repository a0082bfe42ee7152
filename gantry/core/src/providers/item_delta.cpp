/*
 * Adds a piece of streamed reply data to the open item it belongs to and queues the events that
 * tell receivers about it. The public functions all end in apply_delta, which finds the item by
 * number and branches on its kind. Items and queue change together, so the SharedReply entry
 * points hold its mutex for the whole step. Failures come back as a value, with none meaning
 * success.
 */
#include "gantry/core/providers/item_delta.h"

#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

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

namespace {

// `bytes` is a view, or a string the caller hands over: an item's first text then becomes the
// item's text as it is, without a copy.
template <class Bytes>
std::optional<CompletionError> apply_delta(completion::ItemState& items,
                                           std::deque<ReplyEvent>& queue, std::uint64_t item,
                                           Bytes&& bytes) {
  // Taken before `bytes` may be moved from, so nothing may read `view` after the owned append
  // below.
  const std::string_view view(bytes);
  // The empty test comes before the lookup, so an empty piece is accepted even for an item that is
  // not open, and it does not announce the item.
  if (view.empty()) return std::nullopt;
  auto found = items.open.find(item);
  if (found == items.open.end()) return item_not_open(item);
  ReplyItem& open = found->second;
  // Queues ItemStarted once per item, at its first text that is not empty. It must run before the
  // delta is queued, or receivers would see text for an item they have not been told of.
  auto announce = [&](ItemKind kind) {
    if (open.announced) return;
    open.announced = true;
    queue.push_back({ReplyEvent::ItemStarted{open.position, kind, std::nullopt}});
  };

  if (auto* text = std::get_if<ReplyItem::TextItem>(&open.kind)) {
    // A long piece reaches its receivers as where it sits in the item's text; a short one is
    // copied for them.
    const std::size_t size = view.size();
    const bool long_piece = size >= completion::long_piece_bytes;
    std::string piece = long_piece ? std::string() : std::string(view);
    std::size_t end = 0;
    if constexpr (std::is_same_v<std::remove_cvref_t<Bytes>, std::string>) {
      end = text->text.append(std::move(bytes));
    } else {
      end = text->text.append(view);
    }
    announce(ItemKind::text);
    // A short piece travels as its own copy with a length of 0. A long one travels with an empty
    // copy, and the shared text, `end` and the length locate it.
    queue.push_back({ReplyEvent::TextDelta{
        open.position, std::move(piece), {text->text.shared(), end, long_piece ? size : 0}}});
    return std::nullopt;
  }
  if (auto* reasoning = std::get_if<ReplyItem::ReasoningItem>(&open.kind)) {
    reasoning->text.append(view);
    announce(ItemKind::reasoning);
    queue.push_back({ReplyEvent::ReasoningDelta{open.position, std::string(view)}});
    return std::nullopt;
  }
  if (auto* image = std::get_if<ReplyItem::ImageItem>(&open.kind)) {
    // Base64 pieces are joined as text without decoding, and no event is queued for them.
    auto* data =
        std::get_if<completion::message::DocumentSourceKind::Base64>(&image->image.data.value);
    if (!data) {
      return CompletionError::response_error("the reply wrote data to the image item " +
                                             std::to_string(item) + ", which holds no base64 data");
    }
    data->value.append(view);
    return std::nullopt;
  }
  if (auto* call = std::get_if<ReplyItem::CallItem>(&open.kind)) {
    driver::append_tool_input(call->input, view, call->name);
    // Runs after the append, so the call's events are worked out from an item that already holds
    // this piece.
    completion::queue_call_events(open, queue);
    return std::nullopt;
  }
  return CompletionError::response_error("the reply wrote text to the opaque item " +
                                         std::to_string(item));
}

}  // namespace

// Takes no lock: a caller whose items and queue are shared must already hold the mutex that guards
// them.
std::optional<CompletionError> apply_item_delta(completion::ItemState& items,
                                                std::deque<ReplyEvent>& queue, std::uint64_t item,
                                                std::string_view bytes) {
  return apply_delta(items, queue, item, bytes);
}

std::optional<CompletionError> apply_item_delta(completion::SharedReply& shared, std::uint64_t item,
                                                std::string_view bytes) {
  std::lock_guard lock(shared.mutex);
  return apply_item_delta(shared.state.record.items, shared.state.queue, item, bytes);
}

// Only a text item takes over the string itself; the other kinds copy from it. The caller should
// not count on what `bytes` holds afterwards.
std::optional<CompletionError> apply_owned_item_delta(completion::SharedReply& shared,
                                                      std::uint64_t item, std::string&& bytes) {
  std::lock_guard lock(shared.mutex);
  return apply_delta(shared.state.record.items, shared.state.queue, item, std::move(bytes));
}

}  // namespace gantry_core::providers

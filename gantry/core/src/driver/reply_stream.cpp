// The reply stream's poll, the reader's half of the item state and finishing's orderings.
#include "gantry/core/driver/reply_stream.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace gantry_core::completion {

ReplyStream::ReplyStream(std::string provider_id, std::shared_ptr<SharedReply> shared,
                         std::unique_ptr<ReplyPump> pump, trace::SpanHandle span)
    : span_(std::move(span)),
      provider_id_(std::move(provider_id)),
      shared_(std::move(shared)),
      pump_(std::move(pump)) {}

// An absent id writes nothing, so the span field stays unset rather than holding an empty string.
void record_on_span(const trace::SpanHandle& span, const std::optional<std::string>& request_id) {
  if (request_id) trace::record(span, "gantry.provider_request_id", *request_id);
}

ReplyPoll ReplyStream::poll(const serve::Waker& wake) {
  return next(wake, false);
}

ReplyPoll ReplyStream::poll_lean(const serve::Waker& wake) {
  return next(wake, true);
}

// Both kinds of poll run through this loop. Queued events go out before the pump is asked, one per
// call, and an event is folded into the item record just before it is returned. The record
// therefore follows what the reader was handed, not what has already arrived.
ReplyPoll ReplyStream::next(const serve::Waker& wake, bool lean) {
  // A failure is handed out once; every later poll reports the end without touching the shared
  // state or the pump.
  if (stored_error_) return ReplyPoll::ended();
  while (true) {
    {
      std::unique_lock lock(shared_->mutex);
      auto& state = shared_->state;
      // Placeholders are dropped here, so the reader never receives one, and a queue holding
      // nothing else counts as empty and falls through to the pump.
      while (!state.queue.empty() &&
             std::holds_alternative<ReplyEvent::Empty>(state.queue.front().value)) {
        state.queue.pop_front();
      }
      if (!state.queue.empty()) {
        ReplyEvent entry = std::move(state.queue.front());
        state.queue.pop_front();
        if (auto* failed = std::get_if<ReplyEvent::Failed>(&entry.value)) {
          // The request id sits in the guarded state, so the error takes its context while the
          // lock is still held.
          CompletionError error = with_call_context(std::move(failed->error), state.request_id);
          if (const auto* reply = error.provider_reply()) {
            record_on_span(span_, reply->provider_request_id);
          }
          // Events queued behind the failure are discarded, which makes the failure the last event
          // the reader gets.
          state.queue.clear();
          stored_error_ = error;
          // The lock goes before the pump does, so the pump's destructor does not run while this
          // thread holds the shared mutex.
          lock.unlock();
          pump_.reset();
          return ReplyPoll::of(ReplyEvent{ReplyEvent::Failed{std::move(error)}});
        }
        // A lean read moves finished content into the record instead of copying it, so the
        // returned event may carry only an empty value of the same type.
        if (lean) {
          take_reply_event(state.record.items, entry);
        } else if (!std::holds_alternative<ReplyEvent::RawPayload>(entry.value)) {
          apply_reply_event(state.record.items, entry);
        }
        return ReplyPoll::of(std::move(entry));
      }
    }
    // Reached with the queue drained. Without a pump nothing more is fetched, so this is the
    // normal end.
    if (!pump_) return ReplyPoll::ended();
    switch (pump_->poll(wake)) {
      case ReplyPump::Poll::pending:
        return ReplyPoll::pending();
      case ReplyPump::Poll::ended:
        // The last poll may have queued events before it ended. The loop goes round again to drain
        // them, and only then does the missing pump end the stream.
        pump_.reset();
        break;
      case ReplyPump::Poll::woke:
        break;
    }
  }
}

namespace {

// Grows the list and never shrinks it. Position 2 on an empty list gives slots 0 to 2, so items
// may finish out of order and leave earlier slots unfilled.
void extend_to(ItemState& items, std::uint64_t position) {
  if (items.items.size() < position + 1) items.items.resize(position + 1);
}

// Only the length is kept, not the text: pieces of 3 and 2 bytes leave a size of 5. The first
// delta at a position fixes its kind, and a later one of the other kind is ignored.
void add_delta(ItemState& items, std::uint64_t position, PartialItem::Kind kind, std::size_t size) {
  auto [it, added] = items.partials.try_emplace(position, PartialItem{kind, 0});
  if (!added && it->second.kind != kind) return;
  it->second.size += size;
}

// The text of the open item or the queued finished content at `position`, if it is of `kind`.
std::optional<std::string_view> held_text(const SharedReply::State& state, std::uint64_t position,
                                          PartialItem::Kind kind) {
  const bool text = kind == PartialItem::Kind::text;
  for (const auto& [_, item] : state.record.items.open) {
    if (item.position != position) continue;
    if (const auto* open = std::get_if<ReplyItem::TextItem>(&item.kind); open && text) {
      return open->text.view();
    }
    if (const auto* open = std::get_if<ReplyItem::ReasoningItem>(&item.kind); open && !text) {
      return std::string_view(open->text);
    }
  }
  // Once an item is finished but the reader has not taken that event, its text is found in the
  // queue.
  for (const auto& entry : state.queue) {
    const auto* finished = std::get_if<ReplyEvent::ItemFinished>(&entry.value);
    if (!finished || finished->position != position) continue;
    if (const auto* done = std::get_if<message::Text>(&finished->content); done && text) {
      return std::string_view(done->text);
    }
    if (const auto* done = std::get_if<message::Reasoning>(&finished->content); done && !text) {
      return std::string_view(done->text);
    }
  }
  return std::nullopt;
}

}  // namespace

// The held text can run ahead of the reader, so it is cut to the size counted from delivered
// deltas: with "Hello world" held and 5 bytes read, the result is "Hello". The view points into
// `state` and is good only while that text stays unchanged.
std::optional<std::string_view> partial_text(const SharedReply::State& state,
                                             std::uint64_t position) {
  const auto partial = state.record.items.partials.find(position);
  if (partial == state.record.items.partials.end()) return std::nullopt;
  const auto held = held_text(state, position, partial->second.kind);
  if (!held) return std::nullopt;
  return held->substr(0, partial->second.size);
}

// Event types without a branch here leave the record as it is.
void apply_reply_event(ItemState& items, const ReplyEvent& event) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ReplyEvent::ItemStarted>) {
          extend_to(items, e.position);
        } else if constexpr (std::is_same_v<E, ReplyEvent::TextDelta>) {
          add_delta(items, e.position, PartialItem::Kind::text,
                    completion::piece_size(e.text, e.source));
        } else if constexpr (std::is_same_v<E, ReplyEvent::ReasoningDelta>) {
          add_delta(items, e.position, PartialItem::Kind::reasoning, e.text.size());
        } else if constexpr (std::is_same_v<E, ReplyEvent::ItemFinished>) {
          extend_to(items, e.position);
          // The partial text goes before the finished content is copied in: both may be large.
          items.partials.erase(e.position);
          items.items[e.position] = e.content;
        }
      },
      event.value);
}

void take_reply_event(ItemState& items, ReplyEvent& event) {
  auto* finished = std::get_if<ReplyEvent::ItemFinished>(&event.value);
  // Tool calls take the copying path even in a lean read, so the event still carries the whole
  // call.
  if (!finished || std::holds_alternative<message::ToolCall>(finished->content)) {
    if (!std::holds_alternative<ReplyEvent::RawPayload>(event.value)) {
      apply_reply_event(items, event);
    }
    return;
  }
  extend_to(items, finished->position);
  items.partials.erase(finished->position);
  auto& slot = items.items[finished->position];
  slot = std::move(finished->content);
  // The moved-out content is replaced by a default value of the type now in the slot. A finished
  // text "Hello" stays in the record, while the event still reads as a text item, only empty.
  finished->content = std::visit(
      [](const auto& content) -> message::AssistantContent {
        return std::decay_t<decltype(content)>{};
      },
      *slot);
}

// Items with a sequence number come first, by that number; the rest follow by position. With order
// {5: 1, 2: 3}, positions 1, 2, 5 become 5, 2, 1, because the key's first half is false for a
// known item and false sorts before true.
void order_by_sequence(std::vector<PlacedItem>& items,
                       const std::map<std::uint64_t, std::uint64_t>& order) {
  auto key = [&](const PlacedItem& item) {
    auto it = order.find(item.first);
    return std::pair{it == order.end(), it == order.end() ? 0 : it->second};
  };
  std::stable_sort(items.begin(), items.end(), [&](const PlacedItem& a, const PlacedItem& b) {
    auto ka = key(a);
    auto kb = key(b);
    if (ka != kb) return ka < kb;
    return a.first < b.first;
  });
}

// Moves the item at `lead` to the front and keeps the others in their order; if no item has that
// position, nothing changes.
void lead_item_first(std::vector<PlacedItem>& items, std::uint64_t lead) {
  std::stable_partition(items.begin(), items.end(),
                        [&](const PlacedItem& item) { return item.first == lead; });
}

}  // namespace gantry_core::completion

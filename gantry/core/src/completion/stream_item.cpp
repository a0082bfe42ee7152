// A whole reply told again as stream items, and a stream over a fixed list of items.
#include "gantry/core/completion/stream_item.h"

#include <deque>

namespace gantry_core::serve {

namespace msg = completion::message;

namespace {

// Retells a finished reply as the list of items a live stream would deliver, and serves such a
// list through the stream interface. The order is the origin, then the content parts in reply
// order, then the usage and the final reply. Text, tool call and reasoning parts become blocks
// with a start, at most one delta and an end, while opaque parts go out as raw items. The list
// stream then hands the items out one by one until it is empty.
void push_block(std::vector<StreamItem>& items, std::uint32_t index, BlockKind kind,
                std::optional<std::string> id, std::optional<std::string> name,
                std::optional<std::string> text, msg::AssistantContent part) {
  items.push_back({StreamItem::BlockStart{index, kind, std::move(id), std::move(name)}});
  // Empty text sends no delta, so a receiver must accept a start followed directly by an end,
  // which carries the complete part.
  if (text && !text->empty())
    items.push_back({StreamItem::BlockDelta{index, kind, std::move(*text)}});
  items.push_back({StreamItem::BlockEnd{index, kind, std::move(part)}});
}

std::string call_id_text(const msg::CallId& id) {
  if (const auto* provider = std::get_if<msg::CallId::Provider>(&id.value)) return provider->id;
  return std::get<msg::CallId::Local>(id.value).id.text();
}

}  // namespace

std::expected<std::vector<StreamItem>, completion::CompletionError> reply_stream_items(
    const std::shared_ptr<const completion::CompletionReply>& reply) {
  std::vector<StreamItem> items;
  items.push_back({StreamItem::OriginItem{reply->origin}});
  std::uint32_t index = 0;
  for (const auto& part : reply->content) {
    if (const auto* text = std::get_if<msg::Text>(&part)) {
      push_block(items, index, BlockKind::text, {}, {}, text->text, part);
    } else if (const auto* call = std::get_if<msg::ToolCall>(&part)) {
      // Arguments that were kept as invalid text go out exactly as they were; the others are
      // written out as JSON.
      std::string arguments = call->function.invalid_arguments
                                  ? *call->function.invalid_arguments
                                  : json::write(call->function.arguments);
      push_block(items, index, BlockKind::tool_call, call_id_text(call->id), call->function.name,
                 std::move(arguments), part);
    } else if (const auto* reasoning = std::get_if<msg::Reasoning>(&part)) {
      push_block(items, index, BlockKind::reasoning, {}, {}, reasoning->text, part);
    } else if (const auto* opaque = std::get_if<msg::Opaque>(&part)) {
      items.push_back({StreamItem::Raw{opaque->item}});
      // For a text, an opaque part and a tool call, the two blocks get indexes 0 and 1, without a
      // gap.
      continue;  // not a block: takes no index
    } else {
      // An image part has no block of its own in a reply stream.
      return std::unexpected(completion::CompletionError::response_error(
          "an image part of a reply cannot be streamed again"));
    }
    ++index;
  }
  items.push_back({StreamItem::UsageReport{reply->usage}});
  items.push_back({StreamItem::Final{reply}});
  return items;
}

namespace {

class ListStream final : public ServedStream {
 public:
  explicit ListStream(std::vector<StreamItem> items)
      : items_(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())) {}
  // The waker is not needed: the stream is never pending, as it has either an item or its end to
  // give.
  StreamPoll poll_next(const Waker&) override {
    if (items_.empty()) return StreamPoll::ended();
    StreamItem item = std::move(items_.front());
    items_.pop_front();
    return StreamPoll::of(std::move(item));
  }

 private:
  std::deque<StreamItem> items_;
};

}  // namespace

BoxStream stream_of(std::vector<StreamItem> items) {
  return std::make_unique<ListStream>(std::move(items));
}

}  // namespace gantry_core::serve

// The items of a served stream: what a model's reply stream yields once it is handed to the
// serve layer, and what a whole reply becomes when a consumer wants it as a stream.
//
// The serve layer tells apart the final item (the whole reply), the failure item and the item
// that carries the reply's `Origin`; the block items (open, piece, complete) and the provider's
// raw values and usage it passes on unread, except that the record buffer checks that the block
// items of a recorded stream fit together.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/failure.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/completion/poll.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/completion/streamed_text.h"
#include "json/json.h"

namespace gantry_core::serve {

// The kind byte of a content block. A tool call's block carries the call's id when it opens.
enum class BlockKind : std::uint8_t { text = 0, reasoning = 1, tool_call = 2 };

struct StreamItem {
  // Opens block `index`; `id` and `name` are the tool call's (kind tool_call only).
  struct BlockStart {
    std::uint32_t index = 0;
    BlockKind kind = BlockKind::text;
    std::optional<std::string> id;
    std::optional<std::string> name;
    bool operator==(const BlockStart&) const = default;
  };
  // A piece of block `index`: text, reasoning text or a piece of a call's argument text.
  struct BlockDelta {
    std::uint32_t index = 0;
    BlockKind kind = BlockKind::text;
    std::string text;
    completion::PieceSource source;  // where the piece sits in its item's text, when known
    bool operator==(const BlockDelta&) const = default;
  };
  // Completes block `index`, with the finished part for a tool call's block. A text or
  // reasoning block's text came in its pieces; the final reply carries its part.
  struct BlockEnd {
    std::uint32_t index = 0;
    BlockKind kind = BlockKind::text;
    std::optional<completion::message::AssistantContent> part;
    bool operator==(const BlockEnd&) const = default;
  };
  // The provider's own JSON value, passed on unread.
  struct Raw {
    json::Value value;
    bool operator==(const Raw&) const = default;
  };
  struct UsageReport {
    completion::Usage usage;
    bool operator==(const UsageReport&) const = default;
  };
  struct OriginItem {
    completion::message::Origin origin;
    bool operator==(const OriginItem&) const = default;
  };
  struct Failure {
    ServeFailure failure;
    bool operator==(const Failure&) const = default;
  };
  // The last item of a completion: the whole reply.
  struct Final {
    std::shared_ptr<const completion::CompletionReply> reply;
    bool operator==(const Final&) const = default;
  };

  std::variant<BlockStart, BlockDelta, BlockEnd, Raw, UsageReport, OriginItem, Failure, Final>
      value;

  bool is_final() const { return std::holds_alternative<Final>(value); }
  bool is_failure() const { return std::holds_alternative<Failure>(value); }
  bool operator==(const StreamItem&) const = default;
};

// A whole reply as stream items: its origin, each content part as a block (opened, its text as
// one piece where it has one, completed with the part), then the final item sharing the reply.
// A part that cannot be told again as a block gives the response error naming it.
std::expected<std::vector<StreamItem>, completion::CompletionError> reply_stream_items(
    const std::shared_ptr<const completion::CompletionReply>& reply);

// One poll of a stream.
struct StreamPoll {
  enum class State : std::uint8_t { pending, item, ended };
  State state = State::pending;
  std::optional<StreamItem> item;

  static StreamPoll pending() { return {}; }
  static StreamPoll ended() { return {State::ended, std::nullopt}; }
  static StreamPoll of(StreamItem item) { return {State::item, std::move(item)}; }
};

// A served stream. After it answered ended it is not polled again.
class ServedStream {
 public:
  virtual ~ServedStream() = default;
  virtual StreamPoll poll_next(const Waker& wake) = 0;
};

using BoxStream = std::unique_ptr<ServedStream>;

// A stream that yields the given items in order and then ends.
BoxStream stream_of(std::vector<StreamItem> items);

}  // namespace gantry_core::serve

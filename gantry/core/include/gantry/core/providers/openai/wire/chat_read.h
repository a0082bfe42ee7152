// Reading a Chat Completions reply into the reply's items, one payload at a time.
//
// The driver hands every chunk, whole reply, "[DONE]", error event and bare text of a call to
// `read_chat_chunk` in arrival order, with the call's `ChatStreamState` and its `SharedReply`.
// Deltas become text, thinking, reasoning, image, tool-call and opaque items; citations wait in
// the state until a text item exists. The step answers whether the reply is over (the caller then
// settles nothing more and finishes it) or failed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "gantry/core/completion/error.h"
#include "gantry/core/driver/reply_stream.h"
#include "gantry/core/providers/openai/wire/chat_reply.h"
#include "gantry/core/providers/openai/wire/chat_stream.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

using ChatFailure = std::optional<completion::CompletionError>;

// What one payload did to the reply.
enum class ChatStep : std::uint8_t {
  more,   // reading goes on
  ended,  // the provider ended the reply: pending calls are settled, the reply is to be finished
};

// The stream step for one payload. Other payloads (the driver's own cases) change nothing.
std::expected<ChatStep, completion::CompletionError> read_chat_chunk(
    ChatStreamState& state, const ChatPayload& payload, completion::SharedReply& reply);

// Applies a chunk's `delta`, or a whole reply's `message`, to the reply items.
ChatFailure read_chat_delta(ChatStreamState& state, const json::Value& delta,
                            completion::SharedReply& reply);

enum class ChatTextKind : std::uint8_t { text, thinking };
// Writes text to the open content item of `kind`, opening one (and closing the other) first.
ChatFailure write_chat_text(ChatStreamState& state, ChatTextKind kind, std::string_view text,
                            completion::SharedReply& reply);
// Writes reasoning text to the call's reasoning item, opening it at the first write.
ChatFailure write_chat_reasoning(ChatStreamState& state, std::string_view text,
                                 completion::SharedReply& reply);

// Pairs each fragment of a `tool_calls` array with its call (by `index`, by `id`, or as the
// continuation of the last call) and feeds the call's item.
ChatFailure read_chat_tool_calls(ChatStreamState& state, const json::Value& calls,
                                 completion::SharedReply& reply);

// Closes the open text or thinking item with its native form; nothing open is no failure.
ChatFailure close_chat_content_item(ChatStreamState& state, completion::SharedReply& reply);

// One image object of the reply as a complete image item.
ChatFailure read_chat_image(ChatStreamState& state, const json::Value& image,
                            completion::SharedReply& reply);

// Closes the calls whose arguments are complete; with `final` every call (a call cut off by the
// length limit as incomplete). The calls that stay keep their order.
ChatFailure settle_pending_tool_calls(ChatStreamState& state, completion::SharedReply& reply,
                                      bool final);

// One element of a message's `content` array (or an object `content`): text, refusal, thinking
// and image parts feed the items; anything else is kept as a closed opaque item.
ChatFailure read_chat_content_part(ChatStreamState& state, const json::Value& part,
                                   completion::SharedReply& reply);

}  // namespace gantry_core::providers::openai

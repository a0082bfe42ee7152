// Reading a Messages reply: the event router, the content-block readers with their citations,
// the end of the reply (stop reason, usage and the cost of cache writes by TTL), and the native
// message rebuilt from the stream for calls that keep the provider's own form.
//
// A streamed reply arrives as events (`message_start`, `content_block_start`/`delta`/`stop`,
// `message_delta`, `message_stop`, `ping`, `error`); a whole reply as one object of type
// "message", read as if its blocks had streamed one after the other. Every block becomes one
// item of the reply under assembly with the block index as its item id; its native form is the
// block as the provider sent it, pruned at its stop to what the provider takes back on replay.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/driver/pump.h"
#include "gantry/core/driver/reply_stream.h"
#include "gantry/core/providers/anthropic/messages.h"
#include "gantry/core/providers/helpers.h"
#include "gantry/core/providers/json_support.h"
#include "json/json.h"

namespace gantry_core::providers::anthropic {

// One reader step: false to go on, true when the reply is finished, or the failure that ends it.
using ReadStep = std::expected<bool, completion::CompletionError>;

enum class BlockKind : std::uint8_t { text, thinking, redacted_thinking, tool_use, other };

struct MessagesStreamState {
  struct Block {
    BlockKind kind = BlockKind::text;
    std::string input;
  };
  openai::MessagesUsage usage;
  std::optional<std::string> message_id;
  std::optional<std::string> model;
  std::optional<json::Value> container;
  std::map<std::uint64_t, Block> open_blocks;
  std::map<std::uint64_t, std::vector<json::Value>> block_starts;
  std::set<std::uint64_t> skipped_blocks;
  bool restarted = false;
  bool started = false;
  bool output_begun = false;
  bool unsigned_thinking = false;  // thinking blocks without a signature keep their native form
  bool cache_ttl_pricing = false;  // the wire prices the reply itself
};

// The event's member when it is an object with a string "type".
std::expected<const json::Value*, completion::CompletionError> event_field(const json::Value& event,
                                                                           std::string_view name);
std::expected<std::uint64_t, completion::CompletionError> event_index(const json::Value& event);

void update_container(MessagesStreamState& state, const json::Value* value);
openai::MessagesUsage merge_usage(const MessagesStreamState& state, const json::Value* usage);
void read_messages_start(MessagesStreamState& state, const json::Value& message);

// One event; `text` is the event's data (kept for error events).
ReadStep dispatch_messages_events(MessagesStreamState& state, std::string_view text,
                                  const json::Value& event, completion::SharedReply& reply);

ReadStep read_messages_content_block(MessagesStreamState& state, std::uint64_t index,
                                     json::Value block, completion::SharedReply& reply);
ReadStep read_messages_delta(MessagesStreamState& state, std::uint64_t index,
                             const json::Value& delta, completion::SharedReply& reply);
ReadStep stop_messages_block(MessagesStreamState& state, std::uint64_t index,
                             completion::SharedReply& reply);

std::optional<completion::message::Citations> read_messages_citation(const json::Value& citation);
bool repeats_earlier_start(const std::vector<json::Value>& earlier, const json::Value& block,
                           bool restarted);
// The finished input of a block: none, a value, or a parse failure.
struct FinishedInput {
  enum class Kind : std::uint8_t { none, value, unparsable };
  Kind kind = Kind::none;
  json::Value value;
};
// Keeps, edits or drops (sets to null) the native form; false when the input was not usable.
bool prune_native_block(json::Value& native, BlockKind kind, FinishedInput input,
                        bool unsigned_thinking);
void merge_delta_fields(json::Value& target, const json::Value& delta);

ReadStep read_messages_stop(MessagesStreamState& state, const openai::MessagesUsage& usage,
                            const std::optional<std::string>& stop_reason,
                            const json::Value* stop_details, completion::SharedReply& reply);

// The usage as the neutral record, and its cost at the catalog's prices with cache writes
// priced by TTL.
completion::Usage messages_usage(const openai::MessagesUsage& usage);
std::optional<completion::CallCost> messages_cost(const openai::MessagesUsage& usage,
                                                  const catalog::Pricing& prices);

// The provider's message rebuilt from the stream.
struct MessagesDocument {
  std::optional<json::Value> message;
  std::map<std::uint64_t, std::string> inputs;
  std::set<std::uint64_t> closed;
  std::map<std::uint64_t, std::vector<json::Value>> starts;
  std::map<std::uint64_t, std::size_t> positions;
  std::set<std::uint64_t> skipped;
  bool restarted = false;
  bool started = false;
};
void read_messages_event(MessagesDocument& document, const json::Value& event);
json::Value finish_messages_document(MessagesDocument& document);

// The reader of one call on the driver's pump.
std::unique_ptr<driver::ReplyReader> make_messages_reader(const Messages& wire, bool stream);

}  // namespace gantry_core::providers::anthropic

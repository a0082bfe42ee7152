// Reading a Responses reply: each server-sent data payload sorted into a typed event, each event
// applied to the reply under assembly (one reply item per output item, text and tool-input
// deltas routed to their item, finished items completed), the final reply object reconciled
// with what streamed, and the whole reply object rebuilt from the stream beside it.
//
// All of it runs on the pump's task for one call, in event order; every change to the reply goes
// through the shared reply's lock.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/driver/pump.h"
#include "gantry/core/driver/reply_stream.h"
#include "gantry/core/driver/responses_steps.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

// One data payload of a Responses stream.
struct ResponsesEvent {
  struct Typed {
    std::string type;
    std::optional<std::string> raw;  // kept for "response.failed" only
    json::Value payload;             // always an object
  };
  struct Whole {
    json::Value object;
  };
  struct Error {
    std::string raw;
  };
  struct End {};
  struct Other {
    std::string type;  // empty when the payload names none
    json::Value value;
  };
  struct Failure {
    json::Error error;
  };
  std::variant<Typed, Whole, Error, End, Other, Failure> value;
};

ResponsesEvent read_responses_payload(std::string_view text);
// The same for a payload text the caller gives away: a long text is not held twice while it is
// read (its longest string takes the text's buffer).
ResponsesEvent read_owned_responses_payload(std::string&& text);

enum class ResponsesKind : std::uint8_t { message, reasoning, call, other };
ResponsesKind responses_item_kind(const json::Value& item);

// What the reader keeps of one output item beside its slot (the slot holds the streamed text, or
// a call's streamed input, the item id, the part name and index, and whether it is open).
struct ResponsesEntry {
  ResponsesKind kind = ResponsesKind::other;
  std::uint32_t key = 0;  // its reply item
  bool custom = false;
  bool has_call_id = false;
  bool has_name = false;
};

struct ResponsesStreamState {
  completion::ResponsesSlots slots;  // parallel to `entries`
  std::vector<ResponsesEntry> entries;
  std::vector<std::uint32_t> deferred;  // reasoning items whose closing waits
};

// Nothing when the event was taken or ignored, true when it ended the reply, or the failure.
std::expected<bool, completion::CompletionError> read_responses_event(
    ResponsesStreamState& state, const ResponsesEvent& event, completion::SharedReply& shared);
// The same, taking the event's payload (an item of a large reply is moved on, not copied).
std::expected<bool, completion::CompletionError> read_responses_event(
    ResponsesStreamState& state, ResponsesEvent&& event, completion::SharedReply& shared);

std::expected<std::size_t, completion::CompletionError> open_responses_entry(
    ResponsesStreamState& state, std::optional<std::uint64_t> output_index, const json::Value& item,
    completion::SharedReply& shared);

std::optional<completion::CompletionError> complete_responses_entry(
    ResponsesStreamState& state, std::size_t index, json::Value item,
    completion::SharedReply& shared);

// Ends the reply from its final object: reconciles `output` with the entries, finishes what is
// pending, reads status, usage, cost, response id and model.
std::optional<completion::CompletionError> finish_responses_stream(ResponsesStreamState& state,
                                                                   json::Value final_object,
                                                                   completion::SharedReply& shared);

// The citations of a finished message item's annotations.
std::vector<driver::StreamedCitation> responses_citations(const json::Value& item);

// When `native` is an object without a non-empty `encrypted_content`, sets it to `value`.
void patch_encrypted_content(const json::Value& value, json::Value& native);

// The reply as a whole response object would have shown it, recorded event by event.
struct ResponsesSummary {
  std::optional<json::Value> final_object;
  bool ended = false;
  json::Value fields = json::Value::object();
  std::map<std::uint64_t, json::Value> items;
};

void record_responses_event(ResponsesSummary& summary, const ResponsesEvent& event);
void record_output_item(ResponsesSummary& summary, const json::Value& payload, bool done);
std::optional<json::Value> rebuild_responses_reply(ResponsesSummary summary);

// The Responses wire's part in one call on the driver's pump. A payload whose type names a
// native output item rather than a stream event goes to the handler, which leaves it alone; the
// gateway's reader passes it on to the reply's reader as a raw payload, without a warning.
std::unique_ptr<driver::ReplyReader> make_responses_reader(bool gateway = false);

// Whether a payload type names a native output item rather than a stream event.
bool native_item_type(std::string_view type);

}  // namespace gantry_core::providers::openai

// The payloads of a streamed Chat Completions reply and the whole-reply JSON recorded beside it.
//
// Each server-sent-event data payload is sorted into what the stream reader does with it: an
// ordinary chunk, a whole reply that arrived as one event, the "[DONE]" marker, an error object
// the upstream sent in mid stream, a bare string reply (only for upstreams known to send one),
// something else the driver decides about, or text that is not JSON at all.
//
// The recorded reply gathers the top-level members and one accumulator per choice while the
// stream runs; at the end it becomes one object shaped like a whole Chat Completions reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gantry/core/completion/error.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

struct ChatPayload {
  struct Chunk {
    json::Value value;
  };
  struct WholeReply {
    json::Value value;
  };
  struct End {};
  struct BareText {
    std::string text;
  };
  struct Other {
    std::string object;  // the payload's string `object`, empty without one
    json::Value value;
  };
  struct ErrorEvent {
    completion::CompletionError error;
  };
  struct ParseFailure {
    json::Error error;
  };
  std::variant<Chunk, WholeReply, End, BareText, Other, ErrorEvent, ParseFailure> kind;
};

// Never fails itself: a failure is one of the error-event and parse-failure cases.
ChatPayload classify_chat_payload(std::string_view payload, bool accepts_bare_string_reply);
// The same for a payload the caller gives away: a long one's longest string takes its buffer
// (`json::parse_owned`), so a chunk that is mostly one long text is not held twice.
ChatPayload classify_owned_chat_payload(std::string&& payload, bool accepts_bare_string_reply);

// One choice of a recorded reply.
struct ChatChoiceAcc {
  json::Value choice = json::Value::object();  // `message` built from the deltas
  std::int64_t index = 0;                      // the choice's `index`, 0 without one
  bool whole_message = false;  // the latest element for this index carried a `message`
  // The streamed `content` reached `long_content_bytes` and is left out (null in `message`):
  // the reply's text parts hold it once (`driver::whole_reply_object` puts it back).
  bool content_left_out = false;
};

// A streamed message content this long is left out of the recorded reply.
inline constexpr std::size_t long_content_bytes = std::size_t{1} << 20;

// The recorded reply of one streamed call.
struct ChatReplyAcc {
  json::Value top = json::Value::object();  // top-level members so far
  std::vector<ChatChoiceAcc> choices;       // in the order their index first appeared
  bool no_record = false;                   // the call records no reply JSON (a bare text)
};

// Null, or the top-level object with `choices` rebuilt in index order.
json::Value assemble_chat_reply_json(ChatReplyAcc acc);

// Merges one chunk or whole-reply payload into the record: text deltas joined, tool-call
// fragments paired with their calls, every other member at its latest non-null value. A payload
// that is not an object changes nothing.
void record_chat_payload(ChatReplyAcc& acc, const json::Value& payload);

// Sets `name` to a copy of `value`; a member already there is left alone when `value` is null or
// equal to it.
void set_json_member(json::Value& object, std::string_view name, const json::Value& value);
// Appends `text` to the string member `name`; a member of another kind (or none) becomes `text`.
void append_json_text(json::Value& object, std::string_view name, std::string_view text);

// Whether tool-call arguments are finished: blank text, or text that parses as one JSON object.
bool arguments_complete(std::string_view text);

// Folds pieces of a streamed "reasoning_details" array into the message's own: a summary or
// text piece continues the last entry of its type and index, anything else is appended.
void merge_reasoning_details(json::Value& message, json::Value entries);

}  // namespace gantry_core::providers::openai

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

// One choice of a recorded reply.
struct ChatChoiceAcc {
  json::Value choice = json::Value::object();  // `message` built from the deltas
  std::int64_t index = 0;                      // the choice's `index`, 0 without one
  bool whole_message = false;  // the latest element for this index carried a `message`
};

// The recorded reply of one streamed call.
struct ChatReplyAcc {
  json::Value top = json::Value::object();  // top-level members so far
  std::vector<ChatChoiceAcc> choices;       // in the order their index first appeared
  bool no_record = false;                   // the call records no reply JSON (a bare text)
};

// Null, or the top-level object with `choices` rebuilt in index order.
json::Value assemble_chat_reply_json(ChatReplyAcc acc);

}  // namespace gantry_core::providers::openai

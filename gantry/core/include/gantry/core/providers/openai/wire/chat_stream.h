// The reader state of one streamed Chat Completions call and the reading of each chunk's
// metadata: response id, model, the choice the reply follows, usage, provider extras and the
// finish reason in the upstream's own words or the common ones.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/catalog/dialect.h"
#include "gantry/core/completion/message.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

// A tool call whose reply item is open.
struct PendingToolCall {
  std::string arguments;
  std::optional<std::string> call_id;
  std::uint64_t key = 0;
  bool opaque = false;  // neither a function nor a custom call: an opaque item
};

struct ChatContentItem {
  enum class Kind : std::uint8_t { none, text, thinking };
  Kind kind = Kind::none;
  std::uint64_t key = 0;
};

// Created empty when the call starts; belongs to the call's reading task.
struct ChatStreamState {
  std::optional<std::uint64_t> reasoning_item;
  std::optional<std::uint64_t> first_text_item;
  std::optional<std::uint64_t> last_text_item;
  std::string thinking_text;
  std::string reasoning_text;
  json::Value reasoning_extras = json::Value::object();
  std::vector<PendingToolCall> pending_calls;
  json::Value extras = json::Value::object();  // latest citations, search results, cost ...
  std::vector<completion::message::Citations> unattached_citations;
  std::optional<std::string> response_id;
  std::optional<std::string> model;
  std::optional<catalog::FinishReason> finish_reason;
  std::optional<json::Value> audio_id;
  std::optional<json::Value> usage;
  catalog::openai::Quirks quirks;
  ChatContentItem open_content;
  std::optional<std::string> reasoning_field;
  bool finish_seen = false;
  bool chunk_seen = false;

  // The reader's own bookkeeping: the next item key it hands out, the key each fragment `index`
  // stands for (so that call indexes never meet the keys of text and other items), and the
  // merged fragments of each function or custom call.
  std::uint64_t next_key = 0;
  std::map<std::uint64_t, std::uint64_t> index_keys;
  std::map<std::uint64_t, json::Value> call_forms;
};

// Records id, model, usage, extras and the finish reason of one payload; the choice the reply
// follows (the first that is not plainly another index than 0), or null when there is none.
const json::Value* read_chat_chunk_meta(ChatStreamState& state, const json::Value& payload);

// A `finish_reason` text: the upstream's own pairs first, then the common names.
catalog::FinishReason chat_finish_reason(std::string_view text,
                                         const catalog::openai::Quirks& quirks);
// A `native_finish_reason` text, lower-cased first.
catalog::FinishReason native_finish_reason(std::string_view text);

// The next URL citation among annotations, from `at` on (which it advances past the element it
// read); none at the end. Elements other than "url_citation" annotations with a URL are skipped.
std::optional<completion::message::Citations> next_url_citation(json::Value::const_iterator& at,
                                                                json::Value::const_iterator end);

// Merges one fragment of a call that is neither a function nor a custom call into its opaque
// item's native form (made an object first), without the fragment's `index`.
void merge_call_fragment(json::Value& native, const json::Value& fragment);

// What a tool-call item's native form says of its arguments: a custom call's free-form input,
// and whether the arguments are complete enough to close the call.
struct CallArgumentState {
  std::optional<json::Value> custom_input;
  bool complete = false;
};
CallArgumentState tool_call_argument_state(const json::Value& native);

}  // namespace gantry_core::providers::openai

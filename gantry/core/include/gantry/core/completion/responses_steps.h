// Item steps shared by the Responses event reader: finding the output slot an event refers to
// and feeding a tool call's argument deltas into the reply's items.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/reply_stream.h"
#include "json/json.h"

namespace gantry_core::completion {

// One output slot of the Responses reader.
struct ResponsesSlot {
  std::string text;  // the raw text of the output item so far
  bool open = true;
  bool message = false;      // the kind flag: message, else reasoning
  bool custom_call = false;  // a custom tool call (free-form input)
  std::optional<std::string> item_type;
  std::optional<std::int64_t> content_index;
  std::uint32_t position = 0;  // its reply item
  std::string item_id;
};

// The reader's slots: by "output_index", in order, and the current one.
struct ResponsesSlots {
  std::map<std::int64_t, std::size_t> by_output_index;
  std::vector<ResponsesSlot> slots;
  std::optional<std::size_t> current;
};

// The slot an event refers to, with the asked kind flag for the current-slot fallback.
std::optional<std::size_t> responses_item_id(const ResponsesSlots& slots, const json::Value& event,
                                             bool message);

// A tool call's argument piece; a custom call's free-form text becomes the continuation of the
// argument object {"input": "..."} (its closing quote and brace come when the item is done).
std::optional<CompletionError> take_responses_call_delta(ResponsesSlot& slot,
                                                         std::string_view piece,
                                                         SharedReply& shared);

}  // namespace gantry_core::completion

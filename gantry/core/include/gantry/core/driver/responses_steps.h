// Item steps shared by the Responses event reader (finding the output slot an event refers to,
// feeding text, reasoning and tool-call argument deltas into the reply's items) and by the
// streamed Gemini reader (the citations of a candidate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/driver/assembly.h"
#include "gantry/core/driver/reply_stream.h"
#include "json/json.h"

namespace gantry_core::completion {

// One output slot of the Responses reader.
struct ResponsesSlot {
  // A tool call's raw input so far. A text or reasoning item's text is held once, by its reply
  // item: the slot counts only how many bytes of it were streamed.
  std::string text;
  std::size_t streamed = 0;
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

// The wire's own steps that a text or reasoning delta may need: opening a slot as if the provider
// had announced an item of `type` ("message" or "reasoning") at `output_index`, and applying a
// delta to a slot's reply item.
struct ResponsesItemSteps {
  std::function<std::expected<std::size_t, CompletionError>(
      ResponsesSlots& slots, std::string_view type, std::optional<std::int64_t> output_index)>
      open_item;
  std::function<std::optional<CompletionError>(ResponsesSlot& slot, std::string_view delta)>
      apply_delta;
};

// A text or reasoning delta event: found (or opened) in its slot and appended there; a reasoning
// delta for a new content part of a slot that holds text is set apart by a blank line.
std::optional<CompletionError> read_responses_output_item(ResponsesSlots& slots,
                                                          const json::Value& event,
                                                          std::string_view item_type,
                                                          std::string_view index_key,
                                                          const ResponsesItemSteps& steps);

// The streamed citations of a Gemini candidate's citation metadata: its "citationSources"
// entries, then its "citations" entries, each read by the wire's entry reader (which maps the
// entry's indexes through the reply's text layout).
std::vector<driver::StreamedCitation> read_gemini_citation_sources(
    const json::Value& metadata,
    const std::function<driver::StreamedCitation(const json::Value& entry)>& read_entry);

}  // namespace gantry_core::completion

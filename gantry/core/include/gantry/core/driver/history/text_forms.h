// Tool calls and results written as bracketed text lines, user runs merged, system messages put
// where the model takes them, and the documents of a request as one user message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gantry/core/completion/message.h"
#include "gantry/core/completion/request.h"

namespace gantry_core::completion::history {

// Where a model takes system messages: anywhere, only at the front (all merged into one), or
// at the front with later ones taken as user messages.
enum class SystemPlacement : std::uint8_t { anywhere = 0, front_only = 1, later_as_user = 2 };

// A copy with the members of every object in ascending byte order of their keys.
json::Value canonical_json(const json::Value& value);

// "[tool {name} result|error] {content}" and "[called tool {name} with {sorted arguments}]".
std::string tool_result_text(const message::ToolResult& result);
std::string tool_call_text(const message::ToolFunction& function);

// Each user message right after a user message is merged into it when both have parts.
std::vector<message::Message> merge_user_runs(std::vector<message::Message> messages);

// Pairs calls and results, merges user runs and, unless `tools`, writes calls and results as
// text; then places the system messages as `placement` says.
std::vector<message::Message> tools_as_text(std::vector<std::optional<message::Message>> messages,
                                            SystemPlacement placement, bool chained, bool tools);

// One user message with a text document part per document; none for no documents.
std::optional<message::Message> documents_message(const std::vector<RequestDocument>& documents);

// Whether the text is empty after trimming Unicode white space.
bool is_blank(std::string_view text);

// Puts the documents message into a history: its parts in front of the parts of the first
// non-system message when that is a user message with parts, else as a message of its own
// before that message (at the end when there is none).
void insert_documents(std::vector<std::shared_ptr<const message::Message>>& history,
                      message::Message documents);

// Appends {"parts": parts, "role": role} to a Gemini `contents` list; nothing for no parts.
void gemini_content_object(json::Value& contents, std::string_view role,
                           std::vector<json::Value> parts);

// The value between double quotes with \" \\ \t \r \n \0 and \u{..} escapes.
std::string quoted_text(std::string_view value);

// The fingerprint of the context a binding model's reply is only valid against: the system
// texts (as the placement takes them), the tools sorted by name and any extra tools.
message::Fingerprint context_fingerprint(const CompletionRequest& request,
                                         SystemPlacement placement);

}  // namespace gantry_core::completion::history

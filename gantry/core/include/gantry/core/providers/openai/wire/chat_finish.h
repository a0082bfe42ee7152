// The end of a Chat Completions reply: the content and reasoning items still open are closed
// (the reasoning item with its native form), the reply's citations are attached to its first text
// item, usage and cost are read from whichever shape the upstream used, and the reply's final
// facts are stored for finishing.
//
// `finish_chat_reply` runs once per call on the pump's task, after the pending tool calls were
// settled; it empties the fields of the state it consumes.
#pragma once

#include <optional>

#include "gantry/core/catalog/dialect.h"
#include "gantry/core/completion/error.h"
#include "gantry/core/driver/reply_stream.h"
#include "gantry/core/providers/openai/wire/chat_stream.h"
#include "gantry/core/providers/stop_reasons.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

std::optional<completion::CompletionError> finish_chat_reply(ChatStreamState& state,
                                                             completion::SharedReply& reply);

// Token counts and cost of a Chat `usage` value (and the reply's top-level `cost` among the
// extras); members that do not read as counts or finite costs are left absent.
completion::Usage read_chat_usage_counts(const std::optional<json::Value>& usage,
                                         const json::Value& extras, bool reliable_reasoning_count);

}  // namespace gantry_core::providers::openai

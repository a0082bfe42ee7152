// Neutral content as Messages content blocks: user parts (text, images, documents, tool
// results), assistant items (text, tool calls, reasoning, replayed native blocks), their
// sources, and the check of a "cache_control" marker before it is sent.
//
// A user part lowers to one block, to nothing (the part is left out), or to a request error
// that ends the request build. Assistant items never fail: what cannot travel becomes nothing
// or a text block. Block keys keep the order in which they go on the wire.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/providers/anthropic/messages.h"
#include "gantry/core/providers/call_ids.h"
#include "json/json.h"

namespace gantry_core::providers::anthropic {

namespace message = completion::message;

using Lowered = std::expected<std::optional<json::Value>, completion::CompletionError>;

// One user part as a block, nothing, or the refusal that ends the request.
Lowered lower_messages_content(const message::UserContent& part, const WireCallIds& table);

// One assistant item as a block, or nothing.
std::optional<json::Value> lower_assistant_item(const message::AssistantContent& item,
                                                const Messages& wire, const WireCallIds& table);

// The fields a stale native block still lends its replay: the "caller" of a tool use block.
json::Value messages_replay_fields(const json::Value& native);

// The id a call travels under: the table's, else the provider's text, else the local UUID text.
std::string messages_wire_id(const message::CallId& id, const WireCallIds& table);

std::optional<json::Value> image_source(const message::DocumentSourceKind& data,
                                        std::optional<message::ImageMediaType> media_type);
std::optional<json::Value> document_source(const message::DocumentData& data,
                                           std::optional<message::DocumentMediaType> media_type);
json::Value text_source(std::string text);
// A text content block: {"type":"text","text":...}.
json::Value text_block(std::string text);

// The checked copy of a marker (none for absent or null), or "Invalid Anthropic
// `additional_params.cache_control` payload: <marker>".
std::expected<std::optional<json::Value>, completion::CompletionError> read_cache_control_param(
    const json::Value* marker);

// "5m", "1h", or a map of one of them to null.
std::expected<CacheTtl, json::Error> read_cache_ttl(const json::Value& value);

}  // namespace gantry_core::providers::anthropic

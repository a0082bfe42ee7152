// The body of one Messages call: model, messages with the system texts split off, max_tokens,
// temperature, tool choice, tools, the structured-output format and the container id, with the
// wire's prompt-caching markers.
//
// The automatic markers (the last non-deferred tool, the last system block, the request's cache
// points and the conversation tail) share a budget of four with the caller's tool markers and
// the top-level marker; marker sets the upstream would reject are refused here, before sending.
// Option fragments and additional parameters are merged into the body by the writer afterwards.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/providers/anthropic/messages.h"
#include "json/json.h"

namespace gantry_core::providers::anthropic {

// A marker position the conversation asks for. Record indexes and counts count the records that
// are not system messages.
struct CachePoint {
  enum class Kind : std::uint8_t { tools, system, records, within };
  Kind kind = Kind::tools;
  std::uint64_t index = 0;  // records: how many records; within: which record
  std::uint64_t count = 0;  // within: how many content items of that record
  bool operator==(const CachePoint&) const = default;
};

// Where one cache point lands: the tools, the system blocks, or a message's first `blocks`
// blocks (none: the whole message).
struct CacheTarget {
  enum class Kind : std::uint8_t { tools, system, message };
  Kind kind = Kind::tools;
  std::size_t message = 0;
  std::optional<std::size_t> blocks;
  bool operator==(const CacheTarget&) const = default;
};

// What the writer hands the body builder besides the request.
struct MessagesCallContext {
  json::Value additional_params = json::Value::object();  // the merged extras
  std::optional<json::Value> tools;        // the "tools" of the additional parameters
  std::optional<json::Value> cache_value;  // given to the wire by the cache option
  std::vector<CachePoint> cache_points;
};

// {"type": "ephemeral"}, with "ttl" "5m" or "1h" when a TTL is given.
json::Value cache_marker(std::optional<CacheTtl> ttl);

// Tools, then system, then messages by index and block count (a whole message last).
void sort_cache_points(std::vector<CacheTarget>& targets);

// The "/container/id" of the newest native container item among the items.
std::optional<std::string> container_id_of(
    std::span<const completion::message::AssistantContent> items);

std::expected<json::Value, completion::CompletionError> build_messages_request(
    const Messages& wire, const completion::CompletionRequest& request, std::string_view model,
    std::uint64_t max_tokens, const MessagesCallContext& context);

}  // namespace gantry_core::providers::anthropic

// What an OpenRouter reply says of the web beside its text: the provider's metadata record, the
// sources it cited, and the record of a search that a later request puts back before the reply
// (the searches are kept in the chat folder's ".corvella/searches.jsonl", one JSON object a line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/message.h"
#include "gantry/core/conversation/conversation.h"
#include "json/json.h"

namespace corvella_gantry::openrouter {

// The metadata of one reply's raw provider body; each member absent when missing or null.
struct OpenRouterMetadata {
  std::optional<std::string> provider;
  std::optional<std::string> native_finish_reason;
  std::optional<std::string> service_tier;
  std::optional<std::string> system_fingerprint;
  std::optional<double> cost;
  std::optional<json::Value> cost_details;
  std::optional<bool> is_byok;
  std::optional<json::Value> prompt_tokens_details;
  std::optional<json::Value> server_tool_use_details;
  std::optional<json::Value> openrouter_metadata;
  std::optional<json::Value> annotations;  // an array
  bool operator==(const OpenRouterMetadata&) const = default;
};

// None when a member has another type than its own.
std::optional<OpenRouterMetadata> read_openrouter_metadata(const json::Value& body);

// The sources of the "url_citation" annotations, each {"url", "title", "content"} as far as the
// annotation gives them, in order.
std::vector<json::Value> read_url_citations(const OpenRouterMetadata& metadata);

// The sources the reply's text parts cite, in order, in the same form.
std::vector<json::Value> content_citations(
    const std::vector<gantry_core::completion::message::AssistantContent>& content);

// "call:" and the first tool call's id; else "text:" and the text parts joined; else none.
std::optional<std::string> reply_key(
    const std::vector<gantry_core::completion::message::AssistantContent>& content);

inline constexpr std::string_view search_tool_name = "openrouter_web_search";
inline constexpr std::string_view search_author = "corvella-openrouter";

// A search as a tool call and its result.
struct RecordedSearch {
  gantry_core::completion::message::ToolCall call;
  json::Value result;  // {"status": "ok", "error": null, "results": [...]}
  bool operator==(const RecordedSearch&) const = default;
};

// Only with at least one source: the call "search_" + reply id with empty arguments.
std::optional<RecordedSearch> record_search(std::string_view reply_id,
                                            std::vector<json::Value> sources);

struct KeptSearch {
  std::string key;
  RecordedSearch search;
  bool operator==(const KeptSearch&) const = default;
};

// The kept searches of the chat, in file order; entries are only added.
struct Searches {
  static constexpr std::string_view type_path = "corvella_gantry::openrouter::Searches";
  std::vector<KeptSearch> kept;
  bool operator==(const Searches&) const = default;
};

// The searches of ".corvella/searches.jsonl" text: one object a line with "key", "reply" and
// "results"; a carriage return before the line feed is dropped; lines that hold no search are
// passed over.
std::vector<KeptSearch> keep_searches(std::string_view text);

// The line a kept search adds to the file, newline included.
std::string search_line(std::string_view key, std::string_view reply_id,
                        const std::vector<json::Value>& sources);

// A reply of the conversation that a kept search belongs to: its position and the search.
struct SearchPlace {
  std::size_t position = 0;
  const RecordedSearch* search = nullptr;
};

// For every model reply whose key is a kept search's (the first such search), in order.
std::vector<SearchPlace> write_search_results(
    const gantry_core::conversation::Conversation& conversation, const Searches& searches);

// Inserts, from the last place to the first, the search's call and result before each reply.
void put_searches_back(gantry_core::conversation::Conversation& conversation,
                       const std::vector<SearchPlace>& places);

}  // namespace corvella_gantry::openrouter

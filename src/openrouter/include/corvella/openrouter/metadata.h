// What an OpenRouter reply says of the web beside its text: the provider's metadata record, the
// pages it cited, and the searches kept from them. A reply that cites pages becomes a search: one
// result per distinct URL, kept as a line of the chat folder's ".corvella/searches.jsonl" and as
// an assistant tool call with its result that later requests put back before the reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/message.h"
#include "gantry/core/conversation/conversation.h"
#include "json/json.h"

namespace corvella_gantry::openrouter {

namespace message = gantry_core::completion::message;

// The metadata of one reply's raw provider document, each field read by its JSON pointer; a
// field is absent when missing, null or an empty array.
struct OpenRouterMeta {
  std::optional<std::string> provider;                 // /provider
  std::optional<std::string> native_finish_reason;     // /choices/0/native_finish_reason
  std::optional<std::string> service_tier;             // /service_tier
  std::optional<std::string> system_fingerprint;       // /system_fingerprint
  std::optional<double> cost;                          // /usage/cost
  std::optional<json::Value> cost_details;             // /usage/cost_details, an object
  std::optional<bool> is_byok;                         // /usage/is_byok
  std::optional<json::Value> prompt_tokens_details;    // /usage/prompt_tokens_details
  std::optional<json::Value> server_tool_use_details;  // /usage/server_tool_use_details
  std::optional<json::Value> openrouter_metadata;      // /openrouter_metadata
  std::optional<json::Value> annotations;              // /choices/0/message/annotations, an array
  bool operator==(const OpenRouterMeta&) const = default;
};

// Never fails: a field of the wrong kind empties the whole record, and a document that is not an
// object reads as the empty record.
OpenRouterMeta read_openrouter_metadata(const json::Value& raw);

// The citations of the reply's text parts whose text is still the one they were attached to
// (its fingerprint matches), in part order.
std::vector<message::Citation> text_part_citations(
    const std::vector<message::AssistantContent>& content);

// One citation without span for each "url_citation" annotation whose "url" is a string: its
// "title" when a string, its "content" when not blank.
std::vector<message::Citation> read_url_citations(const std::optional<json::Value>& annotations);

// One search result {"id", "url", "title", "text"} per distinct URL (byte for byte), the first
// source of a URL deciding its title and text; sources that are not URLs are passed over.
std::vector<json::Value> citation_results(const std::vector<message::Citation>& citations);

// "call:" and the first tool call's id; else "text:" and the text parts joined; else none.
std::optional<std::string> search_key(const std::vector<message::AssistantContent>& content);

inline constexpr std::string_view search_tool_name = "openrouter_web_search";
inline constexpr std::string_view search_author = "corvella-openrouter";

// A kept search as the conversation holds it: the assistant's call "search_" + reply id of
// `openrouter_web_search` with empty arguments, and the user's result of one text part holding
// {"status":"ok","error":null,"results":[...]}.
struct SearchMessages {
  message::Message call;
  message::Message result;
  bool operator==(const SearchMessages&) const = default;
};

// Nothing for an empty list of results.
std::optional<SearchMessages> search_message_pair(std::string_view reply_id,
                                                  std::vector<json::Value> results);

struct KeptSearch {
  std::string key;
  SearchMessages messages;
  bool operator==(const KeptSearch&) const = default;
};

// The kept searches of the chat, oldest first; entries are only added.
struct Searches {
  static constexpr std::string_view type_path = "corvella_gantry::openrouter::Searches";
  std::vector<KeptSearch> kept;
  bool operator==(const Searches&) const = default;
};

// The line a kept search adds to the searches file, newline included.
std::string search_line(std::string_view key, std::string_view reply_id,
                        const std::vector<json::Value>& results);

// Keeps a reply's search when it has results: its line appended to ".corvella/searches.jsonl" in
// `folder` (made when missing; a failure is one line on standard error), then the entry added
// to `searches` whatever became of the line.
void record_search_in(const std::filesystem::path& folder, Searches& searches, std::string key,
                      std::string_view reply_id, std::vector<json::Value> results);
// The same in the process's current folder.
void record_search(Searches& searches, std::string key, std::string_view reply_id,
                   std::vector<json::Value> results);

// The searches of a searches file's text, in line order: each line a JSON object with a string
// "key", a string "reply" and a non-empty array "results"; other lines are passed over. A
// carriage return before a line feed is not part of the line.
std::vector<KeptSearch> read_kept_searches(std::string_view text);

// `read_kept_searches` over ".corvella/searches.jsonl" in `folder`; empty when it is missing,
// unreadable or not UTF-8.
std::vector<KeptSearch> load_kept_searches_in(const std::filesystem::path& folder);
// The same in the process's current folder.
std::vector<KeptSearch> load_kept_searches();

// A reply of the conversation that a kept search belongs to: its position and the search.
struct SearchPlace {
  std::size_t position = 0;
  const KeptSearch* search = nullptr;
};

// For every assistant message whose key is a kept search's (the oldest such search), in order.
std::vector<SearchPlace> write_search_results(
    const gantry_core::conversation::Conversation& conversation, const Searches& searches);

// Inserts, from the last place to the first, the search's call and result before each reply.
void put_searches_back(gantry_core::conversation::Conversation& conversation,
                       const std::vector<SearchPlace>& places);

}  // namespace corvella_gantry::openrouter

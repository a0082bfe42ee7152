#include "corvella/openrouter/metadata.h"

#include <algorithm>

#include "gantry/core/completion/history/parts.h"

namespace corvella_gantry::openrouter {

namespace message = gantry_core::completion::message;
namespace conversation = gantry_core::conversation;

namespace {

// A member read by pointer: absent when missing or null; false when of another kind.
const json::Value* member(const json::Value& body, const char* pointer) {
  const json::Value::json_pointer at(pointer);
  if (!body.contains(at)) return nullptr;
  const json::Value& value = body.at(at);
  return value.is_null() ? nullptr : &value;
}

bool read_text(const json::Value& body, const char* pointer, std::optional<std::string>& out) {
  const json::Value* value = member(body, pointer);
  if (!value) return true;
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

void read_any(const json::Value& body, const char* pointer, std::optional<json::Value>& out) {
  if (const json::Value* value = member(body, pointer)) out = *value;
}

json::Value source_object(const message::Source& source) {
  json::Value object = json::Value::object();
  if (const auto* url = std::get_if<message::SourceLocation::Url>(&source.location.value)) {
    object["url"] = url->url;
  }
  if (source.title) object["title"] = *source.title;
  if (source.cited_text) object["content"] = *source.cited_text;
  return object;
}

message::Message search_call_message(const RecordedSearch& search) {
  message::AssistantMessage reply;
  reply.content.push_back(search.call);
  return message::Message::assistant(std::move(reply));
}

message::Message search_result_message(const RecordedSearch& search) {
  message::ToolResult result;
  result.call = search.call.id;
  result.name = search.call.function.name;
  result.content.push_back(message::Json{search.result});
  return message::Message::user({std::move(result)});
}

}  // namespace

std::optional<OpenRouterMetadata> read_openrouter_metadata(const json::Value& body) {
  if (!body.is_object()) return std::nullopt;
  OpenRouterMetadata metadata;
  if (!read_text(body, "/provider", metadata.provider) ||
      !read_text(body, "/choices/0/native_finish_reason", metadata.native_finish_reason) ||
      !read_text(body, "/service_tier", metadata.service_tier) ||
      !read_text(body, "/system_fingerprint", metadata.system_fingerprint)) {
    return std::nullopt;
  }
  if (const json::Value* cost = member(body, "/usage/cost")) {
    if (!cost->is_number()) return std::nullopt;
    metadata.cost = cost->get<double>();
  }
  if (const json::Value* byok = member(body, "/usage/is_byok")) {
    if (!byok->is_boolean()) return std::nullopt;
    metadata.is_byok = byok->get<bool>();
  }
  read_any(body, "/usage/cost_details", metadata.cost_details);
  read_any(body, "/usage/prompt_tokens_details", metadata.prompt_tokens_details);
  read_any(body, "/usage/server_tool_use_details", metadata.server_tool_use_details);
  read_any(body, "/openrouter_metadata", metadata.openrouter_metadata);
  if (const json::Value* annotations = member(body, "/choices/0/message/annotations")) {
    if (!annotations->is_array()) return std::nullopt;
    metadata.annotations = *annotations;
  }
  return metadata;
}

std::vector<json::Value> read_url_citations(const OpenRouterMetadata& metadata) {
  std::vector<json::Value> sources;
  if (!metadata.annotations) return sources;
  for (const json::Value& annotation : *metadata.annotations) {
    if (!annotation.is_object() || annotation.value("type", json::Value()) != "url_citation") {
      continue;
    }
    const auto citation = annotation.find("url_citation");
    if (citation == annotation.end() || !citation->is_object()) continue;
    json::Value source = json::Value::object();
    for (const char* key : {"url", "title", "content"}) {
      if (const auto found = citation->find(key); found != citation->end()) source[key] = *found;
    }
    sources.push_back(std::move(source));
  }
  return sources;
}

std::vector<json::Value> content_citations(const std::vector<message::AssistantContent>& content) {
  std::vector<json::Value> sources;
  for (const auto& part : content) {
    const auto* text = std::get_if<message::Text>(&part);
    if (!text || !text->citations) continue;
    for (const message::Citation& citation : text->citations->list) {
      for (const message::Source& source : citation.sources)
        sources.push_back(source_object(source));
    }
  }
  return sources;
}

std::optional<std::string> reply_key(const std::vector<message::AssistantContent>& content) {
  for (const auto& part : content) {
    if (const auto* call = std::get_if<message::ToolCall>(&part)) {
      return "call:" + gantry_core::completion::history::call_id_text(call->id);
    }
  }
  std::string text;
  for (const auto& part : content) {
    if (const auto* piece = std::get_if<message::Text>(&part)) text += piece->text;
  }
  if (text.empty()) return std::nullopt;
  return "text:" + text;
}

std::optional<RecordedSearch> record_search(std::string_view reply_id,
                                            std::vector<json::Value> sources) {
  if (sources.empty()) return std::nullopt;
  RecordedSearch search;
  search.call.id = message::CallId::provider("search_" + std::string(reply_id));
  search.call.function.name = std::string(search_tool_name);
  search.call.function.arguments = json::Value::object();
  search.result = json::Value::object();
  search.result["status"] = "ok";
  search.result["error"] = nullptr;
  search.result["results"] = json::Value::array();
  for (json::Value& source : sources)
    search.result["results"].push_back(std::move(source));
  return search;
}

std::vector<KeptSearch> keep_searches(std::string_view text) {
  std::vector<KeptSearch> kept;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto parsed = json::parse(line);
    if (!parsed || !parsed->is_object()) continue;
    const json::Value& value = *parsed;
    const auto key = value.find("key");
    const auto reply = value.find("reply");
    const auto results = value.find("results");
    if (key == value.end() || !key->is_string() || reply == value.end() || !reply->is_string() ||
        results == value.end() || !results->is_array()) {
      continue;
    }
    auto search = record_search(reply->get<std::string>(),
                                std::vector<json::Value>(results->begin(), results->end()));
    if (!search) continue;
    kept.push_back(KeptSearch{key->get<std::string>(), std::move(*search)});
  }
  return kept;
}

std::string search_line(std::string_view key, std::string_view reply_id,
                        const std::vector<json::Value>& sources) {
  json::Value line = json::Value::object();
  line["key"] = key;
  line["reply"] = reply_id;
  line["results"] = json::Value::array();
  for (const json::Value& source : sources)
    line["results"].push_back(source);
  return json::write(line) + "\n";
}

std::vector<SearchPlace> write_search_results(const conversation::Conversation& conversation,
                                              const Searches& searches) {
  std::vector<SearchPlace> places;
  for (std::size_t position = 0; position < conversation.messages.size(); ++position) {
    const auto& stored = conversation.messages[position];
    const auto* reply = stored ? std::get_if<message::AssistantMessage>(&stored->value) : nullptr;
    if (!reply) continue;
    const auto key = reply_key(reply->content);
    if (!key) continue;
    const auto found = std::find_if(searches.kept.begin(), searches.kept.end(),
                                    [&](const KeptSearch& kept) { return kept.key == *key; });
    if (found == searches.kept.end()) continue;
    places.push_back(SearchPlace{position, &found->search});
  }
  return places;
}

void put_searches_back(conversation::Conversation& conversation,
                       const std::vector<SearchPlace>& places) {
  message::Author author;
  author.kind = message::AuthorKind::of_plugin(std::string(search_author));
  // Last first, so that the earlier positions stay where they were.
  for (auto place = places.rbegin(); place != places.rend(); ++place) {
    const std::uint64_t at = std::min<std::uint64_t>(place->position, conversation.messages.size());
    std::vector<conversation::Entry> entries;
    // The conversation's next two record numbers.
    entries.push_back(conversation::Entry{
        conversation.next_id, std::nullopt, author,
        std::make_shared<const message::Message>(search_call_message(*place->search))});
    entries.push_back(conversation::Entry{
        conversation.next_id + 1, std::nullopt, author,
        std::make_shared<const message::Message>(search_result_message(*place->search))});
    conversation::edit_conversation(
        conversation,
        conversation::Edit{conversation::Edit::Splice{at, at, {}, std::move(entries)}}, author);
  }
}

}  // namespace corvella_gantry::openrouter

/*
 * Turns the web citations of a reply into kept searches and puts them back into later
 * conversations. Metadata and citations are read leniently into results, one per URL; the results
 * become a call and result pair held in `Searches` and a JSON line in the chat folder. On loading,
 * the lines are turned into the same pairs by the same function, so a search looks alike whether
 * it was just made or read from disk. A key computed from a reply's content ties a search to its
 * reply, so recording and looking up must both use `search_key`. Bad input is passed over rather
 * than reported, and a failed write costs the line on disk but not the entry in memory.
 */
#include "corvella/openrouter/metadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/completion/history/parts.h"
#include "json/utf8.h"
#include "system/file_read.h"

namespace corvella_gantry::openrouter {

namespace conversation = gantry_core::conversation;

namespace {

// The kinds a field is checked against before its value is taken out; `any` is for fields that are
// kept as they come.
enum class Kind : std::uint8_t { text, number, object, boolean, list, any };

// The value a pointer resolves to; null when it does not resolve, or resolves to null or to an
// empty array (all of which mean the field is absent).
const json::Value* resolve(const json::Value& raw, const char* pointer) {
  // The lookup can throw when the pointer doesn't fit the document, for instance at an array step;
  // that is read as an absent field, so no exception leaves the reader.
  try {
    const json::Value::json_pointer at(pointer);
    if (!raw.contains(at)) return nullptr;
    const json::Value& value = raw.at(at);
    // Only an empty array counts as absent; an empty object or an empty string is a value and is
    // returned.
    if (value.is_null() || (value.is_array() && value.empty())) return nullptr;
    return &value;
  } catch (const json::Value::exception&) {
    return nullptr;
  }
}

bool of_kind(const json::Value& value, Kind kind) {
  switch (kind) {
    case Kind::text:
      return value.is_string();
    case Kind::number:
      return value.is_number();
    case Kind::object:
      return value.is_object();
    case Kind::boolean:
      return value.is_boolean();
    case Kind::list:
      return value.is_array();
    case Kind::any:
      return true;
  }
  // Reached only by a value outside the enumeration.
  return false;
}

// Reads one field; false on a value of the wrong kind.
template <class T>
bool read_field(const json::Value& raw, const char* pointer, Kind kind, std::optional<T>& out) {
  const json::Value* value = resolve(raw, pointer);
  // An absent field is a success and leaves `out` empty; false is kept for a value that is there
  // with the wrong kind.
  if (value == nullptr) return true;
  if (!of_kind(*value, kind)) return false;
  // The kind was checked just above, so the conversion fits as long as `kind` and `T` agree at the
  // call.
  out = value->get<T>();
  return true;
}

// The assistant's half of a kept search. The id must be the one `result_message` is given, since
// it is what ties the two messages together.
message::Message call_message(const std::string& call_id) {
  message::ToolCall call;
  call.id = message::CallId::provider(call_id);
  call.function.name = std::string(search_tool_name);
  // An empty object and not null, so the arguments still read as a JSON object.
  call.function.arguments = json::Value::object();
  message::AssistantMessage reply;
  reply.content.push_back(std::move(call));
  return message::Message::assistant(std::move(reply));
}

// The user's half: the results wrapped in one JSON answer that is written out as text. `results`
// is taken by value because its elements are moved into the answer.
message::Message result_message(const std::string& call_id, std::vector<json::Value> results) {
  json::Value answer = json::Value::object();
  answer["status"] = "ok";
  answer["error"] = nullptr;
  answer["results"] = json::Value::array();
  for (json::Value& result : results)
    answer["results"].push_back(std::move(result));
  message::ToolResult result;
  result.call = message::CallId::provider(call_id);
  result.name = std::string(search_tool_name);
  result.content.push_back(message::Text{json::write(answer), std::nullopt, std::nullopt});
  return message::Message::user({std::move(result)});
}

// Appends `line` to the searches file of `folder`; the system's error text when it cannot.
std::optional<std::string> append_line(const std::filesystem::path& folder,
                                       const std::string& line) {
  const std::filesystem::path dot = folder / ".corvella";
  std::error_code error;
  // The overload with an error code reports failure by returning false, so a path that can't be
  // examined takes the creating branch and gets its error text there.
  if (!std::filesystem::is_directory(dot, error)) {
    // The chat's folder is the user's: what is made here is theirs alone.
    std::filesystem::create_directories(folder, error);
    // EEXIST is no failure: another process may have made the folder since the check. The error of
    // the line before isn't looked at because a missing parent makes mkdir fail too, and its
    // reason is returned.
    if (::mkdir(dot.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
    // EEXIST is also the answer when ".corvella" is a plain file, so the path is looked at once
    // more.
    if (!std::filesystem::is_directory(dot, error))
      return std::make_error_code(std::errc::not_a_directory).message();
  }
  const std::filesystem::path file = dot / "searches.jsonl";
  // O_APPEND puts each write at the file's current end, even when another process has added lines
  // in the meantime. The mode counts only when the file is created.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  std::size_t written = 0;
  // A write may take less than it was given: if 60 of 100 bytes go out, the next call starts at
  // byte 60 with the remaining 40.
  while (written < line.size()) {
    const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
    if (n < 0) {
      // Interrupted by a signal before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      // Saved before the close, which may set errno to something else.
      const std::string failure = std::strerror(errno);
      ::close(fd);
      return failure;
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) return std::strerror(errno);
  return std::nullopt;
}

std::vector<KeptSearch> kept_searches_of_file(const std::filesystem::path& file) {
  auto text = corvella_system::read_file(file);
  // The whole text is checked at once: one invalid byte drops all searches of the file, not just
  // its line.
  if (!text || !json::utf8::is_valid(*text)) return {};
  return read_kept_searches(*text);
}

}  // namespace

OpenRouterMeta read_openrouter_metadata(const json::Value& raw) {
  OpenRouterMeta meta;
  if (!raw.is_object()) return meta;
  // The chain stops at the first field of the wrong kind, so the order decides nothing but which
  // fields were filled by then.
  const bool read =
      read_field(raw, "/provider", Kind::text, meta.provider) &&
      read_field(raw, "/choices/0/native_finish_reason", Kind::text, meta.native_finish_reason) &&
      read_field(raw, "/service_tier", Kind::text, meta.service_tier) &&
      read_field(raw, "/system_fingerprint", Kind::text, meta.system_fingerprint) &&
      read_field(raw, "/usage/cost", Kind::number, meta.cost) &&
      read_field(raw, "/usage/cost_details", Kind::object, meta.cost_details) &&
      read_field(raw, "/usage/is_byok", Kind::boolean, meta.is_byok) &&
      read_field(raw, "/usage/prompt_tokens_details", Kind::any, meta.prompt_tokens_details) &&
      read_field(raw, "/usage/server_tool_use_details", Kind::any, meta.server_tool_use_details) &&
      read_field(raw, "/openrouter_metadata", Kind::any, meta.openrouter_metadata) &&
      read_field(raw, "/choices/0/message/annotations", Kind::list, meta.annotations);
  // Fields read before the failure are already in `meta`, so a fresh record is returned. With a
  // good "/provider" and a "/usage/cost" given as a string, the provider is dropped too.
  if (!read) return OpenRouterMeta{};
  return meta;
}

// Parts that aren't text and texts without citations are passed over, and the lists of the rest
// are joined without looking for duplicates; `citation_results` does that later.
std::vector<message::Citation> text_part_citations(
    const std::vector<message::AssistantContent>& content) {
  std::vector<message::Citation> citations;
  for (const auto& part : content) {
    const auto* text = std::get_if<message::Text>(&part);
    if (!text || !text->citations) continue;
    // Citations made for another text (the part was edited since) say nothing of this one.
    if (text->citations->fingerprint != message::text_fingerprint(text->text)) continue;
    citations.insert(citations.end(), text->citations->list.begin(), text->citations->list.end());
  }
  return citations;
}

// Each check that fails skips one annotation and leaves the others alone. Duplicate URLs are kept
// here.
std::vector<message::Citation> read_url_citations(const std::optional<json::Value>& annotations) {
  std::vector<message::Citation> citations;
  if (!annotations || !annotations->is_array()) return citations;
  for (const json::Value& annotation : *annotations) {
    if (!annotation.is_object()) continue;
    const auto type = annotation.find("type");
    if (type == annotation.end() || *type != "url_citation") continue;
    // The annotation's "type" and the member that holds the details have the same name, so the
    // second lookup is for the details.
    const auto cited = annotation.find("url_citation");
    if (cited == annotation.end() || !cited->is_object()) continue;
    const auto url = cited->find("url");
    if (url == cited->end() || !url->is_string()) continue;
    message::Source source;
    source.location.value = message::SourceLocation::Url{url->get<std::string>()};
    if (const auto title = cited->find("title"); title != cited->end() && title->is_string())
      source.title = title->get<std::string>();
    if (const auto text = cited->find("content"); text != cited->end() && text->is_string()) {
      const auto& whole = text->get_ref<const std::string&>();
      // Trimming serves only to find blank text; what is stored keeps its surrounding white space.
      if (!json::utf8::trim_white_space(whole).empty()) source.cited_text = whole;
    }
    // The first member is the span, which these annotations are not given.
    citations.push_back(message::Citation{std::nullopt, {std::move(source)}});
  }
  return citations;
}

std::vector<json::Value> citation_results(const std::vector<message::Citation>& citations) {
  std::vector<json::Value> results;
  // Views into the strings of `citations`, which isn't changed during the call, so they stay valid
  // while `results` grows.
  std::vector<std::string_view> seen;
  for (const message::Citation& citation : citations) {
    for (const message::Source& source : citation.sources) {
      const auto* url = std::get_if<message::SourceLocation::Url>(&source.location.value);
      if (!url) continue;
      // The first source of a URL wins even when it has no title and a later one has: sources A
      // without title, B, then A with title give two results, and A's title stays null.
      if (std::find(seen.begin(), seen.end(), std::string_view(url->url)) != seen.end()) continue;
      seen.push_back(url->url);
      json::Value result = json::Value::object();
      // The URL serves as the id too, which is unique because the URLs are distinct.
      result["id"] = url->url;
      result["url"] = url->url;
      // Absent values are written as null, so each result has the same four members.
      result["title"] = source.title ? json::Value(*source.title) : json::Value(nullptr);
      result["text"] = source.cited_text ? json::Value(*source.cited_text) : json::Value(nullptr);
      results.push_back(std::move(result));
    }
  }
  return results;
}

// Two passes, so a tool call anywhere in the content wins over text that stands before it. Parts
// "Hel" and "lo" without a call give "text:Hello"; with a call the text plays no part.
std::optional<std::string> search_key(const std::vector<message::AssistantContent>& content) {
  for (const auto& part : content) {
    if (const auto* call = std::get_if<message::ToolCall>(&part))
      return "call:" + gantry_core::completion::history::call_id_text(call->id);
  }
  std::string key = "text:";
  for (const auto& part : content) {
    if (const auto* piece = std::get_if<message::Text>(&part)) key += piece->text;
  }
  // Nothing was added to the prefix, so the reply has neither a call nor any text. Without this
  // check all such replies would share the key "text:".
  if (key.size() == std::string_view("text:").size()) return std::nullopt;
  return key;
}

std::optional<SearchMessages> search_message_pair(std::string_view reply_id,
                                                  std::vector<json::Value> results) {
  if (results.empty()) return std::nullopt;
  // Built once and used for both messages. Reply id "gen-1" gives the call id "search_gen-1".
  const std::string call_id = "search_" + std::string(reply_id);
  return SearchMessages{call_message(call_id), result_message(call_id, std::move(results))};
}

// Stores the bare reply id; the "search_" prefix is added by `search_message_pair` when the line
// is read back, so adding it here would double it.
std::string search_line(std::string_view key, std::string_view reply_id,
                        const std::vector<json::Value>& results) {
  json::Value line = json::Value::object();
  line["key"] = key;
  line["reply"] = reply_id;
  line["results"] = json::Value::array();
  for (const json::Value& result : results)
    line["results"].push_back(result);
  return json::write(line) + "\n";
}

void record_search_in(const std::filesystem::path& folder, Searches& searches, std::string key,
                      std::string_view reply_id, std::vector<json::Value> results) {
  if (results.empty()) return;
  // Made before `results` and `key` are moved away below.
  const std::string line = search_line(key, reply_id, results);
  auto pair = search_message_pair(reply_id, std::move(results));
  if (!pair) return;
  // No return on failure: the entry is still added, so the search serves the running process
  // though it won't be there after a reload.
  if (const auto failed = append_line(folder, line)) {
    std::fprintf(stderr, "corvella: the search couldn't be kept in the chat's folder: %s\n",
                 failed->c_str());
  }
  searches.kept.push_back(KeptSearch{std::move(key), std::move(*pair)});
}

void record_search(Searches& searches, std::string key, std::string_view reply_id,
                   std::vector<json::Value> results) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  // Without a current folder there is nowhere to write, so the line is given up and the search is
  // kept in memory alone, with the same message as for a failed write.
  if (error) {
    auto pair = search_message_pair(reply_id, std::move(results));
    if (!pair) return;
    std::fprintf(stderr, "corvella: the search couldn't be kept in the chat's folder: %s\n",
                 error.message().c_str());
    searches.kept.push_back(KeptSearch{std::move(key), std::move(*pair)});
    return;
  }
  record_search_in(folder, searches, std::move(key), reply_id, std::move(results));
}

std::vector<KeptSearch> read_kept_searches(std::string_view text) {
  std::vector<KeptSearch> kept;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // For "a\nb" the line feed is at 1, so "a" is taken and two characters go; the next search
    // finds none, "b" is the rest and all of it is removed. The text shrinks on each turn, so the
    // loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto parsed = json::parse(line);
    // Blank lines and lines cut short fail to parse and end here, without harm to the lines after
    // them.
    if (!parsed || !parsed->is_object()) continue;
    const json::Value& value = *parsed;
    const auto results = value.find("results");
    if (results == value.end() || !results->is_array()) continue;
    const auto key = value.find("key");
    if (key == value.end() || !key->is_string()) continue;
    const auto reply = value.find("reply");
    if (reply == value.end() || !reply->is_string()) continue;
    // The elements are copied as they are; their own shape isn't checked.
    auto pair = search_message_pair(reply->get_ref<const std::string&>(),
                                    std::vector<json::Value>(results->begin(), results->end()));
    // An empty "results" array gives no pair, which is how such a line is dropped.
    if (!pair) continue;
    kept.push_back(KeptSearch{key->get<std::string>(), std::move(*pair)});
  }
  return kept;
}

std::vector<KeptSearch> load_kept_searches_in(const std::filesystem::path& folder) {
  return kept_searches_of_file(folder / ".corvella" / "searches.jsonl");
}

std::vector<KeptSearch> load_kept_searches() {
  // A relative path, resolved against the current folder when the file is opened, so the folder's
  // own path needn't be asked for and can't fail to be found.
  return kept_searches_of_file(std::filesystem::path(".corvella") / "searches.jsonl");
}

// The places come out with rising positions, which `put_searches_back` relies on when it walks
// them backwards.
std::vector<SearchPlace> write_search_results(const conversation::Conversation& conversation,
                                              const Searches& searches) {
  std::vector<SearchPlace> places;
  for (std::size_t position = 0; position < conversation.messages.size(); ++position) {
    const auto& stored = conversation.messages[position];
    // An entry may hold no message; it is skipped but still counts in `position`, so positions are
    // indexes into `messages` itself.
    const auto* reply = stored ? std::get_if<message::AssistantMessage>(&stored->value) : nullptr;
    if (!reply) continue;
    const auto key = search_key(reply->content);
    if (!key) continue;
    // Searches are added at the end, so the first match is the oldest. Two replies with the same
    // key both get that one search.
    const auto found = std::find_if(searches.kept.begin(), searches.kept.end(),
                                    [&](const KeptSearch& kept) { return kept.key == *key; });
    if (found == searches.kept.end()) continue;
    // Points into `searches.kept`: adding a search may move the entries, so the places must be
    // used before `searches` changes.
    places.push_back(SearchPlace{position, &*found});
  }
  return places;
}

void put_searches_back(conversation::Conversation& conversation,
                       const std::vector<SearchPlace>& places) {
  message::Author author;
  author.kind = message::AuthorKind::of_plugin(std::string(search_author));
  // Last first, so that the earlier positions stay where they were.
  for (auto place = places.rbegin(); place != places.rend(); ++place) {
    // Keeps the index within the conversation should it have become shorter since the places were
    // found; the pair then goes to the end.
    const std::uint64_t at = std::min<std::uint64_t>(place->position, conversation.messages.size());
    std::vector<conversation::Entry> entries;
    // The conversation's next two record numbers.
    entries.push_back(conversation::Entry{
        conversation.next_id, std::nullopt, author,
        std::make_shared<const message::Message>(place->search->messages.call)});
    // The call comes first and the result right after it, with the next number. `next_id` is read
    // anew for each place, after the edit for the place before.
    entries.push_back(conversation::Entry{
        conversation.next_id + 1, std::nullopt, author,
        std::make_shared<const message::Message>(place->search->messages.result)});
    // Start and end are the same index, so nothing is replaced. With places at 1 and 3 of four
    // messages, the pair for 3 goes in first and message 1 is still at index 1 when its turn
    // comes.
    conversation::edit_conversation(
        conversation,
        conversation::Edit{conversation::Edit::Splice{at, at, {}, std::move(entries)}}, author);
  }
}

}  // namespace corvella_gantry::openrouter

/*
 * Checks the path from a raw OpenRouter reply to activities, citation results and kept searches,
 * mostly through plain functions without the ECS. The helpers build replies and cited text parts
 * from short literals, and activities_of chains the same steps as the replied system. Later tests
 * follow a search from its key and its written line, through reading back, to its place in a
 * conversation. KeptFolder gives the tests that touch the disk a folder of their own.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "corvella/openrouter/metadata.h"
#include "corvella/openrouter/systems.h"
#include "gantry/core/completion/canonical.h"

namespace {

using namespace corvella_gantry::openrouter;
namespace completion = gantry_core::completion;
namespace message = completion::message;
namespace conversation = gantry_core::conversation;

json::Value body(const char* text) {
  return json::parse(text).value();
}

completion::CompletionReply reply_with(const char* raw,
                                       std::vector<message::AssistantContent> content = {}) {
  completion::CompletionReply reply;
  reply.raw = body(raw);
  reply.content = std::move(content);
  return reply;
}

message::Text text(std::string value) {
  return message::Text{std::move(value), std::nullopt, std::nullopt};
}

std::vector<WebActivity> activities_of(const completion::CompletionReply& reply) {
  // Dereferences the raw body without a check, so the reply must come with one, as those from
  // reply_with do.
  const OpenRouterMeta meta = read_openrouter_metadata(*reply.raw);
  return web_activities(reply_id_of(reply), meta, reply_results(reply, meta));
}

message::Source url_source(std::string url, std::optional<std::string> title = std::nullopt,
                           std::optional<std::string> cited = std::nullopt) {
  message::Source source;
  source.location.value = message::SourceLocation::Url{std::move(url)};
  source.title = std::move(title);
  source.cited_text = std::move(cited);
  return source;
}

// A text part whose citations were made for `made_for`.
message::Text cited_text(std::string value, std::string made_for,
                         std::vector<message::Source> sources) {
  message::Text part = text(std::move(value));
  message::Citations citations;
  // The fingerprint comes from made_for, not from the part's own text. Passing two different
  // strings therefore gives a part whose citations are out of date.
  citations.fingerprint = message::text_fingerprint(made_for);
  citations.list.push_back(message::Citation{std::nullopt, std::move(sources)});
  part.citations = std::move(citations);
  return part;
}

// Covers three outcomes: a null or empty value leaves its own field absent, a value of the wrong
// kind empties the whole record, and a body that is not an object gives an empty record.
TEST(Metadata, fields_are_read_by_pointer_and_a_wrong_kind_empties_the_record) {
  const auto full = read_openrouter_metadata(body(R"({
    "provider": "P", "service_tier": null, "system_fingerprint": "fp",
    "choices": [{"native_finish_reason": "stop", "message": {"annotations": []}}],
    "usage": {"cost": 1, "cost_details": {"a": 1}, "is_byok": false,
              "server_tool_use_details": {"web_search_requests": 1}},
    "openrouter_metadata": {"x": 1}})"));
  EXPECT_EQ(full.provider, "P");
  EXPECT_EQ(full.service_tier, std::nullopt);
  EXPECT_EQ(full.native_finish_reason, "stop");
  // The body holds the integer 1, which is accepted for a floating-point cost.
  EXPECT_EQ(full.cost, 1.0);
  EXPECT_EQ(full.is_byok, false);
  EXPECT_EQ(full.cost_details, body(R"({"a": 1})"));
  // An empty array is absent, as null is.
  EXPECT_EQ(full.annotations, std::nullopt);
  // An empty array counts as absent even where a number is expected, unlike the [1] further down,
  // which is a wrong kind.
  EXPECT_EQ(read_openrouter_metadata(body(R"({"usage": {"cost": []}})")), OpenRouterMeta{});
  EXPECT_EQ(read_openrouter_metadata(body(R"({"usage": {"cost": null}})")), OpenRouterMeta{});
  // Each body pairs one wrong field with a valid service_tier. Equality with an empty record thus
  // shows that the good field is dropped too, not just the wrong one.
  for (const char* wrong :
       {R"({"provider": 3, "service_tier": "s"})",
        R"({"service_tier": "s", "usage": {"cost": "1"}})",
        R"({"service_tier": "s", "usage": {"cost": [1]}})",
        R"({"service_tier": "s", "usage": {"is_byok": 1}})",
        R"({"service_tier": "s", "usage": {"cost_details": [1]}})",
        R"({"service_tier": "s", "choices": [{"message": {"annotations": {}}}]})"}) {
    EXPECT_EQ(read_openrouter_metadata(body(wrong)), OpenRouterMeta{}) << wrong;
  }
  EXPECT_EQ(read_openrouter_metadata(body("[1, 2]")), OpenRouterMeta{});
}

TEST(Activities, counts_sources_and_ids_follow_the_reply) {
  // Four annotations give three sources: the file entry is skipped, and both the missing title and
  // the numeric one come out as "".
  const char* cited = R"("choices": [{"message": {"annotations": [
      {"type": "url_citation", "url_citation": {"url": "https://a", "title": "A", "content": "x"}},
      {"type": "file", "file": {}},
      {"type": "url_citation", "url_citation": {"url": "https://b"}},
      {"type": "url_citation", "url_citation": {"url": "https://c", "title": 5}}]}}])";
  const std::string three =
      R"({"sources":[{"title":"A","url":"https://a"},{"title":"","url":"https://b"},{"title":"","url":"https://c"}]})";
  struct Case {
    std::string raw;
    std::vector<WebActivity> expected;
  };
  // r1 has 5 executed less 2 searches, so 3 pages, with the sources on the search. r0 has no
  // searches, so its read carries them. r2 has citations but no counts, which stands for one
  // search. r3 executed fewer calls than it searched, giving 0 pages. In r4 the 2.5 counts as 0,
  // leaving 1 page. The numeric id 7 becomes "reply". In r5 the numeric provider empties the
  // record, so its 2 searches are lost as well.
  const Case cases[] = {
      {std::string(
           R"({"id": "r1", "usage": {"server_tool_use_details": {"web_search_requests": 2, "tool_calls_executed": 5}}, )") +
           cited + "}",
       {{"search-r1", "web_search", json::Value{{"searches", 2}}, three},
        {"read-r1", "web_fetch", json::Value{{"pages", 3}}, R"({"sources":[]})"}}},
      {std::string(
           R"({"id": "r0", "usage": {"server_tool_use_details": {"web_search_requests": 0, "tool_calls_executed": 2}}, )") +
           cited + "}",
       {{"read-r0", "web_fetch", json::Value{{"pages", 2}}, three}}},
      {R"({"id": "r2", "choices": [{"message": {"annotations": [{"type": "url_citation", "url_citation": {"url": "https://a", "title": "A"}}]}}]})",
       {{"search-r2", "web_search", json::Value{{"searches", 1}},
         R"({"sources":[{"title":"A","url":"https://a"}]})"}}},
      {R"({"id": "r3", "usage": {"server_tool_use_details": {"web_search_requests": 2, "tool_calls_executed": 1}}})",
       {{"search-r3", "web_search", json::Value{{"searches", 2}}, R"({"sources":[]})"}}},
      {R"({"id": "r4", "usage": {"server_tool_use_details": {"web_search_requests": 2.5, "tool_calls_executed": 1}}})",
       {{"read-r4", "web_fetch", json::Value{{"pages", 1}}, R"({"sources":[]})"}}},
      {R"({"id": 7, "usage": {"server_tool_use_details": {"web_search_requests": "2", "tool_calls_executed": 2}}})",
       {{"read-reply", "web_fetch", json::Value{{"pages", 2}}, R"({"sources":[]})"}}},
      {R"({"id": "r5", "provider": 1, "usage": {"server_tool_use_details": {"web_search_requests": 2}}})",
       {}},
      {R"({"id": "r6"})", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(activities_of(reply_with(c.raw.c_str())), c.expected) << c.raw;

  // A spoiled record still leaves the text parts' citations.
  auto spoiled = reply_with(R"({"id": "r7", "provider": 1})",
                            {cited_text("t", "t", {url_source("https://t", "T")})});
  // The numeric provider empties the metadata, so no counts remain; the one citation in the text
  // then stands for one search.
  EXPECT_EQ(activities_of(spoiled),
            (std::vector<WebActivity>{{"search-r7", "web_search", json::Value{{"searches", 1}},
                                       R"({"sources":[{"title":"T","url":"https://t"}]})"}}));
}

// Urls are compared as exact text: a different letter case or a trailing slash makes another
// result. For a repeated url the first citation stays, so "second" and "late" both disappear. The
// file source has no url and gives no result, and the edited part's citations are dropped because
// its fingerprint no longer matches its text.
TEST(Citations, one_result_per_url_from_current_text_parts_then_annotations) {
  message::Source file_source;
  file_source.location.value = message::SourceLocation::File{"f"};
  const std::vector<message::AssistantContent> content = {
      cited_text("now", "now",
                 {url_source("https://a", "A", "quoted"), url_source("https://A"),
                  url_source("https://a/"), url_source("https://a", "second"), file_source}),
      cited_text("edited", "before the edit", {url_source("https://gone")}),
  };
  const auto annotations = body(R"([
      {"type": "url_citation", "url_citation": {"url": "https://b", "title": "", "content": " \n\t"}},
      {"type": "url_citation", "url_citation": {"url": "https://a", "title": "late"}},
      {"type": "url_citation", "url_citation": {"url": 5}},
      {"type": "url_citation"},
      "text"])");
  auto citations = text_part_citations(content);
  const auto annotated = read_url_citations(annotations);
  // Only the first two annotations are read: a url that is not a string, a missing url_citation
  // and a bare string are each passed over.
  ASSERT_EQ(annotated.size(), 2u);
  citations.insert(citations.end(), annotated.begin(), annotated.end());
  EXPECT_EQ(json::write(json::Value(citation_results(citations))),
            R"([{"id":"https://a","url":"https://a","title":"A","text":"quoted"},)"
            R"({"id":"https://A","url":"https://A","title":null,"text":null},)"
            R"({"id":"https://a/","url":"https://a/","title":null,"text":null},)"
            R"({"id":"https://b","url":"https://b","title":"","text":null}])");
}

TEST(Searches, keys_pairs_and_kept_lines) {
  message::ToolCall call;
  call.id = message::CallId::provider("call_1");
  // A tool call's id takes precedence over the text. Without a call the text parts are joined, so
  // "a" and "b" give "text:ab", and empty text gives no key.
  EXPECT_EQ(search_key({text("a"), call}), "call:call_1");
  EXPECT_EQ(search_key({text("a"), text("b")}), "text:ab");
  EXPECT_EQ(search_key({text("")}), std::nullopt);
  // Without results there is no message pair to put into a history.
  EXPECT_FALSE(search_message_pair("r", {}));

  const json::Value result =
      body(R"({"id":"https://a","url":"https://a","title":null,"text":null})");
  EXPECT_EQ(search_line("text:ab", "r1", {result}),
            R"({"key":"text:ab","reply":"r1","results":[{"id":"https://a","url":"https://a",)"
            R"("title":null,"text":null}]})"
            "\n");
  // Between two good lines: a line that is not JSON, one with empty results, one whose reply is
  // a number; then a good last line without its line feed, with a carriage return before it.
  std::string file = search_line("text:ab", "r1", {result});
  // Goes in just before the closing line feed, so the first line ends in "\r\n".
  file.insert(file.size() - 1, "\r");
  file += "not json\n{\"key\":\"k\",\"reply\":\"r\",\"results\":[]}\n";
  file += "{\"key\":\"k\",\"reply\":3,\"results\":[1]}\n";
  file += search_line("call:c", "r2", {json::Value{{"title", "T"}}});
  file += search_line("call:c", "r3", {json::Value{{"title", "U"}}});
  // Takes off the last line feed, as if the file ended in the middle of a write but after the
  // whole record.
  file.pop_back();
  const auto kept = read_kept_searches(file);
  // Six lines leave three searches. The two with key "call:c" both stay, in file order, since a
  // later line doesn't replace an earlier one with the same key.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].key, "text:ab");
  // A kept search is held as two messages: an assistant message with the tool call and a user
  // message with its result. Both carry the id "search_" plus the reply's id, which is what pairs
  // them.
  const auto& reply = std::get<message::AssistantMessage>(kept[0].messages.call.value);
  const auto& search_call = std::get<message::ToolCall>(reply.content.at(0));
  EXPECT_EQ(search_call.function.name, "openrouter_web_search");
  EXPECT_EQ(search_call.id, message::CallId::provider("search_r1"));
  // The arguments are an empty object, since a kept line records the results but not the query.
  EXPECT_EQ(search_call.function.arguments, json::Value::object());
  const auto& user = std::get<message::Message::User>(kept[0].messages.result.value);
  const auto& answer = std::get<message::ToolResult>(user.content.at(0));
  EXPECT_EQ(answer.call, message::CallId::provider("search_r1"));
  EXPECT_FALSE(answer.is_error);
  // The results go back as JSON text inside an object with a status and an error, key order
  // included.
  EXPECT_EQ(std::get<message::Text>(answer.content.at(0)).text,
            R"({"status":"ok","error":null,"results":[{"id":"https://a","url":"https://a",)"
            R"("title":null,"text":null}]})");
  EXPECT_EQ(kept[1].key, "call:c");
  EXPECT_EQ(kept[2].key, "call:c");
}

// Two replies match three kept searches. The key "text:second" was kept twice, and the reply gets
// r2, the older; r3 finds no second reply and is not placed.
TEST(Searches, each_matching_reply_gets_the_oldest_search_before_it) {
  conversation::Conversation history;
  // Appends through edit_conversation with the history's own next_id, so the entries are numbered
  // the way the conversation expects.
  const auto push = [&](message::Message m) {
    conversation::edit_conversation(
        history, conversation::Edit{conversation::Edit::Push{{conversation::Entry{
                     history.next_id, std::nullopt, std::nullopt,
                     std::make_shared<const message::Message>(std::move(m))}}}});
  };
  push(message::Message::user({text("q1")}));
  push(message::Message::assistant({{text("first")}, std::nullopt, std::nullopt}));
  push(message::Message::user({text("q2")}));
  push(message::Message::assistant({{text("second")}, std::nullopt, std::nullopt}));
  Searches searches;
  searches.kept =
      read_kept_searches(search_line("text:first", "r1", {json::Value{{"url", "https://1"}}}) +
                         search_line("text:second", "r2", {json::Value{{"url", "https://2"}}}) +
                         search_line("text:second", "r3", {json::Value{{"url", "https://3"}}}));
  const auto places = write_search_results(history, searches);
  ASSERT_EQ(places.size(), 2u);
  // The position is the reply's index before anything is inserted: "first" stands at 1, after
  // "q1".
  EXPECT_EQ(places[0].position, 1u);
  // A place points at the kept search itself rather than a copy, so searches must outlive the
  // places and its list must not change meanwhile.
  EXPECT_EQ(places[1].search, &searches.kept[1]);
  put_searches_back(history, places);
  // Each of the two places adds a call and a result, so 4 messages become 8. The second pair lands
  // at 5 and 6, because the first has moved everything after it by two.
  ASSERT_EQ(history.messages.size(), 8u);
  const auto call_id_at = [&](std::size_t i) {
    const auto& reply = std::get<message::AssistantMessage>(history.messages[i]->value);
    return std::get<message::ToolCall>(reply.content.at(0)).id;
  };
  EXPECT_EQ(call_id_at(1), message::CallId::provider("search_r1"));
  EXPECT_TRUE(std::holds_alternative<message::Message::User>(history.messages[2]->value));
  EXPECT_EQ(call_id_at(5), message::CallId::provider("search_r2"));
  // The meta entries run parallel to the messages, and an inserted one names the plugin as its
  // author.
  EXPECT_EQ(history.meta[1].author->kind.plugin, "corvella-openrouter");
}

// Gives each test an empty folder and removes it afterwards.
class KeptFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time apart.
    folder = std::filesystem::temp_directory_path() /
             ("corvella_openrouter_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left behind.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

TEST_F(KeptFolder, recorded_searches_are_appended_and_read_back_privately) {
  Searches searches;
  record_search_in(folder, searches, "text:a", "r1", {json::Value{{"url", "https://1"}}});
  // A search without results is not recorded, which is why two of the three remain below.
  record_search_in(folder, searches, "text:none", "r2", {});
  record_search_in(folder, searches, "text:b", "r3", {json::Value{{"url", "https://3"}}});
  ASSERT_EQ(searches.kept.size(), 2u);
  const auto file = folder / ".corvella" / "searches.jsonl";
  // The folder and the file are open to their owner alone, since they hold what was searched in a
  // chat.
  EXPECT_EQ(std::filesystem::status(folder / ".corvella").permissions(),
            std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Reading the file back gives the same list, in the same order, as the one built in memory.
  EXPECT_EQ(load_kept_searches_in(folder), searches.kept);
  // Bytes that are not UTF-8 leave the file unread.
  std::ofstream(file, std::ios::app) << "\xff\n";
  // One bad byte drops the whole file, including its two good lines, whereas a line that is merely
  // not JSON is skipped by itself.
  EXPECT_TRUE(load_kept_searches_in(folder).empty());
  // A folder that doesn't exist reads as no searches rather than an error.
  EXPECT_TRUE(load_kept_searches_in(folder / "missing").empty());
}

TEST_F(KeptFolder, a_search_that_cannot_be_written_is_still_kept) {
  // A plain file takes the name of the folder that would hold the searches, so neither that folder
  // nor the file in it can be made.
  std::ofstream(folder / ".corvella") << "";
  Searches searches;
  ::testing::internal::CaptureStderr();
  record_search_in(folder, searches, "text:a", "r1", {json::Value{{"url", "https://1"}}});
  const std::string said = ::testing::internal::GetCapturedStderr();
  // Only the start of the message is compared, as the rest can depend on the system's error text.
  EXPECT_TRUE(said.starts_with("corvella: the search couldn't be kept in the chat's folder: "))
      << said;
  // The failed write is reported, but the search stays in memory and can still be used by this
  // process.
  EXPECT_EQ(searches.kept.size(), 1u);
}

TEST(OfferWeb, tools_array_is_exact) {
  // Compares the written text rather than parsed values, so a changed limit or key order fails
  // too.
  EXPECT_EQ(
      json::write(openrouter_web_tools()),
      R"([{"type":"openrouter:web_search","parameters":{"max_results":5}},)"
      R"({"type":"openrouter:web_fetch","parameters":{"max_uses":10,"max_content_tokens":20000}}])");
}

}  // namespace

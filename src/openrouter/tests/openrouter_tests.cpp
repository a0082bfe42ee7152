#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "corvella/openrouter/metadata.h"
#include "corvella/openrouter/systems.h"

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

TEST(Metadata, members_are_read_by_pointer_and_a_wrong_type_spoils_the_record) {
  const auto full = read_openrouter_metadata(body(R"({
    "provider": "P", "service_tier": null, "system_fingerprint": "fp",
    "choices": [{"native_finish_reason": "stop", "message": {"annotations": []}}],
    "usage": {"cost": 0.5, "is_byok": false, "server_tool_use_details": {"web_search_requests": 1}},
    "openrouter_metadata": {"x": 1}})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->provider, "P");
  EXPECT_EQ(full->service_tier, std::nullopt);
  EXPECT_EQ(full->native_finish_reason, "stop");
  EXPECT_EQ(full->cost, 0.5);
  EXPECT_EQ(full->is_byok, false);
  EXPECT_EQ(full->annotations, json::Value::array());
  for (const char* wrong :
       {R"({"provider": 3})", R"({"usage": {"cost": "1"}})", R"({"usage": {"is_byok": 1}})",
        R"({"choices": [{"message": {"annotations": {}}}]})"}) {
    EXPECT_FALSE(read_openrouter_metadata(body(wrong))) << wrong;
  }
}

TEST(Reports, counts_sources_and_ids_follow_the_reply) {
  const char* cited = R"("choices": [{"message": {"annotations": [
      {"type": "url_citation", "url_citation": {"url": "https://a", "title": "A", "content": "x"}},
      {"type": "file", "file": {}},
      {"type": "url_citation", "url_citation": {"url": "https://b"}},
      {"type": "url_citation", "url_citation": {"url": "https://c", "title": 5}}]}}])";
  const std::string three =
      R"({"sources":[{"title":"A","url":"https://a"},{"title":"","url":"https://b"},{"title":"","url":"https://c"}]})";
  struct Case {
    std::string raw;
    std::vector<WebReport> expected;
  };
  const Case cases[] = {
      {std::string(
           R"({"id": "r1", "usage": {"server_tool_use_details": {"web_search_requests": 2, "tool_calls_executed": 5}}, )") +
           cited + "}",
       {{"search-r1", "web_search", json::Value{{"searches", 2}}, three},
        {"read-r1", "web_fetch", json::Value{{"pages", 3}}, R"({"sources":[]})"}}},
      {R"({"id": "r2", "choices": [{"message": {"annotations": [{"type": "url_citation", "url_citation": {"url": "https://a", "title": "A"}}]}}]})",
       {{"search-r2", "web_search", json::Value{{"searches", 1}},
         R"({"sources":[{"title":"A","url":"https://a"}]})"}}},
      {R"({"id": "r3", "usage": {"server_tool_use_details": {"web_search_requests": 2, "tool_calls_executed": 1}}})",
       {{"search-r3", "web_search", json::Value{{"searches", 2}}, R"({"sources":[]})"}}},
      {R"({"id": 7, "usage": {"server_tool_use_details": {"tool_calls_executed": 2}}})",
       {{"read-reply", "web_fetch", json::Value{{"pages", 2}}, R"({"sources":[]})"}}},
      {R"({"id": "r5", "provider": 1, "usage": {"server_tool_use_details": {"web_search_requests": 2}}})",
       {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(web_reports(reply_with(c.raw.c_str())), c.expected) << c.raw;
}

TEST(Searches, reply_keys_and_kept_lines) {
  message::ToolCall call;
  call.id = message::CallId::provider("call_1");
  EXPECT_EQ(reply_key({text("a"), call}), "call:call_1");
  EXPECT_EQ(reply_key({text("a"), text("b")}), "text:ab");
  EXPECT_EQ(reply_key({text("")}), std::nullopt);
  EXPECT_FALSE(record_search("r", {}));

  const std::string file = search_line("text:ab", "r1", {json::Value{{"url", "https://a"}}}) +
                           "{\"key\":\"k\"}\r\n\n" +
                           search_line("call:c", "r2", {json::Value{{"title", "T"}}});
  EXPECT_EQ(search_line("text:ab", "r1", {json::Value{{"url", "https://a"}}}),
            "{\"key\":\"text:ab\",\"reply\":\"r1\",\"results\":[{\"url\":\"https://a\"}]}\n");
  const auto kept = keep_searches(file);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].key, "text:ab");
  EXPECT_EQ(kept[0].search.call.function.name, "openrouter_web_search");
  EXPECT_EQ(kept[0].search.call.id, message::CallId::provider("search_r1"));
  EXPECT_EQ(json::write(kept[0].search.result),
            R"({"status":"ok","error":null,"results":[{"url":"https://a"}]})");
  EXPECT_EQ(kept[1].key, "call:c");
}

TEST(Searches, each_matching_reply_gets_its_search_before_it) {
  conversation::Conversation history;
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
      keep_searches(search_line("text:first", "r1", {json::Value{{"url", "https://1"}}}) +
                    search_line("text:second", "r2", {json::Value{{"url", "https://2"}}}) +
                    search_line("text:second", "r3", {json::Value{{"url", "https://3"}}}));
  const auto places = write_search_results(history, searches);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[1].search->call.id, message::CallId::provider("search_r2"));
  put_searches_back(history, places);
  ASSERT_EQ(history.messages.size(), 8u);
  const auto call_id_at = [&](std::size_t i) {
    const auto& reply = std::get<message::AssistantMessage>(history.messages[i]->value);
    return std::get<message::ToolCall>(reply.content.at(0)).id;
  };
  EXPECT_EQ(call_id_at(1), message::CallId::provider("search_r1"));
  EXPECT_TRUE(std::holds_alternative<message::Message::User>(history.messages[2]->value));
  EXPECT_EQ(call_id_at(5), message::CallId::provider("search_r2"));
  EXPECT_EQ(history.meta[1].author->kind.plugin, "corvella-openrouter");
}

TEST(Searches, append_makes_the_folder_and_reports_failures) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("corvella_openrouter_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  EXPECT_EQ(append_search(folder, "a\n"), std::nullopt);
  EXPECT_EQ(append_search(folder, "b\n"), std::nullopt);
  std::ifstream file(folder / ".corvella" / "searches.jsonl");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "a\nb\n");
  std::ofstream(folder / "plain") << "";
  EXPECT_TRUE(append_search(folder / "plain", "c\n").has_value());
  std::filesystem::remove_all(folder);
}

TEST(OfferWeb, tools_array_is_exact) {
  EXPECT_EQ(
      json::write(openrouter_web_tools()),
      R"([{"type":"openrouter:web_search","parameters":{"max_results":5}},)"
      R"({"type":"openrouter:web_fetch","parameters":{"max_uses":10,"max_content_tokens":20000}}])");
}

}  // namespace

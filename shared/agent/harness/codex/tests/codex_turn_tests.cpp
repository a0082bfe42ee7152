#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/harness/codex/codex_turn.h"
#include "event_text.h"
#include "json/base64.h"

namespace corvella::agent::harness::codex {
namespace {

using transport::acp::testing::drain_events;
using transport::acp::testing::event_text;

json::Value turn_json(const char* text) {
  return json::Value::parse(text);
}

TEST(CodexTurn, app_server_arguments) {
  AgentChoice choices;
  auto plain = codex_config_overrides(choices, false);
  ASSERT_EQ(plain.size(), 45u);
  EXPECT_EQ(plain[0], "app-server");
  EXPECT_EQ(plain[1], "-c");
  EXPECT_EQ(plain[2], "features.shell_tool=false");
  EXPECT_EQ(plain[36], "features.workspace_dependencies=false");
  EXPECT_EQ(plain[38], "web_search=\"disabled\"");
  EXPECT_EQ(plain[40], "tools.update_plan.enabled=false");
  EXPECT_EQ(plain[42], "project_doc_max_bytes=0");
  EXPECT_EQ(plain[44], "include_apps_instructions=false");
  for (std::size_t k = 1; k < plain.size(); k += 2)
    EXPECT_EQ(plain[k], "-c");

  choices.harnesses[3].compact_at = 120000;
  choices.harnesses[2].compact_at = 5;  // another harness's threshold is not Codex's
  auto limited = codex_config_overrides(choices, true);
  ASSERT_EQ(limited.size(), 47u);
  EXPECT_EQ(limited[38], "web_search=\"live\"");
  EXPECT_EQ(limited[45], "-c");
  EXPECT_EQ(limited[46], "model_auto_compact_token_limit=120000");
}

TEST(CodexTurn, tool_results) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  const std::string jpeg = "\xFF\xD8\xFF\xE0jpeg";
  const std::string webp("RIFF\x10\x00\x00\x00WEBPVP8 ", 16);
  auto base64_image = [](std::string bytes) {
    return ImageItem{ImageItem::Source::base64, json::encode_base64(bytes), "image/png"};
  };
  auto url = [](std::string_view type, const std::string& bytes) {
    return "data:" + std::string(type) + ";base64," + json::encode_base64(bytes);
  };
  struct Case {
    const char* name;
    ToolReply reply;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a failure", std::unexpected(std::string("No slide 9.")),
       R"({"contentItems":[{"type":"inputText","text":"No slide 9."}],"success":false})"},
      {"no text items", std::vector<ContentItem>{},
       R"({"contentItems":[{"type":"inputText","text":""}],"success":true})"},
      {"texts joined, the first image that decodes",
       std::vector<ContentItem>{TextItem{"a"}, ImageItem{ImageItem::Source::base64, "@@", ""},
                                base64_image(jpeg), TextItem{"b"}, base64_image(png)},
       R"({"contentItems":[{"type":"inputText","text":"a\nb"},{"type":"inputImage","imageUrl":")" +
           url("image/jpeg", jpeg) + R"("}],"success":true})"},
      {"raw bytes and the declared type ignored",
       std::vector<ContentItem>{ImageItem{ImageItem::Source::elsewhere, "https://x", ""},
                                ImageItem{ImageItem::Source::bytes, webp, "image/png"}},
       R"({"contentItems":[{"type":"inputText","text":""},{"type":"inputImage","imageUrl":")" +
           url("image/webp", webp) + R"("}],"success":true})"},
      {"unknown bytes are PNG",
       std::vector<ContentItem>{ImageItem{ImageItem::Source::bytes, "GIF89", "image/gif"}},
       R"({"contentItems":[{"type":"inputText","text":""},{"type":"inputImage","imageUrl":")" +
           url("image/png", "GIF89") + R"("}],"success":true})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codex_tool_result(c.reply).dump(), c.expected) << c.name;
}

TEST(CodexTurn, web_search_lines) {
  struct Case {
    const char* item;
    bool completed;
    std::optional<std::string> kind;
    const char* input;
    std::string output;
    ToolLineState state;
  };
  const std::vector<Case> cases = {
      {R"({"id":"w1","query":""})", false, std::nullopt, "", "", ToolLineState::Running},
      {R"({"id":"w1","query":"","results":[1,2,3,4,5]})", true, "web_search", R"({"query":""})",
       "5 results", ToolLineState::Done},
      {R"({"id":"w2","query":"item q","action":{"type":"search","query":"act q"}})", false,
       "web_search", R"({"query":"act q"})", "", ToolLineState::Running},
      {R"({"id":7,"query":"item q","action":{"query":3}})", false, "web_search",
       R"({"query":"item q"})", "", ToolLineState::Running},
      {R"({"id":"w3","action":{"type":"openPage","url":"https://a.example/"}})", false, "web_fetch",
       R"({"url":"https://a.example/"})", "", ToolLineState::Running},
      {R"({"id":"w4","action":{"type":"findInPage"}})", false, std::nullopt, "", "",
       ToolLineState::Running},
      {R"({"id":"w4","action":{"type":"findInPage"},"results":{}})", true, "web_fetch",
       R"({"url":null})", "", ToolLineState::Done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    auto line = codex_web_search_line(turn_json(c.item), c.completed);
    ASSERT_EQ(line.has_value(), c.kind.has_value());
    if (!line) continue;
    EXPECT_EQ(line->kind, *c.kind);
    EXPECT_EQ(line->input.dump(), c.input);
    EXPECT_EQ(line->output, c.output);
    EXPECT_EQ(line->state, c.state);
  }
  EXPECT_EQ(codex_web_search_line(turn_json(R"({"id":7,"query":"q"})"), false)->call_id, "");
}

TEST(CodexTurn, turn_ends) {
  const std::string usage = "Codex is busy, or your ChatGPT usage limit is reached for now.";
  const std::string sign_in =
      "Codex isn't signed in. Open a terminal, run codex login and sign in there, then send your "
      "message again. Corvella never signs in for you.";
  struct Case {
    const char* name;
    CodexTurnState turn;
    const char* completed;
    std::string end;
  };
  CodexTurnState normal;
  CodexTurnState stopped;
  stopped.stopped = true;
  CodexTurnState compact;
  compact.compaction = true;
  CodexTurnState compact_stopped = compact;
  compact_stopped.stopped = true;
  CodexTurnState compact_reported = compact;
  compact_reported.compaction_reported = true;
  CodexTurnState errored;
  errored.last_error = "stream disconnected";
  errored.answer.has_output = true;
  const std::vector<Case> cases = {
      {"stopped", stopped, R"({"status":"completed"})", "Stopped"},
      {"stopped compaction", compact_stopped, "null", "CompactResult stopped by the user"},
      {"interrupted", normal, R"({"status":"interrupted"})", "Stopped"},
      {"compacted", compact_reported, R"({"status":"failed"})", "CompactResult"},
      {"nothing to compact", compact, R"({"status":"completed"})",
       "CompactResult Nothing to compress yet."},
      {"compaction failed", compact, R"({"status":"failed","error":{"message":"boom"}})",
       "CompactResult Codex returned an error.\nboom"},
      {"answered", normal, R"({"status":"completed","error":null})", "Done"},
      {"completed after an error", errored, R"({"status":"completed"})",
       "Failed kept Codex returned an error.\nstream disconnected"},
      {"rate limit", normal, R"({"status":"failed","error":{"message":"rate limit hit"}})",
       "Failed " + usage + "\nrate limit hit"},
      {"sign-in wins", normal, R"({"status":"failed","error":{"message":"401 rate limit"}})",
       "Failed " + sign_in + "\n401 rate limit"},
      {"status as the message", normal, R"({"status":"failed"})",
       "Failed Codex returned an error.\nfailed"},
      {"no turn", normal, "null", "Failed Codex returned an error.\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(event_text(codex_turn_end(c.turn, turn_json(c.completed)).value), c.end) << c.name;
  }
}

TEST(CodexTurn, answer_deltas_start_a_paragraph_after_a_tool) {
  CodexTurnState turn;
  turn.answer.tool_since_text = true;  // a tool before the first words starts no paragraph
  EXPECT_EQ(codex_answer_delta(turn, turn_json(R"({"delta":" First"})")), " First");
  EXPECT_EQ(codex_answer_delta(turn, turn_json(R"({"delta":3})")), "");
  turn.answer.tool_since_text = true;
  EXPECT_EQ(codex_answer_delta(turn, turn_json("{\"delta\":\"\u3000\\n after\"}")), "\n\nafter");
  EXPECT_EQ(codex_answer_delta(turn, turn_json(R"({"delta":" more"})")), " more");
  EXPECT_TRUE(turn.answer.has_output);
}

TEST(CodexTurn, a_compaction_reported_twice_logs_twice_and_summarizes_once) {
  auto [sender, receiver] = async::channel<HarnessEvent>();
  LoopContext context{std::move(sender), {}, "corvella.codex", {}, {}, {}};
  CodexTurnState turn;
  turn.compaction = true;
  codex_compacted(turn, context);
  codex_compacted(turn, context);
  EXPECT_EQ(drain_events(receiver),
            (std::vector<std::string>{"Log Codex compacted the conversation", "Summarized true",
                                      "Log Codex compacted the conversation"}));
  EXPECT_TRUE(context.summarized);
  EXPECT_TRUE(turn.answer.has_output);
}

}  // namespace
}  // namespace corvella::agent::harness::codex

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/harness/copilot/copilot_session.h"
#include "event_text.h"
#include "json/base64.h"

namespace corvella::agent::harness::copilot {
namespace {

using transport::acp::testing::drain_events;

json::Value parsed(const char* text) {
  return json::Value::parse(text);
}

std::vector<AgentModel> window_rows(std::optional<std::uint32_t> fallback_window) {
  AgentModel fallback;
  fallback.window = fallback_window;
  AgentModel big;
  big.id = "big";
  big.window = 200000;
  AgentModel zero;
  zero.id = "zero";
  zero.window = 0;
  AgentModel larger;
  larger.id = "larger";
  larger.window = 300000;
  return {fallback, big, zero, larger};
}

TEST(CopilotConfig, compaction_thresholds) {
  struct Case {
    std::string model;
    std::optional<std::uint32_t> compact_at;
    std::optional<std::uint32_t> fallback_window;
    std::optional<double> threshold;
  };
  const std::vector<Case> cases = {
      {"big", 10000, {}, 0.1},   {"big", 100000, {}, 0.5},     {"big", 190000, {}, 0.95},
      {"big", 900000, {}, 0.95}, {"zero", 1000, {}, {}},       {"missing", 1000, {}, {}},
      {"big", {}, {}, {}},       {"  ", 150000, 100000, 0.95}, {" ", 150000, {}, 0.5},
  };
  for (const Case& item : cases) {
    HarnessChoice choice;
    choice.model = item.model;
    choice.compact_at = item.compact_at;
    EXPECT_EQ(copilot_compaction_threshold(choice, window_rows(item.fallback_window)),
              item.threshold)
        << item.model << " " << item.compact_at.value_or(0);
  }
}

TEST(CopilotConfig, the_session_request_with_the_web_off_and_on) {
  HarnessChoice choice;
  choice.model = " gpt-5 ";
  choice.reasoning_effort = "high";
  std::vector<AgentToolSpec> tools = {
      {"get_slide", "Reads a slide.", parsed(R"({"type":"object"})")},
      {"search", "Finds text.", parsed(R"({"type":"object"})")}};
  const json::Value off = copilot_session_config(choice, {}, "Prompt", tools, false, std::nullopt);
  EXPECT_EQ(
      json::write(off),
      R"({"model":"gpt-5","reasoningEffort":"high","streaming":true,)"
      R"("enableConfigDiscovery":false,"enableSkills":false,)"
      R"("systemMessage":{"mode":"replace","content":"Prompt"},)"
      R"("tools":[{"name":"get_slide","description":"Reads a slide.","parameters":{"type":"object"},"skipPermission":true},)"
      R"({"name":"search","description":"Finds text.","parameters":{"type":"object"},"overridesBuiltInTool":true,"skipPermission":true}],)"
      R"("availableTools":["get_slide","search"]})");
  choice.model = "   ";
  choice.reasoning_effort = "";
  choice.compact_at = 100000;
  const json::Value on =
      copilot_session_config(choice, window_rows(200000), "Prompt", tools, true, "s-1");
  EXPECT_EQ(on["sessionId"], "s-1");
  EXPECT_FALSE(on.contains("model"));
  EXPECT_FALSE(on.contains("reasoningEffort"));
  EXPECT_EQ(on["availableTools"], parsed(R"(["get_slide","search","web_fetch"])"));
  EXPECT_EQ(on["infiniteSessions"], parsed(R"({"backgroundCompactionThreshold":0.5})"));
  // A resumed session carries what a new one would, and its id.
  json::Value created =
      copilot_session_config(choice, window_rows(200000), "Prompt", tools, true, std::nullopt);
  json::Value resumed = on;
  resumed.erase("sessionId");
  EXPECT_EQ(resumed, created);
}

TEST(CopilotConfig, pictures_become_blob_attachments) {
  EXPECT_TRUE(copilot_attachments({}).is_null());
  const json::Value list =
      copilot_attachments({{"a.jpg", "\xFF\xD8jpeg", true}, {"b.png", "png", false}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["type"], "blob");
  EXPECT_EQ(list[0]["mimeType"], "image/jpeg");
  EXPECT_EQ(list[0]["displayName"], "a.jpg");
  EXPECT_EQ(list[1]["mimeType"], "image/png");
  EXPECT_EQ(list[1]["data"], json::encode_base64("png"));
}

class CopilotEvents : public ::testing::Test {
 protected:
  CopilotEvents() {
    auto [sender, receiver] = async::channel<HarnessEvent>();
    context_.emplace(
        LoopContext{std::move(sender), ChatContext{}, "corvella.copilot", nullptr, {}, {}});
    events_.emplace(std::move(receiver));
  }
  // Handles the events in order; gives what reached the chat, then the end when one came.
  std::vector<std::string> run(const std::vector<std::pair<const char*, const char*>>& events) {
    std::vector<std::string> seen;
    for (const auto& [type, data] : events) {
      auto end = copilot_event(type, data ? parsed(data) : json::Value(), turn_, *context_);
      for (auto& text : drain_events(*events_))
        seen.push_back(std::move(text));
      if (end) seen.push_back("end " + transport::acp::testing::event_text(end->value));
    }
    return seen;
  }
  std::optional<LoopContext> context_;
  std::optional<async::Receiver<HarnessEvent>> events_;
  CopilotTurnState turn_;
};

TEST_F(CopilotEvents, each_type_becomes_its_update) {
  EXPECT_EQ(run({{"assistant.message_delta", R"({"deltaContent":"Hello"})"},
                 {"tool.execution_start", R"({"toolName":"get_slide"})"},
                 {"assistant.reasoning_delta", R"({"deltaContent":"hmm"})"},
                 {"tool.execution_start", R"({"toolName":"x"})"},
                 {"assistant.message_delta", R"({"deltaContent":" Done."})"},
                 {"assistant.message_delta", R"({"deltaContent":""})"},
                 {"assistant.message_delta", R"({"deltaContent":3})"},
                 {"assistant.reasoning_delta", R"({})"},
                 {"session.compaction_complete", nullptr},
                 {"assistant.usage", R"({"inputTokens":4})"},
                 {"session.idle", nullptr}}),
            (std::vector<std::string>{"Words Hello", "Thinking hmm", "Words \n\nDone.",
                                      "Log Copilot compacted the conversation", "end Done"}));
}

TEST_F(CopilotEvents, web_fetch_lines) {
  EXPECT_EQ(
      run({{"tool.execution_start",
            R"({"toolName":"web_fetch","toolCallId":"f1","arguments":{"url":"https://a.example","raw":true}})"},
           {"tool.execution_complete",
            R"({"toolName":"web_fetch","toolCallId":"f1","success":true})"},
           {"tool.execution_start", R"({"toolName":"web_fetch"})"},
           {"tool.execution_complete",
            R"({"result":{"toolName":"web_fetch"},"toolCallId":"f2","success":false})"},
           {"tool.execution_complete",
            R"({"toolName":"web_fetch","toolCallId":"f3","success":false,"error":{"message":""}})"},
           {"tool.execution_complete", R"({"toolName":"get_slide","success":true})"}}),
      (std::vector<std::string>{
          R"(ToolLine running f1 web_fetch [] {"url":"https://a.example"})",
          "ToolLine done f1 web_fetch [] null", R"(ToolLine running  web_fetch [] {"url":null})",
          "ToolLine failed f2 web_fetch [failed] null", "ToolLine failed f3 web_fetch [] null"}));
}

TEST_F(CopilotEvents, outcomes_at_idle) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> events;
    std::string end;
  };
  const std::vector<Case> cases = {
      {{{"session.idle", nullptr}}, "end Done"},
      {{{"abort", nullptr}, {"session.error", R"({"message":"x"})"}, {"session.idle", nullptr}},
       "end Stopped"},
      {{{"assistant.message_delta", R"({"deltaContent":"Hi"})"},
        {"session.error", R"({"message":"hit the rate limit"})"},
        {"session.idle", nullptr}},
       "end Failed kept GitHub Copilot is busy, or your Copilot usage limit is reached for now.\n"
       "hit the rate limit"},
      {{{"session.error", R"({"message":"first"})"},
        {"session.error", R"({"code":7})"},
        {"session.idle", nullptr}},
       "end Failed GitHub Copilot returned an error.\n{\"code\":7}"},
      {{{"session.error", R"({"message":"not authenticated"})"}, {"session.idle", nullptr}},
       "end Failed GitHub Copilot isn't signed in. Open a terminal, run copilot login and sign in "
       "there, then send your message again. Corvella never signs in for you.\nnot authenticated"},
  };
  for (const Case& item : cases) {
    turn_ = {};
    EXPECT_EQ(run(item.events).back(), item.end);
  }
}

TEST(CopilotTools, tool_results) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  const std::string gif = "GIF89a....";
  const std::string webp("RIFF\x10\x00\x00\x00WEBPVP8 ", 16);
  const std::string jpeg = "\xFF\xD8\xFF\xE0jpeg";
  auto base64 = [](const std::string& bytes) {
    return ImageItem{ImageItem::Source::base64, json::encode_base64(bytes), "image/png"};
  };
  auto picture = [](const std::string& bytes, const char* type, const char* text = "") {
    json::Value result = json::Value::object();
    result["textResultForLlm"] = text;
    result["resultType"] = "success";
    json::Value binary = json::Value::object();
    binary["data"] = json::encode_base64(bytes);
    binary["mimeType"] = type;
    binary["type"] = "image";
    result["binaryResultsForLlm"] = json::Value::array({binary});
    return result;
  };
  struct Case {
    const char* name;
    ToolReply reply;
    json::Value expected;
  };
  const std::vector<Case> cases = {
      {"texts", std::vector<ContentItem>{TextItem{"a"}, TextItem{"b"}}, "a\nb"},
      {"nothing", std::vector<ContentItem>{}, ""},
      {"failure", std::unexpected(std::string("There is no tool x.")),
       parsed(R"({"textResultForLlm":"There is no tool x.","resultType":"failure"})")},
      {"bytes", std::vector<ContentItem>{ImageItem{ImageItem::Source::bytes, png, "image/png"}},
       picture(png, "image/png")},
      {"bad base64 passed over",
       std::vector<ContentItem>{TextItem{"t"}, ImageItem{ImageItem::Source::base64, "@@@", ""},
                                base64(jpeg), base64(gif)},
       picture(jpeg, "image/jpeg", "t")},
      {"gif", std::vector<ContentItem>{base64(gif)}, picture(gif, "image/gif")},
      {"webp", std::vector<ContentItem>{base64(webp)}, picture(webp, "image/webp")},
      {"unknown", std::vector<ContentItem>{base64("????")}, picture("????", "image/png")},
  };
  for (const Case& item : cases)
    EXPECT_EQ(copilot_tool_result(item.reply), item.expected) << item.name;
}

TEST(CopilotTools, permissions_by_kind) {
  const json::Value granted = parsed(R"({"granted":true})");
  const json::Value refused =
      parsed(R"({"granted":false,"reason":"Corvella doesn't allow this."})");
  for (const char* kind :
       {"shell", "write", "read", "mcp", "custom-tool", "memory", "hook", "odd"}) {
    EXPECT_EQ(copilot_permission(kind, true), refused) << kind;
    EXPECT_EQ(copilot_permission(kind, false), refused) << kind;
  }
  EXPECT_EQ(copilot_permission("url", true), granted);
  EXPECT_EQ(copilot_permission("url", false), refused);
}

}  // namespace
}  // namespace corvella::agent::harness::copilot

/*
 * Checks the parts of the Copilot harness that need no running program: the session request, event
 * handling, tool results, permission answers, message reading, notices and provider settings.
 * Inputs are built in place and results compared with exact JSON or text, so a renamed key or
 * reworded message fails here. The event tests share a fixture that feeds events one by one to
 * copilot_event with a single CopilotTurnState and then empties the channel its LoopContext sends
 * into. What an event gives can therefore depend on those before it: words after a tool start on a
 * new paragraph, and an error is reported when session.idle arrives.
 */
#include <map>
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

// The row without an id is the one a blank model choice reads its window from. When that row has
// no window, the largest one in the list is used, which is why "larger" is here although no case
// names it.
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
  // The threshold is compact_at divided by the model's window, held between 0.1 and 0.95. For
  // "big", 10000 / 200000 = 0.05 is raised to 0.1, and 900000 / 200000 = 4.5 is cut to 0.95. A
  // window of 0, an unknown model or no compact_at gives no threshold. The blank models use the
  // fallback row: 150000 / 100000 = 1.5 becomes 0.95, and without a fallback window 150000 /
  // 300000 gives 0.5.
  const std::vector<Case> cases = {
      {"big", 10000, {}, 0.1},   {"big", 100000, {}, 0.5},     {"big", 190000, {}, 0.95},
      {"big", 900000, {}, 0.95}, {"zero", 1000, {}, {}},       {"missing", 1000, {}, {}},
      {"big", {}, {}, {}},       {"  ", 150000, 100000, 0.95}, {" ", 150000, {}, 0.5},
  };
  for (const Case& item : cases) {
    HarnessChoice choice;
    choice.model = item.model;
    choice.compact_at = item.compact_at;
    // The optionals are compared whole, so "no threshold" differs from a threshold of 0, and the
    // doubles must match exactly. The message names the model and the limit, since several cases
    // share a model.
    EXPECT_EQ(copilot_compaction_threshold(choice, window_rows(item.fallback_window)),
              item.threshold)
        << item.model << " " << item.compact_at.value_or(0);
  }
}

// Builds the request twice: first with a chosen model, no session id and the web off, then with
// blank choices, a compaction limit, a session id and the web on.
TEST(CopilotConfig, the_session_request_with_the_web_off_and_on) {
  HarnessChoice choice;
  choice.model = " gpt-5 ";
  choice.reasoning_effort = "high";
  // "search" must come out with overridesBuiltInTool and "get_slide" without it, so the pair shows
  // that the flag depends on the tool's name. Both get skipPermission.
  std::vector<AgentToolSpec> tools = {
      {"get_slide", "Reads a slide.", parsed(R"({"type":"object"})")},
      {"search", "Finds text.", parsed(R"({"type":"object"})")}};
  // With no compact_at the request has no infiniteSessions key, and with no id it has no sessionId
  // key. The spaces around " gpt-5 " are trimmed.
  const json::Value off = copilot_session_config(choice, {}, "Prompt", tools, false, std::nullopt);
  // Compared as written text rather than as a parsed value, so the order of the keys is fixed here
  // as well as their content.
  EXPECT_EQ(
      json::write(off),
      R"({"model":"gpt-5","reasoningEffort":"high","streaming":true,)"
      R"("enableConfigDiscovery":false,"enableSkills":false,"requestPermission":true,)"
      R"("systemMessage":{"mode":"replace","content":"Prompt"},)"
      R"("tools":[{"name":"get_slide","description":"Reads a slide.","parameters":{"type":"object"},"skipPermission":true},)"
      R"({"name":"search","description":"Finds text.","parameters":{"type":"object"},"overridesBuiltInTool":true,"skipPermission":true}],)"
      R"("availableTools":["get_slide","search"]})");
  // A blank model and an empty effort must leave their keys out instead of sending empty strings.
  // The window then comes from the fallback row: 100000 / 200000 = 0.5, the threshold expected
  // below.
  choice.model = "   ";
  choice.reasoning_effort = "";
  choice.compact_at = 100000;
  const json::Value on =
      copilot_session_config(choice, window_rows(200000), "Prompt", tools, true, "s-1");
  EXPECT_EQ(on["sessionId"], "s-1");
  EXPECT_FALSE(on.contains("model"));
  EXPECT_FALSE(on.contains("reasoningEffort"));
  // Turning the web on adds "web_fetch" after the chat's own tools. It appears in the list of
  // available tools without an AgentToolSpec of its own.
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
  // No pictures gives a null value, not an empty array, so a caller can tell that there is nothing
  // to attach.
  EXPECT_TRUE(copilot_attachments({}).is_null());
  // The flag picks the type: true gives image/jpeg, false image/png. In the literal the escape
  // \xD8 ends at "j", which is no hex digit; a text starting with a to f there would be read as
  // part of the escape.
  const json::Value list =
      copilot_attachments({{"a.jpg", "\xFF\xD8jpeg", true}, {"b.png", "png", false}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["type"], "blob");
  EXPECT_EQ(list[0]["mimeType"], "image/jpeg");
  EXPECT_EQ(list[0]["displayName"], "a.jpg");
  EXPECT_EQ(list[1]["mimeType"], "image/png");
  EXPECT_EQ(list[1]["data"], json::encode_base64("png"));
}

// Holds both ends of one event channel: context_ owns the sender that copilot_event writes to, and
// events_ the receiver that run empties. Both are optionals because they can be filled only once
// the constructor has made the channel.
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
      // A null pointer in the list stands for an event without data and is passed on as a null
      // JSON value, which the handler has to accept.
      auto end = copilot_event(type, data ? parsed(data) : json::Value(), turn_, *context_);
      // Drained after each event, before the end is added, so the list keeps the order in which
      // things happened and the end follows the words sent with it.
      for (auto& text : drain_events(*events_))
        seen.push_back(std::move(text));
      if (end) seen.push_back("end " + transport::acp::testing::event_text(end->value));
    }
    return seen;
  }
  std::optional<LoopContext> context_;
  std::optional<async::Receiver<HarnessEvent>> events_;
  // Lives as long as the fixture, so a second run in the same test goes on from the first one's
  // state unless the test resets it.
  CopilotTurnState turn_;
};

TEST_F(CopilotEvents, each_type_becomes_its_update) {
  // A tool start by itself gives no update here, but it makes the next words open a paragraph: "
  // Done." loses its leading space and arrives as "\n\nDone.". Reasoning in between doesn't cancel
  // that. An empty delta, a delta that isn't a string, a missing one and a usage event give
  // nothing.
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

// Call f1 is remembered from its start, so its completion can be given the tool's name; of its
// arguments just the url is passed on. A start without an id or arguments still gives a line, with
// an empty id and a null url. A failure without an error reads "failed" (f2), while an empty
// message stays empty (f3). Completions of another tool (g1) or of an unknown call (f9) give no
// line.
TEST_F(CopilotEvents, web_fetch_lines) {
  // The program names the tool only at the start; its completion carries the call's id alone.
  EXPECT_EQ(
      run({{"tool.execution_start",
            R"({"toolName":"web_fetch","toolCallId":"f1","arguments":{"url":"https://a.example","raw":true}})"},
           {"tool.execution_complete",
            R"({"toolCallId":"f1","success":true,"result":{"content":"page"}})"},
           {"tool.execution_start", R"({"toolName":"web_fetch"})"},
           {"tool.execution_start", R"({"toolName":"web_fetch","toolCallId":"f2"})"},
           {"tool.execution_complete", R"({"toolCallId":"f2","success":false})"},
           {"tool.execution_complete",
            R"({"toolName":"web_fetch","toolCallId":"f3","success":false,"error":{"message":""}})"},
           {"tool.execution_start", R"({"toolName":"get_slide","toolCallId":"g1"})"},
           {"tool.execution_complete", R"({"toolCallId":"g1","success":true})"},
           {"tool.execution_complete", R"({"toolCallId":"f9","success":true})"}}),
      (std::vector<std::string>{
          R"(ToolLine running f1 web_fetch [] {"url":"https://a.example"})",
          "ToolLine done f1 web_fetch [] null", R"(ToolLine running  web_fetch [] {"url":null})",
          R"(ToolLine running f2 web_fetch [] {"url":null})",
          "ToolLine failed f2 web_fetch [failed] null", "ToolLine failed f3 web_fetch [] null"}));
}

TEST_F(CopilotEvents, outcomes_at_idle) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> events;
    std::string end;
  };
  // An abort outweighs an error in the same turn. Of two errors the later one is reported, and one
  // without a message is shown as its JSON, {"code":7}. Known messages get a friendlier first
  // line, with the program's own text kept below it. "kept" appears in the one failure that had
  // already sent words.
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
    // Without this reset the abort of the second case would still be in the state when the later
    // ones run, and their failures would be judged together with it.
    turn_ = {};
    // Just the last entry is compared, because the words sent before the end are in the list too.
    EXPECT_EQ(run(item.events).back(), item.end);
  }
}

// Text alone becomes a plain string, while a failure or a picture needs the object form with
// resultType.
TEST(CopilotTools, tool_results) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  const std::string gif = "GIF89a....";
  // The length is given because the text holds zero bytes: built from the pointer alone, the
  // string would stop after "RIFF\x10". The 16 bytes are "RIFF", four size bytes and "WEBPVP8 "
  // with its space.
  const std::string webp("RIFF\x10\x00\x00\x00WEBPVP8 ", 16);
  const std::string jpeg = "\xFF\xD8\xFF\xE0jpeg";
  // Declares image/png whatever the bytes are. The jpeg, gif and webp cases thus pass only if the
  // type is read from the leading bytes rather than taken from the declaration.
  auto base64 = [](const std::string& bytes) {
    return ImageItem{ImageItem::Source::base64, json::encode_base64(bytes), "image/png"};
  };
  // Builds the expected object for a picture. The text key is present even when the reply had no
  // text, as an empty string.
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
  // The decisions of "session.permissions.handlePendingPermissionRequest".
  const json::Value granted = parsed(R"({"kind":"approve-once"})");
  const json::Value refused =
      parsed(R"({"kind":"reject","feedback":"Corvella doesn't allow this."})");
  // The web switch opens the "url" kind alone. These kinds are refused with it on or off, and
  // "odd" shows that a kind the code doesn't know is refused too.
  for (const char* kind :
       {"shell", "write", "read", "mcp", "custom-tool", "memory", "hook", "odd"}) {
    EXPECT_EQ(copilot_permission(kind, true), refused) << kind;
    EXPECT_EQ(copilot_permission(kind, false), refused) << kind;
  }
  // Called without a version, the function answers in the newer form.
  EXPECT_EQ(copilot_permission("url", true), granted);
  EXPECT_EQ(copilot_permission("url", false), refused);

  // Each in the form the release takes: the older one up to 1.0.50, the newer from it on.
  const json::Value older_granted = parsed(R"({"kind":"approved"})");
  const json::Value older_refused = parsed(
      R"({"kind":"denied-interactively-by-user","feedback":"Corvella doesn't allow this."})");
  for (const char* version : {"0.0.423", "1.0.2", "1.0.49"}) {
    EXPECT_EQ(copilot_permission("url", true, version), older_granted) << version;
    EXPECT_EQ(copilot_permission("shell", true, version), older_refused) << version;
  }
  // Versions are compared number by number: 1.0.102 is newer than 1.0.50 because 102 > 50, though
  // it would sort first as text. "2.0" shows that two parts are enough.
  for (const char* version : {"1.0.50", "1.0.102", "2.0"}) {
    EXPECT_EQ(copilot_permission("url", true, version), granted) << version;
    EXPECT_EQ(copilot_permission("shell", true, version), refused) << version;
  }
}

// The program's messages as its transcript shows them: the event envelope, a client tool call and
// a permission request.
TEST(CopilotMessages, session_events_are_read_from_their_envelope) {
  const json::Value event = parsed(
      R"({"sessionId":"s1","event":{"type":"assistant.message_delta","data":{"messageId":"m",)"
      R"("deltaContent":"Hi"},"ephemeral":true,"id":"e1","timestamp":"2026-01-01T00:00:00Z","parentId":null}})");
  auto input = copilot_notification_input("session.event", event);
  ASSERT_TRUE(input);
  // Points into input, so the checks through it must come before input is assigned again below.
  const auto* read = std::get_if<CopilotInput::Event>(&input->value);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->type, "assistant.message_delta");
  EXPECT_EQ(read->data, parsed(R"({"messageId":"m","deltaContent":"Hi"})"));
  // The old flat form names no type.
  input = copilot_notification_input("session.event",
                                     parsed(R"({"sessionId":"s1","type":"session.idle"})"));
  ASSERT_TRUE(input);
  // The notification still gives an event, with an empty type, instead of nothing.
  EXPECT_EQ(std::get<CopilotInput::Event>(input->value).type, "");
  // The method name decides first: the same well-formed body under another method gives no input.
  EXPECT_FALSE(copilot_notification_input("session.lifecycle", event));

  const json::Value requested =
      parsed(R"({"requestId":"r1","sessionId":"s1","toolCallId":"call_1","toolName":"get_slide",)"
             R"("arguments":{"slide":1},"workingDirectory":"/tmp"})");
  auto call = copilot_pending_call(requested);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->session_id, "s1");
  EXPECT_EQ(call->request_id, "r1");
  EXPECT_EQ(call->tool, "get_slide");
  EXPECT_EQ(call->arguments, parsed(R"({"slide":1})"));
  // A request id that isn't a string gives no call, since there would be no usable id to answer
  // to.
  EXPECT_FALSE(copilot_pending_call(parsed(R"({"sessionId":"s1","requestId":3})")));
  // A permission request names its session only in the notification.
  call = copilot_pending_call(parsed(R"({"requestId":"p1","permissionRequest":{"kind":"url"}})"),
                              parsed(R"({"sessionId":"s2"})"));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->session_id, "s2");
  EXPECT_EQ(
      copilot_permission_kind(parsed(R"({"requestId":"p","permissionRequest":{"kind":"url"}})")),
      "url");
  // The kind is read from "permissionRequest" alone; under another key it counts as absent and
  // comes back empty.
  EXPECT_EQ(copilot_permission_kind(parsed(R"({"permission":{"kind":"url"}})")), "");
}

// A program that reports no protocol version gets the same "too old" advice as one that reports 2,
// and version 4 gets the opposite advice.
TEST(CopilotMessages, protocol_notices_name_the_version_and_what_to_do) {
  EXPECT_EQ(copilot_protocol_text("0.9", 2),
            "GitHub Copilot 0.9 is too old for Corvella: it doesn't speak protocol version 3. "
            "Update the Copilot CLI (in a terminal: copilot update, or npm install -g "
            "@github/copilot), then send your message again.");
  // The first 40 characters end just after the colon and its space, which shows that an empty
  // version leaves no double space behind "Copilot".
  EXPECT_EQ(copilot_protocol_text("", std::nullopt).substr(0, 40),
            "GitHub Copilot is too old for Corvella: ");
  EXPECT_EQ(copilot_protocol_text("2.0", 4),
            "GitHub Copilot 2.0 speaks protocol version 4, which this Corvella doesn't know (it "
            "speaks version 3). Update Corvella, or install a Copilot CLI that speaks version 3, "
            "then send your message again.");
}

// A provider of one's own, from Copilot's COPILOT_PROVIDER_* settings, goes into the session.
TEST(CopilotProviders, the_settings_become_the_sessions_provider) {
  std::map<std::string, std::string> env;
  // Captures env by reference, so filling the map later changes what the same lookup finds. A name
  // that isn't set gives nullopt, not an empty string.
  const EnvironmentLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto found = env.find(std::string(name));
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
  EXPECT_FALSE(copilot_provider(lookup));
  // The url is trimmed, and "lots" is no number, so the output limit is left out. The headers can
  // be parted by a real line break or by a backslash and an n, both used here: "X-A: 1" and
  // "X-B:two " are kept and trimmed, and "bad", having no colon, is dropped.
  env = {{"COPILOT_PROVIDER_BASE_URL", " http://127.0.0.1:9/v1 "},
         {"COPILOT_PROVIDER_API_KEY", "k"},
         {"COPILOT_PROVIDER_WIRE_API", "responses"},
         {"COPILOT_PROVIDER_MAX_PROMPT_TOKENS", "64000"},
         {"COPILOT_PROVIDER_MAX_OUTPUT_TOKENS", "lots"},
         {"COPILOT_PROVIDER_HEADERS", "X-A: 1\\nbad\nX-B:two "},
         {"COPILOT_MODEL", "mock-model"}};
  auto provider = copilot_provider(lookup);
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->model, "mock-model");
  // "type" is filled in as "openai" though no setting gives it, and the model's name is also sent
  // as "wireModel".
  EXPECT_EQ(provider->config,
            parsed(R"({"type":"openai","baseUrl":"http://127.0.0.1:9/v1","apiKey":"k",)"
                   R"("wireApi":"responses","maxPromptTokens":64000,)"
                   R"("headers":{"X-A":"1","X-B":"two"},"wireModel":"mock-model"})"));
  // The provider's model becomes a one-row list with its prompt limit, 64000, as the window, so a
  // compaction threshold can be worked out for it as for other rows.
  const std::vector<AgentModel> rows = copilot_provider_models(*provider);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "mock-model");
  EXPECT_EQ(rows[0].window, 64000u);

  HarnessChoice choice;
  // With no model chosen, the provider's model is used; a choice, as "other" below, goes before
  // it.
  const json::Value config =
      copilot_session_config(choice, rows, "prompt", {}, false, std::nullopt, provider);
  EXPECT_EQ(config["model"], "mock-model");
  EXPECT_EQ(config["provider"], provider->config);
  choice.model = "other";
  EXPECT_EQ(
      copilot_session_config(choice, rows, "prompt", {}, false, std::nullopt, provider)["model"],
      "other");
  // The rows alone don't bring the provider in; it has to be passed as the last argument.
  EXPECT_FALSE(
      copilot_session_config(choice, rows, "prompt", {}, false, std::nullopt).contains("provider"));
}

}  // namespace
}  // namespace corvella::agent::harness::copilot

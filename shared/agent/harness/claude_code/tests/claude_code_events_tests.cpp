// A claude child's output lines, one at a time, against one turn and one child.
#include "agent/harness/claude_code/claude_code_events.h"

#include <gtest/gtest.h>

#include "agent/chat/chat_store.h"

namespace corvella::agent::harness::claude_code {
namespace {

json::Value parsed(std::string_view text) {
  auto value = json::parse(text, {.duplicates = json::Duplicates::keep_last});
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

std::string describe(const HarnessEvent& event) {
  if (const auto* words = std::get_if<HarnessEvent::Words>(&event.value))
    return "words " + json::write(json::Value(words->text));
  if (const auto* thinking = std::get_if<HarnessEvent::Thinking>(&event.value))
    return "thinking " + thinking->text;
  if (const auto* log = std::get_if<HarnessEvent::Log>(&event.value)) return "log " + log->text;
  if (const auto* summarized = std::get_if<HarnessEvent::Summarized>(&event.value))
    return summarized->done ? "summarized" : "not summarized";
  if (const auto* line = std::get_if<HarnessEvent::ToolLine>(&event.value)) {
    return "tool " + line->kind + " " + line->call_id + " " +
           std::string(tool_line_state_names[static_cast<int>(line->state)]) + " " +
           json::write(line->input) + " " + json::write(json::Value(line->output));
  }
  if (std::holds_alternative<HarnessEvent::Done>(event.value)) return "done";
  if (std::holds_alternative<HarnessEvent::Stopped>(event.value)) return "stopped";
  if (const auto* failed = std::get_if<HarnessEvent::Failed>(&event.value)) {
    return "failed " + failed->text + (failed->steps_limit ? " [limit]" : "") +
           (failed->kept ? " [kept]" : "");
  }
  if (const auto* compact = std::get_if<HarnessEvent::CompactResult>(&event.value))
    return "compacted" + (compact->text ? " " + *compact->text : std::string());
  return "other";
}

class ClaudeLines : public ::testing::Test {
 protected:
  ClaudeLines() {
    auto [sender, receiver] = async::channel<HarnessEvent>();
    received_ = std::move(receiver);
    auto store = open_chat_store_in_memory();
    EXPECT_TRUE(store);
    context_.emplace(LoopContext{std::move(sender),
                                 ChatContext{"c1", "/tmp", *store},
                                 "corvella.claude-code",
                                 {},
                                 {},
                                 {},
                                 false});
    child_.allowed_tools = {"mcp__corvella__get_slide"};
  }

  // The events and writes of the lines, in order, and the end event if one came.
  std::vector<std::string> feed(std::initializer_list<std::string_view> lines) {
    std::vector<std::string> seen;
    for (const auto text : lines) {
      auto result = claude_code_event(child_, *context_, turn_, parsed(text));
      while (auto event = received_->try_receive())
        seen.push_back(describe(*event));
      for (const auto& write : result.writes)
        seen.push_back("write " + json::write(write));
      if (result.end) seen.push_back("end " + describe(*result.end));
    }
    return seen;
  }

  std::optional<async::Receiver<HarnessEvent>> received_;
  std::optional<LoopContext> context_;
  ClaudeChild child_;
  ClaudeTurnState turn_;
};

constexpr std::string_view text_delta_hi =
    R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}}})";
constexpr std::string_view search_use =
    R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"WebSearch","input":{"query":"q"}}]}})";

TEST_F(ClaudeLines, words_start_a_new_paragraph_after_a_tool) {
  EXPECT_EQ(
      feed(
          {search_use, text_delta_hi,
           R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}]}]}})",
           R"({"type":"stream_event","event":{"delta":{"type":"text_delta","text":" \n there"}}})",
           R"({"type":"stream_event","event":{"delta":{"type":"thinking_delta","thinking":""}}})",
           R"({"type":"stream_event","event":{"delta":{"type":"thinking_delta","thinking":"hmm"}}})",
           R"({"type":"stream_event","parent_tool_use_id":"x","event":{"delta":{"type":"text_delta","text":"sub"}}})",
           R"({"type":"control_request","request_id":"m","request":{"subtype":"mcp_message","message":{"jsonrpc":"2.0","method":"tools/call"}}})",
           R"({"type":"stream_event","event":{"delta":{"type":"text_delta","text":7}}})"}),
      (std::vector<std::string>{
          R"(tool web_search t1 Running {"query":"q"} "")", R"(words "Hi")",
          "tool web_search t1 Done null \"a\\nb\"", R"(words "\n\nthere")", "thinking hmm",
          R"(write {"type":"control_response","response":{"subtype":"success","request_id":"m","response":{"mcp_response":{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"send failed because receiver is gone"}}}}})",
          R"(words "\n\n")"}));
}

TEST_F(ClaudeLines, only_web_tools_make_lines_and_each_id_once) {
  EXPECT_EQ(
      feed(
          {search_use, search_use,
           R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t2","name":"mcp__corvella__get_slide"},{"type":"tool_use","id":"t3","name":"Bash"},{"type":"tool_use","id":"t4","name":"WebFetch"}]}})",
           R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"zz","content":"x"},{"tool_use_id":"t4","content":"y"},{"type":"tool_result","tool_use_id":"t4","content":"no page","is_error":true}]}})",
           R"({"type":"assistant","parent_tool_use_id":"p","message":{"content":[{"type":"tool_use","id":"t9","name":"WebSearch"}]}})"}),
      (std::vector<std::string>{R"(tool web_search t1 Running {"query":"q"} "")",
                                R"(tool web_fetch t4 Running null "")",
                                R"(tool web_fetch t4 Failed null "no page")"}));
}

TEST_F(ClaudeLines, tools_are_allowed_by_their_exact_offered_names) {
  struct Case {
    std::string_view name;  // as JSON
    bool web;
    bool allowed;
  };
  const Case cases[] = {
      {R"("mcp__corvella__get_slide")", false, true},
      {R"("mcp__corvella__")", false, false},
      {R"("mcp__corvella__delete_all")", false, false},
      {R"("Bash")", true, false},
      {R"("WebFetch")", false, false},
      {R"("WebFetch")", true, true},
      {R"("WebSearch")", true, true},
      {"5", true, false},
  };
  for (const auto& test : cases) {
    child_.web = test.web;
    const std::string line = std::string(R"({"type":"control_request","request_id":3,)") +
                             R"("request":{"subtype":"can_use_tool","tool_name":)" +
                             std::string(test.name) + R"(,"input":{"n":1}}})";
    const std::string payload =
        test.allowed
            ? R"({"behavior":"allow","updatedInput":{"n":1}})"
            : R"({"behavior":"deny","message":"Only Corvella's tools are available here."})";
    EXPECT_EQ(
        feed({line}),
        std::vector<std::string>{
            R"(write {"type":"control_response","response":{"subtype":"success","request_id":3,"response":)" +
            payload + "}}"})
        << test.name << " web " << test.web;
  }
}

TEST_F(ClaudeLines, mcp_messages_go_to_the_tool_server_or_are_answered_at_once) {
  auto [inbox, server_side] = async::channel<json::Value>();
  auto [outbox_sender, outbox] = async::channel<json::Value>();
  async::StopSignal signal;
  child_.mcp = InProcessMcp{std::move(inbox), std::move(outbox), signal.guard()};
  EXPECT_EQ(
      feed(
          {R"({"type":"control_request","request_id":"a","request":{"subtype":"mcp_message","server_name":"corvella","message":{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_slide"}}}})",
           R"({"type":"control_request","request_id":"b","request":{"subtype":"mcp_message","message":{"jsonrpc":"2.0","method":"notifications/initialized"}}})",
           R"({"type":"control_request","request_id":"c","request":{"subtype":"mcp_message","message":{"id":"k","hello":1}}})",
           R"({"type":"control_request","request_id":"d","request":{"subtype":"hooks"}})",
           R"({"type":"control_request","request_id":"e"})"}),
      (std::vector<std::string>{
          R"(write {"type":"control_response","response":{"subtype":"success","request_id":"b","response":{"mcp_response":{"jsonrpc":"2.0","result":{}}}}})",
          R"(write {"type":"control_response","response":{"subtype":"success","request_id":"c","response":{"mcp_response":{"jsonrpc":"2.0","id":"k","error":{"code":-32600,"message":"unrecognized JSON-RPC message"}}}}})",
          R"(write {"type":"control_response","response":{"subtype":"error","request_id":"d","error":"Corvella doesn't handle hooks"}})",
          R"(write {"type":"control_response","response":{"subtype":"error","request_id":"e","error":"Corvella doesn't handle "}})"}));
  ASSERT_EQ(child_.pending_mcp.size(), 1u);
  EXPECT_EQ(child_.pending_mcp[0].id, json::Value(4));
  EXPECT_EQ(child_.pending_mcp[0].request_id, json::Value("a"));
  auto first = server_side.try_receive();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["method"], "tools/call");
  EXPECT_TRUE(server_side.try_receive());
  EXPECT_FALSE(server_side.try_receive());
  EXPECT_TRUE(turn_.break_due);
}

TEST_F(ClaudeLines, the_answer_to_initialize_releases_the_held_message_once) {
  turn_.held_message = parsed(R"({"type":"user"})");
  const auto accepted =
      R"({"type":"control_response","response":{"request_id":"initialize","subtype":"success"}})";
  EXPECT_EQ(
      feed({R"({"type":"control_response","response":{"request_id":"other","subtype":"error"}})",
            accepted, accepted}),
      (std::vector<std::string>{R"(write {"type":"user"})"}));
  EXPECT_TRUE(child_.initialized);
  EXPECT_EQ(
      feed(
          {R"({"type":"control_response","response":{"request_id":"initialize","subtype":"error","error":"bad flags"}})"}),
      (std::vector<std::string>{"end failed Claude Code stopped unexpectedly.\nbad flags"}));
}

TEST_F(ClaudeLines, the_session_id_is_stored_and_logged_when_new) {
  turn_.compacting = true;
  EXPECT_EQ(
      feed(
          {R"({"type":"system","subtype":"init","session_id":"s-1","model":"opus"})",
           R"({"type":"system","subtype":"init","session_id":"s-1","model":"opus"})",
           R"({"type":"system","subtype":"init","session_id":"s-2"})",
           R"({"type":"system","subtype":"compact_boundary"})",
           R"({"type":"system","subtype":"compact_boundary","compact_metadata":{"trigger":"manual","pre_tokens":900,"post_tokens":120}})",
           R"({"type":"result","subtype":"success"})", "[1]", R"("result")"}),
      (std::vector<std::string>{
          "log Claude Code session s-1, model opus", "log Claude Code session s-2, model ?",
          "log Claude Code compacted the conversation (?, null to null tokens)", "summarized",
          "log Claude Code compacted the conversation (manual, 900 to 120 tokens)",
          "end compacted"}));
  EXPECT_EQ(stored_harness_session(*context_->chat.store, "c1", "corvella.claude-code"), "s-2");
}

TEST(ClaudeResult, end_events) {
  struct Case {
    bool compacting, stopped, reported, did_something;
    std::string_view line;
    std::string expected;
  };
  const std::string error = "Claude Code returned an error.\n";
  const Case cases[] = {
      {true, true, false, false, R"({"subtype":"success"})", "compacted stopped by the user"},
      {false, true, false, false, R"({"subtype":"error"})", "stopped"},
      {true, false, true, false, R"({"subtype":"error"})", "compacted"},
      {true, false, false, false, R"({"subtype":"success"})", "compacted Nothing to compress yet."},
      {true, false, false, false, R"({"subtype":"x"})", "compacted " + error + "x"},
      {false, false, false, false, R"({"subtype":"success","is_error":false})", "done"},
      {false, false, false, true, R"({"subtype":"success","is_error":true,"result":"boom"})",
       "failed " + error + "boom [kept]"},
      {false, false, false, false, R"({"subtype":"error_max_turns"})",
       "failed reached the max turns limit [limit] [kept]"},
  };
  for (const auto& test : cases) {
    ClaudeTurnState turn;
    turn.compacting = test.compacting;
    turn.stopped = test.stopped;
    turn.compaction_reported = test.reported;
    turn.did_something = test.did_something;
    EXPECT_EQ(describe(claude_code_result(turn, parsed(test.line))), test.expected) << test.line;
  }
}

TEST(ClaudeResult, failure_texts) {
  const std::pair<std::string_view, std::string> cases[] = {
      {R"({"result":"Invalid API KEY given"})",
       std::string(claude_sign_in_text) + "\nInvalid API KEY given"},
      {R"({"result":"HTTP 429"})", std::string(claude_busy_text) + "\nHTTP 429"},
      {R"({"result":"","errors":["Overloaded",{"code":5}]})",
       std::string(claude_busy_text) + "\nOverloaded\n{\"code\":5}"},
      {R"({"errors":[],"subtype":"x"})", std::string(claude_error_text) + "\n"},
      {R"({"subtype":""})", std::string(claude_error_text) + "\n"},
      {R"({})", std::string(claude_error_text) + "\nerror"},
  };
  for (const auto& [line, expected] : cases)
    EXPECT_EQ(claude_code_result_error(parsed(line)), expected) << line;
}

}  // namespace
}  // namespace corvella::agent::harness::claude_code

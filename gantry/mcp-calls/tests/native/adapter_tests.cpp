// Calls of MCP tools against a scripted server (the shared connection's end is in
// connection_tests.cpp).
#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include "async/timer.h"

#include "call_support.h"
#include "gantry/mcp_calls/content.h"
#include "gantry/mcp_calls/native.h"

namespace gantry_mcp_calls {
namespace {

using namespace std::chrono_literals;
using call_support::parse;
using call_support::ScriptedServer;
using json::Value;
namespace msg = gantry_core::completion::message;
namespace serve = gantry_core::serve;

// tools/call answers by the call's arguments: {"answer": <result>} answers it, {"fail": <error>}
// fails it, anything else is never answered.
ScriptedServer::Answer scripted_call() {
  return [](const Value& params, rpc::Responder& r) {
    // A call sent without arguments reads as an empty object, so the key checks below work for it
    // too.
    const Value arguments = params.value("arguments", Value::object());
    if (arguments.contains("answer")) return r.respond(arguments["answer"]);
    if (arguments.contains("fail")) {
      return r.fail({arguments["fail"]["code"].get<int>(),
                     arguments["fail"]["message"].get<std::string>(), nullptr});
    }
    // Arguments with none of these keys get the text "ok". With "wait" the responder is left
    // unanswered, and the scripted server keeps it, which is how kept_ids() later finds the
    // request.
    if (!arguments.contains("wait"))
      r.respond(parse(R"({"content":[{"type":"text","text":"ok"}]})"));
  };
}

// The order of the members matters: the connection is made from the server and the adapter from
// the connection. Destruction runs backwards, so the server goes last and closes the connections
// it made.
struct Fixture {
  ScriptedServer server{{{"tools/call", scripted_call()}}};
  std::shared_ptr<McpConnection> connection = server.connect();
  std::shared_ptr<McpToolAdapter> adapter =
      McpToolAdapter::make(parse(R"({"name":"get_slide","inputSchema":{"type":"object"}})"),
                           connection)
          ->with_name("srv__get_slide");

  serve::ToolAnswer call(Value arguments, serve::ToolContext& context,
                         std::shared_ptr<const McpToolAdapter> with = nullptr) {
    // The call shares ownership of its adapter, so a temporary from with_time_limit() may be
    // passed in. The context has to live until run_call returns.
    auto future = (with ? with : adapter)->call_with_context(context, std::move(arguments));
    return call_support::run_call(*future);
  }
  serve::ToolAnswer call(Value arguments) {
    serve::ToolContext context;
    return call(std::move(arguments), context);
  }
};

Value answer_of(std::string_view result) {
  return {{"answer", parse(result)}};
}

TEST(McpToolCall, sends_the_tools_own_name_with_arguments_and_meta) {
  Fixture f;
  serve::ToolContext with_meta;
  with_meta.first["mcp.request_meta"] = parse(R"({"progressToken":7})");
  serve::ToolContext none;
  // The calls run one after the other, so the entries of sent follow this order: an empty object,
  // null, then arguments with metadata.
  ASSERT_TRUE(f.call(Value::object(), none));
  ASSERT_TRUE(f.call(nullptr, none));
  ASSERT_TRUE(f.call(parse(R"({"a":1})"), with_meta));
  auto sent = f.server.await_received("tools/call", 3);
  ASSERT_EQ(sent.size(), 3u);
  // The adapter is exposed as "srv__get_slide", yet the server must see its own name for the tool.
  for (const auto& params : sent)
    EXPECT_EQ(params["name"], "get_slide");
  // An empty object is sent as such and is not treated like null.
  EXPECT_EQ(sent[0]["arguments"], Value::object());
  EXPECT_FALSE(sent[0].contains("_meta"));
  EXPECT_FALSE(sent[1].contains("arguments")) << "null arguments send none";
  EXPECT_EQ(sent[2]["arguments"], parse(R"({"a":1})"));
  EXPECT_EQ(sent[2]["_meta"], parse(R"({"progressToken":7})"));
}

TEST(McpToolCall, refuses_bad_arguments_and_meta_before_sending) {
  Fixture f;
  for (const auto& [arguments, kind] :
       std::vector<std::pair<Value, std::string>>{{parse("[1]"), "array"},
                                                  {Value("x"), "string"},
                                                  {Value(2), "number"},
                                                  {Value(true), "boolean"}}) {
    auto answer = f.call(arguments);
    ASSERT_FALSE(answer);
    EXPECT_EQ(
        answer.error().message,
        "MCP tool 'get_slide' received invalid arguments: expected a JSON object or null, got " +
            kind);
    EXPECT_EQ(answer.error().kind, msg::ToolErrorKind::invalid_args);
    EXPECT_EQ(answer.error().retryable, false);
  }
  serve::ToolContext context;
  // A string is no map, so the metadata is refused even though the arguments are fine.
  context.first["mcp.request_meta"] = "x";
  auto answer = f.call(Value::object(), context);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message,
            "tool context value `mcp.request_meta` could not be decoded: invalid type: string "
            "\"x\", expected a map");
  EXPECT_EQ(answer.error().kind, msg::ToolErrorKind::other);
  EXPECT_FALSE(answer.error().retryable);
  EXPECT_EQ(answer.error().model_output,
            (std::vector<ToolResultContent>{msg::Text{answer.error().message, {}, {}}}));
  // Covers all five refusals above: each came from start(), before an exchange was spawned.
  EXPECT_TRUE(f.server.received("tools/call").empty());
}

TEST(McpToolCall, a_call_out_of_time_is_cancelled_at_the_server_and_the_adapter_lives_on) {
  Fixture f;
  auto quick = f.adapter->with_time_limit(50ms);
  serve::ToolContext context;
  const auto started = std::chrono::steady_clock::now();
  auto answer = f.call(parse(R"({"wait":true})"), context, quick);
  // The lower bound shows that the call failed because its limit ran out and not for an earlier
  // reason.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "MCP tool 'get_slide' timed out after 50ms");
  EXPECT_EQ(answer.error().kind, msg::ToolErrorKind::timeout);
  EXPECT_EQ(answer.error().retryable, true);
  // Has to be checked before the same context is used again below, since the answered call records
  // its result there.
  EXPECT_FALSE(context.second.contains("mcp.tool_result"));

  // The notification travels apart from the failed call and may arrive after it has returned, so
  // the test waits for it.
  auto cancelled = f.server.await_received("notifications/cancelled", 1);
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0]["reason"], "request timeout");
  // The unanswered request is the one kept by the server, and its id ties the cancellation to that
  // very call.
  const auto kept = f.server.kept_ids();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(cancelled[0]["requestId"], kept[0]);

  EXPECT_TRUE(f.call(Value::object(), context, quick)) << "the next call is answered";
  // A limit of zero is over by the time start() checks it. The server's count therefore stays at
  // 2: the call that timed out and the one answered after it.
  auto none_left = f.call(Value::object(), context, f.adapter->with_time_limit(0ms));
  ASSERT_FALSE(none_left);
  EXPECT_EQ(none_left.error().message, "MCP tool 'get_slide' timed out after 0ns");
  EXPECT_EQ(f.server.received("tools/call").size(), 2u) << "no time left sends nothing";
}

TEST(McpToolCall, a_dropped_call_stops_waiting_and_leaves_the_adapter_usable) {
  Fixture f;
  serve::ToolContext context;
  auto future = f.adapter->call_with_context(context, parse(R"({"wait":true})"));
  // This single poll starts the exchange. Its waker does nothing because the test does not wait
  // for the answer.
  EXPECT_FALSE(future->poll([] {})) << "the server has not answered";
  // Waiting for the request to arrive makes sure that the call is dropped while it is in flight,
  // not before it was sent.
  ASSERT_EQ(f.server.await_received("tools/call", 1).size(), 1u);
  future.reset();
  // This call uses a context of its own, so the check below speaks for the dropped call alone.
  EXPECT_TRUE(f.call(Value::object()));
  EXPECT_FALSE(context.second.contains("mcp.tool_result"));
}

TEST(McpToolCall, failed_requests_carry_the_library_text) {
  Fixture f;
  struct Case {
    Value arguments;
    std::string message;
  };
  // The first case is an error sent by the server, the second a successful response whose result
  // has the wrong shape. Both become provider errors and record nothing.
  const std::vector<Case> cases = {
      {parse(R"({"fail":{"code":-32602,"message":"bad slide"}})"),
       "MCP tool 'get_slide' request failed: bad slide (code -32602)"},
      {answer_of(R"({"content":5})"),
       "MCP tool 'get_slide' request failed: the tools/call answer is not a CallToolResult: its "
       "content is not a list"},
  };
  for (const auto& c : cases) {
    serve::ToolContext context;
    auto answer = f.call(c.arguments, context);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, c.message);
    EXPECT_EQ(answer.error().kind, msg::ToolErrorKind::provider);
    EXPECT_FALSE(answer.error().retryable);
    EXPECT_FALSE(context.second.contains("mcp.tool_result"));
  }
  // Neither failure was a time-out, so the server must not have been told of a cancellation.
  EXPECT_TRUE(f.server.received("notifications/cancelled").empty());

  auto closing = async::spawn<void>(f.server.runtime, close(*f.connection));
  // Waits until the session has really ended, so the next call meets a closed connection and not
  // one still closing.
  call_support::finish(closing);
  EXPECT_TRUE(f.connection->request_channel_closed());
  auto lost = f.call(Value::object());
  ASSERT_FALSE(lost);
  // Just the adapter's own prefix is compared; the rest is the library's text for a lost
  // connection.
  EXPECT_TRUE(lost.error().message.starts_with("MCP tool 'get_slide' request failed: "))
      << lost.error().message;
}

TEST(McpToolCall, records_the_answer_and_gives_the_servers_blocks) {
  Fixture f;
  struct Case {
    std::string result;
    bool ok;
    std::vector<ToolResultContent> blocks;  // the output, or the error's model output
  };
  const std::vector<Case> cases = {
      {R"({"content":[{"type":"text","text":"slide 1"}]})", true, {msg::Text{"slide 1", {}, {}}}},
      {R"({"content":[{"type":"text","text":""}]})", true, {msg::Text{"", {}, {}}}},
      {R"({"content":[{"type":"text","text":"boom"}],"isError":true})",
       false,
       {msg::Text{"boom", {}, {}}}},
      {R"({"content":[],"isError":true})",
       false,
       {msg::Text{"the MCP tool reported an error", {}, {}}}},
  };
  for (const auto& c : cases) {
    serve::ToolContext context;
    // An older entry is put in place to show that each answer replaces it, the reported errors
    // included.
    context.second["mcp.tool_result"] = "earlier";
    auto answer = f.call(answer_of(c.result), context);
    // The record equals the server's JSON because each case has a content list; an answer without
    // one would be recorded with an empty list added.
    EXPECT_EQ(context.second.at("mcp.tool_result"), parse(c.result)) << c.result;
    ASSERT_EQ(answer.has_value(), c.ok) << c.result;
    if (c.ok) {
      EXPECT_EQ(**answer, c.blocks);
      continue;
    }
    EXPECT_EQ(answer.error().message, "MCP tool 'get_slide' reported an execution error");
    EXPECT_EQ(answer.error().kind, msg::ToolErrorKind::other);
    EXPECT_FALSE(answer.error().retryable);
    // For an empty error result the model output is the fallback sentence, while the record above
    // keeps the empty content list.
    EXPECT_EQ(answer.error().model_output, c.blocks);
  }
}

}  // namespace
}  // namespace gantry_mcp_calls

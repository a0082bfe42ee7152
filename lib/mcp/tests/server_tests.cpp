/*
 * Drives the tool server in process, from the client's side. Most tests send raw JSON-RPC values
 * through `ChannelClient`, which serves a session on a runtime of its own, and compare the answers
 * that come back; the last one joins the project's client to the server over an in-memory byte
 * stream. Answers are taken in the order they arrive and are not matched by id, so a test reads
 * what is due before it relies on the next one. The revision agreed in `initialize` decides how
 * some later requests are answered, so tests that depend on it perform that step first.
 */
#include "mcp/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "async/oneshot.h"
#include "async/task.h"
#include "async/timer.h"
#include "mcp/client.h"

namespace {

using namespace std::chrono_literals;
using json::Value;

// Throws on malformed text, so a slip in an expected answer fails the test at once and is never
// compared as some other value.
Value parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) throw std::runtime_error(value.error().text());
  return *value;
}

// Blocks the calling thread until the task ends. An error of the task is thrown; a protocol error
// stays in the returned value for the test to assert on. For a task of `void` there is nothing to
// return.
template <class T>
T finish(async::Task<T>& task) {
  auto result = task.wait();
  if (!result) throw std::runtime_error(result.error().what);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

Value echo_tools() {
  return parse(R"([{"name":"echo","description":"Says it back","inputSchema":{"type":"object"}}])");
}

// The parameters are taken by value because an awaitable starts running only when awaited;
// references could be dangling by then.
asio::awaitable<Value> echo_call(std::string name, Value arguments) {
  // The text shows just what the server handed over: `echo` with {"a":1} gives `echo {"a":1}`, and
  // a call without arguments gives `echo {}`.
  co_return Value{
      {"content",
       Value::array({Value{{"type", "text"}, {"text", name + " " + json::write(arguments)}}})},
      {"isError", false}};
}

// Makes a new session on each call, so nothing agreed in one test reaches another.
std::shared_ptr<mcp::ServerSession> echo_session() {
  return std::make_shared<mcp::ServerSession>(mcp::ServerIdentity{"corvella", "0.2.0"},
                                              mcp::ToolProvider{echo_tools, echo_call});
}

// A session served over message channels on a runtime of its own; the test is the client.
struct ChannelClient {
  // Declared first, so it is built before the constructor's body serves on it and destroyed after
  // the other members.
  async::RuntimeHandle runtime = *async::Runtime::start({"test-mcp-srv", 1});
  async::Sender<Value> input;
  async::Receiver<Value> output;
  std::shared_ptr<mcp::ServedConnection> served;

  explicit ChannelClient(std::shared_ptr<mcp::ServerSession> session = echo_session())
      : ChannelClient(async::channel<Value>(), async::channel<Value>(), std::move(session)) {}
  // Each channel is split between the two sides: the test keeps the sender of `in` and the
  // receiver of `out`, and the server gets the opposite halves.
  ChannelClient(async::Channel<Value> in, async::Channel<Value> out,
                std::shared_ptr<mcp::ServerSession> session)
      : input(std::move(in.sender)), output(std::move(out.receiver)) {
    served = mcp::serve_messages(asio::any_io_executor(runtime->executor()), std::move(in.receiver),
                                 std::move(out.sender), std::move(session));
  }
  // Closes and then waits, so the connection has finished its work on the runtime before the
  // members go.
  ~ChannelClient() {
    served->close();
    auto ending = async::spawn(runtime, served->wait_closed());
    finish(ending);
  }

  // Polls from the test thread, and gives up after 5 s so that an answer that never comes fails
  // the test and does not hang it.
  Value next() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto got = output.try_receive()) return std::move(*got);
      std::this_thread::sleep_for(1ms);
    }
    throw std::runtime_error("no answer came");
  }
  // Null params are left out of the request altogether, not sent as `"params":null`. The result is
  // whichever answer arrives next, even one to an earlier request.
  Value ask(int id, std::string method, Value params = nullptr) {
    Value request{{"jsonrpc", "2.0"}, {"id", id}, {"method", std::move(method)}};
    if (!params.is_null()) request["params"] = std::move(params);
    input.send(std::move(request));
    return next();
  }
  // Uses id 0, which leaves the ids from 1 up to the tests. A refusal is thrown with the whole
  // answer as its text. No `notifications/initialized` follows; the requests in these tests are
  // answered without it.
  void initialize(std::string_view revision) {
    auto answer = ask(0, "initialize",
                      Value{{"protocolVersion", revision},
                            {"capabilities", Value::object()},
                            {"clientInfo", Value{{"name", "test"}, {"version", "1"}}}});
    if (!answer.contains("result")) throw std::runtime_error(json::write(answer));
  }
};

// There is no search for the nearest revision: 2024-10-07, older than all the known ones, gets
// 2026-07-28 just as 2099-01-01 and an empty string do.
TEST(McpServer, agrees_on_the_clients_revision_when_it_knows_it_and_else_on_its_own) {
  struct Case {
    std::string asked;
    std::string agreed;
  };
  const std::vector<Case> cases = {
      {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
      {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2026-07-28"}, {"2024-10-07", "2026-07-28"},
      {"2099-01-01", "2026-07-28"}, {"", "2026-07-28"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // A fresh connection for each case, since a session agrees on its revision once here.
    ChannelClient client;
    auto answer = client.ask(1, "initialize",
                             Value{{"protocolVersion", c.asked},
                                   {"capabilities", Value::object()},
                                   {"clientInfo", Value{{"name", "test"}, {"version", "1"}}}});
    EXPECT_EQ(answer, parse(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":")" + c.agreed +
                            R"(","capabilities":{"tools":{}},)"
                            R"("serverInfo":{"name":"corvella","version":"0.2.0"}}})"));
  }
}

TEST(McpServer, ping_is_answered_under_every_revision_but_the_newest) {
  struct Case {
    std::string revision;  // empty: before initialize
    bool answered;
  };
  const std::vector<Case> cases = {{"", true},           {"2024-11-05", true},
                                   {"2025-03-26", true}, {"2025-06-18", true},
                                   {"2025-11-25", true}, {"2026-07-28", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision);
    ChannelClient client;
    // The case with no revision pings a connection that has not been initialized, and it is
    // answered too.
    if (!c.revision.empty()) client.initialize(c.revision);
    auto answer = client.ask(7, "ping");
    if (c.answered) {
      EXPECT_EQ(answer, parse(R"({"jsonrpc":"2.0","id":7,"result":{}})"));
    } else {
      // -32601 is JSON-RPC's "method not found"; the message is simply the method's name.
      EXPECT_EQ(answer,
                parse(R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"ping"}})"));
    }
  }
}

TEST(McpServer, answers_each_method_of_a_tools_only_server) {
  struct Case {
    std::string method;
    std::string params;
    std::string answer;  // the result or the error
  };
  // A cursor does not change the tool list, which comes whole. Prompts, resources, templates and
  // completions get empty lists although the server offers none, while reading or getting one is
  // refused with -32601. Params of the wrong shape give -32602 with the reason.
  const std::vector<Case> cases = {
      {"server/discover", "null",
       R"({"result":{"supportedVersions":["2024-11-05","2025-03-26","2025-06-18","2025-11-25",)"
       R"("2026-07-28"],"capabilities":{"tools":{}},"serverInfo":{"name":"corvella",)"
       R"("version":"0.2.0"}}})"},
      {"tools/list", R"({"cursor":"next"})",
       R"({"result":{"tools":[{"name":"echo","description":"Says it back",)"
       R"("inputSchema":{"type":"object"}}]}})"},
      {"tools/call", R"({"name":"echo"})",
       R"({"result":{"content":[{"type":"text","text":"echo {}"}],"isError":false}})"},
      {"tools/call", R"({"name":"echo","arguments":{"a":1}})",
       R"({"result":{"content":[{"type":"text","text":"echo {\"a\":1}"}],"isError":false}})"},
      {"tools/call", R"({"arguments":{}})",
       R"({"error":{"code":-32602,"message":"Invalid params: tools/call needs the tool's name"}})"},
      {"tools/call", R"({"name":"echo","arguments":[1]})",
       R"({"error":{"code":-32602,"message":"Invalid params: the arguments must be an object"}})"},
      {"tools/list", "[1]",
       R"({"error":{"code":-32602,"message":"Invalid params: params must be an object"}})"},
      {"prompts/list", "null", R"({"result":{"prompts":[]}})"},
      {"resources/list", "null", R"({"result":{"resources":[]}})"},
      {"resources/templates/list", "null", R"({"result":{"resourceTemplates":[]}})"},
      {"completion/complete", "null", R"({"result":{"completion":{"values":[]}}})"},
      {"prompts/get", "null", R"({"error":{"code":-32601,"message":"prompts/get"}})"},
      {"resources/read", "null", R"({"error":{"code":-32601,"message":"resources/read"}})"},
      {"logging/setLevel", "null", R"({"error":{"code":-32601,"message":"logging/setLevel"}})"},
      {"tasks/get", "null", R"({"error":{"code":-32601,"message":"tasks/get"}})"},
      {"sampling/createMessage", "null",
       R"({"error":{"code":-32601,"message":"sampling/createMessage"}})"},
  };
  // All cases share one connection, so a refused request must leave it fit for the next.
  ChannelClient client;
  client.initialize("2025-06-18");
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.params);
    // The table holds only the result or the error; the envelope with the running id is put around
    // it here, and the whole answer is compared.
    Value expected{{"jsonrpc", "2.0"}, {"id", id}};
    const Value answer = parse(c.answer);
    for (const auto& [key, value] : answer.items())
      expected[key] = value;
    EXPECT_EQ(client.ask(id, c.method, parse(c.params)), expected);
    ++id;
  }
}

TEST(McpServer, refuses_messages_that_are_no_messages_and_ignores_answers_and_notifications) {
  ChannelClient client;
  // Neither of the first two messages may be answered. The check is indirect: a reply to either
  // would reach `next()` ahead of the error for `[1,2]`.
  client.input.send(parse(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
  client.input.send(parse(R"({"jsonrpc":"2.0","id":3,"result":{}})"));
  client.input.send(parse(R"([1,2])"));
  EXPECT_EQ(client.next(), parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"
                                 R"("message":"Invalid Request"}})"));
  client.input.send(parse(R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})"));
  EXPECT_EQ(client.next()["error"]["code"], -32600);
  // An ordinary request still works after both refusals, so they did not end the connection.
  EXPECT_EQ(client.ask(4, "ping")["result"], Value::object());
}

TEST(McpServer, under_the_newest_revision_request_metadata_must_be_an_object) {
  ChannelClient client;
  client.initialize("2026-07-28");
  // `_meta` of 5 is refused as invalid params, whereas the object in the next request passes and
  // the tools are listed.
  EXPECT_EQ(client.ask(1, "tools/list", parse(R"({"_meta":5})"))["error"],
            parse(R"({"code":-32602,"message":"Invalid params: _meta must be an object"})"));
  EXPECT_TRUE(
      client.ask(2, "tools/list", parse(R"({"_meta":{"progressToken":1}})")).contains("result"));
}

// A call that waits for its tool holds back no other request of the connection.
TEST(McpServer, answers_other_requests_while_a_call_waits) {
  auto [reply, replied] = async::oneshot<Value>();
  // Shared, so that the lambda capturing it can be copied without copying the receiver.
  auto waiting = std::make_shared<async::OneshotReceiver<Value>>(std::move(replied));
  auto session = std::make_shared<mcp::ServerSession>(
      mcp::ServerIdentity{"corvella", "0.2.0"},
      mcp::ToolProvider{echo_tools, [waiting](std::string, Value) -> asio::awaitable<Value> {
                          // A coroutine lambda reads its captures from the closure, not from its
                          // own frame. The closure is kept by the session, which this test holds
                          // until the client is gone.
                          auto got = co_await waiting->receive();
                          // Were the sender dropped without a reply, the call would end with a
                          // null value.
                          co_return got.value_or(Value());
                        }});
  ChannelClient client(session);
  client.initialize("2025-06-18");
  client.input.send(
      parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"slow"}})"));
  // The call with id 1 is still waiting, so the next answer must be the ping's. A server that took
  // requests one at a time would send nothing, and `next()` would throw after 5 s.
  EXPECT_EQ(client.ask(2, "ping")["id"], 2);
  // Sending uses up the one-shot sender, hence the move; the waiting call can now finish under its
  // own id.
  std::move(reply).send(parse(R"({"content":[],"isError":false})"));
  EXPECT_EQ(client.next(),
            parse(R"({"jsonrpc":"2.0","id":1,"result":{"content":[],"isError":false}})"));
}

// Our own client, over a byte stream, sees the identity and calls a tool.
TEST(McpServer, our_client_connects_over_a_stream_and_calls_a_tool) {
  auto runtime = *async::Runtime::start({"test-mcp-srv", 1});
  auto executor = asio::any_io_executor(runtime->executor());
  auto [client_end, server_end] = rpc::memory_pair();
  auto served = mcp::serve_stream(executor, std::move(server_end), echo_session());
  auto connecting = async::spawn(runtime, mcp::Client::connect(executor, std::move(client_end)));
  auto client = finish(connecting);
  ASSERT_TRUE(client) << client.error().text();
  EXPECT_EQ((*client)->negotiated_version(), "2026-07-28");
  EXPECT_EQ((*client)->server_info(), parse(R"({"name":"corvella","version":"0.2.0"})"));
  auto calling = async::spawn(runtime, (*client)->call_tool("echo", Value{{"b", 2}}, 5s));
  auto called = finish(calling);
  ASSERT_TRUE(called) << called.error().text();
  EXPECT_EQ((*called)["content"][0]["text"], "echo {\"b\":2}");

  (*client)->close();
  // Only the client was closed. The server has to notice the end of the stream by itself, or this
  // wait would not return.
  auto ending = async::spawn(runtime, served->wait_closed());
  finish(ending);
  EXPECT_TRUE(served->closed());
}

}  // namespace

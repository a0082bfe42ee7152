// Tool calls against the real everything server from npm, over stdio and streamable HTTP.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "call_support.h"
#include "fixtures/everything_http.h"
#include "gantry/mcp_calls/content.h"
#include "gantry/mcp_calls/native.h"
#include "gantry/mcp_http/http.h"
#include "mcp/stdio.h"

namespace gantry_mcp_calls {
namespace {

using namespace std::chrono_literals;
using call_support::finish;
using call_support::parse;
using json::Value;
namespace msg = gantry_core::completion::message;
namespace serve = gantry_core::serve;

// Resolved once at start-up; the tests check that the file exists before they build the fixture.
const std::filesystem::path server_script = mcp_test::everything_script();

enum class Over { stdio, http };

// The server started over the chosen transport, connected, and an adapter for each listed tool
// offered as "every__<tool>".
struct Everything {
  // Declared first because members are built in order and destroyed in reverse: the executor is
  // taken from this runtime, and the connection and adapters are released before it goes.
  async::RuntimeHandle runtime = *async::Runtime::start({"test-mcp-calls-peer", 1});
  asio::any_io_executor executor{runtime->executor()};
  // For HTTP: the process that serves, closed last.
  std::unique_ptr<rpc::Transport> http_server;
  std::shared_ptr<McpConnection> connection;
  std::map<std::string, std::shared_ptr<McpToolAdapter>> adapters;

  // Setup failures throw because fatal gtest assertions cannot be used in a constructor; the
  // exception fails the test that was building the fixture.
  explicit Everything(Over over) {
    mcp::ClientOptions options;
    options.request_timeout = 10s;
    // transport(over) runs on this thread before the connect coroutine is spawned, so for HTTP the
    // server process is already listening by then.
    auto connecting =
        async::spawn(runtime, mcp::Client::connect(executor, transport(over), options));
    auto client = finish(connecting);
    if (!client) throw std::runtime_error(client.error().text());
    connection = make_connection(executor, *client);
    auto listing = async::spawn(runtime, (*client)->list_tools());
    auto tools = finish(listing);
    if (!tools) throw std::runtime_error(tools.error().text());
    for (auto& tool : *tools) {
      auto adapter = McpToolAdapter::make(tool, connection);
      // The map is keyed by the server's own tool name, so tests look up "echo" while the stored
      // adapter is offered as "every__echo".
      adapters[adapter->tool_name()] = adapter->with_name("every__" + adapter->tool_name());
    }
  }
  ~Everything() {
    // The connection closes first, while the server can still respond, and finish waits for that
    // before the HTTP process is shut down and the runtime is destroyed.
    auto closing = async::spawn<void>(runtime, close(*connection));
    finish(closing);
    if (http_server) http_server->close();
  }

  std::unique_ptr<rpc::Transport> transport(Over over) {
    if (over == Over::stdio) {
      // Over stdio the child's pipes are themselves the MCP transport, so ownership passes to the
      // client and http_server stays null.
      auto server = mcp::start_stdio(executor, {"node", {server_script.string(), "stdio"}, {}, {}});
      if (!server) throw std::runtime_error(server.error());
      return std::move(server->transport);
    }
    const int port = mcp_test::free_port();
    auto server = mcp::start_stdio(executor, mcp_test::everything_http_command(port));
    if (!server) throw std::runtime_error(server.error());
    // Here the stdio transport carries no MCP traffic; it is held as the handle on the server
    // process, which the destructor closes.
    http_server = std::move(server->transport);
    // The process needs time to open its port; connecting before that could be refused.
    if (!mcp_test::listening(port)) throw std::runtime_error("the HTTP server did not listen");
    mcp::HttpTransportConfig config;
    config.endpoint = mcp_test::everything_http_endpoint(port);
    return mcp::http_transport(executor, config);
  }

  serve::ToolAnswer call(const std::string& tool, Value arguments,
                         std::optional<McpToolAdapter::Duration> limit = 10s) {
    // Declared before the future so that it outlives the call, which records the raw tool result
    // in it.
    serve::ToolContext context;
    auto future =
        adapters.at(tool)->with_time_limit(limit)->call_with_context(context, std::move(arguments));
    auto answer = call_support::run_call(*future);
    // The recorded result is checked for successful answers alone; a call cut off by its limit may
    // have none.
    if (answer) {
      EXPECT_TRUE(context.second.contains("mcp.tool_result")) << tool;
    }
    return answer;
  }
};

class EverythingServer : public testing::TestWithParam<Over> {};

TEST_P(EverythingServer, its_tools_answer_through_the_adapter) {
  // Must come before the fixture is built, since without the script its constructor would throw
  // and the test would fail instead of being skipped.
  if (!std::filesystem::exists(server_script)) GTEST_SKIP() << "run scripts/setup for the peers";
  Everything server(GetParam());
  for (const char* tool : {"echo", "get-sum", "get-tiny-image", "get-structured-content",
                           "get-resource-links", "trigger-long-running-operation"}) {
    ASSERT_TRUE(server.adapters.contains(tool)) << tool;
  }

  // The answer is dereferenced twice below: once for the success value, once for the block list it
  // points to.
  auto sum = server.call("get-sum", {{"a", 2}, {"b", 3}});
  ASSERT_TRUE(sum) << sum.error().message;
  EXPECT_EQ(**sum, (std::vector<ToolResultContent>{msg::Text{"The sum of 2 and 3 is 5.", {}, {}}}));
  auto sum_definition = McpToolAdapter::definition(server.adapters.at("get-sum"));
  EXPECT_EQ(sum_definition->name, "every__get-sum");
  EXPECT_EQ(sum_definition->read_only_hint, true);
  EXPECT_TRUE(sum_definition->connection_probe->is_open());

  auto image = server.call("get-tiny-image", Value::object());
  ASSERT_TRUE(image) << image.error().message;
  // The picture sits between two other blocks, hence index 1 below.
  ASSERT_EQ((*image)->size(), 3u);
  const auto& picture = std::get<msg::Image>((*image)->at(1));
  EXPECT_EQ(picture.media_type, msg::ImageMediaType::png);
  EXPECT_TRUE(
      std::get<msg::DocumentSourceKind::Base64>(picture.data.value).value.starts_with("iVBOR"));

  auto weather = server.call("get-structured-content", {{"location", "Chicago"}});
  ASSERT_TRUE(weather) << weather.error().message;
  ASSERT_EQ((*weather)->size(), 1u) << "a tool with an output schema gives its structured content";
  EXPECT_EQ(std::get<msg::Json>((*weather)->at(0)).value["temperature"], 36);

  auto links = server.call("get-resource-links", {{"count", 2}});
  ASSERT_TRUE(links) << links.error().message;
  // A count of 2 gives three blocks: an introductory text, then two links, which have no block
  // type of their own and so arrive as JSON.
  ASSERT_EQ((*links)->size(), 3u);
  EXPECT_TRUE(std::holds_alternative<msg::Text>((*links)->at(0)));
  EXPECT_EQ(std::get<msg::Json>((*links)->at(1)).value["type"], "resource_link");

  // The operation outlasts the 200 ms limit, and that limit is far below the client's 10 s request
  // timeout, so the error must come from the adapter's own limit.
  auto slow = server.call("trigger-long-running-operation", {{"duration", 5}, {"steps", 5}}, 200ms);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message,
            "MCP tool 'trigger-long-running-operation' timed out after 200ms");
  EXPECT_EQ(slow.error().kind, msg::ToolErrorKind::timeout);
}

TEST_P(EverythingServer, echo_answers_through_the_served_tool) {
  if (!std::filesystem::exists(server_script)) GTEST_SKIP() << "run scripts/setup for the peers";
  Everything server(GetParam());
  auto served = wrap_mcp_tool_def(*McpToolAdapter::definition(server.adapters.at("echo")));
  EXPECT_EQ(*served.label, "tool:every__echo");
  // Unlike the direct calls, this goes through the serving layer: the tool is addressed by its
  // exposed name and its arguments arrive as JSON text to be parsed.
  auto future = served.handler->call(
      serve::ServedRequest::tool_call("every__echo", R"({"message":"hi there"})"), {});
  auto outcome = call_support::run_call(*future);
  // Each std::get peels off one layer, from outcome to answer to tool call to success, and throws
  // if the call ended any other way.
  const auto& answer = std::get<serve::ServedAnswer>(outcome.value);
  const auto& disposition = std::get<serve::ServedAnswer::ToolCall>(answer.value).disposition;
  EXPECT_EQ(std::get<msg::ToolDisposition::Success>(disposition.value).output,
            (std::vector<ToolResultContent>{msg::Text{"Echo: hi there", {}, {}}}));
}

INSTANTIATE_TEST_SUITE_P(Transports, EverythingServer, testing::Values(Over::stdio, Over::http),
                         [](const testing::TestParamInfo<Over>& info) {
                           // Becomes the suffix of the test name, so it must be unique per
                           // transport and made of characters gtest accepts.
                           return info.param == Over::stdio ? "stdio" : "http";
                         });

}  // namespace
}  // namespace gantry_mcp_calls

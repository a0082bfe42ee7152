// Fuzz entry for the tools-only MCP server: any bytes as the lines of a stream connection, and
// each line that is JSON as a message of a channel connection. Either way every message is
// answered or dropped, each answer is a JSON-RPC answer, and the connection ends once its client
// has.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "mcp/server.h"

namespace {

json::Value listed_tools() {
  json::Value tools = json::Value::array();
  tools.push_back({{"name", "echo"}, {"description", "Says it back"}, {"inputSchema", {}}});
  return tools;
}

asio::awaitable<json::Value> echo_call(std::string name, json::Value arguments) {
  json::Value text = {{"type", "text"}, {"text", name + json::write(arguments)}};
  co_return json::Value{{"content", json::Value::array({text})}, {"isError", false}};
}

std::shared_ptr<mcp::ServerSession> new_session() {
  return std::make_shared<mcp::ServerSession>(mcp::ServerIdentity{"corvella", "0.2.0"},
                                              mcp::ToolProvider{listed_tools, echo_call});
}

asio::awaitable<void> feed(rpc::Transport* client, std::string bytes) {
  co_await client->write(bytes);
  client->close();
}

void check_answer(const json::Value& answer) {
  if (!answer.is_object() || !answer.contains("id") || answer.value("jsonrpc", "") != "2.0")
    std::abort();
  if (answer.contains("result") == answer.contains("error")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    asio::io_context context;
    auto executor = asio::any_io_executor(context.get_executor());
    auto [client, server] = rpc::memory_pair();
    auto served = mcp::serve_stream(executor, std::move(server), new_session(), {4096});
    asio::co_spawn(context, feed(client.get(), bytes), asio::detached);
    context.run();
    if (!served->closed()) std::abort();
  }

  asio::io_context context;
  auto executor = asio::any_io_executor(context.get_executor());
  auto [input, client_messages] = async::channel<json::Value>();
  auto [server_messages, output] = async::channel<json::Value>();
  auto served = mcp::serve_messages(executor, std::move(client_messages),
                                    std::move(server_messages), new_session());
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    if (auto message = json::parse(rest.substr(0, end))) input.send(std::move(*message));
    rest.remove_prefix(end == rest.npos ? rest.size() : end + 1);
  }
  // Every request is answered before the client goes.
  while (context.poll() > 0) {
  }
  input.close();
  context.restart();
  context.run();
  if (!served->closed()) std::abort();
  while (auto answer = output.try_receive())
    check_answer(*answer);
  return 0;
}

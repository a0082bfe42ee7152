// The client against the real everything server from npm, over stdio and streamable HTTP.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "async/task.h"
#include "fixtures/everything_http.h"
#include "gantry/mcp_http/http.h"
#include "mcp/client.h"
#include "mcp/stdio.h"

namespace {

using namespace std::chrono_literals;
using json::Value;

// Looked up once, before any test runs; the two tests that need the script skip themselves where
// it does not exist.
const std::filesystem::path server_script = mcp_test::everything_script();
template <class T>
T finish(async::Task<T>& task) {
  // Blocks the test thread until the task ends. Two layers of failure are kept apart: an error of
  // the task itself is thrown, while a protocol error stays inside the returned value, so that a
  // test can assert on it, as one does for the call that times out.
  auto result = task.wait();
  if (!result) throw std::runtime_error(result.error().what);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Whether a process of the group still runs. Killed members whose parent died wait as zombies
// until the system reaps them, which takes its time; they no longer count.
bool group_runs(pid_t group) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    // An entry that is no process gives no line here, and a process may end between the listing
    // and this read; both are passed over.
    if (!std::getline(stat, text)) continue;
    // The command name stands in parentheses and may itself hold spaces and ")", so the fields are
    // counted from the last ")". From `12 (a) b) S 1 12` the rest is ` S 1 12`: state S, parent 1,
    // group 12.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 1));
    char state = 0;
    pid_t parent = 0, pgrp = 0;
    fields >> state >> parent >> pgrp;
    if (pgrp == group && state != 'Z' && state != 'X') return true;
  }
  return false;
}

// Processes end some time after a close, so this polls. The limit stays below the 30 s of the
// `sleep` in the shell test: a child left behind cannot end by itself in time and pass for one
// that was closed.
bool group_gone(pid_t group) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!group_runs(group)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// The server registers one more tool once it hears `notifications/initialized` and announces the
// change; listing again shows it.
void expect_relisting_after_a_change(const async::RuntimeHandle& runtime, mcp::Client& client,
                                     const std::atomic<int>& changes) {
  // The client's callback counts the announcement while this thread polls. It may have come before
  // this call, and then the loop does not run at all.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (changes == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  // A failed ASSERT leaves this helper alone; the calling test still goes on to close the client
  // and check the process group.
  ASSERT_GE(changes, 1) << "the server announced no change of its tools";
  auto listing = async::spawn(runtime, client.list_tools());
  auto tools = finish(listing);
  ASSERT_TRUE(tools) << tools.error().text();
  EXPECT_TRUE(std::ranges::any_of(*tools, [](const Value& tool) {
    return tool.value("name", "") == "simulate-research-query";
  }));
}

TEST(EverythingServer, connects_lists_and_calls_echo_over_stdio) {
  if (!std::filesystem::exists(server_script)) GTEST_SKIP() << "run scripts/setup for the peers";
  auto runtime = *async::Runtime::start({"test-mcp-peer", 1});
  auto executor = asio::any_io_executor(runtime->executor());
  auto server = mcp::start_stdio(executor, {"node", {server_script.string(), "stdio"}, {}, {}});
  ASSERT_TRUE(server) << server.error();
  // The child leads a process group of its own, so its pid is also the group's id, which
  // `group_gone` needs after the close.
  const pid_t group = server->pid;

  mcp::ClientOptions options;
  options.request_timeout = 10s;
  // Written by the client's callback and read by the test thread, hence atomic. The callback holds
  // a reference, so the counter is declared ahead of the client and outlives it.
  std::atomic<int> changes = 0;
  options.on_tools_list_changed = [&] { ++changes; };
  auto connecting =
      async::spawn(runtime, mcp::Client::connect(executor, std::move(server->transport), options));
  auto client = finish(connecting);
  ASSERT_TRUE(client) << client.error().text();
  EXPECT_TRUE(
      std::ranges::find(mcp::supported_protocol_versions, (*client)->negotiated_version()) !=
      mcp::supported_protocol_versions.end());
  EXPECT_TRUE((*client)->has_tools());

  auto listing = async::spawn(runtime, (*client)->list_tools());
  auto tools = finish(listing);
  ASSERT_TRUE(tools) << tools.error().text();
  std::vector<std::string> names;
  for (const auto& tool : *tools)
    names.push_back(tool.value("name", ""));
  EXPECT_TRUE(std::ranges::find(names, "echo") != names.end());
  // A lower bound, so that a server with more tools still passes.
  EXPECT_GE(names.size(), 5u);

  auto calling =
      async::spawn(runtime, (*client)->call_tool("echo", {{"message", "hi there"}}, 10s));
  auto echoed = finish(calling);
  ASSERT_TRUE(echoed) << echoed.error().text();
  ASSERT_TRUE((*echoed)["content"].is_array());
  EXPECT_EQ((*echoed)["content"][0]["type"], "text");
  EXPECT_NE((*echoed)["content"][0]["text"].get<std::string>().find("hi there"), std::string::npos);

  // A call abandoned on time-out fails here; the server is told and the connection goes on.
  auto slow = async::spawn(runtime, (*client)->call_tool("trigger-long-running-operation",
                                                         {{"duration", 5}, {"steps", 5}}, 200ms));
  // The 200 ms given to this call decide, not the client-wide 10 s. The time-out is a value of the
  // call, so `finish` returns it and does not throw.
  auto abandoned = finish(slow);
  ASSERT_FALSE(abandoned);
  EXPECT_EQ(abandoned.error().code, rpc::codes::request_timeout);
  auto again = async::spawn(runtime, (*client)->call_tool("echo", {{"message", "still"}}, 10s));
  EXPECT_TRUE(finish(again));
  expect_relisting_after_a_change(runtime, **client, changes);

  (*client)->close();
  // The transport was moved into the client, so closing the client is what has to end the process.
  EXPECT_TRUE(group_gone(group)) << "closing ends the server's process group";
}

TEST(EverythingServer, a_server_that_cannot_start_is_reported) {
  auto runtime = *async::Runtime::start({"test-mcp-peer", 1});
  auto server = mcp::start_stdio(asio::any_io_executor(runtime->executor()),
                                 {"corvella-no-such-program", {}, {}, {}});
  ASSERT_FALSE(server);
  // The text after "spawn: " is the system's own for ENOENT; the program's name must appear as it
  // was given.
  EXPECT_EQ(server.error(),
            "cannot start `corvella-no-such-program`: spawn: No such file or directory");
}

// A wrapper shell with a child of its own: closing leaves neither behind.
TEST(StdioServer, closing_ends_the_whole_process_group) {
  auto runtime = *async::Runtime::start({"test-mcp-peer", 1});
  // `cat` ends once its input closes, but the background `sleep` reads no input: closing the pipes
  // alone would leave it running. A non-interactive shell keeps such a child in its own group, so
  // ending the group reaches both.
  auto server = mcp::start_stdio(asio::any_io_executor(runtime->executor()),
                                 {"/bin/sh", {"-c", "sleep 30 & cat"}, {}, {}});
  ASSERT_TRUE(server) << server.error();
  const pid_t group = server->pid;
  // The premise of every `group_gone(server->pid)` check: the child's pid and its group's id are
  // one number.
  EXPECT_EQ(::getpgid(group), group);
  server->transport->close();
  EXPECT_TRUE(group_gone(group));
}

// A raw server: its answer comes after empty lines and ends in "\r\n"; once it has read the
// notice that follows, it exits, and the end of its output ends the session.
TEST(StdioServer, tolerates_crlf_and_empty_lines_and_ends_with_the_output) {
  auto runtime = *async::Runtime::start({"test-mcp-peer", 1});
  auto executor = asio::any_io_executor(runtime->executor());
  // The first `read` takes the initialize request, the second the notice. The answer carries a
  // fixed id of 1, so it matches only if the client numbers its first request 1.
  const std::string script =
      R"(read line; printf '\n\r\n{"jsonrpc":"2.0","id":1,"result":{"protocolVersion":)"
      R"("2025-11-25","capabilities":{}}}\r\n\n'; read line; exit 0)";
  auto server = mcp::start_stdio(executor, {"/bin/sh", {"-c", script}, {}, {}});
  ASSERT_TRUE(server) << server.error();
  auto connecting =
      async::spawn(runtime, mcp::Client::connect(executor, std::move(server->transport)));
  auto client = finish(connecting);
  ASSERT_TRUE(client) << client.error().text();
  EXPECT_EQ((*client)->negotiated_version(), "2025-11-25");
  // The end of the output is noticed on the runtime, so the test waits for it before it looks at
  // `closed()`.
  auto ending = async::spawn(runtime, (*client)->wait_closed());
  finish(ending);
  EXPECT_TRUE((*client)->closed());
  EXPECT_EQ((*client)->closed_reason(), "the stream ended");
  // The session is over by now, yet the listing succeeds with an empty list: the server's
  // capabilities were `{}`, which is settled before any request would be sent.
  auto listing = async::spawn(runtime, (*client)->list_tools());
  EXPECT_EQ(finish(listing), std::vector<Value>()) << "no tools capability: nothing is asked";
}

TEST(EverythingServer, connects_lists_calls_and_relists_over_streamable_http) {
  if (!std::filesystem::exists(server_script)) GTEST_SKIP() << "run scripts/setup for the peers";
  auto runtime = *async::Runtime::start({"test-mcp-peer", 1});
  auto executor = asio::any_io_executor(runtime->executor());
  const int port = mcp_test::free_port();
  ASSERT_NE(port, 0);
  // `start_stdio` serves here to launch the process and to hold its group; the protocol itself
  // goes over HTTP.
  auto server = mcp::start_stdio(executor, mcp_test::everything_http_command(port));
  ASSERT_TRUE(server) << server.error();
  const pid_t group = server->pid;
  // A started process is not yet a listening one, so connecting has to wait for the port.
  ASSERT_TRUE(mcp_test::listening(port));

  mcp::HttpTransportConfig config;
  config.endpoint = mcp_test::everything_http_endpoint(port);
  (void)config.headers.insert("X-Corvella-Test", "1");
  std::atomic<int> changes = 0;
  mcp::ClientOptions options;
  options.request_timeout = 10s;
  options.on_tools_list_changed = [&] { ++changes; };
  auto connecting = async::spawn(
      runtime, mcp::Client::connect(executor, mcp::http_transport(executor, config), options));
  auto client = finish(connecting);
  ASSERT_TRUE(client) << client.error().text();
  EXPECT_EQ((*client)->negotiated_version(), "2025-11-25");

  auto listing = async::spawn(runtime, (*client)->list_tools());
  auto tools = finish(listing);
  ASSERT_TRUE(tools) << tools.error().text();
  EXPECT_GE(tools->size(), 5u);

  auto calling =
      async::spawn(runtime, (*client)->call_tool("echo", {{"message", "over http"}}, 10s));
  auto echoed = finish(calling);
  ASSERT_TRUE(echoed) << echoed.error().text();
  EXPECT_NE((*echoed)["content"][0]["text"].get<std::string>().find("over http"),
            std::string::npos);
  auto summing = async::spawn(runtime, (*client)->call_tool("get-sum", {{"a", 2}, {"b", 3}}, 10s));
  auto sum = finish(summing);
  ASSERT_TRUE(sum) << sum.error().text();
  // The wording around the sum is the server's, so just the digit of 2 + 3 = 5 is looked for.
  EXPECT_NE((*sum)["content"][0]["text"].get<std::string>().find('5'), std::string::npos);

  expect_relisting_after_a_change(runtime, **client, changes);

  (*client)->close();
  auto ending = async::spawn(runtime, (*client)->wait_closed());
  finish(ending);
  EXPECT_TRUE((*client)->closed());
  // Closing the HTTP client ends the session but not the process, which belongs to the stdio
  // transport still held here.
  server->transport->close();
  EXPECT_TRUE(group_gone(group));
}

}  // namespace

/*
 * Drives the MCP client against a scripted server in the same process, joined to it by a pair of
 * in-memory transports. Each test gives the server a table of answers, connects, runs the client's
 * coroutines as tasks on the server's runtime and blocks for their outcome, then compares what
 * came back with the messages the server recorded. Handlers run on that runtime while the test
 * body runs on its own thread, so recorded messages and unanswered requests sit behind a mutex.
 * Connecting comes first and happens once per server, because it gives away the client's end of
 * the pair.
 */
#include "mcp/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "async/task.h"

namespace {

using namespace std::chrono_literals;
using json::Value;

// Throws on bad JSON, so a mistyped literal stops the test with the parser's message. In a
// namespace-scope constant the same throw would end the program before a test runs.
Value parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) throw std::runtime_error(value.error().text());
  return *value;
}

// Blocks the calling thread until the task ends, so it belongs in test code and not in a handler
// on the runtime that has to run the task. The task's own failure is thrown here; a failure the
// coroutine returns as its value, such as a refused connect, passes through inside T for the
// caller to assert on.
template <class T>
T finish(async::Task<T>& task) {
  auto result = task.wait();
  if (!result) throw std::runtime_error(result.error().what);
  // A task of void has no value to move out, so that branch must not be compiled for it.
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A scripted server on the far end of an in-memory pair: answers by method from a table of
// functions and records every message it got.
struct FakeServer {
  using Answer = std::function<void(const Value& params, rpc::Responder&)>;

  explicit FakeServer(std::map<std::string, Answer> answers) : answers(std::move(answers)) {
    auto started = async::Runtime::start({"test-mcp", 1});
    if (!started) throw std::runtime_error(started.error());
    runtime = *started;
    auto [client_end, server_end] = rpc::memory_pair();
    client_transport = std::move(client_end);
    rpc::Handlers handlers;
    // The handlers keep a plain pointer to this object, which is why the destructor waits for the
    // connection to end before the members go.
    handlers.on_request = [this](const std::string& method, Value params, rpc::Responder r) {
      record(method, params);
      // `this->` is needed because the constructor's parameter has the same name and has already
      // been moved from. The table is not changed after construction, so it is read without the
      // lock.
      auto it = this->answers.find(method);
      if (it == this->answers.end()) return r.fail({-32601, "Method not found", {}});
      it->second(params, r);
      // An answer function that neither responds nor fails leaves its request open: the responder
      // is stored, and a test can read the request's id from it later.
      if (!r.answered()) {
        std::lock_guard lock(mutex);
        kept.push_back(std::move(r));
      }
    };
    handlers.on_notification = [this](const std::string& method, Value params) {
      record(method, params);
    };
    // Started last, since requests may be handled from here on and the handlers use the other
    // members.
    connection = rpc::Connection::start(asio::any_io_executor(runtime->executor()),
                                        std::move(server_end), std::move(handlers));
  }
  // Both ends are closed and their ends awaited before the runtime goes; a connection whose end
  // never ran would keep its waiting read, and so itself, forever.
  ~FakeServer() {
    // Holds the clients that connected; a refused one was not added and has nothing to close here.
    for (const auto& client : clients) {
      client->close();
      auto ending = async::spawn(runtime, client->wait_closed());
      finish(ending);
    }
    connection->close();
    // The wait is bounded, so a connection that does not end delays the test by 20 seconds instead
    // of hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!connection->ended() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
  }

  void record(const std::string& method, const Value& params) {
    std::lock_guard lock(mutex);
    got.push_back({{"method", method}, {"params", params}});
  }
  std::vector<Value> received() {
    std::lock_guard lock(mutex);
    return got;
  }

  // Can be called once per server, since the transport is moved out. The caller's request timeout
  // is overwritten with 20 seconds; a test that needs a shorter one passes it to the call itself.
  // A connected client is also stored, so it outlives the test's own pointer until the destructor
  // has closed it.
  mcp::Result<std::shared_ptr<mcp::Client>> connect(mcp::ClientOptions options = {}) {
    options.request_timeout = 20s;
    auto task =
        async::spawn(runtime, mcp::Client::connect(asio::any_io_executor(runtime->executor()),
                                                   std::move(client_transport), options));
    auto client = finish(task);
    if (client) clients.push_back(*client);
    return client;
  }
  // Sends a request from the server to the client, the reverse of the usual direction, so it does
  // not show up among the recorded messages. Tests also use a ping as a barrier: once its answer
  // is back, what the client wrote before it has been recorded.
  rpc::Result<Value> ask(std::string method) {
    auto task = async::spawn(runtime, connection->request(std::move(method), nullptr, 20s));
    return finish(task);
  }

  static Answer answer_with(Value result) {
    return [result](const Value&, rpc::Responder& r) { r.respond(result); };
  }
  // An empty version removes the member altogether, which gives an answer that names no version
  // instead of one that names an empty string.
  static Answer initialize_with(std::string version, Value capabilities) {
    Value result = {{"protocolVersion", version},
                    {"capabilities", capabilities},
                    {"serverInfo", {{"name", "fake"}, {"version", "1"}}}};
    if (version.empty()) result.erase("protocolVersion");
    return answer_with(result);
  }

  // Declared first so that it is destroyed last, after the connection, the responders and the
  // clients that work on it.
  async::RuntimeHandle runtime;
  std::map<std::string, Answer> answers;
  std::unique_ptr<rpc::Transport> client_transport;
  std::shared_ptr<rpc::Connection> connection;
  std::mutex mutex;
  std::vector<Value> got;
  std::vector<rpc::Responder> kept;
  std::vector<std::shared_ptr<mcp::Client>> clients;
};

const Value tools_capability = parse(R"({"tools":{"listChanged":true}})");

TEST(Client, connects_to_a_server_answering_any_supported_version) {
  struct Case {
    std::string version;
    std::string error;  // empty: connects
  };
  const std::vector<Case> cases = {
      {"2026-07-28", ""},
      {"2025-11-25", ""},
      {"2025-06-18", ""},
      {"2025-03-26", ""},
      {"2024-11-05", ""},
      {"2024-10-07",
       "the server answered protocol version \"2024-10-07\", which this client does not support"},
      {"", "the initialize answer names no protocol version"},
  };
  for (const auto& c : cases) {
    FakeServer server({{"initialize", FakeServer::initialize_with(c.version, tools_capability)}});
    auto client = server.connect();
    if (!c.error.empty()) {
      ASSERT_FALSE(client) << c.version;
      EXPECT_EQ(client.error().message, c.error);
      // The end reaches the server's side on the runtime's thread, some time after the refusal is
      // returned here, so it has to be polled for.
      auto deadline = std::chrono::steady_clock::now() + 20s;
      while (!server.connection->ended() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
      EXPECT_TRUE(server.connection->ended()) << "a refused server is disconnected";
      continue;
    }
    ASSERT_TRUE(client) << client.error().text();
    EXPECT_EQ((*client)->negotiated_version(), c.version);
    EXPECT_EQ((*client)->server_info()["name"], "fake");
    // Round trip once more so the initialized notification has surely arrived.
    EXPECT_EQ(server.ask("ping"), Value::object());
    const auto got = server.received();
    ASSERT_GE(got.size(), 2u);
    // The expected request is the same in each case: the client's proposal does not depend on what
    // the server will answer, and only the answer decides the negotiated version.
    EXPECT_EQ(got[0], parse(R"({"method":"initialize","params":{"protocolVersion":"2026-07-28",
        "capabilities":{},"clientInfo":{"name":"gantry","version":"0.46.0"}}})"));
    EXPECT_EQ(got[1], parse(R"({"method":"notifications/initialized","params":null})"));
  }
}

TEST(Client, lists_tools_page_by_page) {
  // Builds one page from raw JSON text. An empty cursor leaves `nextCursor` out, which marks the
  // last page: page("[]", "c1") gives {"tools":[],"nextCursor":"c1"}, page("[]", "") gives
  // {"tools":[]}.
  const auto page = [](std::string tools, std::string cursor) {
    return parse(R"({"tools":)" + tools +
                 (cursor.empty() ? "" : R"(,"nextCursor":")" + cursor + "\"") + "}");
  };
  struct Case {
    std::string name;
    Value capabilities;
    std::map<std::string, Value> pages;  // by cursor ("" first); missing: a JSON-RPC error
    std::vector<std::string> tools;
    std::string error;
    std::size_t requests;
  };
  // The request counts show where the client stops. Three pages follow "" to c1 to c2 and end
  // without a cursor. Without the tools capability the list is empty and nothing is asked. A
  // cursor that leads back to itself is refused after the second answer, where following it would
  // loop forever. A failure on a later page fails the whole listing.
  const std::vector<Case> cases = {
      {"three pages",
       tools_capability,
       {{"", page(R"([{"name":"a"}])", "c1")},
        {"c1", page(R"([{"name":"b"},{"name":"c"}])", "c2")},
        {"c2", page(R"([{"name":"d"}])", "")}},
       {"a", "b", "c", "d"},
       "",
       3},
      {"no tools capability", parse(R"({"prompts":{}})"), {}, {}, "", 0},
      {"failing second page",
       tools_capability,
       {{"", page("[]", "c1")}},
       {},
       "page gone (code -32602)",
       2},
      {"repeated cursor",
       tools_capability,
       {{"", page("[]", "c1")}, {"c1", page("[]", "c1")}},
       {},
       "the server repeated the page cursor \"c1\"",
       2},
      {"no list",
       tools_capability,
       {{"", parse(R"({"items":[]})")}},
       {},
       "the tools/list answer has no list of tools",
       1},
  };
  for (const auto& c : cases) {
    auto pages = c.pages;
    FakeServer server({{"initialize", FakeServer::initialize_with("2025-11-25", c.capabilities)},
                       {"tools/list", [pages](const Value& params, rpc::Responder& r) {
                          // The first request carries no cursor and may have no params object at
                          // all; both are looked up as the "" page.
                          const std::string cursor =
                              params.is_object() ? params.value("cursor", "") : "";
                          auto it = pages.find(cursor);
                          if (it == pages.end()) return r.fail({-32602, "page gone", {}});
                          r.respond(it->second);
                        }}});
    auto client = server.connect();
    ASSERT_TRUE(client) << c.name;
    auto task = async::spawn(server.runtime, (*client)->list_tools());
    auto tools = finish(task);
    if (c.error.empty()) {
      ASSERT_TRUE(tools) << c.name << ": " << tools.error().text();
      std::vector<std::string> names;
      for (const auto& tool : *tools)
        names.push_back(tool["name"]);
      EXPECT_EQ(names, c.tools) << c.name;
    } else {
      ASSERT_FALSE(tools) << c.name;
      EXPECT_EQ(tools.error().text(), c.error) << c.name;
    }
    std::size_t requests = 0;
    for (const auto& got : server.received())
      requests += got["method"] == "tools/list";
    EXPECT_EQ(requests, c.requests) << c.name;
  }
}

TEST(Client, answers_the_servers_requests_and_passes_on_list_changes) {
  FakeServer server({{"initialize", FakeServer::initialize_with("2025-11-25", tools_capability)}});
  // Atomic because the callback runs on the runtime while the test reads the count from its own
  // thread.
  std::atomic<int> changes = 0;
  mcp::ClientOptions options;
  options.on_tools_list_changed = [&] { ++changes; };
  auto client = server.connect(options);
  ASSERT_TRUE(client);

  EXPECT_EQ(server.ask("ping"), Value::object());
  for (const char* method :
       {"roots/list", "sampling/createMessage", "elicitation/create", "tools/call", "x/y"}) {
    auto answer = server.ask(method);
    ASSERT_FALSE(answer) << method;
    EXPECT_EQ(answer.error().code, rpc::codes::method_not_found) << method;
  }
  server.connection->notify("notifications/message", parse(R"({"level":"info"})"));
  server.connection->notify("notifications/tools/list_changed", nullptr);
  server.connection->notify("notifications/tools/list_changed", nullptr);
  // The ping follows the notifications on the same connection, so its answer means both list
  // changes have been counted; the log message before them must not add to the count.
  EXPECT_EQ(server.ask("ping"), Value::object());
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE((*client)->closed());
}

TEST(Client, a_call_that_times_out_is_cancelled_at_the_server) {
  // The call is left unanswered, so the 20 ms limit given to it below is what ends it.
  FakeServer server({{"initialize", FakeServer::initialize_with("2025-11-25", tools_capability)},
                     {"tools/call", [](const Value&, rpc::Responder&) {}}});
  auto client = server.connect();
  ASSERT_TRUE(client);
  auto task = async::spawn(server.runtime, (*client)->call_tool("slow", parse(R"({"n":1})"), 20ms));
  auto result = finish(task);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, rpc::codes::request_timeout);

  Value id;
  {
    // The lock needs its own block: received() below takes the same non-recursive mutex and would
    // deadlock if it were still held.
    std::lock_guard lock(server.mutex);
    ASSERT_EQ(server.kept.size(), 1u);
    id = server.kept[0].id();
  }
  EXPECT_EQ(server.ask("ping"), Value::object());
  const auto got = server.received();
  // Indexes 0 and 1 are the initialize request and the initialized notification, so the call is 2
  // and its cancellation 3.
  EXPECT_EQ(got[2],
            parse(R"({"method":"tools/call","params":{"name":"slow","arguments":{"n":1}}})"));
  Value cancelled = {{"method", "notifications/cancelled"},
                     {"params", {{"requestId", id}, {"reason", "request timeout"}}}};
  EXPECT_EQ(got[3], cancelled);
}

TEST(Client, a_call_carries_its_meta_and_the_whole_initialize_answer_is_kept) {
  FakeServer server({{"initialize", FakeServer::initialize_with("2025-11-25", tools_capability)},
                     {"tools/call", FakeServer::answer_with(parse(R"({"content":[]})"))}});
  auto client = server.connect();
  ASSERT_TRUE(client);
  EXPECT_EQ((*client)->initialize_result()["capabilities"], tools_capability);
  EXPECT_EQ((*client)->initialize_result()["serverInfo"]["name"], "fake");

  auto task = async::spawn(server.runtime, (*client)->call_tool("t", Value::object(), 20s,
                                                                parse(R"({"progressToken":7})")));
  ASSERT_TRUE(finish(task));
  EXPECT_EQ(server.received().back(),
            parse(R"({"method":"tools/call","params":{"name":"t","arguments":{},
                "_meta":{"progressToken":7}}})"));
}

// Waiting for the end: several waiters at once, one that starts after the end, and the ways a
// session ends (the server goes, the client cancels, twice).
TEST(Client, every_waiter_sees_the_session_end) {
  for (const bool server_goes : {true, false}) {
    FakeServer server({{"initialize", FakeServer::initialize_with("2025-11-25", tools_capability)},
                       {"tools/call", [](const Value&, rpc::Responder&) {}}});
    auto client = server.connect();
    ASSERT_TRUE(client);
    auto first = async::spawn(server.runtime, (*client)->wait_closed());
    auto second = async::spawn(server.runtime, (*client)->wait_closed());
    // With no time limit and no answer, this call can end only with the session.
    auto call = async::spawn(server.runtime, (*client)->call_tool("t", nullptr, std::nullopt));
    EXPECT_EQ(server.ask("ping"), Value::object());  // the call has surely arrived
    EXPECT_FALSE(first.try_take());
    EXPECT_EQ((*client)->closed_reason(), "");

    // Taken while the session is open; the second cancel below must change nothing.
    const auto cancel = (*client)->cancellation();
    if (server_goes) {
      server.connection->close();
    } else {
      cancel.cancel();
      cancel.cancel();
    }
    finish(first);
    finish(second);
    auto late = async::spawn(server.runtime, (*client)->wait_closed());
    finish(late);
    EXPECT_TRUE((*client)->closed());
    EXPECT_NE((*client)->closed_reason(), "");
    // The pending call has to fail with the session instead of staying unanswered.
    auto failed = finish(call);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, rpc::codes::connection_ended);
    if (!server_goes) {
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (!server.connection->ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
      EXPECT_TRUE(server.connection->ended()) << "cancelling ends the server's side too";
    }
  }
}

}  // namespace

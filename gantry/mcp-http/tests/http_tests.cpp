// The streamable HTTP transport against a scripted server behind a fake HTTP client.
#include "gantry/mcp_http/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "async/task.h"
#include "mcp/client.h"

namespace {

using namespace std::chrono_literals;
using gantry_http::Bytes;
using gantry_http::HttpError;
using json::Value;

// Throws on malformed text instead of returning an error, so a bad JSON literal in a test or a
// request body that is not JSON can't pass unnoticed.
Value parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) throw std::runtime_error(value.error().text());
  return *value;
}

// Blocks the calling thread until the task ends. Only a failure of the task itself becomes an
// exception; when T is a Result, as for the client's calls, its error comes back as a value for
// the test to check.
template <class T>
T finish(async::Task<T>& task) {
  auto result = task.wait();
  if (!result) throw std::runtime_error(result.error().what);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// For effects that happen on another thread with nothing to wait on. The predicate runs on the
// test's own thread about once a millisecond, so whatever it reads must be locked or atomic. It is
// tried before the deadline is looked at, hence at least once.
template <class Predicate>
bool eventually(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A response body that hands out one prepared string per call and then nullopt, which marks its
// end. Chunk borders are free to fall inside an event.
class Chunks final : public gantry_http::BodyStream {
 public:
  explicit Chunks(std::vector<std::string> chunks) : chunks_(chunks.begin(), chunks.end()) {}
  asio::awaitable<std::optional<gantry_http::Result<Bytes>>> next() override {
    if (chunks_.empty()) co_return std::nullopt;
    auto chunk = std::move(chunks_.front());
    chunks_.pop_front();
    co_return Bytes(std::move(chunk));
  }

 private:
  std::deque<std::string> chunks_;
};

using Reply = gantry_http::Result<gantry_http::HttpStreamedReply>;

// Builds what the fake client returns. A status outside 200 to 299 becomes an error that carries
// the headers and an empty message, and the chunks are dropped; that is why the expected texts for
// 500 and 404 stop right after "with message: ".
Reply reply(std::uint16_t status, std::string type, std::vector<std::string> chunks,
            std::vector<std::pair<std::string, std::string>> headers = {}) {
  gantry_http::HeaderMap map;
  if (!type.empty()) map.append_received("content-type", type);
  for (const auto& [name, value] : headers)
    map.append_received(name, value);
  if (status < 200 || status > 299) {
    return std::unexpected(HttpError(HttpError::StatusWithMessage{map, "", status}));
  }
  gantry_http::HttpStreamedReply out;
  out.status = status;
  out.headers = std::move(map);
  out.body = std::make_unique<Chunks>(std::move(chunks));
  return out;
}

// One server-sent event as text: event("a\nb", "7") gives "id: 7\ndata: a\ndata: b\n\n". Empty
// data still gives one empty data line.
std::string event(std::string_view data, std::string_view id = "") {
  std::string text;
  if (!id.empty()) text += "id: " + std::string(id) + "\n";
  // Every line of the data on a data line of its own.
  std::size_t start = 0;
  // On the last line `end` is npos and substr clamps the oversized count to what is left, so the
  // break has to come after the append or the last line would be lost.
  for (auto end = data.find('\n');; end = data.find('\n', start)) {
    text += "data: " + std::string(data.substr(start, end - start)) + "\n";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The blank line is what ends an event; without it the reader would take the next event's lines
  // as part of this one.
  return text + "\n";
}

struct Sent {
  std::string method;
  gantry_http::HeaderMap headers;
  Value body;  // null for GET and DELETE

  // Empty for a request without a body and also for a POST that carries an answer, such as the
  // reply to a ping, since neither has a "method".
  std::string rpc_method() const { return body.is_object() ? body.value("method", "") : ""; }
  // The marker lets a test tell a header that was not sent from one sent empty.
  std::string header(std::string_view name) const {
    auto value = headers.get(name);
    return value ? std::string(*value) : "<none>";
  }
};

// An MCP server as the HTTP client sees it: each request is answered by `route`.
class FakeServer final : public gantry_http::HttpClientImpl {
 public:
  using Route = std::function<Reply(const Sent&)>;
  explicit FakeServer(Route route) : route_(std::move(route)) {}

  // Records the request and answers 200 with an empty body without asking the route, so a route
  // can't influence requests that come this way.
  asio::awaitable<gantry_http::Result<gantry_http::HttpReply>> send(
      gantry_http::HttpRequest request) const override {
    note(request);
    gantry_http::HttpReply out;
    out.status = 200;
    out.body = gantry_http::ready_body(Bytes());
    co_return out;
  }
  asio::awaitable<gantry_http::Result<gantry_http::HttpReply>> send_multipart(
      gantry_http::HttpRequest) const override {
    throw std::logic_error("not used");
  }
  // The request is recorded before the route runs, so it shows up in sent() even when the route
  // answers with an error. The lock is already released by then.
  asio::awaitable<Reply> send_streaming(gantry_http::HttpRequest request) const override {
    co_return route_(note(request));
  }

  // Returns a copy taken under the lock, so a test can walk it while the client goes on sending.
  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  Sent note(const gantry_http::HttpRequest& request) const {
    Sent sent{request.method, request.headers, nullptr};
    const auto body = std::get<Bytes>(request.body).view();
    // An empty body leaves the value null, which rpc_method() and the tests rely on to tell
    // requests without a body apart.
    if (!body.empty()) sent.body = parse(body);
    std::lock_guard lock(mutex_);
    sent_.push_back(sent);
    return sent;
  }

  Route route_;
  // Mutable because the client interface's send functions are const, yet each of them has to
  // record its request.
  mutable std::mutex mutex_;
  mutable std::vector<Sent> sent_;
};

// Echoes the request's id, by which the client matches an answer to its call. `result` is pasted
// in as it stands, so it must already be JSON text.
std::string answer(const Sent& sent, std::string_view result) {
  return R"({"jsonrpc":"2.0","id":)" + json::write(sent.body["id"]) + R"(,"result":)" +
         std::string(result) + "}";
}

// The usual server: a session id, events for initialize and calls, JSON for lists, 202 for
// what is no request, and no GET stream. `special` answers first when it returns something.
FakeServer::Route usual(std::function<std::optional<Reply>(const Sent&)> special = {}) {
  return [special](const Sent& sent) -> Reply {
    if (special) {
      // Only an empty optional falls through to the usual answers; a Reply holding an error counts
      // as an answer and is returned.
      if (auto out = special(sent)) return std::move(*out);
    }
    if (sent.method == "GET") return reply(405, "", {});
    const auto method = sent.rpc_method();
    if (method == "initialize") {
      // The raw string contains a line feed between two JSON tokens, so event() spreads this
      // answer over two data lines, and the reader has to join them again.
      const auto result = answer(sent, R"({"protocolVersion":"2025-11-25","capabilities":
          {"tools":{"listChanged":true}},"serverInfo":{"name":"fake","version":"1"}})");
      // The priming event, then the answer cut across chunks.
      const auto stream = event("", "0") + event(result, "1");
      // The priming event is 14 bytes long, so the first 20 bytes end just after "id: 1\n" and the
      // next 7 are "data: {". The second event is thus cut once between its lines and once inside
      // its JSON.
      return reply(200, "text/event-stream; charset=utf-8",
                   {stream.substr(0, 20), stream.substr(20, 7), stream.substr(27)},
                   {{"mcp-session-id", "s-1"}});
    }
    if (method == "tools/list") {
      return reply(200, "application/json", {answer(sent, R"({"tools":[{"name":"echo"}]})")});
    }
    if (method == "tools/call") {
      const std::string progress =
          R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})";
      // The answer written over two lines, so sent on two data lines.
      auto result = answer(sent, R"({"content":[{"type":"text","text":"hi"}]})");
      // The line feed goes between the comma and the "result" key, where JSON allows white space,
      // so the joined text still parses.
      result.insert(result.find(R"("result")"), "\n");
      // Both events arrive in one chunk, so the client has to read past the notification to find
      // the answer to its call.
      return reply(200, "text/event-stream", {event(progress) + event(result)});
    }
    return reply(202, "", {});
  };
}

struct Fixture {
  explicit Fixture(FakeServer::Route route)
      : runtime(*async::Runtime::start({"test-mcp-http", 1})),
        server(std::make_shared<FakeServer>(std::move(route))) {}

  // Connects through the fake client, so the endpoint's address is never dialled. The request
  // timeout in `options` is overwritten; other options are passed on as given.
  mcp::Result<std::shared_ptr<mcp::Client>> connect(mcp::ClientOptions options = {}) {
    mcp::HttpTransportConfig config;
    config.endpoint = "http://127.0.0.1:9/mcp";
    (void)config.headers.insert("X-Api-Key", "k");
    config.client = gantry_http::HttpClient({}, server);
    const auto executor = asio::any_io_executor(runtime->executor());
    options.request_timeout = 20s;
    auto task = async::spawn(
        runtime, mcp::Client::connect(executor, mcp::http_transport(executor, config), options));
    return finish(task);
  }

  template <class T>
  T run(asio::awaitable<T> operation) {
    auto task = async::spawn(runtime, std::move(operation));
    return finish(task);
  }

  async::RuntimeHandle runtime;
  std::shared_ptr<FakeServer> server;
};

TEST(HttpTransport, runs_a_session_with_its_id_version_and_headers) {
  Fixture fixture(usual());
  auto client = fixture.connect();
  ASSERT_TRUE(client) << client.error().text();
  EXPECT_EQ((*client)->negotiated_version(), "2025-11-25");
  auto tools = fixture.run((*client)->list_tools());
  ASSERT_TRUE(tools) << tools.error().text();
  EXPECT_EQ(*tools, parse(R"([{"name":"echo"}])").get<std::vector<Value>>());
  auto called = fixture.run((*client)->call_tool("echo", Value::object(), 20s));
  ASSERT_TRUE(called) << called.error().text();
  EXPECT_EQ((*called)["content"][0]["text"], "hi");
  (*client)->close();
  fixture.run((*client)->wait_closed());
  // The DELETE may go out after wait_closed() has returned, so it is polled for before the
  // requests are compared.
  ASSERT_TRUE(eventually([&] { return fixture.server->sent().back().method == "DELETE"; }));

  const auto sent = fixture.server->sent();
  std::vector<std::string> order;
  for (const auto& s : sent)
    order.push_back(s.method + " " + s.rpc_method());
  EXPECT_EQ(order,
            (std::vector<std::string>{"POST initialize", "GET ", "POST notifications/initialized",
                                      "POST tools/list", "POST tools/call", "DELETE "}));
  for (const auto& s : sent) {
    const auto what = s.method + " " + s.rpc_method();
    EXPECT_EQ(s.header("x-api-key"), "k") << what;
    // The session id and the negotiated version are first learned from the answer to initialize,
    // so that request can carry neither and later ones must carry both.
    const bool first = s.rpc_method() == "initialize";
    EXPECT_EQ(s.header("mcp-session-id"), first ? "<none>" : "s-1") << what;
    EXPECT_EQ(s.header("mcp-protocol-version"), first ? "<none>" : "2025-11-25") << what;
    if (s.method == "POST") {
      EXPECT_EQ(s.header("content-type"), "application/json") << what;
      EXPECT_EQ(s.header("accept"), "application/json, text/event-stream") << what;
    }
    if (s.method == "GET") {
      EXPECT_EQ(s.header("accept"), "text/event-stream");
    }
  }
}

TEST(HttpTransport, failures_reach_the_caller_and_end_the_session_when_they_must) {
  // One way for tools/call to go wrong. `error` is compared only where the session goes on; where
  // it ends, the caller may see the connection's end instead.
  struct Case {
    std::string name;
    std::function<std::optional<Reply>(const Sent&)> on_call;
    std::string error;  // of the call
    bool session_ends;
    bool deletes;  // closing afterwards sends DELETE
  };
  const std::vector<Case> cases = {
      {"server error", [](const Sent&) -> std::optional<Reply> { return reply(500, "", {}); },
       "Invalid status code 500 Internal Server Error with message: ", false, true},
      {"session forgotten", [](const Sent&) -> std::optional<Reply> { return reply(404, "", {}); },
       "Invalid status code 404 Not Found with message: ", true, false},
      {"unreachable",
       [](const Sent&) -> std::optional<Reply> {
         return std::unexpected(HttpError::client_message("connection refused"));
       },
       "Http client error: connection refused", true, true},
      {"stream without the answer",
       [](const Sent&) -> std::optional<Reply> {
         return reply(200, "text/event-stream", {event("", "0")});
       },
       "the server's answer ended without a message for the request", false, true},
      {"other content",
       [](const Sent&) -> std::optional<Reply> { return reply(200, "text/html", {"<p>"}); },
       "the server answered with content type \"text/html\"", false, true},
  };
  for (const auto& c : cases) {
    auto on_call = c.on_call;
    // Only tools/call is replaced, so the handshake succeeds and the later tools/list shows
    // whether the session survived.
    Fixture fixture(usual([on_call](const Sent& sent) -> std::optional<Reply> {
      if (sent.rpc_method() == "tools/call") return on_call(sent);
      return std::nullopt;
    }));
    auto client = fixture.connect();
    ASSERT_TRUE(client) << c.name << ": " << client.error().text();
    auto called = fixture.run((*client)->call_tool("echo", nullptr, 20s));
    ASSERT_FALSE(called) << c.name;
    if (c.session_ends) {
      // The answer is ours or the connection's end, whichever the reader saw first.
      EXPECT_TRUE(eventually([&] { return (*client)->closed(); })) << c.name;
    } else {
      EXPECT_EQ(called.error().text(), c.error) << c.name;
      auto again = fixture.run((*client)->list_tools());
      EXPECT_TRUE(again) << c.name << ": the session goes on";
    }
    (*client)->close();
    fixture.run((*client)->wait_closed());
    // A DELETE that should not come can't be polled for, so a late one is given a moment to arrive
    // before the last request is checked.
    std::this_thread::sleep_for(20ms);
    const auto sent = fixture.server->sent();
    EXPECT_EQ(sent.back().method == "DELETE", c.deletes) << c.name;
  }
}

TEST(HttpTransport, an_unreachable_endpoint_fails_the_handshake_with_the_http_error) {
  Fixture fixture([](const Sent&) -> Reply {
    return std::unexpected(HttpError::client_message("connection refused"));
  });
  auto client = fixture.connect();
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().text(), "Http client error: connection refused");
  // Just the failed initialize was sent: no session id was ever received, so there is nothing to
  // delete.
  EXPECT_EQ(fixture.server->sent().size(), 1u) << "no DELETE without a session";
}

TEST(HttpTransport, the_servers_own_messages_arrive_on_the_get_stream) {
  // Declared before the fixture, whose route holds a reference to it, so that it is destroyed
  // after the fixture.
  std::atomic<int> gets = 0;
  Fixture fixture(usual([&gets](const Sent& sent) -> std::optional<Reply> {
    // The count goes up only for GETs, as the method is tested first. The first GET sees 0 and
    // gets the stream; the second sees 1 and falls through to the usual 405, leaving the count at
    // 2.
    if (sent.method != "GET" || gets++ > 0) return std::nullopt;
    return reply(200, "text/event-stream",
                 {event(R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})", "7"),
                  event(R"({"jsonrpc":"2.0","id":"p1","method":"ping"})", "8")});
  }));
  std::atomic<int> changes = 0;
  mcp::ClientOptions options;
  options.on_tools_list_changed = [&] { ++changes; };
  auto client = fixture.connect(options);
  ASSERT_TRUE(client);
  EXPECT_TRUE(eventually([&] { return changes == 1; }));
  // Our answer to the ping goes out as a POST; the stream is opened again after it ended, with
  // the id of the last event.
  EXPECT_TRUE(eventually([&] {
    for (const auto& s : fixture.server->sent()) {
      // The id "p1" is the server's own, so a body with it is the client's answer to the ping.
      // GETs have a null body and are skipped by the is_object() test.
      if (s.body.is_object() && s.body.value("id", Value()) == "p1") {
        return s.body["result"] == Value::object();
      }
    }
    return false;
  }));
  EXPECT_TRUE(eventually([&] { return gets == 2; }));
  (*client)->close();
  fixture.run((*client)->wait_closed());
  const auto sent = fixture.server->sent();
  // Searches from the end because the first GET had no event to resume from and closing may have
  // added a DELETE after the second.
  const auto reopened =
      std::find_if(sent.rbegin(), sent.rend(), [](const Sent& s) { return s.method == "GET"; });
  ASSERT_NE(reopened, sent.rend());
  EXPECT_EQ(reopened->header("last-event-id"), "8");
}

}  // namespace

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "async/channel.h"
#include "async/task.h"
#include "json/json.h"
#include "rpc/rpc.h"

namespace {

using namespace std::chrono_literals;
using json::Value;

Value parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) throw std::runtime_error(value.error().text());
  return *value;
}

// The raw far end of an in-memory pair: writes bytes, reads lines.
class Peer {
 public:
  Peer(async::RuntimeHandle runtime, std::unique_ptr<rpc::Transport> transport)
      : runtime_(std::move(runtime)), transport_(std::move(transport)) {
    auto [tx, rx] = async::channel<std::string>();
    lines_.emplace(std::move(rx));
    reader_ = async::spawn(runtime_, read_lines(transport_.get(), std::move(tx)));
  }
  ~Peer() { close(); }

  void write(std::string bytes) {
    auto op = [](rpc::Transport* t, std::string bytes) -> asio::awaitable<void> {
      co_await t->write(bytes);
    }(transport_.get(), std::move(bytes));
    async::spawn(runtime_, std::move(op)).wait();
  }
  void close() { transport_->close(); }

  // The next line written by the connection, or nothing within the wait.
  std::optional<std::string> line(std::chrono::milliseconds wait = 2s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto line = lines_->try_receive()) return line;
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }
  Value message() {
    auto text = line();
    if (!text) throw std::runtime_error("no line came");
    return parse(*text);
  }
  bool ended() const { return lines_->finished(); }

 private:
  static asio::awaitable<void> read_lines(rpc::Transport* transport,
                                          async::Sender<std::string> out) {
    rpc::LineReader reader;
    std::vector<char> chunk(4096);
    for (;;) {
      const std::size_t n = co_await transport->read_some(chunk);
      if (n == 0) co_return;
      reader.feed(std::string_view(chunk.data(), n),
                  [&](std::string_view line) { out.send(std::string(line)); });
    }
  }

  async::RuntimeHandle runtime_;
  std::unique_ptr<rpc::Transport> transport_;
  std::optional<async::Receiver<std::string>> lines_;
  async::Task<void> reader_;
};

// A request in flight, as a task on the runtime.
struct Call {
  async::Task<rpc::Result<Value>> task;
  rpc::Result<Value> wait() {
    auto result = task.wait();
    if (!result) throw std::runtime_error(result.error().what);
    return std::move(*result);
  }
  void cancel() { task.cancel(); }
};

struct Log {
  std::mutex mutex;
  std::vector<std::string> notifications;
  std::vector<std::pair<Value, rpc::Abandon>> abandoned;
  std::promise<std::string> closed;
  std::optional<rpc::Responder> kept;
  std::vector<Value> cancel_requests;
};

// A connection on one end of a pair with the raw peer on the other. Its handler answers
// "echo" with the params, drops "drop" unanswered, answers "twice" twice and keeps "later".
struct Fixture {
  explicit Fixture(rpc::Options options = {}) {
    auto started = async::Runtime::start({"test-rpc", 1});
    if (!started) throw std::runtime_error(started.error());
    runtime = *started;
    auto [ours, theirs] = rpc::memory_pair();
    rpc::Handlers handlers;
    handlers.on_request = [log = log](const std::string& method, Value params,
                                      rpc::Responder responder) {
      if (method == "echo") return responder.respond(std::move(params));
      if (method == "twice") {
        responder.respond("first");
        responder.respond("second");
        return;
      }
      if (method == "later") {
        std::lock_guard lock(log->mutex);
        log->kept.emplace(std::move(responder));
        return;
      }
      if (method == "drop") return;
      responder.fail({rpc::codes::method_not_found, "Method not found", {}});
    };
    handlers.on_notification = [log = log](const std::string& method, Value) {
      std::lock_guard lock(log->mutex);
      log->notifications.push_back(method);
    };
    handlers.on_abandoned = [log = log](const Value& id, rpc::Abandon why) {
      std::lock_guard lock(log->mutex);
      log->abandoned.emplace_back(id, why);
    };
    handlers.on_closed = [log = log](const std::string& reason) { log->closed.set_value(reason); };
    handlers.on_cancel_request = [log = log](const Value& id) {
      std::lock_guard lock(log->mutex);
      log->cancel_requests.push_back(id);
    };
    connection = rpc::Connection::start(asio::any_io_executor(runtime->executor()), std::move(ours),
                                        std::move(handlers), options);
    peer.emplace(runtime, std::move(theirs));
  }
  ~Fixture() {
    connection->close();
    peer.reset();
  }

  Call request(std::string method, Value params = nullptr,
               std::optional<std::chrono::milliseconds> timeout = {}) {
    return {
        async::spawn(runtime, connection->request(std::move(method), std::move(params), timeout))};
  }
  std::string closed_reason() {
    auto future = log->closed.get_future();
    if (future.wait_for(10s) != std::future_status::ready) return "(not closed)";
    return future.get();
  }

  async::RuntimeHandle runtime;
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<rpc::Connection> connection;
  std::optional<Peer> peer;
};

TEST(Connection, answers_malformed_lines_and_lives_on) {
  struct Case {
    std::string line;
    int code;  // 0: no answer at all
    Value id;
  };
  const std::vector<Case> cases = {
      {"not json", -32700, nullptr},
      // A line that cannot be read is answered by the id of the request it begins, when its
      // top-level members name one.
      {R"({"jsonrpc":"2.0","id":1,)", -32700, 1},
      {R"({"jsonrpc":"2.0","id":"s1","method":"echo","params":[tru]})", -32700, "s1"},
      {R"({"jsonrpc":"2.0","method":"echo","params":[tru],"id":2})", -32700, 2},
      {R"({"jsonrpc":"2.0","method":"echo","params":[tru,"id":4)", -32700, nullptr},
      {R"({"jsonrpc":"2.0","id":3,"result":[tru]})", -32700, nullptr},
      {R"({"jsonrpc":"2.0","id":"\ud800","method":"echo","params":{"a":})", -32700, "\xEF\xBF\xBD"},
      {"[1,2]", -32600, nullptr},
      {"42", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":7})", -32600, 7},
      {R"({"jsonrpc":"1.0","id":3,"method":"echo"})", -32600, 3},
      {R"({"id":"s","method":"echo"})", -32600, "s"},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"echo"})", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"echo"})", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":4,"method":5})", -32600, 4},
      {R"({"jsonrpc":"2.0","id":5,"method":"echo","params":3})", -32600, 5},
      {R"({"jsonrpc":"2.0","id":6,"method":"nothing"})", -32601, 6},
      // Answers are never answered: unknown ids, error answers, broken ones.
      {R"({"jsonrpc":"2.0","id":99,"result":{}})", 0, nullptr},
      {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"x"}})", 0, nullptr},
      {R"({"jsonrpc":"2.0","result":1,"error":2})", 0, nullptr},
      {R"({"jsonrpc":"2.0","method":"bad/params","params":"x"})", -32600, nullptr},
      {R"({"jsonrpc":"2.0","method":"quiet"})", 0, nullptr},
      {"   ", -32700, nullptr},
  };
  Fixture f;
  for (const auto& c : cases) {
    f.peer->write(c.line + "\n");
    f.peer->write(
        "\r\n\n{\"jsonrpc\":\"2.0\",\"id\":\"probe\",\"method\":\"echo\",\"params\":[1]}\r\n");
    Value first = f.peer->message();
    if (c.code != 0) {
      ASSERT_TRUE(first.contains("error")) << c.line << " got " << first.dump();
      EXPECT_EQ(first["error"]["code"], c.code) << c.line;
      EXPECT_EQ(first["id"], c.id) << c.line;
      EXPECT_EQ(first["jsonrpc"], "2.0");
      first = f.peer->message();
    }
    EXPECT_EQ(first, parse(R"({"jsonrpc":"2.0","id":"probe","result":[1]})")) << c.line;
  }
  std::lock_guard lock(f.log->mutex);
  EXPECT_EQ(f.log->notifications, std::vector<std::string>{"quiet"});
}

TEST(Connection, matches_concurrent_answers_by_id_in_any_order) {
  Fixture f;
  auto a = f.request("a", parse(R"({"n":1})"));
  auto b = f.request("b");
  auto c = f.request("c", parse("[true]"));
  std::map<std::string, Value> ids;
  for (int i = 0; i < 3; ++i) {
    Value request = f.peer->message();
    ASSERT_TRUE(request["id"].is_number_integer()) << request.dump();
    EXPECT_EQ(request.contains("params"), request["method"] != "b") << request.dump();
    ids[request["method"].get<std::string>()] = request["id"];
  }
  // Answered backwards, one as an error, the last one split across writes.
  f.peer->write(R"({"jsonrpc":"2.0","id":)" + ids["c"].dump() +
                R"(,"result":"for c"})"
                "\n");
  f.peer->write(R"({"jsonrpc":"2.0","id":)" + ids["b"].dump() +
                R"(,"error":{"code":-5,"message":"no b","data":[1]}})"
                "\n");
  const std::string last =
      R"({"jsonrpc":"2.0","result":{"x":1.50},"id":)" + ids["a"].dump() + "}\n";
  f.peer->write(last.substr(0, 10));
  f.peer->write(last.substr(10));
  EXPECT_EQ(c.wait(), Value("for c"));
  EXPECT_EQ(b.wait(), rpc::Result<Value>(std::unexpected(rpc::Error{-5, "no b", parse("[1]")})));
  auto answer = a.wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, parse(R"({"x":1.5})"));
}

TEST(Connection, responders_answer_exactly_once) {
  Fixture f;
  f.peer->write(R"({"jsonrpc":"2.0","id":1,"method":"drop"})"
                "\n");
  Value dropped = f.peer->message();
  EXPECT_EQ(dropped["id"], 1);
  EXPECT_EQ(dropped["error"]["code"], rpc::codes::internal_error);

  f.peer->write(R"({"jsonrpc":"2.0","id":2,"method":"twice"})"
                "\n");
  EXPECT_EQ(f.peer->message(), parse(R"({"jsonrpc":"2.0","id":2,"result":"first"})"));

  // Kept and answered later from another thread; the dropped copy of a moved responder is silent.
  f.peer->write(R"({"jsonrpc":"2.0","id":"k","method":"later"})"
                "\n");
  f.peer->write(R"({"jsonrpc":"2.0","id":3,"method":"echo","params":{}})"
                "\n");
  EXPECT_EQ(f.peer->message(), parse(R"({"jsonrpc":"2.0","id":3,"result":{}})"));
  std::thread([&] {
    std::lock_guard lock(f.log->mutex);
    f.log->kept->respond("done");
    f.log->kept.reset();
  }).join();
  EXPECT_EQ(f.peer->message(), parse(R"({"jsonrpc":"2.0","id":"k","result":"done"})"));
  EXPECT_FALSE(f.peer->line(50ms)) << "no second answer";
}

TEST(Connection, abandoned_requests_fail_and_call_the_hook) {
  Fixture f;
  auto timed = f.request("slow", nullptr, 20ms);
  Value sent = f.peer->message();
  EXPECT_EQ(timed.wait().error().code, rpc::codes::request_timeout);

  auto cancelled = f.request("slower");
  Value sent_too = f.peer->message();
  cancelled.cancel();
  EXPECT_EQ(cancelled.wait().error().code, rpc::codes::request_cancelled);

  // Late answers to abandoned requests are dropped; the connection goes on.
  f.peer->write(R"({"jsonrpc":"2.0","result":1,"id":)" + sent["id"].dump() + "}\n");
  auto next = f.request("echo");
  Value request = f.peer->message();
  f.peer->write(R"({"jsonrpc":"2.0","result":2,"id":)" + request["id"].dump() + "}\n");
  EXPECT_EQ(next.wait(), Value(2));

  std::lock_guard lock(f.log->mutex);
  ASSERT_EQ(f.log->abandoned.size(), 2u);
  EXPECT_EQ(f.log->abandoned[0].first, sent["id"]);
  EXPECT_EQ(f.log->abandoned[0].second, rpc::Abandon::timed_out);
  EXPECT_EQ(f.log->abandoned[1].first, sent_too["id"]);
  EXPECT_EQ(f.log->abandoned[1].second, rpc::Abandon::cancelled);
}

TEST(Connection, a_line_past_the_cap_ends_the_connection) {
  struct Case {
    rpc::Options options;
    std::vector<std::string> writes;
  };
  const std::string big(rpc::default_max_line / 4, 'x');
  const std::vector<Case> cases = {
      {{64}, {std::string(65, ' ') + "\n"}},
      {{64}, {std::string(40, 'x'), std::string(40, 'x')}},  // no newline ever comes
      {{}, {big, big, big, big, "y"}},
  };
  for (const auto& c : cases) {
    Fixture f(c.options);
    auto waiting = f.request("wait");
    (void)f.peer->message();
    for (const auto& bytes : c.writes)
      f.peer->write(bytes);
    const std::string reason =
        "a line passed the limit of " + std::to_string(c.options.max_line) + " bytes";
    EXPECT_EQ(f.closed_reason(), reason);
    EXPECT_EQ(waiting.wait(), rpc::Result<Value>(std::unexpected(rpc::connection_ended(reason))));
    EXPECT_EQ(rpc::connection_ended(reason).message, "the connection ended: " + reason);
  }
  // A line exactly at the cap is a message like any other.
  Fixture f({64});
  std::string line = R"({"jsonrpc":"2.0","method":"at/cap"})";
  line.insert(1, std::string(64 - line.size(), ' '));
  f.peer->write(line + "\n");
  f.peer->write(R"({"jsonrpc":"2.0","id":1,"method":"echo"})"
                "\n");
  EXPECT_EQ(f.peer->message()["id"], 1);
  std::lock_guard lock(f.log->mutex);
  EXPECT_EQ(f.log->notifications, std::vector<std::string>{"at/cap"});
}

// With long lines skipped, each is answered -32600 with a null id and reading goes on: a request
// waiting on the peer still gets its answer, and later requests are answered in order.
TEST(Connection, a_line_past_the_cap_is_answered_and_skipped_when_asked) {
  rpc::Options options{64};
  options.too_long = rpc::LineReader::TooLong::skip;
  Fixture f(options);
  auto waiting = f.request("wait");
  const Value sent = f.peer->message();
  f.peer->write(std::string(40, 'x'));
  f.peer->write(std::string(40, 'x') + "\n" + R"({"jsonrpc":"2.0","id":7,"method":"echo"})" + "\n" +
                std::string(100, 'y') + "\n");
  for (int i = 0; i < 2; ++i) {
    const Value refused = f.peer->message();
    EXPECT_EQ(refused["id"], nullptr);
    EXPECT_EQ(refused["error"]["code"], -32600);
    EXPECT_EQ(refused["error"]["data"], "a line passed the limit of 64 bytes and was skipped");
    if (i == 0) {
      EXPECT_EQ(f.peer->message()["id"], 7);
    }
  }
  f.peer->write(R"({"jsonrpc":"2.0","result":5,"id":)" + sent["id"].dump() + "}\n");
  EXPECT_EQ(waiting.wait(), Value(5));
  f.peer->write(R"({"jsonrpc":"2.0","id":8,"method":"echo"})"
                "\n");
  EXPECT_EQ(f.peer->message()["id"], 8);
}

// The answer to a skipped line names the request the line begins, read from its first bytes up
// to the cap: an id among the top-level members read whole there; null when the id lies past
// them, inside another member, is no id, or the line is an answer. Reading goes on after each.
TEST(Connection, a_skipped_line_is_answered_by_the_id_it_begins_with) {
  rpc::Options options{64};
  options.too_long = rpc::LineReader::TooLong::skip;
  Fixture f(options);
  const std::string z(80, 'z');
  struct IdCase {
    std::string line;
    Value id;
  };
  const std::vector<IdCase> cases = {
      {R"({"jsonrpc":"2.0","id":900,"method":"prompt","params":{"text":")" + z + R"("}})", 900},
      {R"( { "id" : "a\"}b" , "method":"prompt","params":[")" + z + R"("]})", "a\"}b"},
      {R"({"jsonrpc":"2.0","method":"m","params":{"id":5},"id":6,"more":")" + z + R"("})", 6},
      {R"({"id":1,"jsonrpc":"2.0","id":2,"method":"prompt","params":")" + z + R"("})", 2},
      {R"({"jsonrpc":"2.0","method":"prompt","params":{"id":5,"text":")" + z + R"("}})", nullptr},
      {R"({"jsonrpc":"2.0","method":"prompt","params":{"text":")" + z + R"("},"id":3})", nullptr},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"prompt","params":")" + z + R"("})", nullptr},
      {R"({"jsonrpc":"2.0","id":7,"result":")" + z + R"("})", nullptr},
      {R"({"jsonrpc":"2.0","result":{},"id":7,"more":")" + z + R"("})", nullptr},
      {R"([{"jsonrpc":"2.0","id":4,"method":"prompt","params":")" + z + R"("}])", nullptr},
      {R"({"jsonrpc":"2.0","method":"m","id":123456789012345678901234567890123456789)" + z + "}",
       nullptr},
  };
  for (const auto& c : cases) {
    f.peer->write(c.line + "\n");
    const Value refused = f.peer->message();
    EXPECT_EQ(refused["id"], c.id) << c.line;
    EXPECT_EQ(refused["error"]["code"], -32600) << c.line;
    f.peer->write(R"({"jsonrpc":"2.0","id":"next","method":"echo"})"
                  "\n");
    EXPECT_EQ(f.peer->message()["id"], "next") << c.line;
  }
}

// A peer that cuts its texts by UTF-16 units writes lone surrogate escapes: each reads as U+FFFD
// wherever it stands, so that the message is still answered or taken as the answer it is.
TEST(Connection, lone_surrogate_escapes_read_as_replacement_characters) {
  const std::string fffd = "\xEF\xBF\xBD";
  Fixture f;
  struct EchoCase {
    std::string line;
    Value answer;
  };
  const std::vector<EchoCase> echoes = {
      {R"({"jsonrpc":"2.0","id":1,"method":"echo","params":["a\ud800b"]})",
       Value{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {"a" + fffd + "b"}}}},
      {R"({"jsonrpc":"2.0","id":2,"method":"echo","params":{"k\udc00":"\ud83d"}})",
       Value{{"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"k" + fffd, fffd}}}}},
      {R"({"jsonrpc":"2.0","id":"\udfff","method":"echo","params":["\ud83d\ude00\ud83d"]})",
       Value{{"jsonrpc", "2.0"}, {"id", fffd}, {"result", {"\xF0\x9F\x98\x80" + fffd}}}},
      // Raw bytes of another encoding read as the event stream's decoder reads them.
      {"{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"echo\",\"params\":[\"caf\xe9 \xff\xfe\"]}",
       Value{{"jsonrpc", "2.0"}, {"id", 4}, {"result", {"caf" + fffd + " " + fffd + fffd}}}},
  };
  for (const auto& c : echoes) {
    f.peer->write(c.line + "\n");
    EXPECT_EQ(f.peer->message(), c.answer) << c.line;
  }
  // The answer to a request of ours.
  auto call = f.request("tool");
  const Value asked = f.peer->message();
  f.peer->write(R"({"jsonrpc":"2.0","id":)" + asked["id"].dump() +
                R"(,"result":{"text":"cut \ud800"}})" + "\n");
  EXPECT_EQ(call.wait(), Value({{"text", "cut " + fffd}}));
  auto raw = f.request("tool");
  const Value asked_raw = f.peer->message();
  f.peer->write("{\"jsonrpc\":\"2.0\",\"id\":" + asked_raw["id"].dump() +
                ",\"result\":{\"text\":\"raw \xff\"}}\n");
  EXPECT_EQ(raw.wait(), Value({{"text", "raw " + fffd}}));
  // A notification.
  f.peer->write(R"({"jsonrpc":"2.0","method":"note\ud800","params":{}})"
                "\n");
  f.peer->write(R"({"jsonrpc":"2.0","id":"probe","method":"echo"})"
                "\n");
  EXPECT_EQ(f.peer->message()["id"], "probe");
  std::lock_guard lock(f.log->mutex);
  EXPECT_EQ(f.log->notifications, std::vector<std::string>{"note" + fffd});
}

// An answer that cannot be read fails the request it names before its result or error at once
// (never a wait on the request's time limit); a request it does not name waits on.
TEST(Connection, an_unreadable_answer_fails_the_request_it_answers_at_once) {
  Fixture f;
  auto first = f.request("first", nullptr, 300s);
  const Value asked_first = f.peer->message();
  auto second = f.request("second");
  const Value asked_second = f.peer->message();
  f.peer->write(R"({"jsonrpc":"2.0","id":)" + asked_first["id"].dump() +
                R"(,"result":{"text":"a\x"}})"
                "\n");
  const rpc::Result<Value> failed = first.wait();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, -32600);
  EXPECT_TRUE(failed.error().message.starts_with("its answer could not be read: invalid escape"))
      << failed.error().message;
  const Value refused = f.peer->message();
  EXPECT_EQ(refused["error"]["code"], -32700);
  EXPECT_EQ(refused["id"], nullptr);  // an answer is never answered by its id
  f.peer->write(R"({"jsonrpc":"2.0","id":)" + asked_second["id"].dump() + R"(,"result":2})" + "\n");
  EXPECT_EQ(second.wait(), Value(2));
}

// An unreadable answer whose id comes after the damage fails the request it names at once, with
// the reason; one whose id cannot be found fails the one request waiting, when only one is, and
// no request when two are. The requests it does not fail take their answers after it.
TEST(Connection, an_unreadable_answer_named_after_its_damage_fails_its_request_at_once) {
  const struct Case {
    const char* name;
    std::string before_id;  // the line up to the id's value
    std::string after_id;
    int waiting;  // requests waiting when the line comes
    bool fails;   // the first request fails with the reason
  } cases[] = {
      {"a word cut short in the result", R"({"result":{"content":[tru]},"jsonrpc":"2.0","id":)",
       "}", 2, true},
      {"a raw 0xff byte in the result",
       "{\"result\":{\"content\":[\xff]},\"jsonrpc\":\"2.0\",\"id\":", "}", 2, true},
      {"an error member cut short", R"({"jsonrpc":"2.0","error":{"code":-1,"message":tru},"id":)",
       "}", 2, true},
      {"no id to be found, one waiting", R"({"result":{"content":[]}} "jsonrpc":"2.0","id":)", "}",
       1, true},
      {"no id to be found, two waiting", R"({"result":{"content":[]}} "jsonrpc":"2.0","id":)", "}",
       2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto first = f.request("first", nullptr, 5s);
    const Value asked_first = f.peer->message();
    std::optional<Call> second;
    Value asked_second;
    if (c.waiting == 2) {
      second = f.request("second", nullptr, 5s);
      asked_second = f.peer->message();
    }
    const auto sent = std::chrono::steady_clock::now();
    f.peer->write(c.before_id + asked_first["id"].dump() + c.after_id + "\n");
    EXPECT_EQ(f.peer->message()["error"]["code"], -32700);
    if (c.fails) {
      const rpc::Result<Value> failed = first.wait();
      EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
      ASSERT_FALSE(failed);
      EXPECT_EQ(failed.error().code, -32600);
      EXPECT_TRUE(failed.error().message.starts_with("its answer could not be read: "))
          << failed.error().message;
    } else {
      f.peer->write(R"({"jsonrpc":"2.0","id":)" + asked_first["id"].dump() + R"(,"result":1})" +
                    "\n");
      EXPECT_EQ(first.wait(), Value(1));
    }
    if (second) {
      f.peer->write(R"({"jsonrpc":"2.0","id":)" + asked_second["id"].dump() + R"(,"result":2})" +
                    "\n");
      EXPECT_EQ(second->wait(), Value(2));
    }
  }
}

// A stray answer whose id is there but cannot be read as one (1e400, before the real answer)
// answers none of ours: the one request waiting is not failed by it and takes its real answer.
TEST(Connection, a_stray_answer_with_an_unreadable_id_leaves_the_waiting_request_alone) {
  const struct Case {
    const char* name;
    std::string line;
  } cases[] = {
      {"an id of 1e400", R"({"jsonrpc":"2.0","id":1e400,"result":{}})"},
      {"an id of 1e400 in a line cut short", R"({"jsonrpc":"2.0","id":1e400,"result":{"a":tru}})"},
      {"an id of 1.5", R"({"jsonrpc":"2.0","id":1.5,"error":{"code":-1,"message":"x"}})"},
      {"an id that is an object", R"({"jsonrpc":"2.0","id":{"n":1},"result":[tru]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto first = f.request("first", nullptr, 5s);
    const Value asked = f.peer->message();
    f.peer->write(c.line + "\n");
    f.peer->write(R"({"jsonrpc":"2.0","id":)" + asked["id"].dump() + R"(,"result":1})" + "\n");
    EXPECT_EQ(first.wait(), Value(1));
  }
}

// An answer too long to read fails the request it answers (its id read before its result or
// error) with the reason, at once; a request it does not name waits on, and reading goes on.
TEST(Connection, an_answer_past_the_cap_fails_the_request_it_answers) {
  rpc::Options options{64};
  options.too_long = rpc::LineReader::TooLong::skip;
  Fixture f(options);
  auto first = f.request("first");
  const Value asked_first = f.peer->message();
  auto second = f.request("second");
  const Value asked_second = f.peer->message();
  f.peer->write(R"({"jsonrpc":"2.0","id":)" + asked_first["id"].dump() + R"(,"result":")" +
                std::string(100, 'x') + "\"}\n");
  const rpc::Result<Value> failed = first.wait();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, -32600);
  EXPECT_EQ(failed.error().message,
            "its answer could not be read: a line passed the limit of 64 bytes and was skipped");
  EXPECT_EQ(f.peer->message()["error"]["code"], -32600);
  f.peer->write(R"({"jsonrpc":"2.0","id":)" + asked_second["id"].dump() + R"(,"result":2})" + "\n");
  EXPECT_EQ(second.wait(), Value(2));
}

TEST(Connection, end_of_stream_fails_every_waiting_and_later_request) {
  Fixture f;
  auto first = f.request("one");
  auto second = f.request("two");
  (void)f.peer->message();
  (void)f.peer->message();
  // A last message without a newline still counts.
  f.peer->write(R"({"jsonrpc":"2.0","method":"bye"})");
  f.peer->close();
  const auto ended = rpc::Result<Value>(std::unexpected(rpc::connection_ended("the stream ended")));
  EXPECT_EQ(first.wait(), ended);
  EXPECT_EQ(second.wait(), ended);
  EXPECT_EQ(f.closed_reason(), "the stream ended");
  EXPECT_EQ(f.request("three").wait(), ended);
  f.connection->notify("after/end", nullptr);  // dropped quietly
  EXPECT_TRUE(f.connection->ended());
  std::lock_guard lock(f.log->mutex);
  EXPECT_EQ(f.log->notifications, std::vector<std::string>{"bye"});
}

// A protocol on top that names its requests itself, cancels them with a notification and says
// why a request failed when the connection ended.
rpc::Options protocol_options() {
  rpc::Options options;
  auto counter = std::make_shared<int>(0);
  options.make_id = [counter] { return Value("id-" + std::to_string(++*counter)); };
  options.cancel_method = "$/cancel_request";
  options.invalid_request_message = "Invalid request";
  options.ended_error = [](std::string_view method, rpc::EndKind kind, std::string_view) {
    return rpc::Error{-1, std::string(method), Value(static_cast<int>(kind))};
  };
  return options;
}

TEST(Connection, protocol_ids_and_cancellation_go_both_ways) {
  Fixture f(protocol_options());
  // Our ids come from the maker; answers match them as strings, a foreign id is dropped.
  auto first = f.request("first");
  EXPECT_EQ(f.peer->message()["id"], "id-1");
  f.peer->write(R"({"jsonrpc":"2.0","id":"id-9","result":0})"
                "\n"
                R"({"jsonrpc":"2.0","id":"id-1","result":1})"
                "\n");
  EXPECT_EQ(first.wait(), Value(1));

  // A request whose caller stops waiting is withdrawn from the peer.
  auto withdrawn = f.request("withdrawn");
  EXPECT_EQ(f.peer->message()["id"], "id-2");
  withdrawn.cancel();
  EXPECT_EQ(withdrawn.wait().error().code, rpc::codes::request_cancelled);
  EXPECT_EQ(
      f.peer->message(),
      parse(R"({"jsonrpc":"2.0","method":"$/cancel_request","params":{"requestId":"id-2"}})"));

  // The peer cancels its open request: marked and passed to the hook, still answered once; a
  // cancellation of nothing open is ignored.
  f.peer->write(R"({"jsonrpc":"2.0","id":5,"method":"later"})"
                "\n"
                R"({"jsonrpc":"2.0","method":"$/cancel_request","params":{"requestId":5}})"
                "\n"
                R"({"jsonrpc":"2.0","method":"$/cancel_request","params":{"requestId":6}})"
                "\n"
                R"({"jsonrpc":"2.0","id":7,"method":"echo"})"
                "\n");
  EXPECT_EQ(f.peer->message(), parse(R"({"jsonrpc":"2.0","id":7,"result":null})"));
  {
    std::lock_guard lock(f.log->mutex);
    EXPECT_EQ(f.log->cancel_requests, std::vector<Value>{Value(5)});
    ASSERT_TRUE(f.log->kept);
    EXPECT_TRUE(f.log->kept->cancelled());
    f.log->kept->respond("late");
    f.log->kept.reset();
    EXPECT_TRUE(f.log->notifications.empty());
  }
  EXPECT_EQ(f.peer->message(), parse(R"({"jsonrpc":"2.0","id":5,"result":"late"})"));

  f.peer->write("[1]\n");
  EXPECT_EQ(f.peer->message()["error"]["message"], "Invalid request");
}

// An integer id beyond 64 bits is read as the nearest float, which other digits share: every
// answer to it carries its digits as the peer sent them, a cancellation names it by them, and an
// answer under such an id is no answer to a request of ours.
TEST(Connection, an_integer_id_beyond_64_bits_is_answered_with_its_digits) {
  const std::string big = "123456789012345678901234567890";
  const std::string twin = "123456789012345678901234567891";  // the same float
  rpc::Options options = protocol_options();
  options.max_line = 256;
  options.too_long = rpc::LineReader::TooLong::skip;
  Fixture f(options);
  struct AnswerCase {
    std::string line;
    std::string answer_head;  // the answer's line begins so
  };
  const std::vector<AnswerCase> cases = {
      {R"({"jsonrpc":"2.0","id":)" + big + R"(,"method":"echo","params":[1]})",
       R"({"jsonrpc":"2.0","id":)" + big + R"(,"result":[1]})"},
      {R"({"jsonrpc":"2.0","method":"echo", "id" : -)" + big + " }",
       R"({"jsonrpc":"2.0","id":-)" + big + R"(,"result":null})"},
      {R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"echo"})",
       R"({"jsonrpc":"2.0","id":18446744073709551616,"result":null})"},
      {R"({"jsonrpc":"2.0","id":)" + big + R"(,"method":"missing"})",
       R"({"jsonrpc":"2.0","id":)" + big + R"(,"error":{"code":-32601,)"},
      {R"({"jsonrpc":"2.0","id":)" + big + R"(,"method":"drop"})",
       R"({"jsonrpc":"2.0","id":)" + big + R"(,"error":{"code":-32603,)"},
      {R"({"jsonrpc":"1.0","id":)" + big + R"(,"method":"echo"})",
       R"({"jsonrpc":"2.0","id":)" + big + R"(,"error":{"code":-32600,)"},
      {R"({"jsonrpc":"2.0","id":)" + big + R"(,"method":"echo","params":[tru]})",
       R"({"jsonrpc":"2.0","id":)" + big + R"(,"error":{"code":-32700,)"},
      {R"({"jsonrpc":"2.0","id":)" + big + R"(,"method":"echo","params":[")" +
           std::string(300, 'z') + R"("]})",
       R"({"jsonrpc":"2.0","id":)" + big + R"(,"error":{"code":-32600,)"},
      // A float is no id, whatever its value.
      {R"({"jsonrpc":"2.0","id":1.2345678901234568e29,"method":"echo"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"},
  };
  for (const auto& c : cases) {
    f.peer->write(c.line + "\n");
    const std::optional<std::string> answer = f.peer->line();
    ASSERT_TRUE(answer) << c.line;
    EXPECT_TRUE(answer->starts_with(c.answer_head)) << c.line << "\n" << *answer;
  }

  // Answers under such an id, readable or not, leave the one request of ours waiting.
  auto call = f.request("call", nullptr, 5s);
  const Value asked = f.peer->message();
  f.peer->write(R"({"jsonrpc":"2.0","result":[tru],"id":)" + big + "}\n" +
                R"({"jsonrpc":"2.0","id":)" + big + R"(,"result":0})" + "\n");
  EXPECT_EQ(f.peer->message()["error"]["code"], -32700);
  f.peer->write(R"({"jsonrpc":"2.0","id":)" + asked["id"].dump() + R"(,"result":1})" + "\n");
  EXPECT_EQ(call.wait(), Value(1));

  // The peer cancels by the digits: its twin, never asked, cancels nothing.
  f.peer->write(R"({"jsonrpc":"2.0","id":)" + big + R"(,"method":"later"})" + "\n" +
                R"({"jsonrpc":"2.0","method":"$/cancel_request","params":{"requestId":)" + twin +
                "}}\n" + R"({"jsonrpc":"2.0","id":"probe","method":"echo"})" + "\n");
  EXPECT_EQ(f.peer->message()["id"], "probe");
  {
    std::lock_guard lock(f.log->mutex);
    EXPECT_TRUE(f.log->cancel_requests.empty());
    ASSERT_TRUE(f.log->kept);
    EXPECT_FALSE(f.log->kept->cancelled());
  }
  f.peer->write(R"({"jsonrpc":"2.0","method":"$/cancel_request","params":{"requestId":)" + big +
                "}}\n" + R"({"jsonrpc":"2.0","id":"probe","method":"echo"})" + "\n");
  EXPECT_EQ(f.peer->message()["id"], "probe");
  {
    std::lock_guard lock(f.log->mutex);
    ASSERT_TRUE(f.log->kept);
    // The hook names it as its responder does, by a text that a handler keying requests by
    // their JSON text (as a router's links do) does not share with the twin's float.
    EXPECT_EQ(f.log->cancel_requests, std::vector<Value>{f.log->kept->id()});
    EXPECT_NE(json::write(f.log->kept->id()), json::write(Value(std::stod(twin))));
    EXPECT_TRUE(f.log->kept->cancelled());
    f.log->kept->respond("late");
    f.log->kept.reset();
  }
  EXPECT_EQ(f.peer->line(), R"({"jsonrpc":"2.0","id":)" + big + R"(,"result":"late"})");
}

TEST(Connection, started_requests_keep_their_order_and_end_with_the_protocols_error) {
  Fixture f(protocol_options());
  std::promise<rpc::Result<Value>> answer;
  f.connection->send_request(f.connection->new_request_id(), "prompt", nullptr,
                             [&answer](rpc::Result<Value> r) { answer.set_value(std::move(r)); });
  f.connection->notify("cancel", nullptr);
  EXPECT_EQ(f.peer->message()["method"], "prompt");
  EXPECT_EQ(f.peer->message()["method"], "cancel");
  f.peer->close();
  auto future = answer.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(future.get(), rpc::Result<Value>(std::unexpected(rpc::Error{
                              -1, "prompt", Value(static_cast<int>(rpc::EndKind::stream_ended))})));
  EXPECT_TRUE(f.connection->incoming_closed());
  EXPECT_EQ(f.request("after").wait().error().message, "after");
}

TEST(Connection, a_started_requests_answer_is_handed_over_before_the_next_line) {
  for (int round = 0; round < 20; ++round) {
    Fixture f;
    std::promise<void> both;
    auto order = std::make_shared<std::vector<std::string>>();
    f.connection->send_request(f.connection->new_request_id(), "prompt", nullptr,
                               [order](rpc::Result<Value>) { order->push_back("answer"); });
    const Value sent = f.peer->message();
    // The answer and a later notification in one write: the answer's callback runs first.
    f.peer->write(R"({"jsonrpc":"2.0","id":)" + sent["id"].dump() +
                  R"(,"result":{}})"
                  "\n" +
                  R"({"jsonrpc":"2.0","method":"after"})"
                  "\n" +
                  R"({"jsonrpc":"2.0","id":1,"method":"echo"})"
                  "\n");
    (void)f.peer->message();
    std::lock_guard lock(f.log->mutex);
    order->insert(order->end(), f.log->notifications.begin(), f.log->notifications.end());
    EXPECT_EQ(*order, (std::vector<std::string>{"answer", "after"}));
  }
}

TEST(Connection, answers_queued_before_the_input_ended_are_still_written) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto runtime = *async::Runtime::start({"test-rpc-drain", 1});
  auto executor = asio::any_io_executor(runtime->executor());
  rpc::Handlers handlers;
  handlers.on_request = [](const std::string& method, Value params, rpc::Responder r) {
    if (method == "echo") return r.respond(std::move(params));
    r.fail({rpc::codes::method_not_found, "Method not found", {}});
  };
  std::promise<void> closed;
  handlers.on_closed = [&closed](const std::string&) { closed.set_value(); };
  auto connection =
      rpc::Connection::start(executor, rpc::fd_transport(executor, fds[0], fds[0]), handlers);
  // Many requests and then the end of the input at once, as a peer that pipes a file in.
  std::string requests;
  for (int i = 0; i < 200; ++i) {
    requests += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":")" +
                (i % 2 ? "echo" : "nothing") + R"(","params":[")" + std::string(4000, 'x') +
                "\"]}\n";
  }
  ASSERT_EQ(::write(fds[1], requests.data(), requests.size()),
            static_cast<ssize_t>(requests.size()));
  ::shutdown(fds[1], SHUT_WR);
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fds[1], buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[1]);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 200);
  EXPECT_EQ(closed.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(connection->incoming_closed());
}

// A process that ends right after its last messages: what `wait_written` saw queued is in the
// stream when the runtime that writes it stops, even with a peer that reads only afterwards.
TEST(Connection, wait_written_holds_until_every_queued_message_is_in_the_stream) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  std::string out;
  std::thread reader;
  {
    auto runtime = *async::Runtime::start({"test-rpc-written", 1});
    auto executor = asio::any_io_executor(runtime->executor());
    auto connection =
        rpc::Connection::start(executor, rpc::fd_transport(executor, fds[0], fds[0]), {});
    // Far more than the socket holds: the writes wait for the reader, which starts late.
    for (int i = 0; i < 300; ++i)
      connection->notify("note", Value::array({i, std::string(4000, 'x')}));
    reader = std::thread([&out, fd = fds[1]] {
      std::this_thread::sleep_for(50ms);
      char buffer[65536];
      // Until every line came, or nothing more arrives for 5 s (lines lost with the runtime).
      while (std::count(out.begin(), out.end(), '\n') < 300) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 5000) <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
      }
    });
    EXPECT_TRUE(connection->wait_written(30s));
    // The runtime stops here, as at a process's end.
  }
  reader.join();
  ::close(fds[1]);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 300);
}

// Lines far longer than the socket holds, with a peer that reads them as they come: what
// `when_written` runs finds every line in the stream (read by the peer, or waiting in the
// socket), and on an ended connection it runs at once.
TEST(Connection, when_written_runs_once_every_queued_line_is_in_the_stream) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto runtime = *async::Runtime::start({"test-rpc-when-written", 1});
  auto executor = asio::any_io_executor(runtime->executor());
  auto connection =
      rpc::Connection::start(executor, rpc::fd_transport(executor, fds[0], fds[0]), {});
  std::mutex counting;
  std::string out;  // what the peer has read
  connection->notify("first", Value::array({std::string(8 << 20, 'x')}));
  connection->notify("last", nullptr);
  std::promise<std::size_t> in_stream;
  connection->when_written([&] {
    std::lock_guard lock(counting);
    int waiting = 0;
    if (::ioctl(fds[1], FIONREAD, &waiting) != 0) waiting = -1;
    in_stream.set_value(out.size() + static_cast<std::size_t>(std::max(waiting, 0)));
  });
  std::thread reader([&] {
    char buffer[65536];
    // Until both lines came, or nothing more arrives for 5 s.
    for (long lines = 0; lines < 2;) {
      pollfd ready{fds[1], POLLIN, 0};
      if (::poll(&ready, 1, 5000) <= 0) break;
      std::lock_guard lock(counting);
      const ssize_t n = ::read(fds[1], buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
      lines += std::count(buffer, buffer + n, '\n');
    }
  });
  auto seen = in_stream.get_future();
  const bool ran = seen.wait_for(30s) == std::future_status::ready;
  reader.join();
  ASSERT_TRUE(ran) << "when_written never ran for the two queued lines";
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
  EXPECT_EQ(seen.get(), out.size());

  connection->close();
  std::promise<void> after_end;
  connection->when_written([&] { after_end.set_value(); });
  EXPECT_EQ(after_end.get_future().wait_for(5s), std::future_status::ready)
      << "when_written did not run on the ended connection";
  ::close(fds[1]);
}

TEST(Connection, a_made_notification_is_made_when_its_turn_to_be_written_comes) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto runtime = *async::Runtime::start({"test-rpc-made", 1});
  auto executor = asio::any_io_executor(runtime->executor());
  auto connection =
      rpc::Connection::start(executor, rpc::fd_transport(executor, fds[0], fds[0]), {});
  std::atomic<int> made{0};
  // A line far longer than the socket holds goes first, so the writer waits for the reader.
  connection->notify("first", Value::array({std::string(8 << 20, 'x')}));
  connection->notify_made("made", [&made] {
    ++made;
    return Value::array({"made late"});
  });
  connection->notify("last", nullptr);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(made.load(), 0) << "made before the line ahead of it was written";

  std::string out;
  char buffer[65536];
  while (std::count(out.begin(), out.end(), '\n') < 3) {
    pollfd ready{fds[1], POLLIN, 0};
    if (::poll(&ready, 1, 5000) <= 0) break;
    const ssize_t n = ::read(fds[1], buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  std::vector<Value> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    if (end == std::string::npos) break;
    lines.push_back(parse(std::string_view(out).substr(at, end - at)));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0].at("method"), "first");
  EXPECT_EQ(lines[1], parse(R"({"jsonrpc":"2.0","method":"made","params":["made late"]})"));
  EXPECT_EQ(lines[2], parse(R"({"jsonrpc":"2.0","method":"last"})"));
  EXPECT_EQ(made.load(), 1);

  // Once the connection has ended, a made notification is never made.
  connection->close();
  connection->notify_made("gone", [&made] {
    ++made;
    return Value();
  });
  EXPECT_TRUE(connection->wait_written(5s));
  EXPECT_EQ(made.load(), 1);
  ::close(fds[1]);
}

// A notification that can't be made ends the connection as a failed write does: the reason is
// told, what was queued before it was written, and nothing after it is written or made.
TEST(Connection, a_notification_that_cannot_be_made_ends_the_connection) {
  Fixture f;
  std::atomic<int> made{0};
  f.connection->notify("before", nullptr);
  f.connection->notify_made("broken", []() -> Value { throw std::runtime_error("no room"); });
  f.connection->notify_made("after", [&made] {
    ++made;
    return Value();
  });
  f.connection->notify("later", nullptr);
  EXPECT_EQ(f.closed_reason(), "a notification could not be made: no room");
  EXPECT_TRUE(f.connection->ended());
  EXPECT_EQ(f.connection->end_kind(), rpc::EndKind::failed);
  EXPECT_EQ(f.peer->message(), parse(R"({"jsonrpc":"2.0","method":"before"})"));
  EXPECT_FALSE(f.peer->line(200ms));
  EXPECT_EQ(made.load(), 0);
  EXPECT_TRUE(f.connection->wait_written(5s));
}

TEST(Connection, runs_over_a_socket_pair) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto runtime = *async::Runtime::start({"test-rpc-fd", 1});
  auto executor = asio::any_io_executor(runtime->executor());
  rpc::Handlers echo;
  echo.on_request = [](const std::string&, Value params, rpc::Responder r) {
    r.respond(std::move(params));
  };
  auto server = rpc::Connection::start(executor, rpc::fd_transport(executor, fds[0], fds[0]), echo);
  auto client = rpc::Connection::start(executor, rpc::fd_transport(executor, fds[1], fds[1]), {});
  std::vector<Call> calls;
  for (int i = 0; i < 20; ++i) {
    calls.push_back({async::spawn(runtime, client->request("echo", Value::array({i})))});
  }
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(calls[i].wait(), Value::array({i}));
  server->close();
  Call after{async::spawn(runtime, client->request("echo", nullptr))};
  EXPECT_EQ(after.wait().error().code, rpc::codes::connection_ended);
  client->close();
}

}  // namespace

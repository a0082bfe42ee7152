// JSON-RPC 2.0 over newline-delimited streams: one JSON message a line.
//
//   auto connection = rpc::Connection::start(executor, std::move(transport), handlers);
//   auto answer = co_await connection->request("tools/list", params);   // many at once
//   connection->notify("notifications/initialized", nullptr);
//
// An id is a string or an integer. An integer beyond 64 bits, which reads as the nearest float, is
// held as a binary value of its digits as the peer wrote them (`Responder::id`, the cancel hook):
// its answers carry them, and no other id is taken for it. Requests carry integer ids of our own
// (or ids from `Options::make_id`); answers are matched to them in a pending table, so any number
// of requests may wait at once and be answered in any order; an answer whose id matches no waiting
// request is dropped. The peer's requests reach `Handlers::on_request` with a `Responder` that
// answers exactly once; one dropped unanswered answers an internal error, so the peer never waits
// forever. A line is read with `json::message_read_options` (a lone surrogate escape reads as
// U+FFFD). A line that is not JSON is answered -32700 and one that is no message -32600, by the id
// of the request it begins when its top-level members read whole name one (else null); an
// unreadable answer to a request of ours fails that request at once; the connection lives on. A
// line past the cap, the end of the stream (once what is queued has been written), a failed read or
// write, or `close` end the connection: every request still waiting fails with
// `codes::connection_ended` (or the error `Options::ended_error` makes), and so does every later
// one.
//
// Protocols with a cancellation notification (`Options::cancel_method`, e.g. "$/cancel_request"
// with `requestId`) get it both ways: a request of ours whose caller stops waiting is withdrawn
// from the peer with it, and one the peer sends marks the named request of the peer as cancelled
// (`Responder::cancelled`) and reaches `Handlers::on_cancel_request`; the request is still
// answered by its responder.
//
// All state lives on a strand of the executor given to `start`; handlers run there. `request`
// may be awaited from any executor, `notify`, `close` and `Responder` used from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "async/completion.h"
#include "json/json.h"
#include "rpc/line_reader.h"
#include "rpc/transport.h"

namespace rpc {

namespace codes {
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;
// Produced on this side: the connection ended before the answer came.
inline constexpr int connection_ended = -32000;
// Produced on this side: the request's time ran out.
inline constexpr int request_timeout = -32001;
// Produced on this side: the caller stopped waiting.
inline constexpr int request_cancelled = -32002;
}  // namespace codes

struct Error {
  int code = 0;
  std::string message;
  json::Value data;  // null when absent

  // "message (code N)"
  std::string text() const;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

class Connection;

// The one answer owed to a request of the peer. Any thread; later answers are ignored.
class Responder {
 public:
  Responder(std::weak_ptr<Connection> connection, json::Value id)
      : connection_(std::move(connection)), id_(std::move(id)) {}
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void respond(json::Value result);
  void fail(Error error);
  const json::Value& id() const { return id_; }
  bool answered() const { return answered_; }
  // Whether the peer has cancelled this request (only with `Options::cancel_method`).
  bool cancelled() const;

 private:
  void answer(json::Value message);

  std::weak_ptr<Connection> connection_;
  json::Value id_;
  bool answered_ = false;
};

// Why an outgoing request stopped waiting before its answer came.
enum class Abandon : std::uint8_t { timed_out, cancelled };

// How a connection ended: the peer's stream ended, this side closed it, or reading or writing
// failed (a line past the cap included).
enum class EndKind : std::uint8_t { stream_ended, closed, failed };

struct Handlers {
  // A request of the peer; none given answers -32601.
  std::function<void(const std::string& method, json::Value params, Responder responder)>
      on_request;
  std::function<void(const std::string& method, json::Value params)> on_notification;
  // A request of ours whose caller stopped waiting: the protocol on top may tell the peer.
  std::function<void(const json::Value& id, Abandon why)> on_abandoned;
  // Once, when the connection has ended; the text says why.
  std::function<void(const std::string& reason)> on_closed;
  // The peer cancelled its request `id` (with `Options::cancel_method`), after it was marked.
  std::function<void(const json::Value& id)> on_cancel_request;
};

struct Options {
  std::size_t max_line = default_max_line;
  // What a line past `max_line` does: ends the connection, or (skip) is answered -32600, its
  // bytes dropped up to its newline, and reading goes on with the next line. The answer carries
  // the id of the request the line begins, read from its first bytes (`head_limit`) among the
  // top-level members; null when none is read there, and for an answer's line.
  // skip_answers: such a line that begins an answer (its head has a "result" or "error" member)
  // fails the request it answers and is skipped; any other ends the connection, as stop does.
  LineReader::TooLong too_long = LineReader::TooLong::stop;
  // How the repeated members of a line are read. keep_last: the later wins, everywhere.
  // keep_all: the message's own members and every answer are still read so, but the params of
  // the peer's requests and notifications keep each member as sent, repeats included, for a
  // handler whose readers refuse a repeated member by name (refuse is read as keep_all).
  json::Duplicates duplicates = json::Duplicates::keep_last;
  // Makes the id of each request of ours (a string or an integer, never reused); none given
  // numbers them 1, 2, ...
  std::function<json::Value()> make_id;
  // The cancellation notification of the protocol on top, whose params name the request in
  // `requestId`; empty: none.
  std::string cancel_method;
  // The message of the -32600 answer to a line that is JSON but no message.
  std::string invalid_request_message = "Invalid Request";
  // The error a request of ours fails with when the connection has ended (or had ended when it
  // was made); none given: `connection_ended(reason)`.
  std::function<Error(std::string_view method, EndKind kind, std::string_view reason)> ended_error;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Clock = std::chrono::steady_clock;

  static std::shared_ptr<Connection> start(const asio::any_io_executor& executor,
                                           std::unique_ptr<Transport> transport, Handlers handlers,
                                           Options options = {});
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Sends a request and waits for its answer: the result, or the peer's error, or one of this
  // side's (`codes::request_timeout` after `timeout`, `codes::request_cancelled` when the
  // awaiting coroutine is cancelled, `codes::connection_ended`). A null `params` is left out.
  asio::awaitable<Result<json::Value>> request(std::string method, json::Value params,
                                               std::optional<Clock::duration> timeout = {});
  // As `request`, under an id taken beforehand from `new_request_id`, so that the caller can
  // name the request (to cancel it) while it waits.
  asio::awaitable<Result<json::Value>> request_as(json::Value id, std::string method,
                                                  json::Value params,
                                                  std::optional<Clock::duration> timeout = {});
  json::Value new_request_id();
  // Starts a request at once, without a coroutine: it is queued before this returns (behind
  // whatever this thread queued on the connection before). `done` runs once, on the
  // connection's strand, with the answer or this side's error as for `request`: an answer is
  // handed over as its line is read, before any later line of the peer is handled, so what
  // `done` sends keeps its place among what the handlers send for the peer's later messages.
  void send_request(json::Value id, std::string method, json::Value params,
                    std::move_only_function<void(Result<json::Value>)> done,
                    std::optional<Clock::duration> timeout = {});
  void notify(std::string method, json::Value params);
  // A notification whose params are made only when its turn to be written comes, on the
  // connection's strand: a long text sent in many notifications is then not held once more in
  // their queued lines while the peer reads them. It keeps its place among what this thread
  // sends, as `notify` does.
  void notify_made(std::string method, std::move_only_function<json::Value()> make_params);
  // Ends the connection; requests still waiting fail with `codes::connection_ended`.
  void close(std::string reason = "the connection was closed");
  // Blocks until every message this thread queued before the call has been written (or the
  // connection has ended), at most `limit`; false when the limit passed first. A process calls
  // it before it ends, so that its last answers and notifications are not lost with its
  // runtime. Never from the connection's own strand.
  bool wait_written(Clock::duration limit);
  // Runs `done` once, on the connection's strand, when every message this thread queued before
  // the call has been written and nothing is left to write (or the connection has ended): the
  // lines of a long run of messages, and what made them, are free by then.
  void when_written(std::function<void()> done);

  bool ended() const { return ended_flag_.load(); }
  // Whether the peer's stream has ended (the connection has then ended too).
  bool incoming_closed() const { return ended() && end_kind_.load() == EndKind::stream_ended; }
  // How the connection ended; meaningful once `ended()`.
  EndKind end_kind() const { return end_kind_.load(); }

 private:
  friend class Responder;
  using Done = std::move_only_function<void(Result<json::Value>)>;
  struct Pending {
    Done done;
    std::unique_ptr<asio::steady_timer> timer;
    json::Value id;
    std::string method;
  };

  Connection(const asio::any_io_executor& executor, std::unique_ptr<Transport> transport,
             Handlers handlers, Options options);
  asio::awaitable<void> read_loop();
  asio::awaitable<void> write_loop();
  void handle_line(std::string_view line);
  void answer_too_long(std::string_view head);
  // Fails the request of ours with this id (null: none) whose answer line could not be read.
  void fail_unreadable_answer(const json::Value& id, bool names_id, std::string_view why);
  // `line`: the message's text, where an integer id beyond 64 bits is read as written.
  void handle_message(json::Value message, std::string_view line);
  void handle_answer(json::Value& message, bool version_ok, std::string_view line);
  void start_request(json::Value id, std::string method, json::Value params,
                     std::optional<Clock::duration> timeout, Done done);
  void abandon(const std::string& key, Abandon why);
  void send(json::Value message);  // on the strand
  void post_send(json::Value message);
  void post_answer(json::Value message);  // a responder's answer
  void end(std::string reason, EndKind kind);
  void handle_cancel_request(const json::Value& params, std::string_view line);
  Error ended_error(std::string_view method) const;
  bool is_cancelled(const json::Value& id) const;

  asio::strand<asio::any_io_executor> strand_;
  std::unique_ptr<Transport> transport_;
  Handlers handlers_;
  LineReader lines_;
  LineReader::TooLong too_long_;
  bool long_line_ends_ = false;  // skip_answers: a long line that began no answer came
  std::function<json::Value()> make_id_;
  std::string cancel_method_;
  std::string invalid_request_message_;
  json::Duplicates duplicates_;
  std::function<Error(std::string_view, EndKind, std::string_view)> ended_error_;
  std::atomic<std::int64_t> next_id_{1};
  std::atomic<bool> ended_flag_{false};
  std::atomic<EndKind> end_kind_{EndKind::closed};
  // The peer's requests that are open and those of them it cancelled, by id text (only with a
  // cancel method); any thread, under the mutex.
  mutable std::mutex cancel_mutex_;
  std::set<std::string> open_incoming_;
  std::set<std::string> cancelled_incoming_;
  // Below: the strand's alone. Pending requests by id text (`json::write` of the id).
  std::map<std::string, Pending> pending_;
  // A line to write, or a notification to make when its turn comes.
  struct Outgoing {
    std::string line;
    std::string method;
    std::move_only_function<json::Value()> make_params;
  };
  std::deque<Outgoing> outbox_;
  void queue(Outgoing outgoing);  // on the strand
  bool writing_ = false;
  // Run once nothing is left to write (the outbox written, or the connection ended).
  std::vector<std::function<void()>> on_written_;
  void written();
  // The peer's input has ended and what is queued is still being written (at most `drain_limit`).
  static constexpr std::chrono::seconds drain_limit{5};
  bool draining_ = false;
  std::unique_ptr<asio::steady_timer> drained_;
  bool ended_ = false;
  std::string end_reason_;
};

// The error every request fails with once the connection has ended for `reason`.
Error connection_ended(std::string_view reason);

}  // namespace rpc

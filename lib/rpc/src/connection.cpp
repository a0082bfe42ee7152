// The JSON-RPC connection: framing, the pending table, dispatch of the peer's messages.
#include <algorithm>
#include <array>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "rpc/rpc.h"

#include "json/message_read.h"

namespace rpc {
namespace {

// A message read with every member kept, folded as keep_last reads it except for the params of a
// request or a notification: the message's own members (the later wins at the first one's
// place), and the whole of an answer.
void fold_all_but_params(json::Value& message) {
  if (!message.is_object()) return;
  json::Value folded = json::Value::object();
  for (auto& member : message.items())
    folded[member.key()] = std::move(member.value());
  message = std::move(folded);
  if (!message.contains("method")) json::merge_duplicate_keys(message);
}

json::Value error_object(const Error& error) {
  json::Value object = json::Value::object();
  object["code"] = error.code;
  object["message"] = error.message;
  if (!error.data.is_null()) object["data"] = error.data;
  return object;
}

json::Value error_message(json::Value id, const Error& error) {
  json::Value message = json::Value::object();
  message["jsonrpc"] = "2.0";
  message["id"] = std::move(id);
  message["error"] = error_object(error);
  return message;
}

// An integer id beyond 64 bits, which the reader takes as the nearest float (and other digits
// round to the same one), is held as a binary value of its digits as the peer wrote them: its
// answer carries them (`answer_line`), and the tables and the handlers know it by them.
constexpr std::uint8_t digits_subtype = 'd';

std::optional<std::string_view> digits_of(const json::Value& id) {
  if (!id.is_binary() || id.get_binary().subtype() != digits_subtype) return std::nullopt;
  const auto& bytes = id.get_binary();
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool is_id(const json::Value& id) {
  return id.is_string() || id.is_number_integer() || digits_of(id);
}

// The key of an id in the tables: its JSON text, so that 1 and "1" stay apart (the byte values of
// one held as digits, which no id read otherwise is).
std::string id_key(const json::Value& id) {
  return json::write(id);
}

// Whether `text` is an integer as JSON writes one.
bool is_integer_text(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The id `value` as read, whose text in the line is `raw` (needed only for a float): itself, its
// digits when it is an integer beyond 64 bits, or none when it is no id.
std::optional<json::Value> read_id(const json::Value& value, std::string_view raw) {
  if (is_id(value)) return value;
  if (!value.is_number_float() || !is_integer_text(raw)) return std::nullopt;
  return json::Value::binary(std::vector<std::uint8_t>(raw.begin(), raw.end()), digits_subtype);
}

// An answer's line; an id held as digits is written as them. Every answer is made with "jsonrpc"
// first and "id" second.
std::string answer_line(const json::Value& message) {
  std::string line = json::write(message);
  const auto id = message.is_object() ? message.find("id") : message.end();
  if (id == message.end()) return line;
  const std::optional<std::string_view> digits = digits_of(*id);
  if (!digits) return line;
  constexpr std::string_view head = R"({"jsonrpc":"2.0","id":)";
  const std::string held = json::write(*id);
  if (line.starts_with(head) && line.compare(head.size(), held.size(), held) == 0)
    line.replace(head.size(), held.size(), *digits);
  return line;
}

// The peer's error object, or a description of why it is none.
Error read_error(const json::Value& error) {
  if (!error.is_object())
    return {codes::invalid_request, "the answer's error is not an object", {}};
  auto code = error.find("code");
  auto message = error.find("message");
  if (code == error.end() || !code->is_number_integer() || message == error.end() ||
      !message->is_string()) {
    return {codes::invalid_request, "the answer's error has no integer code and text message",
            error};
  }
  Error out{code->get<int>(), message->get<std::string>(), {}};
  if (auto data = error.find("data"); data != error.end()) out.data = *data;
  return out;
}

// The id of a message whose line cannot be read (or passed the cap), read from the line's
// bytes: its top-level members are walked in order, each value skipped by its brackets and
// strings (whatever is wrong inside them), until one runs past the line's end or the walk meets
// what no member can be. An "id" member read whole that is a string or an integer names it (the
// later of two, as a whole line is read; one beyond 64 bits held as its digits). Once a member
// "result" or "error" begins, the line is an answer, which is never answered: the id found before
// or after it is the answer's.
class HeadScan {
 public:
  explicit HeadScan(std::string_view head) : text_(head) {}

  // The id among the top-level members read whole: as the request's id, or, when a "result" or
  // "error" member began, as the answer's (`is_answer` then tells so, with or without an id).
  // `names_id`: an "id" member was read whole, whether or not it reads as an id (1e400, an
  // object): such a line answers a request of its own, never the one waiting by default.
  struct Ids {
    json::Value request = nullptr;
    json::Value answer = nullptr;
    bool is_answer = false;
    bool names_id = false;
  };
  Ids ids() {
    json::Value found = nullptr;
    bool answer = false;
    bool named = false;
    walk([&](const std::string& name, std::optional<std::string_view> value_text) {
      if (name == "result" || name == "error") answer = true;
      if (name != "id" || !value_text) return;
      named = true;
      auto value = json::parse_message(*value_text);
      std::optional<json::Value> id = value ? read_id(*value, *value_text) : std::nullopt;
      found = id ? std::move(*id) : json::Value(nullptr);
    });
    if (answer) return {{}, std::move(found), true, named};
    return {std::move(found), nullptr, false, named};
  }

  // The text of the value of the top-level member `name` read whole (the later of two); empty
  // when there is none.
  std::string_view member(std::string_view name) {
    std::string_view found;
    walk([&](const std::string& key, std::optional<std::string_view> value_text) {
      if (key == name && value_text) found = *value_text;
    });
    return found;
  }

 private:
  // Calls `on_member(name, value_text)` for each top-level member, in order: the value's text when
  // it was read whole, none for a value that runs past the end, where the walk stops.
  template <class OnMember>
  void walk(OnMember on_member) {
    at_ = 0;
    space();
    if (!take('{')) return;
    for (;;) {
      space();
      const std::size_t key_start = at_;
      if (!skip_string()) return;
      auto key = json::parse_message(text_.substr(key_start, at_ - key_start));
      space();
      if (!key || !key->is_string() || !take(':')) return;
      space();
      const std::size_t value_start = at_;
      if (!skip_value()) return on_member(key->get_ref<const std::string&>(), std::nullopt);
      on_member(key->get_ref<const std::string&>(), text_.substr(value_start, at_ - value_start));
      space();
      if (!take(',')) return;
    }
  }

  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void space() {
    while (at_ < text_.size() && is_space(text_[at_]))
      ++at_;
  }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // A string from its opening quote; false when it does not end within the head.
  bool skip_string() {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c == '\\') ++at_;
    }
    return false;
  }
  // A value; false when it does not end within the head (a number or a word needs the character
  // after it, so that its last digit is known to be its last).
  bool skip_value() {
    if (at_ >= text_.size()) return false;
    const char first = text_[at_];
    if (first == '"') return skip_string();
    if (first == '{' || first == '[') {
      std::size_t depth = 0;
      while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c == '"') {
          if (!skip_string()) return false;
          continue;
        }
        ++at_;
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) return true;
      }
      return false;
    }
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && !is_space(text_[at_]))
      ++at_;
    return at_ < text_.size();
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::string Error::text() const {
  return fmt::format("{} (code {})", message, code);
}

Error connection_ended(std::string_view reason) {
  return {codes::connection_ended, fmt::format("the connection ended: {}", reason), {}};
}

// ---- Responder ----

Responder::Responder(Responder&& other) noexcept
    : connection_(std::move(other.connection_)),
      id_(std::move(other.id_)),
      answered_(std::exchange(other.answered_, true)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this == &other) return *this;
  if (!answered_) fail({codes::internal_error, "the request was dropped without an answer", {}});
  connection_ = std::move(other.connection_);
  id_ = std::move(other.id_);
  answered_ = std::exchange(other.answered_, true);
  return *this;
}

Responder::~Responder() {
  if (!answered_) fail({codes::internal_error, "the request was dropped without an answer", {}});
}

void Responder::respond(json::Value result) {
  json::Value message = json::Value::object();
  message["jsonrpc"] = "2.0";
  message["id"] = id_;
  message["result"] = std::move(result);
  answer(std::move(message));
}

void Responder::fail(Error error) {
  answer(error_message(id_, error));
}

void Responder::answer(json::Value message) {
  if (answered_) return;
  answered_ = true;
  if (auto connection = connection_.lock()) connection->post_answer(std::move(message));
}

bool Responder::cancelled() const {
  auto connection = connection_.lock();
  return connection && connection->is_cancelled(id_);
}

// ---- Connection ----

Connection::Connection(const asio::any_io_executor& executor, std::unique_ptr<Transport> transport,
                       Handlers handlers, Options options)
    : strand_(asio::make_strand(executor)),
      transport_(std::move(transport)),
      handlers_(std::move(handlers)),
      lines_(options.max_line, options.too_long),
      too_long_(options.too_long),
      make_id_(std::move(options.make_id)),
      cancel_method_(std::move(options.cancel_method)),
      invalid_request_message_(std::move(options.invalid_request_message)),
      duplicates_(options.duplicates),
      ended_error_(std::move(options.ended_error)) {}

Connection::~Connection() {
  if (transport_) transport_->close();
}

std::shared_ptr<Connection> Connection::start(const asio::any_io_executor& executor,
                                              std::unique_ptr<Transport> transport,
                                              Handlers handlers, Options options) {
  std::shared_ptr<Connection> connection(
      new Connection(executor, std::move(transport), std::move(handlers), options));
  asio::co_spawn(connection->strand_, connection->read_loop(), asio::detached);
  return connection;
}

asio::awaitable<void> Connection::read_loop() {
  auto self = shared_from_this();
  // Left as allocated: zero-filling it would make all 64 KiB resident in every connection, where
  // a read writes only what arrived (a message is most often well under a page).
  constexpr std::size_t chunk_size = 64 * 1024;
  const auto chunk_bytes = std::make_unique_for_overwrite<char[]>(chunk_size);
  const std::span<char> chunk(chunk_bytes.get(), chunk_size);
  std::string reason = "the stream ended";
  EndKind kind = EndKind::stream_ended;
  try {
    for (;;) {
      const std::size_t n = co_await transport_->read_some(chunk);
      if (ended_) co_return;
      if (n == 0) {
        lines_.finish([this](std::string_view line) { handle_line(line); });
        break;
      }
      const bool fits = lines_.feed(
          std::string_view(chunk.data(), n), [this](std::string_view line) { handle_line(line); },
          [this](std::string_view head) { answer_too_long(head); });
      if (ended_) co_return;
      if (!fits || long_line_ends_) {
        reason = fmt::format("a line passed the limit of {} bytes", lines_.max_line());
        kind = EndKind::failed;
        break;
      }
    }
  } catch (const std::system_error& e) {
    reason = fmt::format("reading failed: {}", e.code().message());
    kind = EndKind::failed;
  }
  if (kind == EndKind::stream_ended && !ended_ && writing_) {
    // What the peer asked before its input ended is still answered: a peer may close its side
    // right after its last request and read on. Bounded, for a peer that reads no more.
    draining_ = true;
    drained_ = std::make_unique<asio::steady_timer>(strand_, Clock::now() + drain_limit);
    asio::error_code ignored;
    co_await drained_->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    drained_.reset();
  }
  end(std::move(reason), kind);
}

namespace {

// The line of a notification made when its turn to be written comes; its params are let go as
// soon as they are written into it.
// A notification's message; a null `params` is left out.
json::Value notification(std::string method, json::Value params) {
  json::Value message = json::Value::object();
  message["jsonrpc"] = "2.0";
  message["method"] = std::move(method);
  if (!params.is_null()) message["params"] = std::move(params);
  return message;
}

std::string made_line(std::string method, std::move_only_function<json::Value()> make_params) {
  json::Value params = make_params();
  make_params = nullptr;
  std::string line = json::write(notification(std::move(method), std::move(params)));
  line += '\n';
  return line;
}

}  // namespace

asio::awaitable<void> Connection::write_loop() {
  auto self = shared_from_this();
  try {
    while (!outbox_.empty() && !ended_) {
      Outgoing next = std::move(outbox_.front());
      outbox_.pop_front();
      if (next.make_params) {
        try {
          next.line = made_line(std::move(next.method), std::move(next.make_params));
        } catch (const std::exception& e) {
          writing_ = false;
          end(fmt::format("a notification could not be made: {}", e.what()), EndKind::failed);
          co_return;
        }
      }
      co_await transport_->write(next.line);
    }
  } catch (const std::system_error& e) {
    writing_ = false;
    // After the peer's input ended, a peer that stopped reading too ends nothing new.
    if (draining_) {
      if (drained_) drained_->cancel();
      written();
      co_return;
    }
    end(fmt::format("writing failed: {}", e.code().message()), EndKind::failed);
    co_return;
  }
  writing_ = false;
  if (drained_) drained_->cancel();
  written();
}

void Connection::written() {
  if (writing_ && !ended_) return;
  auto waiting = std::move(on_written_);
  on_written_.clear();
  for (auto& done : waiting)
    done();
}

bool Connection::wait_written(Clock::duration limit) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  when_written([done] { done->set_value(); });
  return finished.wait_for(limit) == std::future_status::ready;
}

void Connection::when_written(std::function<void()> done) {
  // Behind every message this thread queued before: they reach the strand in their order.
  asio::dispatch(strand_, [self = shared_from_this(), done = std::move(done)]() mutable {
    if (self->ended_ || !self->writing_) {
      done();
      return;
    }
    self->on_written_.push_back(std::move(done));
  });
}

void Connection::send(json::Value message) {
  if (ended_) return;
  std::string line = answer_line(message);
  line += '\n';
  queue(Outgoing{std::move(line), {}, nullptr});
}

void Connection::queue(Outgoing outgoing) {
  if (ended_) return;
  outbox_.push_back(std::move(outgoing));
  if (writing_) return;
  writing_ = true;
  asio::co_spawn(strand_, write_loop(), asio::detached);
}

void Connection::post_send(json::Value message) {
  asio::dispatch(strand_, [self = shared_from_this(), message = std::move(message)]() mutable {
    self->send(std::move(message));
  });
}

void Connection::post_answer(json::Value message) {
  if (!cancel_method_.empty()) {
    const std::string key = id_key(message["id"]);
    std::lock_guard lock(cancel_mutex_);
    open_incoming_.erase(key);
    cancelled_incoming_.erase(key);
  }
  post_send(std::move(message));
}

bool Connection::is_cancelled(const json::Value& id) const {
  std::lock_guard lock(cancel_mutex_);
  return cancelled_incoming_.contains(id_key(id));
}

void Connection::handle_cancel_request(const json::Value& params, std::string_view line) {
  if (!params.is_object()) return;
  auto id = params.find("requestId");
  if (id == params.end()) return;
  const std::string_view raw =
      id->is_number_float() ? HeadScan(HeadScan(line).member("params")).member("requestId") : "";
  const std::optional<json::Value> named = read_id(*id, raw);
  if (!named) return;
  {
    const std::string key = id_key(*named);
    std::lock_guard lock(cancel_mutex_);
    // A request already answered (or never made) has nothing left to cancel.
    if (!open_incoming_.contains(key)) return;
    cancelled_incoming_.insert(key);
  }
  if (handlers_.on_cancel_request) handlers_.on_cancel_request(*named);
}

Error Connection::ended_error(std::string_view method) const {
  if (ended_error_) return ended_error_(method, end_kind_.load(), end_reason_);
  return connection_ended(end_reason_);
}

void Connection::notify(std::string method, json::Value params) {
  post_send(notification(std::move(method), std::move(params)));
}

void Connection::notify_made(std::string method,
                             std::move_only_function<json::Value()> make_params) {
  asio::dispatch(strand_, [self = shared_from_this(), method = std::move(method),
                           make = std::move(make_params)]() mutable {
    self->queue(Outgoing{{}, std::move(method), std::move(make)});
  });
}

void Connection::close(std::string reason) {
  asio::dispatch(strand_, [self = shared_from_this(), reason = std::move(reason)]() mutable {
    self->end(std::move(reason), EndKind::closed);
  });
}

void Connection::end(std::string reason, EndKind kind) {
  if (ended_) return;
  ended_ = true;
  end_kind_ = kind;
  ended_flag_ = true;
  end_reason_ = std::move(reason);
  outbox_.clear();
  transport_->close();
  written();
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, entry] : pending) {
    if (entry.timer) entry.timer->cancel();
    entry.done(std::unexpected(ended_error(entry.method)));
  }
  if (handlers_.on_closed) handlers_.on_closed(end_reason_);
  // The handlers may hold what holds this connection; let them go, but not from under a handler
  // that is running now (one that closed the connection).
  asio::post(strand_, [self = shared_from_this()] { self->handlers_ = {}; });
}

json::Value Connection::new_request_id() {
  if (make_id_) return make_id_();
  return json::Value(next_id_++);
}

asio::awaitable<Result<json::Value>> Connection::request(std::string method, json::Value params,
                                                         std::optional<Clock::duration> timeout) {
  co_return co_await request_as(new_request_id(), std::move(method), std::move(params), timeout);
}

asio::awaitable<Result<json::Value>> Connection::request_as(
    json::Value id, std::string method, json::Value params,
    std::optional<Clock::duration> timeout) {
  auto self = shared_from_this();
  auto op = async::initiate<Result<json::Value>>(
      asio::use_awaitable,
      [self, id, method = std::move(method), params = std::move(params), timeout](
          async::Completion<Result<json::Value>> done, asio::cancellation_slot slot) mutable {
        if (slot.is_connected()) {
          slot.assign([weak = std::weak_ptr(self), key = id_key(id)](asio::cancellation_type) {
            auto connection = weak.lock();
            if (!connection) return;
            asio::dispatch(connection->strand_,
                           [connection, key] { connection->abandon(key, Abandon::cancelled); });
          });
        }
        asio::dispatch(
            self->strand_, [self, id, method = std::move(method), params = std::move(params),
                            timeout, done = std::move(done)]() mutable {
              self->start_request(id, std::move(method), std::move(params), timeout,
                                  [done = std::move(done)](Result<json::Value> result) mutable {
                                    done(std::move(result));
                                  });
            });
      });
  co_return co_await std::move(op);
}

void Connection::send_request(json::Value id, std::string method, json::Value params,
                              std::move_only_function<void(Result<json::Value>)> done,
                              std::optional<Clock::duration> timeout) {
  asio::dispatch(strand_,
                 [self = shared_from_this(), id = std::move(id), method = std::move(method),
                  params = std::move(params), timeout, done = std::move(done)]() mutable {
                   self->start_request(std::move(id), std::move(method), std::move(params), timeout,
                                       std::move(done));
                 });
}

void Connection::start_request(json::Value id, std::string method, json::Value params,
                               std::optional<Clock::duration> timeout, Done done) {
  if (ended_) {
    done(std::unexpected(ended_error(method)));
    return;
  }
  std::string key = id_key(id);
  if (pending_.contains(key)) {
    done(std::unexpected(
        Error{codes::internal_error, fmt::format("the request id {} is in use", key), {}}));
    return;
  }
  Pending entry{std::move(done), nullptr, id, method};
  if (timeout) {
    entry.timer = std::make_unique<asio::steady_timer>(strand_, *timeout);
    entry.timer->async_wait([weak = weak_from_this(), key](asio::error_code ec) {
      if (ec) return;
      if (auto connection = weak.lock()) connection->abandon(key, Abandon::timed_out);
    });
  }
  pending_.emplace(std::move(key), std::move(entry));
  json::Value message = json::Value::object();
  message["jsonrpc"] = "2.0";
  message["id"] = id;
  message["method"] = std::move(method);
  if (!params.is_null()) message["params"] = std::move(params);
  send(std::move(message));
}

void Connection::abandon(const std::string& key, Abandon why) {
  auto it = pending_.find(key);
  if (it == pending_.end()) return;
  Pending entry = std::move(it->second);
  pending_.erase(it);
  if (entry.timer) entry.timer->cancel();
  const bool timed_out = why == Abandon::timed_out;
  entry.done(
      std::unexpected(Error{timed_out ? codes::request_timeout : codes::request_cancelled,
                            timed_out ? "the request timed out" : "the request was cancelled",
                            {}}));
  if (!cancel_method_.empty() && !ended_) {
    json::Value message = json::Value::object();
    message["jsonrpc"] = "2.0";
    message["method"] = cancel_method_;
    message["params"] = json::Value::object();
    message["params"]["requestId"] = entry.id;
    send(std::move(message));
  }
  if (handlers_.on_abandoned) handlers_.on_abandoned(entry.id, why);
}

void Connection::handle_line(std::string_view line) {
  if (ended_) return;
  const bool keep_params = duplicates_ != json::Duplicates::keep_last;
  auto parsed = json::parse_message(
      line, keep_params ? json::Duplicates::keep_all : json::Duplicates::keep_last);
  if (!parsed) {
    const std::string why = parsed.error().text();
    HeadScan::Ids ids = HeadScan(line).ids();
    if (ids.is_answer) fail_unreadable_answer(ids.answer, ids.names_id, why);
    send(error_message(std::move(ids.request), {codes::parse_error, "Parse error", why}));
    return;
  }
  if (keep_params) fold_all_but_params(*parsed);
  handle_message(std::move(*parsed), line);
}

void Connection::answer_too_long(std::string_view head) {
  if (ended_) return;
  const std::string skipped =
      fmt::format("a line passed the limit of {} bytes and was skipped", lines_.max_line());
  HeadScan::Ids ids = HeadScan(head).ids();
  if (too_long_ == LineReader::TooLong::skip_answers && !ids.is_answer) {
    long_line_ends_ = true;
    return;
  }
  if (ids.is_answer) fail_unreadable_answer(ids.answer, ids.names_id, skipped);
  send(error_message(std::move(ids.request),
                     {codes::invalid_request, invalid_request_message_, skipped}));
}

void Connection::fail_unreadable_answer(const json::Value& id, bool names_id,
                                        std::string_view why) {
  // The answer to a request of ours that cannot be read fails that request, which would
  // otherwise wait for an answer that never comes. With no id to be found it can only be the
  // answer to the one request waiting, when only one is; an id there that reads as none of ours
  // (1e400, an object) is a stray answer to something else.
  auto it = pending_.end();
  if (!id.is_null()) {
    it = pending_.find(id_key(id));
  } else if (!names_id && pending_.size() == 1) {
    it = pending_.begin();
  }
  if (it == pending_.end()) return;
  Pending entry = std::move(it->second);
  pending_.erase(it);
  if (entry.timer) entry.timer->cancel();
  entry.done(std::unexpected(Error{codes::invalid_request,
                                   fmt::format("its answer could not be read: {}", why), nullptr}));
}

void Connection::handle_message(json::Value message, std::string_view line) {
  const auto invalid = [this](json::Value id, std::string why) {
    send(error_message(std::move(id),
                       {codes::invalid_request, invalid_request_message_, std::move(why)}));
  };
  if (!message.is_object()) return invalid({}, "a message is a JSON object");

  auto id_it = message.find("id");
  const bool has_id = id_it != message.end();
  const std::optional<json::Value> read =
      has_id ? read_id(*id_it, id_it->is_number_float() ? HeadScan(line).member("id") : "")
             : std::nullopt;
  const json::Value id = read.value_or(json::Value(nullptr));
  auto version = message.find("jsonrpc");
  const bool version_ok = version != message.end() && *version == "2.0";

  // Answers are never answered back, whatever is wrong with them: two peers that each refused
  // the other's error would trade errors forever.
  if (!message.contains("method")) {
    if (message.contains("result") || message.contains("error")) {
      handle_answer(message, version_ok, line);
      return;
    }
    return invalid(id, "a message has a method, a result or an error");
  }

  if (!version_ok) return invalid(id, "\"jsonrpc\" must be \"2.0\"");
  if (has_id && !read) return invalid({}, "an id is a string or an integer");
  auto method_it = message.find("method");
  if (!method_it->is_string()) return invalid(id, "the method is a string");
  json::Value params = nullptr;
  if (auto p = message.find("params"); p != message.end()) {
    if (!p->is_object() && !p->is_array()) {
      return invalid(id, "params are an object or an array");
    }
    params = std::move(*p);
  }
  const std::string method = method_it->get<std::string>();

  if (!has_id) {
    if (!cancel_method_.empty() && method == cancel_method_) {
      handle_cancel_request(params, line);
      return;
    }
    if (!handlers_.on_notification) return;
    try {
      handlers_.on_notification(method, std::move(params));
    } catch (const std::exception&) {
      // A notification has no answer to carry the failure; the connection goes on.
    }
    return;
  }
  if (!cancel_method_.empty()) {
    std::lock_guard lock(cancel_mutex_);
    open_incoming_.insert(id_key(id));
  }
  Responder responder(weak_from_this(), id);
  if (!handlers_.on_request) {
    responder.fail({codes::method_not_found, "Method not found", method});
    return;
  }
  try {
    handlers_.on_request(method, std::move(params), std::move(responder));
  } catch (const std::exception&) {
    // The responder was moved into the handler, whose unwinding answered for it.
  }
}

void Connection::handle_answer(json::Value& message, bool version_ok, std::string_view line) {
  auto id_it = message.find("id");
  if (id_it == message.end()) return;
  const std::optional<json::Value> id =
      read_id(*id_it, id_it->is_number_float() ? HeadScan(line).member("id") : "");
  if (!id) return;
  const auto it = pending_.find(id_key(*id));
  if (it == pending_.end()) return;  // late (abandoned) or never ours
  Pending entry = std::move(it->second);
  pending_.erase(it);
  if (entry.timer) entry.timer->cancel();

  auto result = message.find("result");
  auto error = message.find("error");
  if (!version_ok || (result != message.end() && error != message.end())) {
    entry.done(std::unexpected(
        Error{codes::invalid_request, "the answer is no JSON-RPC 2.0 answer", std::move(message)}));
    return;
  }
  if (error != message.end()) {
    entry.done(std::unexpected(read_error(*error)));
    return;
  }
  entry.done(std::move(*result));
}

}  // namespace rpc

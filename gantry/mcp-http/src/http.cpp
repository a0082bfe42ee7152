// The streamable HTTP transport: each written message a POST, answers and the server's own
// messages handed back to the reader as lines.
#include "gantry/mcp_http/http.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "async/channel.h"
#include "gantry/http/event_stream.h"
#include "gantry/http_client/tls_client.h"
#include "json/json.h"
#include "json/message_read.h"

namespace mcp {
namespace {

using gantry_http::HttpError;

constexpr std::string_view post_accept = "application/json, text/event-stream";
constexpr auto reopen_delay = std::chrono::seconds(1);
constexpr int reopen_limit = 3;
constexpr auto stream_open_wait = std::chrono::seconds(2);

// A message's data as one line: JSON holds no raw line breaks inside its strings, so the breaks
// of a message spread over several data lines are white space.
std::string as_line(std::string_view data) {
  std::string line(data);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  return line;
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The media type of a Content-Type value, lower case, without parameters.
std::string media_type(std::optional<std::string_view> value) {
  if (!value) return {};
  std::string_view type = value->substr(0, value->find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
    type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t'))
    type.remove_prefix(1);
  return gantry_http::ascii_lower(type);
}

std::optional<std::uint16_t> status_of(const HttpError& error) {
  if (const auto* status = error.get<HttpError::StatusWithMessage>()) return status->status;
  return std::nullopt;
}

// What one written message is, as far as sending it goes.
struct Outgoing {
  std::string body;
  json::Value id;  // a request's id; null for notifications and answers
  std::string method;
};

Outgoing read_outgoing(std::string line) {
  Outgoing out;
  if (auto message = json::parse(line); message && message->is_object()) {
    auto method = message->find("method");
    if (method != message->end() && method->is_string()) {
      out.method = method->get<std::string>();
      if (auto id = message->find("id"); id != message->end()) out.id = *id;
    }
  }
  out.body = std::move(line);
  return out;
}

class State : public std::enable_shared_from_this<State> {
 public:
  State(const asio::any_io_executor& executor, HttpTransportConfig config,
        async::Sender<std::string> lines)
      : strand_(asio::make_strand(executor)),
        endpoint_(std::move(config.endpoint)),
        headers_(std::move(config.headers)),
        client_(config.client ? std::move(*config.client)
                              : gantry_http_client::default_http_client()),
        lines_(std::move(lines)) {}

  // Takes written bytes; every complete line is one message.
  void write(std::string bytes) {
    asio::post(strand_, [self = shared_from_this(), bytes = std::move(bytes)] {
      if (self->closed_) return;
      self->partial_ += bytes;
      std::size_t start = 0;
      for (auto end = self->partial_.find('\n'); end != std::string::npos;
           end = self->partial_.find('\n', start)) {
        std::string line = self->partial_.substr(start, end - start);
        start = end + 1;
        if (blank(line)) continue;
        self->queue_.push_back(read_outgoing(std::move(line)));
      }
      self->partial_.erase(0, start);
      if (!self->sending_ && !self->queue_.empty()) {
        self->sending_ = true;
        self->run(self->send_loop());
      }
    });
  }

  void close() {
    asio::post(strand_, [self = shared_from_this()] {
      if (self->closed_) return;
      self->closed_ = true;
      self->lines_.close();
      // Emitting may finish an operation, which takes it out of the table.
      std::vector<std::shared_ptr<asio::cancellation_signal>> signals;
      for (const auto& [id, signal] : self->running_)
        signals.push_back(signal);
      for (const auto& signal : signals)
        signal->emit(asio::cancellation_type::terminal);
      if (self->session_id_ && !self->session_gone_) {
        asio::co_spawn(self->strand_, self->delete_session(), asio::detached);
      }
    });
  }

 private:
  // Runs an operation on the strand that closing cancels.
  void run(asio::awaitable<void> operation) {
    const auto id = next_operation_++;
    auto& signal = running_[id];
    signal = std::make_shared<asio::cancellation_signal>();
    auto done = [self = shared_from_this(), id](std::exception_ptr) { self->running_.erase(id); };
    asio::co_spawn(strand_, std::move(operation),
                   asio::bind_cancellation_slot(signal->slot(),
                                                asio::bind_executor(strand_, std::move(done))));
  }

  gantry_http::HttpRequest request(std::string method, std::string body) const {
    gantry_http::HttpRequest request;
    request.method = std::move(method);
    request.url = endpoint_;
    request.body = gantry_http::Bytes(std::move(body));
    // Checked when they were put into the map; the transport's own values are fixed texts and
    // what the server gave, refused there when unfit for a header.
    for (const auto& entry : headers_) {
      (void)request.headers.append(entry.name, entry.value.bytes, entry.value.sensitive);
    }
    if (session_id_) (void)request.headers.insert("mcp-session-id", *session_id_);
    if (protocol_version_) (void)request.headers.insert("mcp-protocol-version", *protocol_version_);
    return request;
  }

  void deliver(std::string_view data) {
    if (closed_ || blank(data)) return;
    lines_.send(as_line(data));
  }

  // Our own answer to a request whose answer cannot come.
  void fail_request(const json::Value& id, std::string text) {
    if (id.is_null()) return;
    json::Value message = json::Value::object();
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    message["error"] = json::Value::object();
    message["error"]["code"] = 0;
    message["error"]["message"] = std::move(text);
    deliver(json::write(message));
  }

  // The server forgot the session, or cannot be reached: the reader sees the end.
  void end_session(bool gone) {
    if (gone) session_gone_ = true;
    lines_.close();
  }

  // A message the server sent; the answer to `initialize` fixes the protocol version.
  void receive(std::string_view data, const Outgoing& sent, bool& answered) {
    if (!sent.id.is_null() || sent.method == "initialize") {
      // Read as the connection reads the line it is handed, so that what it takes for the answer
      // is taken for it here too.
      auto message = json::parse_message(data);
      if (message && message->is_object()) {
        auto id = message->find("id");
        const bool answer = id != message->end() && *id == sent.id && !message->contains("method");
        if (answer) answered = true;
        if (answer && sent.method == "initialize") {
          auto result = message->find("result");
          if (result != message->end() && result->is_object()) {
            auto version = result->find("protocolVersion");
            if (version != result->end() && version->is_string()) {
              protocol_version_ = version->get<std::string>();
            }
          }
        }
      }
    }
    deliver(data);
  }

  asio::awaitable<void> send_loop() {
    auto self = shared_from_this();
    while (!queue_.empty() && !closed_) {
      Outgoing next = std::move(queue_.front());
      queue_.pop_front();
      if (!next.id.is_null()) {
        // A request: its answer may take long; the next message need not wait for it.
        run(post(std::move(next)));
        continue;
      }
      if (next.method == "notifications/initialized" && !stream_started_) {
        // The server may speak as soon as it hears this; open its stream first (or learn that
        // it has none), waiting a bounded time for the stream's head.
        stream_started_ = true;
        stream_opened_ = std::make_shared<asio::steady_timer>(strand_, stream_open_wait);
        run(listen());
        if (!stream_head_seen_) {  // the stream may have answered already
          auto opened = stream_opened_;
          asio::error_code ignored;
          auto waiting = opened->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
          co_await std::move(waiting);
        }
        if (closed_) break;
      }
      auto posting = post(std::move(next));
      co_await std::move(posting);
    }
    sending_ = false;
  }

  void stream_head_seen() {
    stream_head_seen_ = true;
    if (stream_opened_) stream_opened_->cancel();
  }

  asio::awaitable<void> post(Outgoing sent) {
    auto self = shared_from_this();
    auto http = request("POST", sent.body);
    (void)http.headers.insert("content-type", "application/json");
    (void)http.headers.insert("accept", post_accept);
    auto sending = client_.send_streaming(std::move(http));
    auto reply = co_await std::move(sending);
    if (closed_) co_return;
    if (!reply) {
      const auto status = status_of(reply.error());
      fail_request(sent.id, reply.error().text());
      if (status == 404 && session_id_) end_session(true);
      if (!status) end_session(false);
      co_return;
    }
    if (sent.method == "initialize") {
      if (auto id = reply->headers.get("mcp-session-id")) session_id_ = std::string(*id);
    }
    if (!reply->body) {
      fail_request(sent.id, "the server's answer has no body");
      co_return;
    }
    const auto type = media_type(reply->headers.get("content-type"));
    bool answered = false;
    std::optional<std::string> failure;
    if (type == "text/event-stream") {
      gantry_http::EventStreamDecoder decoder;
      std::vector<gantry_http::SseEvent> events;
      for (;;) {
        auto reading = reply->body->next();
        auto chunk = co_await std::move(reading);
        if (closed_) co_return;
        if (!chunk) break;
        if (!*chunk) {
          failure = chunk->error().text();
          break;
        }
        decoder.feed((*chunk)->view(), events);
        for (const auto& event : events)
          receive(event.data, sent, answered);
        events.clear();
      }
    } else {
      std::string body;
      for (;;) {
        auto reading = reply->body->next();
        auto chunk = co_await std::move(reading);
        if (closed_) co_return;
        if (!chunk) break;
        if (!*chunk) {
          failure = chunk->error().text();
          break;
        }
        body += (*chunk)->view();
      }
      if (!failure && !blank(body)) {
        if (type == "application/json") {
          receive(body, sent, answered);
        } else {
          failure = "the server answered with content type \"" + type + "\"";
        }
      }
    }
    if (sent.id.is_null() || answered) co_return;
    // 202 with no body: the answer comes on the GET stream.
    if (!failure && reply->status == 202) co_return;
    fail_request(sent.id, failure.value_or("the server's answer ended without a message for the "
                                           "request"));
  }

  // The server's own stream of messages.
  asio::awaitable<void> listen() {
    auto self = shared_from_this();
    std::string last_event_id;
    int quiet = 0;
    while (!closed_) {
      auto http = request("GET", {});
      (void)http.headers.insert("accept", "text/event-stream");
      if (!last_event_id.empty()) (void)http.headers.insert("last-event-id", last_event_id);
      auto sending = client_.send_streaming(std::move(http));
      auto reply = co_await std::move(sending);
      stream_head_seen();
      if (closed_) co_return;
      bool heard = false;
      if (!reply) {
        const auto status = status_of(reply.error());
        if (status == 405) co_return;  // the server offers no stream
        if (status == 404 && session_id_) {
          end_session(true);
          co_return;
        }
      } else if (reply->body &&
                 media_type(reply->headers.get("content-type")) == "text/event-stream") {
        gantry_http::EventStreamDecoder decoder;
        std::vector<gantry_http::SseEvent> events;
        for (;;) {
          auto reading = reply->body->next();
          auto chunk = co_await std::move(reading);
          if (closed_) co_return;
          if (!chunk || !*chunk) break;
          decoder.feed((*chunk)->view(), events);
          for (const auto& event : events) {
            heard = true;
            if (!event.id.empty()) last_event_id = event.id;
            deliver(event.data);
          }
          events.clear();
        }
      } else {
        co_return;  // not a stream of events: nothing to listen to
      }
      quiet = heard ? 0 : quiet + 1;
      if (quiet >= reopen_limit) co_return;
      asio::steady_timer timer(strand_, reopen_delay);
      auto waiting = timer.async_wait(asio::use_awaitable);
      co_await std::move(waiting);
    }
  }

  asio::awaitable<void> delete_session() {
    auto self = shared_from_this();
    auto sending = client_.send(request("DELETE", {}));
    auto reply = co_await std::move(sending);
    if (reply) {
      // Nothing to read; dropping the body releases the transfer.
      auto drop = std::move(reply->body);
    }
  }

  asio::strand<asio::any_io_executor> strand_;
  const std::string endpoint_;
  const gantry_http::HeaderMap headers_;
  const gantry_http::HttpClient client_;
  async::Sender<std::string> lines_;
  // Below: the strand's alone.
  std::string partial_;
  std::deque<Outgoing> queue_;
  bool sending_ = false;
  bool closed_ = false;
  bool stream_started_ = false;
  std::shared_ptr<asio::steady_timer> stream_opened_;
  bool stream_head_seen_ = false;
  bool session_gone_ = false;
  std::optional<std::string> session_id_;
  std::optional<std::string> protocol_version_;
  std::uint64_t next_operation_ = 0;
  std::map<std::uint64_t, std::shared_ptr<asio::cancellation_signal>> running_;
};

class HttpTransport final : public rpc::Transport {
 public:
  HttpTransport(std::shared_ptr<State> state, async::Receiver<std::string> lines)
      : state_(std::move(state)), lines_(std::move(lines)) {}
  ~HttpTransport() override { close(); }

  asio::awaitable<std::size_t> read_some(std::span<char> buffer) override {
    if (at_ == pending_.size()) {
      auto receiving = lines_.receive();
      auto line = co_await std::move(receiving);
      if (!line) co_return 0;
      pending_ = std::move(*line);
      at_ = 0;
    }
    const std::size_t n = std::min(buffer.size(), pending_.size() - at_);
    std::memcpy(buffer.data(), pending_.data() + at_, n);
    at_ += n;
    co_return n;
  }

  asio::awaitable<void> write(std::string_view bytes) override {
    state_->write(std::string(bytes));
    co_return;
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    lines_.close();
    state_->close();
  }

 private:
  std::shared_ptr<State> state_;
  async::Receiver<std::string> lines_;
  std::string pending_;
  std::size_t at_ = 0;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<rpc::Transport> http_transport(const asio::any_io_executor& executor,
                                               HttpTransportConfig config) {
  auto [sender, receiver] = async::channel<std::string>();
  auto state = std::make_shared<State>(executor, std::move(config), std::move(sender));
  return std::make_unique<HttpTransport>(std::move(state), std::move(receiver));
}

}  // namespace mcp

// A scripted HttpClientImpl for the layer's tests, and a way to run a coroutine to its end.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/task.h"
#include "gantry/http/http.h"

namespace gantry_http::testing {

// Blocks the calling thread until the coroutine finishes. The runtime is a static of a function
// template, so there is one for each T, made on first use and kept for later calls. A failed wait
// is thrown; when T is itself a Result, its error comes back as an ordinary value for the test to
// inspect.
template <class T>
T run(asio::awaitable<T> operation) {
  static auto runtime = *async::Runtime::start({"test-http", 1});
  auto result = async::spawn(runtime, std::move(operation)).wait();
  if (!result) throw std::runtime_error(result.error().what);
  return std::move(*result);
}

class ChunkStream final : public BodyStream {
 public:
  explicit ChunkStream(std::vector<Result<Bytes>> items) : items_(items.begin(), items.end()) {}
  // Counts the read before looking for an item, so the read that finds the end counts too: two
  // chunks drained to the end make three reads. An error item is handed out like a chunk and does
  // not end the stream.
  asio::awaitable<std::optional<Result<Bytes>>> next() override {
    ++reads;
    if (items_.empty()) co_return std::nullopt;
    auto item = std::move(items_.front());
    items_.pop_front();
    co_return item;
  }
  int reads = 0;

 private:
  std::deque<Result<Bytes>> items_;
};

struct Scripted {
  std::uint16_t status = 200;
  HeaderMap headers;
  std::vector<Result<Bytes>> chunks;  // the body, as chunks
  std::optional<HttpError> error;     // the send fails with this instead
};

inline Scripted reply(std::uint16_t status, std::string body,
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
  Scripted s;
  s.status = status;
  for (auto& [name, value] : headers)
    s.headers.append_received(name, value);
  // An empty body becomes no chunk at all, so a streamed reply ends at its first read.
  if (!body.empty()) s.chunks.push_back(Bytes(std::move(body)));
  return s;
}

struct Received {
  std::string slot;  // "send", "send_multipart" or "send_streaming"
  std::string method;
  std::string url;
  HeaderMap headers;
  std::string body;
  std::size_t parts = 0;
};

class FakeImpl final : public HttpClientImpl {
 public:
  explicit FakeImpl(Scripted script = reply(200, "")) : script_(std::move(script)) {}

  asio::awaitable<Result<HttpReply>> send(HttpRequest request) const override {
    return whole("send", std::move(request));
  }
  asio::awaitable<Result<HttpReply>> send_multipart(HttpRequest request) const override {
    return whole("send_multipart", std::move(request));
  }
  asio::awaitable<Result<HttpStreamedReply>> send_streaming(HttpRequest request) const override {
    return streamed(std::move(request));
  }

  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void note(std::string slot, const HttpRequest& request) const {
    Received r{std::move(slot), request.method, request.url, request.headers, {}, 0};
    if (auto* bytes = std::get_if<Bytes>(&request.body)) r.body = bytes->to_string();
    if (auto* form = std::get_if<MultipartForm>(&request.body)) r.parts = form->parts.size();
    std::lock_guard lock(mutex_);
    received_.push_back(std::move(r));
  }

  // Both arguments are taken by value because the coroutine starts after `send` has returned and
  // must own them. The request is noted even when the script fails the send.
  asio::awaitable<Result<HttpReply>> whole(std::string slot, HttpRequest request) const {
    note(std::move(slot), request);
    if (script_.error) co_return std::unexpected(*script_.error);
    std::string body;
    std::optional<HttpError> failed;
    // A failed chunk drops the text gathered before it: "ab" followed by an error gives a reply
    // with the scripted status and headers whose body is that error.
    for (const auto& chunk : script_.chunks) {
      if (!chunk) {
        failed = chunk.error();
        break;
      }
      body += chunk->view();
    }
    HttpReply reply;
    reply.status = script_.status;
    reply.headers = script_.headers;
    reply.body = failed ? ready_body(std::unexpected(*failed)) : ready_body(Bytes(std::move(body)));
    co_return reply;
  }

  asio::awaitable<Result<HttpStreamedReply>> streamed(HttpRequest request) const {
    note("send_streaming", request);
    if (script_.error) co_return std::unexpected(*script_.error);
    HttpStreamedReply reply;
    reply.status = script_.status;
    reply.headers = script_.headers;
    // The chunks are copied, so one fake can serve its whole script again to the next request.
    reply.body = std::make_unique<ChunkStream>(script_.chunks);
    co_return reply;
  }

  Scripted script_;
  mutable std::mutex mutex_;
  mutable std::vector<Received> received_;
};

}  // namespace gantry_http::testing

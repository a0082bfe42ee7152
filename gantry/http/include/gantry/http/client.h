// The client value of the framework's HTTP interface without the interface itself: enough for
// code that holds, copies or passes on an `HttpClient` (a connection's settings, the catalog's
// connection from the environment). Sending needs gantry/http/http.h, which defines the request
// and reply types and brings asio's coroutines with it.
#pragma once

#include <expected>
#include <memory>
#include <utility>
#include <vector>

#include "gantry/http/error.h"

namespace asio {
class any_io_executor;
template <typename T, typename Executor>
class awaitable;
}  // namespace asio

namespace gantry_http {

template <class T>
using Result = std::expected<T, HttpError>;

// A lazy coroutine on the runtime's executor (asio's default).
template <class T>
using Awaitable = asio::awaitable<T, asio::any_io_executor>;

struct HttpRequest;
struct HttpReply;
struct HttpStreamedReply;
class HttpHook;
class HttpClientImpl;

class HttpClient {
 public:
  using Hooks = std::vector<std::shared_ptr<const HttpHook>>;

  HttpClient(Hooks hooks, std::shared_ptr<const HttpClientImpl> implementation)
      : hooks_(std::move(hooks)), implementation_(std::move(implementation)) {}

  // A whole reply; a bytes body goes to `send`, a multipart form to `send_multipart`.
  Awaitable<Result<HttpReply>> send(HttpRequest request) const;
  // A streamed reply; the body must be bytes (callers refuse a multipart form first).
  Awaitable<Result<HttpStreamedReply>> send_streaming(HttpRequest request) const;

  const Hooks& hooks() const { return hooks_; }
  const std::shared_ptr<const HttpClientImpl>& implementation() const { return implementation_; }

 private:
  Hooks hooks_;
  std::shared_ptr<const HttpClientImpl> implementation_;
};

}  // namespace gantry_http

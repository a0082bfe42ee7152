// The agent framework's transport-neutral HTTP client.
//
// Every HTTP request of the framework goes through one `HttpClient` value: an ordered list of
// hooks and a shared implementation (the process's TLS client, or a fake in tests). The client
// offers two sends, for a whole reply and for a streamed reply; the implementation offers three
// operations (`HttpClientImpl`). All of them are lazy asio coroutines: nothing is sent until the
// operation is awaited, and destroying or cancelling it cancels the request in flight without a
// report. Code outside a runtime starts them with `gantry_http::start` (runtime.h).
//
//   auto reply = co_await client.send(std::move(request));     // Result<HttpReply>
//   if (reply) { auto body = co_await std::move(reply->body); }  // read only when awaited
//
// A send copies the hook list and the implementation reference first, so the client value may go
// while its requests run. Hooks see each request before it is sent (`before_send`), may replace a
// bytes body (`with_body`) and see each reply head or status error (`after_reply`).
#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "gantry/http/bytes.h"
#include "gantry/http/client.h"
#include "gantry/http/error.h"
#include "gantry/http/headers.h"

namespace gantry_http {

enum class Version : std::uint8_t { http09, http10, http11, http2, http3 };
std::string_view version_text(Version version);  // "HTTP/1.1", "HTTP/2", ...

// Typed values a request's builder attaches for the hooks, at most one of each type. The
// implementation neither sends nor reads them.
class Extensions {
 public:
  template <class T>
  void insert(T value) {
    values_[std::type_index(typeid(T))] = std::make_shared<T>(std::move(value));
  }
  template <class T>
  const T* get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<const T*>(it->second.get());
  }
  bool empty() const { return values_.empty(); }
  // Takes every value of `other`; a value of the same type is replaced.
  void merge(Extensions other) {
    for (auto& [type, value] : other.values_)
      values_[type] = std::move(value);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<const void>> values_;
};

struct MultipartPart {
  std::string name;
  // A shared buffer, an owned buffer, or bytes that live as long as the program. Only a shared
  // buffer carries its file name and content type onto the wire; the other two are plain fields.
  std::variant<Bytes, std::string, std::string_view> content;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
};

struct MultipartForm {
  std::vector<MultipartPart> parts;
};

using RequestBody = std::variant<Bytes, MultipartForm>;

struct HttpRequest {
  std::string method = "GET";  // a standard method or an extension token
  std::string url;             // absolute: scheme, authority, path and query
  Version version = Version::http11;
  HeaderMap headers;
  Extensions extensions;
  RequestBody body;
  // False for requests that carry a login (token and bearer requests): a redirect is answered
  // as it came, with its 3xx status, instead of being followed.
  bool follow_redirects = true;
  // False: the connection is closed after the reply instead of kept for a later request.
  bool keep_connection = true;
};

// Builds a request, refusing a method that is no token ("Http error: invalid HTTP method").
Result<HttpRequest> make_request(std::string method, std::string url, RequestBody body = Bytes());
// Appends a header, refusing what the message layer refuses ("Http error: invalid HTTP header
// name", "Http error: failed to parse header value").
Result<void> add_header(HttpRequest& request, std::string_view name, std::string_view value,
                        bool sensitive = false);

// What hooks see of the request being sent; valid for one hook call.
struct RequestView {
  const std::string& method;
  const std::string& url;
  const Extensions& extensions;
};

struct RequestHead {
  const std::string& method;
  const std::string& url;
  Version version;
  const HeaderMap& headers;
  const Extensions& extensions;
};

struct HttpReply {
  std::uint16_t status = 0;
  Version version = Version::http11;
  HeaderMap headers;
  Extensions extensions;
  // The whole body, read only when awaited, once; dropping it unread releases the transfer.
  asio::awaitable<Result<Bytes>> body;
};

// A reply body as chunks; nullopt after the last item. One `next` at a time.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  virtual asio::awaitable<std::optional<Result<Bytes>>> next() = 0;
};

struct HttpStreamedReply {
  std::uint16_t status = 0;
  Version version = Version::http11;
  HeaderMap headers;
  Extensions extensions;
  std::unique_ptr<BodyStream> body;
};

class HttpClientImpl {
 public:
  virtual ~HttpClientImpl() = default;
  // A request whose body is bytes.
  virtual asio::awaitable<Result<HttpReply>> send(HttpRequest request) const = 0;
  // A request whose body is a multipart form.
  virtual asio::awaitable<Result<HttpReply>> send_multipart(HttpRequest request) const = 0;
  // A request whose body is bytes, its reply read as it arrives.
  virtual asio::awaitable<Result<HttpStreamedReply>> send_streaming(HttpRequest request) const = 0;
};

class HttpHook {
 public:
  virtual ~HttpHook() = default;
  // An error refuses the request: later hooks and the implementation are not called.
  virtual asio::awaitable<std::optional<HttpError>> before_send(RequestView request) const;
  // Bytes bodies only: the body to send (the same or changed), or an error that refuses.
  virtual asio::awaitable<Result<Bytes>> with_body(RequestView request, RequestHead head,
                                                   Bytes body) const;
  // Sees each reply head, or a status error's status and headers. An error replaces a reply
  // (never a status error).
  virtual asio::awaitable<std::optional<HttpError>> after_reply(RequestView request,
                                                                std::uint16_t status,
                                                                const HeaderMap& headers) const;
};

// A body that is already there (fakes and tests).
asio::awaitable<Result<Bytes>> ready_body(Result<Bytes> body);

}  // namespace gantry_http

// The send of an `HttpClient`: the hook passes around the implementation's operation.
#include "gantry/http/http.h"

#include <type_traits>

namespace gantry_http {

std::string_view version_text(Version version) {
  switch (version) {
    case Version::http09:
      return "HTTP/0.9";
    case Version::http10:
      return "HTTP/1.0";
    case Version::http11:
      return "HTTP/1.1";
    case Version::http2:
      return "HTTP/2.0";
    case Version::http3:
      return "HTTP/3.0";
  }
  return "HTTP/1.1";
}

Result<HttpRequest> make_request(std::string method, std::string url, RequestBody body) {
  if (!is_token(method))
    return std::unexpected(HttpError(HttpError::Protocol{"invalid HTTP method"}));
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.body = std::move(body);
  return request;
}

Result<void> add_header(HttpRequest& request, std::string_view name, std::string_view value,
                        bool sensitive) {
  auto added = request.headers.append(name, value, sensitive);
  if (added) return {};
  return std::unexpected(
      HttpError(HttpError::Protocol{std::string(header_refusal_text(added.error()))}));
}

asio::awaitable<std::optional<HttpError>> HttpHook::before_send(RequestView) const {
  co_return std::nullopt;
}

asio::awaitable<Result<Bytes>> HttpHook::with_body(RequestView, RequestHead, Bytes body) const {
  co_return body;
}

asio::awaitable<std::optional<HttpError>> HttpHook::after_reply(RequestView, std::uint16_t,
                                                                const HeaderMap&) const {
  co_return std::nullopt;
}

asio::awaitable<Result<Bytes>> ready_body(Result<Bytes> body) {
  co_return body;
}

namespace {

asio::awaitable<Result<HttpReply>> call_implementation(const HttpClientImpl& implementation,
                                                       HttpRequest request, HttpReply*) {
  if (std::holds_alternative<MultipartForm>(request.body)) {
    return implementation.send_multipart(std::move(request));
  }
  return implementation.send(std::move(request));
}

asio::awaitable<Result<HttpStreamedReply>> call_implementation(const HttpClientImpl& implementation,
                                                               HttpRequest request,
                                                               HttpStreamedReply*) {
  return implementation.send_streaming(std::move(request));
}

// Hooks are awaited one after another; locals hold every value handed to them (see the note on
// co_await temporaries in async/task.h).
template <class Reply>
asio::awaitable<Result<Reply>> run_send(HttpClient::Hooks hooks,
                                        std::shared_ptr<const HttpClientImpl> implementation,
                                        HttpRequest request) {
  {
    const RequestView view{request.method, request.url, request.extensions};
    for (const auto& hook : hooks) {
      auto before = hook->before_send(view);
      auto refusal = co_await std::move(before);
      if (refusal) co_return std::unexpected(std::move(*refusal));
    }
  }

  if (auto* bytes = std::get_if<Bytes>(&request.body)) {
    const RequestView view{request.method, request.url, request.extensions};
    const RequestHead head{request.method, request.url, request.version, request.headers,
                           request.extensions};
    Bytes body = std::move(*bytes);
    for (const auto& hook : hooks) {
      auto pass = hook->with_body(view, head, std::move(body));
      auto passed = co_await std::move(pass);
      if (!passed) co_return std::unexpected(std::move(passed.error()));
      body = std::move(*passed);
    }
    request.body = std::move(body);
  }

  // The request moves into the implementation; the hooks' view of it lives on in these copies.
  const std::string method = request.method;
  const std::string url = request.url;
  const Extensions extensions = request.extensions;
  const RequestView view{method, url, extensions};

  Reply* tag = nullptr;
  auto operation = call_implementation(*implementation, std::move(request), tag);
  auto result = co_await std::move(operation);

  if (!result) {
    const auto* status_error = result.error().template get<HttpError::StatusWithMessage>();
    if (!status_error) co_return result;
    for (const auto& hook : hooks) {
      auto after = hook->after_reply(view, status_error->status, status_error->headers);
      auto refusal = co_await std::move(after);
      if (refusal) break;  // a hook's error never replaces a status error
    }
    co_return result;
  }

  for (const auto& hook : hooks) {
    auto after = hook->after_reply(view, result->status, result->headers);
    auto refusal = co_await std::move(after);
    if (refusal) co_return std::unexpected(std::move(*refusal));
  }
  co_return result;
}

}  // namespace

asio::awaitable<Result<HttpReply>> HttpClient::send(HttpRequest request) const {
  return run_send<HttpReply>(hooks_, implementation_, std::move(request));
}

asio::awaitable<Result<HttpStreamedReply>> HttpClient::send_streaming(HttpRequest request) const {
  return run_send<HttpStreamedReply>(hooks_, implementation_, std::move(request));
}

}  // namespace gantry_http

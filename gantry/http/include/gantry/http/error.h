// The HTTP client layer's error, `HttpError`, in eight kinds with fixed display texts:
//
//   Protocol             "Http error: " + the message layer's text
//   StatusWithMessage    "Invalid status code 404 Not Found with message: " + the body's text
//   InvalidHeaderValue   "Header value outside of legal range: failed to parse header value"
//   HeadersInErrorState  "Request in error state, cannot access headers"
//   StreamEnded          "Stream ended"
//   InvalidContentType   "Invalid content type was returned: " + the value, quoted
//   Client               "Http client error: " + the implementation's error
//   ClientUnavailable    "Http client unavailable: " + why no client could be built
//
// The layer passes every error through unchanged; only the completion driver maps them into its
// own error. Errors of the implementation are `ErrorSource` values with a display text, a debug
// form and a chain of causes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "gantry/http/headers.h"

namespace gantry_http {

class ErrorSource {
 public:
  virtual ~ErrorSource() = default;
  virtual std::string text() const = 0;
  virtual std::string debug() const { return text(); }
  virtual std::shared_ptr<const ErrorSource> source() const { return nullptr; }
};

// An error that is only a text (the TLS client's own messages).
class MessageError final : public ErrorSource {
 public:
  explicit MessageError(std::string text, std::shared_ptr<const ErrorSource> source = nullptr)
      : text_(std::move(text)), source_(std::move(source)) {}
  std::string text() const override { return text_; }
  std::shared_ptr<const ErrorSource> source() const override { return source_; }

 private:
  std::string text_;
  std::shared_ptr<const ErrorSource> source_;
};

// The error's text, then ": " and the text of each cause, nearest first.
std::string error_chain_text(const ErrorSource& error);

// "404 Not Found"; a code without a canonical reason shows "<unknown status code>".
std::string status_text(std::uint16_t status);
// The canonical reason phrase, or empty.
std::string_view canonical_reason(std::uint16_t status);

class HttpError {
 public:
  struct Protocol {
    std::string text;
  };
  struct StatusWithMessage {
    HeaderMap headers;
    std::string message;
    std::uint16_t status = 0;
  };
  struct InvalidHeaderValue {};
  struct HeadersInErrorState {};
  struct StreamEnded {};
  struct InvalidContentType {
    HeaderValue value;
  };
  struct Client {
    std::shared_ptr<const ErrorSource> error;
  };
  struct ClientUnavailable {
    std::shared_ptr<const ErrorSource> error;
  };

  // In the order of the kinds above; `kind.index()` numbers them.
  using Kind = std::variant<Protocol, StatusWithMessage, InvalidHeaderValue, HeadersInErrorState,
                            StreamEnded, InvalidContentType, Client, ClientUnavailable>;

  // Errors convert from their kinds.
  HttpError(Kind kind) : kind_(std::move(kind)) {}  // NOLINT
  template <class K>
  requires std::is_constructible_v<Kind, K&&> &&
      (!std::is_same_v<std::decay_t<K>, Kind>)&&(!std::is_same_v<std::decay_t<K>, HttpError>)
          HttpError(K&& kind)
      : kind_(std::forward<K>(kind)) {}  // NOLINT

  static HttpError client(std::shared_ptr<const ErrorSource> error) {
    return Kind{Client{std::move(error)}};
  }
  static HttpError client_message(std::string text) {
    return client(std::make_shared<MessageError>(std::move(text)));
  }

  const Kind& kind() const { return kind_; }
  Kind& kind() { return kind_; }
  template <class K>
  const K* get() const {
    return std::get_if<K>(&kind_);
  }
  template <class K>
  bool is() const {
    return std::holds_alternative<K>(kind_);
  }

  std::string text() const;

 private:
  Kind kind_;
};

}  // namespace gantry_http

// The one error type of a model call.
//
// Every failure of a call, wherever it happens (building the request, the HTTP exchange, reading
// the reply, the provider's own error reply, the stall time-out), is one `CompletionError` with a
// fixed display text and a kind name. The driver never retries: the transient flag that
// `to_error_record` computes is what the turn layer decides retries by.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gantry/core/completion/error_fields.h"
#include "gantry/core/completion/failure.h"
#include "gantry/http/error.h"
#include "gantry/http/headers.h"
#include "json/json.h"

namespace gantry_core::completion {

// An error value with a text and the chain of errors that caused it, outermost first.
struct ErrorChain {
  std::string text;
  std::vector<std::string> sources;
  bool operator==(const ErrorChain&) const = default;
};

// One option an upstream cannot honour.
struct OptionRefusal {
  std::string provider;  // the wire's provider id
  std::string model;
  std::string reason;
  std::string option;  // a kind name, a body key or a composed name
  bool operator==(const OptionRefusal&) const = default;
};

class CompletionError {
 public:
  // The HTTP client layer's error, shared so that copies of the error stay cheap.
  struct HttpError {
    std::shared_ptr<const gantry_http::HttpError> error;
  };
  struct JsonError {
    std::shared_ptr<const json::Error> error;
  };
  struct UrlError {
    std::string text;
  };
  struct RequestError {
    std::shared_ptr<const ErrorChain> error;
  };
  struct ResponseError {
    std::string text;
  };
  struct ProviderError {
    std::string text;
  };
  struct ProviderResponseError {
    providers::ProviderResponseError reply;
  };
  struct InvalidAuthentication {
    providers::ProviderResponseError reply;
  };
  struct CachedContentExpired {
    providers::ProviderResponseError reply;
    std::string name;
  };
  struct EmbeddingDimensionMismatch {
    std::string provider;
    std::uint64_t returned = 0;
    std::uint64_t expected = 0;
  };
  struct Recorded {
    std::shared_ptr<const serve::ServeFailure> record;
  };
  struct IncompleteReply {};
  struct TimeoutError {
    std::chrono::nanoseconds stall{};
    // Whether the turn layer may try the call again; a connection may make its stalls final.
    bool transient = true;
  };
  struct UnsupportedOption {
    OptionRefusal refusal;
  };

  using Variant = std::variant<HttpError, JsonError, UrlError, RequestError, ResponseError,
                               ProviderError, ProviderResponseError, InvalidAuthentication,
                               CachedContentExpired, EmbeddingDimensionMismatch, Recorded,
                               IncompleteReply, TimeoutError, UnsupportedOption>;

  template <class V>
  requires std::is_constructible_v<Variant, V&&> CompletionError(V&& variant)
      : value_(std::forward<V>(variant)) {}

  static CompletionError from_http(gantry_http::HttpError error);
  static CompletionError from_json(json::Error error);
  static CompletionError request_error(std::string text, std::vector<std::string> sources = {});
  static CompletionError response_error(std::string text);

  const Variant& value() const { return value_; }
  Variant& value() { return value_; }
  template <class V>
  const V* get() const {
    return std::get_if<V>(&value_);
  }

  // The fixed display text, e.g. "RequestError: ...", "TimeoutError: the streamed reply sent
  // nothing for 300s".
  std::string text() const;
  // The kind name the error record carries: "http", "json", "request", "provider_response" ...
  std::string_view kind_name() const;
  serve::FailureKind kind() const;

  // The provider's error reply carried by ProviderResponseError, InvalidAuthentication and
  // CachedContentExpired.
  const providers::ProviderResponseError* provider_reply() const;

 private:
  Variant value_;
};

// Facts from the reply head added to an error after the fact. Each touches only the variants
// that carry a provider reply (and Recorded) and leaves every other error unchanged.
CompletionError with_status_code(CompletionError error, std::uint16_t status);
CompletionError with_call_context(CompletionError error, std::optional<std::string> request_id);
CompletionError map_transport_error(CompletionError error,
                                    std::optional<gantry_http::HeaderMap> headers);

// The serve layer's record of the error, with the transient flag the turn layer retries by.
serve::ServeFailure to_error_record(const CompletionError& error);

// The status test of the transient flag: 408, 425, 429 and 500 to 599.
constexpr bool transient_status(std::uint16_t status) {
  return status == 408 || status == 425 || status == 429 || (status >= 500 && status <= 599);
}

}  // namespace gantry_core::completion

#include "gantry/core/completion/error.h"

#include <fmt/format.h>

#include "gantry/http/deadline.h"

namespace gantry_core::serve {

std::string_view kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::tool:
      return "tool";
    case FailureKind::http:
      return "http";
    case FailureKind::json:
      return "json";
    case FailureKind::url:
      return "url";
    case FailureKind::request:
      return "request";
    case FailureKind::response:
      return "response";
    case FailureKind::provider:
      return "provider";
    case FailureKind::provider_response:
      return "provider_response";
    case FailureKind::internal:
      return "internal";
    case FailureKind::cancelled:
      return "cancelled";
    case FailureKind::timeout:
      return "timeout";
    case FailureKind::handler_unavailable:
      return "handler_unavailable";
    case FailureKind::divergence:
      return "divergence";
    case FailureKind::denied:
      return "denied";
    case FailureKind::other:
      return "other";
  }
  return "other";
}

bool ServeFailure::operator==(const ServeFailure& other) const {
  auto same_reply = [&] {
    if (!provider_response || !other.provider_response) {
      return !provider_response && !other.provider_response;
    }
    return *provider_response == *other.provider_response;
  };
  return kind == other.kind && tool_kind == other.tool_kind && retryable == other.retryable &&
         message == other.message && notes == other.notes && http_status == other.http_status &&
         request_id == other.request_id && code == other.code && refusal == other.refusal &&
         same_reply();
}

}  // namespace gantry_core::serve

namespace gantry_core::completion {

namespace {

using providers::ProviderResponseError;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The word of the provider's error: its code, or the word of the error object in its body.
std::optional<std::string> error_word(const ProviderResponseError& reply) {
  if (reply.code) return reply.code;
  auto body = json::parse(reply.body, {json::Duplicates::keep_last});
  if (!body) return std::nullopt;
  auto fields = providers::find_error_object(*body);
  if (!fields) return std::nullopt;
  return fields->word;
}

bool reply_transient(const ProviderResponseError& reply) {
  if (reply.refusal) return false;
  // A 2xx status carried an error inside the body (a streamed error event): the word decides.
  if (reply.status != 0 && (reply.status < 200 || reply.status > 299)) {
    return transient_status(reply.status);
  }
  auto word = error_word(reply);
  auto judged = providers::classify_provider_error(
      std::nullopt, word ? std::optional<std::string_view>(*word) : std::nullopt);
  if (judged == providers::ErrorClass::transient) return true;
  if (judged == providers::ErrorClass::permanent) return false;
  return reply.transient.value_or(false);
}

ProviderResponseError* reply_of(CompletionError::Variant& value) {
  if (auto* e = std::get_if<CompletionError::ProviderResponseError>(&value)) return &e->reply;
  if (auto* e = std::get_if<CompletionError::InvalidAuthentication>(&value)) return &e->reply;
  if (auto* e = std::get_if<CompletionError::CachedContentExpired>(&value)) return &e->reply;
  return nullptr;
}

// Applies `change` to the provider reply the error carries, or to a copy of the record of a
// Recorded error (whose reply, when it has one, is changed too).
template <class Change, class ChangeRecord>
CompletionError change_reply(CompletionError error, Change&& change, ChangeRecord&& change_record) {
  if (ProviderResponseError* reply = reply_of(error.value())) {
    change(*reply);
    return error;
  }
  if (auto* recorded = std::get_if<CompletionError::Recorded>(&error.value())) {
    if (!recorded->record) return error;
    auto record = std::make_shared<serve::ServeFailure>(*recorded->record);
    if (record->provider_response) {
      auto reply = std::make_shared<ProviderResponseError>(*record->provider_response);
      change(*reply);
      record->provider_response = std::move(reply);
    }
    change_record(*record);
    recorded->record = std::move(record);
  }
  return error;
}

}  // namespace

CompletionError CompletionError::from_http(gantry_http::HttpError error) {
  return HttpError{std::make_shared<const gantry_http::HttpError>(std::move(error))};
}

CompletionError CompletionError::from_json(json::Error error) {
  return JsonError{std::make_shared<const json::Error>(std::move(error))};
}

CompletionError CompletionError::request_error(std::string text, std::vector<std::string> sources) {
  return RequestError{
      std::make_shared<const ErrorChain>(ErrorChain{std::move(text), std::move(sources)})};
}

CompletionError CompletionError::response_error(std::string text) {
  return ResponseError{std::move(text)};
}

std::string CompletionError::text() const {
  return std::visit(
      Overloaded{
          [](const HttpError& e) { return "HttpError: " + (e.error ? e.error->text() : ""); },
          [](const JsonError& e) { return "JsonError: " + (e.error ? e.error->text() : ""); },
          [](const UrlError& e) { return "UrlError: " + e.text; },
          [](const RequestError& e) { return "RequestError: " + (e.error ? e.error->text : ""); },
          [](const ResponseError& e) { return "ResponseError: " + e.text; },
          [](const ProviderError& e) { return "ProviderError: " + e.text; },
          [](const ProviderResponseError& e) { return "ProviderResponseError: " + e.reply.text(); },
          [](const InvalidAuthentication& e) {
            return "invalid authentication: " + e.reply.text();
          },
          [](const CachedContentExpired& e) {
            return fmt::format("cached content `{}` is expired or was deleted: {}", e.name,
                               e.reply.body);
          },
          [](const EmbeddingDimensionMismatch& e) {
            return fmt::format(
                "{} embedding response returned {}-dimension vectors, but the model was created "
                "with {} dimensions; this provider does not resize embeddings",
                e.provider, e.returned, e.expected);
          },
          [](const Recorded& e) { return e.record ? e.record->message : std::string(); },
          [](const IncompleteReply&) {
            return std::string("ResponseError: the reply ended before the provider ended it");
          },
          [](const TimeoutError& e) {
            return fmt::format("TimeoutError: the streamed reply sent nothing for {}s",
                               gantry_http::seconds_text(e.stall));
          },
          [](const UnsupportedOption& e) {
            return fmt::format("RequestError: `{}` is not supported by {} model `{}`: {}",
                               e.refusal.option, e.refusal.provider, e.refusal.model,
                               e.refusal.reason);
          },
      },
      value_);
}

serve::FailureKind CompletionError::kind() const {
  using serve::FailureKind;
  return std::visit(
      Overloaded{
          [](const HttpError&) { return FailureKind::http; },
          [](const JsonError&) { return FailureKind::json; },
          [](const UrlError&) { return FailureKind::url; },
          [](const RequestError&) { return FailureKind::request; },
          [](const UnsupportedOption&) { return FailureKind::request; },
          [](const ResponseError&) { return FailureKind::response; },
          [](const EmbeddingDimensionMismatch&) { return FailureKind::response; },
          [](const IncompleteReply&) { return FailureKind::response; },
          [](const ProviderError&) { return FailureKind::provider; },
          [](const ProviderResponseError&) { return FailureKind::provider_response; },
          [](const InvalidAuthentication&) { return FailureKind::provider_response; },
          [](const CachedContentExpired&) { return FailureKind::provider_response; },
          [](const TimeoutError&) { return FailureKind::timeout; },
          [](const Recorded& e) { return e.record ? e.record->kind : FailureKind::internal; },
      },
      value_);
}

std::string_view CompletionError::kind_name() const {
  return serve::kind_name(kind());
}

const providers::ProviderResponseError* CompletionError::provider_reply() const {
  return reply_of(const_cast<Variant&>(value_));
}

CompletionError with_status_code(CompletionError error, std::uint16_t status) {
  return change_reply(
      std::move(error),
      [&](ProviderResponseError& reply) {
        if (reply.status == 0) reply.status = status;
      },
      [&](serve::ServeFailure& record) {
        if (!record.http_status) record.http_status = status;
        if (!record.provider_response) return;
        if (!record.request_id) record.request_id = record.provider_response->provider_request_id;
        if (!record.code) record.code = record.provider_response->code;
      });
}

CompletionError with_call_context(CompletionError error, std::optional<std::string> request_id) {
  return change_reply(
      std::move(error),
      [&](ProviderResponseError& reply) {
        if (!reply.provider_request_id) reply.provider_request_id = request_id;
      },
      [&](serve::ServeFailure& record) {
        if (!record.request_id) record.request_id = request_id;
      });
}

CompletionError map_transport_error(CompletionError error,
                                    std::optional<gantry_http::HeaderMap> headers) {
  return change_reply(
      std::move(error),
      [&](ProviderResponseError& reply) {
        if (!reply.headers) reply.headers = headers;
      },
      [](serve::ServeFailure&) {});
}

serve::ServeFailure to_error_record(const CompletionError& error) {
  if (const auto* recorded = error.get<CompletionError::Recorded>()) {
    if (recorded->record) return *recorded->record;
  }
  serve::ServeFailure record;
  record.kind = error.kind();
  record.message = error.text();
  const auto& value = error.value();
  if (const auto* http = std::get_if<CompletionError::HttpError>(&value); http && http->error) {
    const gantry_http::HttpError& inner = *http->error;
    if (const auto* status = inner.get<gantry_http::HttpError::StatusWithMessage>()) {
      record.retryable = transient_status(status->status);
    } else {
      record.retryable = inner.is<gantry_http::HttpError::StreamEnded>() ||
                         inner.is<gantry_http::HttpError::Client>();
    }
  } else if (const auto* provider = std::get_if<CompletionError::ProviderResponseError>(&value)) {
    record.retryable = reply_transient(provider->reply);
  } else if (std::holds_alternative<CompletionError::IncompleteReply>(value)) {
    record.retryable = true;
  } else if (const auto* stalled = std::get_if<CompletionError::TimeoutError>(&value)) {
    record.retryable = stalled->transient;
  }
  if (const auto* json = std::get_if<CompletionError::JsonError>(&value); json && json->error) {
    record.notes.push_back(json->error->text());
  } else if (const auto* url = std::get_if<CompletionError::UrlError>(&value)) {
    record.notes.push_back(url->text);
  } else if (const auto* request = std::get_if<CompletionError::RequestError>(&value);
             request && request->error) {
    record.notes.push_back(request->error->text);
    for (const auto& source : request->error->sources)
      record.notes.push_back(source);
  }
  if (const ProviderResponseError* reply = error.provider_reply()) {
    if (reply->status != 0) record.http_status = reply->status;
    record.request_id = reply->provider_request_id;
    record.code = error_word(*reply);
    record.refusal = reply->refusal;
    record.provider_response = std::make_shared<const ProviderResponseError>(*reply);
  }
  return record;
}

}  // namespace gantry_core::completion

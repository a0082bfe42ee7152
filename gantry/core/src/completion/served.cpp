// The served-call vocabulary: kind names, request equality and the serve core's own failures.
#include "gantry/core/completion/served.h"

#include <fmt/format.h>

#include "gantry/core/completion/error.h"

namespace gantry_core::serve {

// Names and compares served requests, moves outcomes between their ready and general forms, and
// builds failures. Requests of different kinds are never equal; completions and custom calls have
// their own comparison, and the remaining kinds use their type's own equality. The failure
// builders share one record type, so a panic or a reply cut short travels like other failures.
std::string_view kind_name(EffectKind kind) {
  static constexpr std::string_view names[] = {"completion", "tool_call", "embed",
                                               "rerank",     "retrieve",  "custom"};
  return names[std::size_t(kind)];
}

std::string_view ServedRequest::shown_kind() const {
  // A custom request shows its own kind when it has one, even an empty one; without it the generic
  // name custom is shown.
  if (const auto* custom = std::get_if<Custom>(&value); custom && custom->kind) {
    return *custom->kind;
  }
  return kind_name(kind());
}

bool operator==(const ServedRequest& a, const ServedRequest& b) {
  if (a.value.index() != b.value.index()) return false;
  if (const auto* x = std::get_if<ServedRequest::Completion>(&a.value)) {
    const auto& y = std::get<ServedRequest::Completion>(b.value);
    if (x->stream != y.stream) return false;
    // The cheap comparison comes first and also covers two absent requests. After it, one absent
    // request means unequal, and only two present ones are compared in depth.
    if (x->request == y.request) return true;
    return x->request && y.request && completion::requests_equal(*x->request, *y.request);
  }
  if (const auto* x = std::get_if<ServedRequest::Custom>(&a.value)) {
    const auto& y = std::get<ServedRequest::Custom>(b.value);
    // An absent kind compares equal to an empty one.
    const std::string_view xk = x->kind ? std::string_view(*x->kind) : "";
    const std::string_view yk = y.kind ? std::string_view(*y.kind) : "";
    return x->payload == y.payload && xk == yk;
  }
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, ServedRequest::Completion> ||
                      std::is_same_v<T, ServedRequest::Custom>) {
          return false;  // handled above
        } else {
          // The get cannot throw, since both variants were found to hold the same alternative at
          // the top.
          return x == std::get<T>(b.value);
        }
      },
      a.value);
}

ServedOutcome ServedOutcome::from(ReadyOutcome ready) {
  if (auto* failure = std::get_if<ServeFailure>(&ready.value)) {
    return ServedOutcome{std::move(*failure)};
  }
  return ServedOutcome{std::move(std::get<ServedAnswer>(ready.value))};
}

// Moves out an answer or a failure; an outcome holding anything else gives nullopt and keeps its
// value.
std::optional<ReadyOutcome> ServedOutcome::take_ready() && {
  if (auto* answer = std::get_if<ServedAnswer>(&value)) return ReadyOutcome{std::move(*answer)};
  if (auto* failure = std::get_if<ServeFailure>(&value)) return ReadyOutcome{std::move(*failure)};
  return std::nullopt;
}

ServeFailure serve_failure(FailureKind kind, std::string message) {
  ServeFailure failure;
  failure.kind = kind;
  failure.message = std::move(message);
  return failure;
}

ServeFailure panic_failure(std::string_view text) {
  return serve_failure(FailureKind::internal, fmt::format("panicked: {}", text));
}

ServeFailure ended_early_failure() {
  return completion::to_error_record(
      completion::CompletionError(completion::CompletionError::IncompleteReply{}));
}

}  // namespace gantry_core::serve

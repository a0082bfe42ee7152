// Masking secret-looking values in tool results before they reach a conversation or a record.
#include <span>
#include <utility>

#include "gantry/core/telemetry/secrets.h"
#include "gantry/ecs/tools/calls.h"

namespace gantry_ecs::tools {

namespace serve = gantry_core::serve;
namespace message = gantry_core::completion::message;
using gantry_core::telemetry::mask_secrets_in_text;
using gantry_core::telemetry::redact_tool_output;

namespace {

// The answer's blocks masked, or none when no block holds a span. An error's own message is
// masked with its blocks: it is the same text for the record that the blocks are for the model.
std::optional<message::ToolDisposition> redacted_disposition(
    const message::ToolDisposition& disposition) {
  return std::visit(
      [&](const auto& answer) -> std::optional<message::ToolDisposition> {
        using A = std::decay_t<decltype(answer)>;
        if constexpr (std::is_same_v<A, message::ToolDisposition::Success> ||
                      std::is_same_v<A, message::ToolDisposition::Skipped>) {
          auto masked = redact_tool_output(std::span(answer.output));
          if (!masked) return std::nullopt;
          A copy = answer;
          copy.output = std::move(*masked);
          return message::ToolDisposition{std::move(copy)};
        } else {
          auto masked = redact_tool_output(std::span(answer.error.model_output));
          auto text = mask_secrets_in_text(answer.error.message);
          if (!masked && !text) return std::nullopt;
          A copy = answer;
          if (masked) copy.error.model_output = std::move(*masked);
          if (text) copy.error.message = std::move(*text);
          return message::ToolDisposition{std::move(copy)};
        }
      },
      disposition.value);
}

}  // namespace

std::optional<stage::Outcome> redacted_outcome(const stage::Outcome& outcome) {
  if (const serve::ServeFailure* failure = outcome.as_failure()) {
    std::optional<std::string> text = mask_secrets_in_text(failure->message);
    if (!text) return std::nullopt;
    serve::ServeFailure copy = *failure;
    copy.message = std::move(*text);
    return stage::Outcome::failure(std::move(copy));
  }
  const serve::ServedAnswer* answer = outcome.as_answer();
  const auto* tool = answer ? std::get_if<serve::ServedAnswer::ToolCall>(&answer->value) : nullptr;
  if (!tool) return std::nullopt;
  std::optional<message::ToolDisposition> masked = redacted_disposition(tool->disposition);
  if (!masked) return std::nullopt;
  return stage::Outcome{serve::ReadyOutcome::answer(
      serve::ServedAnswer{serve::ServedAnswer::ToolCall{std::move(*masked)}})};
}

void redact_results(UnsettledToolOutcomes outcomes) {
  for (auto [outcome, effect] : outcomes) {
    std::optional<stage::Outcome> masked = redacted_outcome(outcome.read());
    if (!masked) continue;
    // The first outcome is the record's earlier outcome once another replaces this one.
    stage::Effect& own = effect.bypass_change_detection();
    if (own.first_outcome && *own.first_outcome == outcome.read()) own.first_outcome = masked;
    *outcome = std::move(*masked);
  }
}

}  // namespace gantry_ecs::tools

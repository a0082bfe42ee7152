// Texts the turn module makes: answers of tool calls that did not finish or whose arguments were
// cut off, and the text of a reply that fails its turn.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gantry/core/completion/message.h"
#include "gantry/core/completion/request.h"

namespace gantry_ecs::turn {

// "Not run: {reason}." for a call that never started; for a started one "Stopped: {reason}."
// followed by a warning that it may have partly run, or that it only read. The reason is trimmed
// and loses every trailing full stop.
std::string not_finished(std::string_view reason, bool started, bool may_change);

// The answer of a call whose arguments the reply's output limit cut off, quoting at most 200
// characters of the arguments received.
std::string output_limit_feedback(std::string_view tool, std::string_view arguments);

// Why a reply ended.
enum class FinishReason : std::uint8_t { Stop, Length, ToolCalls, ContentFilter, Other };
std::string_view name(FinishReason reason);

// How a reply ended as a class: normally, with the provider failing the turn, or with another
// failure. The two failure classes carry the failure's text.
struct FinishClass {
  enum class Kind : std::uint8_t { normal, provider_failed, failed };
  Kind kind = Kind::normal;
  std::string failure;
};

// The reply's class and reason as its stop reason gives them: an error stop is the provider
// failing the turn, an aborted one another failure.
FinishClass finish_class(const gantry_core::completion::CompletionReply& reply);
std::optional<FinishReason> finish_reason(const gantry_core::completion::CompletionReply& reply);

// The text of a reply that fails its turn, or none.
std::optional<std::string> turn_failed_feedback(
    std::span<const gantry_core::completion::message::AssistantContent> items,
    const FinishClass& finish, std::optional<FinishReason> reason);

}  // namespace gantry_ecs::turn

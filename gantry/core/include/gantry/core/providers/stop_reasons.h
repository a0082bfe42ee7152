// How a provider's finish reason ends a reply, shared by the wires' reply readers: each maps its
// own reasons onto the catalog's finish reasons and ends the reply as the Chat reader does.
#pragma once

#include <optional>
#include <string>

#include "gantry/core/catalog/dialect.h"
#include "gantry/core/completion/message.h"

namespace gantry_core::providers {

// How a Chat finish reason ends the reply, as the Responses reader ends its own: the mapped
// status, the provider's stop note, and the raw text of a reason the wire could not map.
struct ChatStop {
  std::optional<completion::message::StopReason> stop;
  std::optional<std::string> stop_note;
  std::optional<std::string> unknown_finish;
};
ChatStop chat_stop(const std::optional<catalog::FinishReason>& reason, bool accept_unknown);

}  // namespace gantry_core::providers

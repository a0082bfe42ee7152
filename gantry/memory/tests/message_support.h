// Messages and conversation states as the memory log tests build and compare them.
#pragma once

#include <memory>
#include <string>

#include "gantry/core/completion/message.h"
#include "gantry/core/conversation/state_json.h"
#include "json/json.h"

namespace memory_test_support {

using MessagePtr = std::shared_ptr<const gantry_core::completion::message::Message>;

// A user message of one text part.
inline MessagePtr user_text(std::string text) {
  namespace message = gantry_core::completion::message;
  return std::make_shared<const message::Message>(
      message::Message::user({message::Text{std::move(text), {}, {}}}));
}

// The conversation's saved state as compact JSON.
inline std::string state_text(const gantry_core::conversation::Conversation& c) {
  return json::write(gantry_core::conversation::state_value(c));
}

}  // namespace memory_test_support

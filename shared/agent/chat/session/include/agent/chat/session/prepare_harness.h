// The chat's harness session: kept while nothing that matters changed, else started anew through
// the chosen harness with the system prompt and the tool list.
#pragma once

#include <expected>
#include <string>

#include "agent/chat/tool_state.h"

namespace corvella::agent {

// A notice for the user in place of sending: the text, and whether it asks the user to sign in
// (from the harness's `ready`), else a plain notice.
struct ChatNotice {
  enum class Kind : std::uint8_t { plain, not_ready, sign_in };
  std::string text;
  Kind kind = Kind::plain;
  bool operator==(const ChatNotice&) const = default;
};

// Makes sure the session has a running harness session; a notice when it can't.
std::expected<void, ChatNotice> prepare_chat_harness(ChatSession& session);

}  // namespace corvella::agent

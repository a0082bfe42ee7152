#include "agent/chat/session/prepare_harness.h"

namespace corvella::agent {

// Until the harness's keep-or-restart rule lands, a session without a harness can't send.
std::expected<void, ChatNotice> prepare_chat_harness(ChatSession& session) {
  if (session.harness) return {};
  return std::unexpected(ChatNotice{"The chat's agent can't be started yet."});
}

}  // namespace corvella::agent

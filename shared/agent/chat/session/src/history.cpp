#include "agent/chat/session/history.h"

namespace corvella::agent {

std::string history_group(std::int64_t, const microsoft::LocalNow&) {
  return "Older";
}
std::vector<HistoryRow> chat_history_groups(const ChatSession&, std::string_view, bool,
                                            const windows::DeckHost&, const microsoft::LocalNow&) {
  return {};
}

}  // namespace corvella::agent

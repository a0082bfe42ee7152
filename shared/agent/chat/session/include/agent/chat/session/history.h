// The saved chats as the history lists them: newest first, grouped "Today", "Yesterday",
// "Previous 7 days" and "Older" by calendar days in the local time zone, optionally only the
// open deck's chats, optionally narrowed by a search text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "agent/account/microsoft/onedrive/drive_items.h"
#include "agent/chat/dispatcher.h"
#include "agent/chat/tool_state.h"
#include "deck_host/deck_host.h"

namespace corvella::agent {

struct HistoryRow {
  std::string id;
  std::string title;
  std::string subtitle;  // "{deck title} · {day}", or the day alone
  std::string group;
  bool current = false;  // the chat open in the pane
  bool operator==(const HistoryRow&) const = default;
};

// The group of a chat updated at `updated_ms`: its calendar date in the zone of `now`, with the
// offset the zone has at that instant, against today's date there.
std::string history_group(std::int64_t updated_ms, const microsoft::LocalNow& now);

// The rows of the history for a search text, for the open deck or for all decks; or why the
// saved chats can't be listed now (chats.db still can't be opened, or the listing failed), which
// the history says instead of showing no chats. A chats.db that couldn't be opened is tried
// again first (`ensure_chat_store`).
std::expected<std::vector<HistoryRow>, std::string> read_chat_history(
    ChatSession& session, std::string_view search, bool all_decks,
    const windows::DeckHost& deck = bridge_deck_host(),
    const microsoft::LocalNow& now = microsoft::local_now());

// `read_chat_history`'s rows; none when the chats can't be listed.
std::vector<HistoryRow> chat_history_groups(
    ChatSession& session, std::string_view search, bool all_decks,
    const windows::DeckHost& deck = bridge_deck_host(),
    const microsoft::LocalNow& now = microsoft::local_now());

}  // namespace corvella::agent

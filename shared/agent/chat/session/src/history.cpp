#include "agent/chat/session/history.h"

#include <chrono>
#include <optional>

#include <date/tz.h>
#include <fmt/format.h>

#include "agent/chat/chat_list.h"
#include "agent/chat/session/folders.h"
#include "base/addin_log.h"

namespace corvella::agent {
namespace {

using Millis = std::chrono::sys_time<std::chrono::milliseconds>;

// The times whose calendar date the zone arithmetic can hold: years -32767 to 32767, kept well
// inside so that adding a zone's offset cannot overflow.
constexpr std::int64_t calendar_limit_ms = 1'000'000'000'000'000LL;

// The number of the calendar day of an instant in the zone (null: UTC), with the offset the
// zone has at that instant.
std::int64_t local_day_number(Millis instant, const date::time_zone* zone) {
  const auto days_of = [](auto local) {
    return std::chrono::floor<std::chrono::days>(local).time_since_epoch().count();
  };
  if (zone == nullptr) return days_of(instant);
  return days_of(zone->to_local(instant));
}

}  // namespace

std::string history_group(std::int64_t updated_ms, const microsoft::LocalNow& now) {
  if (updated_ms > calendar_limit_ms || updated_ms < -calendar_limit_ms) return "Older";
  const std::int64_t today = local_day_number(now.instant, now.zone);
  const std::int64_t day =
      local_day_number(Millis(std::chrono::milliseconds(updated_ms)), now.zone);
  const std::int64_t age = today - day;
  if (age <= 0) return "Today";
  if (age == 1) return "Yesterday";
  if (age <= 7) return "Previous 7 days";
  return "Older";
}

std::expected<std::vector<HistoryRow>, std::string> read_chat_history(
    ChatSession& session, std::string_view search, bool all_decks, const windows::DeckHost& deck,
    const microsoft::LocalNow& now) {
  if (!ensure_chat_store(session)) {
    return std::unexpected(session.store_problem ? *session.store_problem
                                                 : std::string("chats.db isn't open"));
  }
  // What the listing finds about the file (set aside, its index made again) the store tells
  // now, not when the next answer comes: it wakes the pane, whose pump hands the notices out.
  auto listed = list_chats(*session.store, search);
  if (!listed) {
    windows::write_addin_log("chat: " + listed.error());
    return std::unexpected(std::move(listed.error()));
  }
  std::vector<HistoryRow> rows;
  std::optional<std::string> filter_tag;
  if (!all_decks) {
    const std::optional<windows::DeckIdentity> identity = deck.deck_identity();
    filter_tag = identity ? latest_deck_tag(*identity, session.store.get()).value_or("") : "";
  }
  for (const ChatRow& row : *listed) {
    if (filter_tag && (row.deck_tag.empty() || row.deck_tag != *filter_tag)) continue;
    const std::string day = microsoft::format_day(row.updated, now);
    HistoryRow shown;
    shown.id = row.id;
    shown.title = row.title;
    shown.subtitle = row.deck_title.empty()
                         ? day
                         : fmt::format("{}{}{}", row.deck_title, microsoft::detail_separator, day);
    shown.group = history_group(row.updated, now);
    shown.current = row.id == session.chat_id;
    rows.push_back(std::move(shown));
  }
  return rows;
}

std::vector<HistoryRow> chat_history_groups(ChatSession& session, std::string_view search,
                                            bool all_decks, const windows::DeckHost& deck,
                                            const microsoft::LocalNow& now) {
  return read_chat_history(session, search, all_decks, deck, now)
      .value_or(std::vector<HistoryRow>{});
}

}  // namespace corvella::agent

// The history's groups by calendar days in a pinned time zone, and its rows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "agent/chat/chat_store.h"
#include "agent/chat/session/history.h"
#include "session_fixture.h"

namespace corvella::agent::testing {
namespace {

using Millis = std::chrono::sys_time<std::chrono::milliseconds>;

// Milliseconds of a UTC time.
std::int64_t utc_ms(int year, unsigned month, unsigned day, int hour, int minute) {
  // The date converts to midnight UTC of that day, so the hour and minute added below stay in UTC
  // and no time zone enters the result.
  const auto date = std::chrono::sys_days(std::chrono::year(year) / std::chrono::month(month) /
                                          std::chrono::day(day));
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             (date + std::chrono::hours(hour) + std::chrono::minutes(minute)).time_since_epoch())
      .count();
}

// Naming the zone keeps the expected groups the same whatever zone the machine running the tests
// is set to.
microsoft::LocalNow berlin_at(std::int64_t ms) {
  return microsoft::local_now_in(Millis(std::chrono::milliseconds(ms)), "Europe/Berlin");
}

TEST(HistoryGroups, days_are_counted_in_the_zone_with_each_instants_own_offset) {
  struct Case {
    std::string name;
    std::int64_t now;
    std::int64_t updated;
    std::string group;
  };
  // Summer time began in Berlin on 31 March 2024 at 02:00 (UTC+1 to UTC+2).
  const std::int64_t after_change = utc_ms(2024, 3, 31, 10, 0);         // 12:00 CEST
  const std::int64_t just_past_midnight = utc_ms(2024, 3, 31, 22, 30);  // 00:30 CEST, 1 April
  // The first case tells the two offsets apart: 22:30 UTC on 30 March is 23:30 at that instant's
  // own UTC+1, but would be 00:30 on 31 March, so "Today", at the UTC+2 in force at `now`. The day
  // limits are pinned on both sides: 24 March is seven dates back and still in the week, 23 March
  // is eight and is not. A future time counts as today, yet the extreme values of the integer must
  // fall to "Older".
  const std::vector<Case> cases = {
      {"23:30 the evening before the change is yesterday", after_change,
       utc_ms(2024, 3, 30, 22, 30), "Yesterday"},
      {"00:30 on the day of the change is today", after_change, utc_ms(2024, 3, 30, 23, 30),
       "Today"},
      {"23:59 yesterday, a minute ago, is yesterday", just_past_midnight,
       utc_ms(2024, 3, 31, 21, 59), "Yesterday"},
      {"00:01 today is today", just_past_midnight, utc_ms(2024, 3, 31, 22, 1), "Today"},
      {"seven calendar days ago", after_change, utc_ms(2024, 3, 24, 10, 0), "Previous 7 days"},
      {"two calendar days ago", after_change, utc_ms(2024, 3, 29, 10, 0), "Previous 7 days"},
      {"eight calendar days ago", after_change, utc_ms(2024, 3, 23, 10, 0), "Older"},
      {"the future", after_change, utc_ms(2024, 6, 1, 0, 0), "Today"},
      {"beyond the calendar", after_change, std::numeric_limits<std::int64_t>::max(), "Older"},
      {"before the calendar", after_change, std::numeric_limits<std::int64_t>::min(), "Older"},
  };
  for (const Case& c : cases) {
    // A mismatch doesn't end the loop, so the trace tells which case failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(history_group(c.updated, berlin_at(c.now)), c.group);
  }
}

class HistoryTest : public ChatSessionTest {};

TEST_F(HistoryTest, rows_come_newest_first_with_their_subtitles_and_the_open_chat_marked) {
  const std::int64_t now_ms = utc_ms(2024, 3, 31, 10, 0);
  const microsoft::LocalNow now = berlin_at(now_ms);
  session.chat_id = "0000000000e0002";
  // The chats go in as oldest, newest, middle, so rows in insertion order would fail the checks
  // below.
  ASSERT_TRUE(upsert_chat(
      *session.store,
      ChatListing{"0000000000e0001", "Old plan", "/decks/Plan.pptx", "Plan", "tag-plan"},
      utc_ms(2024, 3, 1, 9, 0)));
  ASSERT_TRUE(upsert_chat(
      *session.store, ChatListing{"0000000000e0002", "Now", "/decks/Plan.pptx", "Plan", "tag-plan"},
      now_ms - 5 * 60 * 1000));
  // 26 hours before 12:00 CEST is 09:00 CET on 30 March, since the clock change took an hour:
  // yesterday's date.
  ASSERT_TRUE(upsert_chat(*session.store,
                          ChatListing{"0000000000e0003", "Other deck", "", "", "tag-other"},
                          now_ms - 26 * 3600 * 1000));
  // The tag and path match the first two chats and not the third, which the narrower listing below
  // relies on.
  deck.identity = windows::DeckIdentity{"/decks/Plan.pptx", "Plan.pptx", "tag-plan"};

  const std::vector<HistoryRow> all = chat_history_groups(session, "", true, deck, now);
  // A wrong count must stop the test here, because the checks below index into the rows.
  ASSERT_EQ(all.size(), 3u);
  // The escaped bytes are a middle dot in UTF-8, which parts the deck's title from the day.
  EXPECT_EQ(all[0], (HistoryRow{"0000000000e0002", "Now",
                                "Plan \xC2\xB7 " + microsoft::format_day(now_ms - 300000, now),
                                "Today", true}));
  EXPECT_EQ(all[1].id, "0000000000e0003");
  // With no deck title stored, the subtitle is the day alone, without the dot.
  EXPECT_EQ(all[1].subtitle, microsoft::format_day(now_ms - 26 * 3600 * 1000, now));
  EXPECT_EQ(all[1].group, "Yesterday");
  EXPECT_FALSE(all[1].current);
  EXPECT_EQ(all[2].group, "Older");

  const std::vector<HistoryRow> this_deck = chat_history_groups(session, "", false, deck, now);
  // Passing false leaves out the chat tagged for the other deck, and the order stays newest first.
  ASSERT_EQ(this_deck.size(), 2u);
  EXPECT_EQ(this_deck[1].id, "0000000000e0001");

  // A deck without a tag or a saved path has no chats of its own.
  deck.identity = windows::DeckIdentity{"Presentation1", "Presentation1", ""};
  EXPECT_TRUE(chat_history_groups(session, "", false, deck, now).empty());
  deck.identity.reset();
  EXPECT_TRUE(chat_history_groups(session, "", false, deck, now).empty());

  // No store was opened for this session, so even the listing across decks comes back empty
  // instead of failing.
  ChatSession bare;
  EXPECT_TRUE(chat_history_groups(bare, "", true, deck, now).empty());
}

}  // namespace
}  // namespace corvella::agent::testing

// A DriveItem's place line, age text and document flag.
#include "agent/account/microsoft/onedrive/drive_items.h"

#include <gtest/gtest.h>

namespace corvella::agent::microsoft {
namespace {

using std::chrono::milliseconds;
using std::chrono::sys_time;

// The text must be a valid RFC 3339 time, because the optional is dereferenced without a check.
// The parsed value counts milliseconds from 1970 UTC, so it wraps straight into a sys_time.
sys_time<milliseconds> at(std::string_view rfc3339) {
  return sys_time<milliseconds>(milliseconds(*parse_rfc3339_ms(rfc3339)));
}

std::int64_t ms(std::string_view rfc3339) {
  return *parse_rfc3339_ms(rfc3339);
}

// The cases sit on both sides of each change of unit: 59 s is still "just now" and 60 s is "1m
// ago", while 604799 s, one second short of seven days, is "6d ago". From 604800 s on a date is
// written: seven days before 15 June is "8 Jun", and 200 days before is 28 November of the year
// before, so the year is added.
TEST(FormatDay, ages_change_unit_at_the_minute_hour_day_and_week) {
  const LocalNow now = local_now_in(at("2024-06-15T12:00:00Z"), "UTC");
  struct Case {
    // Negative for a time later than now, as when a server's clock runs ahead; 30 s in the future
    // still reads "just now".
    std::int64_t seconds_ago;
    std::string_view text;
  } cases[] = {
      {-30, "just now"},
      {0, "just now"},
      {59, "just now"},
      {60, "1m ago"},
      {3599, "59m ago"},
      {3600, "1h ago"},
      {86399, "23h ago"},
      {86400, "1d ago"},
      {604799, "6d ago"},
      {604800, "8 Jun"},
      {86400 * 200, "28 Nov 2023"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds_ago);
    // The instant counts milliseconds, so the age in seconds is multiplied by 1000 before it is
    // taken off.
    EXPECT_EQ(format_day(now.instant.time_since_epoch().count() - c.seconds_ago * 1000, now),
              c.text);
  }
}

TEST(FormatDay, a_date_is_written_with_the_offset_in_force_at_that_instant) {
  const LocalNow berlin = local_now_in(at("2024-06-15T12:00:00Z"), "Europe/Berlin");
  // Without the zone the Berlin dates below would prove nothing, so the test stops here.
  ASSERT_NE(berlin.zone, nullptr);
  // Half past midnight on New Year's day in Berlin: this year, though still 2023 in UTC.
  EXPECT_EQ(format_day(ms("2023-12-31T23:30:00Z"), berlin), "1 Jan");
  // The same instant seen from UTC is half an hour before midnight in the old year, so the day,
  // the month and the need for a year all differ.
  EXPECT_EQ(format_day(ms("2023-12-31T23:30:00Z"), local_now_in(berlin.instant, "UTC")),
            "31 Dec 2023");
  // Summer time began at 01:00 UTC that night: 22:30 UTC is already 00:30 the next day.
  EXPECT_EQ(format_day(ms("2024-03-31T22:30:00Z"), berlin), "1 Apr");
  // Winter time is one hour ahead: 23:30 UTC is 00:30 on 1 February.
  EXPECT_EQ(format_day(ms("2024-01-31T23:30:00Z"), berlin), "1 Feb");
  // This is the case that tells the offsets apart. With January's +1 it is 23:30 on 31 January;
  // with the +2 in force at the June "now" it would be 00:30 on 1 February.
  EXPECT_EQ(format_day(ms("2024-01-31T22:30:00Z"), berlin), "31 Jan");
}

// Both ends of the 64-bit range lie far outside the years a calendar date can hold. The lowest
// value is also a trap for the age itself, since now minus that value overflows a signed 64-bit
// integer.
TEST(FormatDay, a_time_the_calendar_cannot_hold_has_no_text) {
  const LocalNow now = local_now_in(at("2024-06-15T12:00:00Z"), "UTC");
  EXPECT_EQ(format_day(std::numeric_limits<std::int64_t>::min(), now), "");
  EXPECT_EQ(format_day(std::numeric_limits<std::int64_t>::max(), now), "");
}

// A fraction adds to the milliseconds (1.5 s is 1500), an offset is taken off (01:00 at +01:00 is
// midnight UTC) and times before 1970 come out negative. The refused texts are empty, lack a time,
// lack an offset, name 30 February, carry a trailing character, use another format or have an hour
// of 25.
TEST(ParseRfc3339, offsets_fractions_and_refusals) {
  EXPECT_EQ(parse_rfc3339_ms("1970-01-01T00:00:01.5Z"), 1500);
  EXPECT_EQ(parse_rfc3339_ms("1970-01-01T01:00:00+01:00"), 0);
  EXPECT_EQ(parse_rfc3339_ms("1969-12-31T23:59:59Z"), -1000);
  for (std::string_view bad : {"", "2024-03-05", "2024-03-05T10:00:00", "2024-02-30T10:00:00Z",
                               "2024-03-05T10:00:00Zx", "5 Mar 2024", "2024-03-05T25:00:00Z"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_rfc3339_ms(bad), std::nullopt);
  }
}

// A parent path wins over the web address: the last folder after "root:" is shown, percent-decoded
// but with "+" kept. With no parent the address decides: the folder holding the file for a
// personal site, the site's name and that folder for /sites/ and /teams/, otherwise the host.
// "Personal" with a capital doesn't match and falls back to the host, and text that is no address
// gives an empty place.
TEST(DriveItemLocation, parent_paths_sites_and_personal_sites) {
  struct Case {
    std::string_view web_url;
    std::optional<std::string_view> parent;
    std::string_view place;
  } cases[] = {
      {"https://x/y", "/drive/root:", "OneDrive"},
      {"https://x/y", "/drive/root:/A/B%20C", "OneDrive › B C"},
      {"https://x/y", "/drive/root:/Reports/2024", "OneDrive › 2024"},
      {"https://x/y", "/drive/root:/a+b", "OneDrive › a+b"},
      {"https://x/y", "no marker", "OneDrive"},
      {"https://contoso-my.sharepoint.com/personal/someone/Documents/Deck.pptx", std::nullopt,
       "OneDrive"},
      {"https://contoso-my.sharepoint.com/personal/someone/Documents/Budgets/Deck.pptx",
       std::nullopt, "OneDrive › Budgets"},
      {"https://contoso-my.sharepoint.com/personal/someone/Documents/A/B/Deck.pptx", std::nullopt,
       "OneDrive › B"},
      {"https://contoso-my.sharepoint.com/Personal/someone/Documents/Deck.pptx", std::nullopt,
       "contoso-my.sharepoint.com"},
      {"https://contoso.sharepoint.com/teams/Ops/Docs/f.docx", std::nullopt, "Ops"},
      {"https://contoso.sharepoint.com/sites/Sales/Shared%20Documents/Budgets/Q3.pptx",
       std::nullopt, "Sales › Budgets"},
      {"https://contoso.sharepoint.com/sites/Sales/Shared%20Documents/Q3.pptx", std::nullopt,
       "Sales"},
      {"https://contoso.sharepoint.com/sites/x", std::nullopt, "contoso.sharepoint.com"},
      {"https://onedrive.live.com/?id=1", std::nullopt, "onedrive.live.com"},
      {"not an address", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.web_url);
    EXPECT_EQ(drive_item_location(c.web_url, c.parent), c.place);
  }
}

// The index rule accepts a subset of the search rule here: JSON, HTML and XML names are documents
// but aren't indexed. A name needs both a stem and an extension, so ".pptx" and "report." are
// neither.
TEST(DocumentNames, the_search_rule_and_the_narrower_index_rule) {
  struct Case {
    std::string_view name;
    bool document;
    bool indexed;
  } cases[] = {
      {"Notes.MD", true, true},  {"Budget.PPTX", true, true}, {"notes.JSON", true, false},
      {"page.htm", true, false}, {"feed.xml", true, false},   {"archive.tar", false, false},
      {"README", false, false},  {".pptx", false, false},     {"..", false, false},
      {"report.", false, false}, {"a.b.csv", true, true},     {"photo.jpeg", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string lower(c.name);
    // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
    // char first.
    for (char& ch : lower)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(is_document_name(c.name), c.document);
    EXPECT_EQ(is_indexed_document(c.name, lower), c.indexed);
  }
}

// The separator appears when both the place and the age have text. "yesterday" doesn't parse, so
// it yields no age, yet the item still keeps that text unchanged in its modified field.
TEST(NewDriveItem, the_detail_line_leaves_out_an_empty_part) {
  const LocalNow now = local_now_in(at("2024-06-15T12:00:00Z"), "UTC");
  struct Case {
    std::string_view location;
    std::string_view modified;
    std::string_view detail;
  } cases[] = {
      {"OneDrive › Reports", "2024-06-15T11:55:00Z", "OneDrive › Reports · 5m ago"},
      {"", "2024-06-15T11:55:00Z", "5m ago"},
      {"Shared with you", "yesterday", "Shared with you"},
      {"", "", ""},
      // Before 1970 counts as 1970.
      {"OneDrive", "1960-01-01T00:00:00Z", "OneDrive · 1 Jan 1970"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    const auto item = new_drive_item("d", "i", "Q3.pptx", 7, std::string(c.modified), "u",
                                     std::string(c.location), now);
    EXPECT_EQ(item.detail, c.detail);
    // Holds in all cases because the name is always "Q3.pptx"; neither the place nor the time
    // affects the flag.
    EXPECT_TRUE(item.document);
    EXPECT_EQ(item.modified, c.modified);
  }
}

}  // namespace
}  // namespace corvella::agent::microsoft

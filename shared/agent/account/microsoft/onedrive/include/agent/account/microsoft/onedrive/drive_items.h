// The rules that fill a `DriveItem`: its place line (`drive_item_location`), its age text
// (`format_day`), whether an agent can read it (`is_document_name`), and `new_drive_item`, the one
// way a record is made, whether a search found it in the OneDrive index or through Graph.
//
//   auto item = new_drive_item(drive, id, "Q3.pptx", 1024, "2024-03-05T10:00:00Z", url,
//                              drive_item_location(url, "/drive/root:/Reports"), local_now());
//   item.detail;   // "OneDrive › Reports · 5 Mar"
//
// All of them are pure: the time zone enters only through the `LocalNow` they are given, whose
// zone also gives the offset in force at a past instant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <chrono>

#include "agent/account/microsoft/drive_item.h"

namespace date {
class time_zone;
}

namespace corvella::agent::microsoft {

// The place separator (space, U+203A, space) and the detail separator (space, U+00B7, space).
inline constexpr std::string_view place_separator = " \xE2\x80\xBA ";
inline constexpr std::string_view detail_separator = " \xC2\xB7 ";

// The fragment of the host names of OneDrive for work or school personal sites
// ("contoso-my.sharepoint.com").
inline constexpr std::string_view personal_site_marker = "-my.sharepoint.";

// The current local date and time: the instant, and the zone whose offsets apply to it and to
// every past instant compared with it (null: UTC).
struct LocalNow {
  std::chrono::sys_time<std::chrono::milliseconds> instant;
  const date::time_zone* zone = nullptr;
};

// The system clock in the system's time zone (UTC when the zone cannot be found).
LocalNow local_now();
// The same instant in a zone named as the time zone database names it ("Europe/Berlin"); null
// zone when the name is unknown.
LocalNow local_now_in(std::chrono::sys_time<std::chrono::milliseconds> instant,
                      std::string_view zone_name);

// An RFC 3339 time ("2024-03-05T10:00:00.5+01:00") as milliseconds since 1970-01-01 UTC.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

// "just now", "5m ago", "3h ago", "2d ago", or a date in local time: "5 Mar" in the year of now,
// "5 Mar 2023" in another. A time the calendar cannot hold gives the empty text.
std::string format_day(std::int64_t time_ms, const LocalNow& now);

// Where a file that is not shared with the user lives: "OneDrive" with its parent folder, a site
// name with its folder, or the web address's host.
std::string drive_item_location(std::string_view web_url,
                                std::optional<std::string_view> parent_path);

// The name's final component has an extension (after its last ".", which is not the component's
// first character) of a kind the agents can read: md, pdf, txt, csv, tsv, xml, htm, html, png,
// jpg, jpeg, json, and the Word, Excel and PowerPoint types.
bool is_document_name(std::string_view name);

// The index's narrower rule: a document by `is_document_name`, but no JSON, XML or HTML file
// (`lower` is the name lower-cased).
bool is_indexed_document(std::string_view name, std::string_view lower);

// The record with its detail line (location and age, the empty one left out) and document flag.
DriveItem new_drive_item(std::string drive, std::string id, std::string name, std::uint64_t size,
                         std::string modified, std::string web_url, std::string location,
                         const LocalNow& now);

}  // namespace corvella::agent::microsoft

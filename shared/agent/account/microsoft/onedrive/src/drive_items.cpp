/*
 * Derives the display fields of a drive item: its age or date, a short place name and whether its
 * extension makes it a document. new_drive_item puts them together: it reads the modified time
 * with parse_rfc3339_ms, words it with format_day and joins the result to a location the caller
 * has worked out, for which drive_item_location serves. Instants are UTC milliseconds since 1970,
 * and the zone in LocalNow counts just for calendar dates. A time or address that can't be read
 * gives an empty result, which new_drive_item leaves out of the detail text.
 */
#include "agent/account/microsoft/onedrive/drive_items.h"

#include <curl/curl.h>
#include <date/tz.h>

#include <array>
#include <memory>
#include <vector>

#include "json/utf8.h"

namespace corvella::agent::microsoft {

namespace {

namespace chrono = std::chrono;

// Entries must be lowercase, since equals_ascii_lower folds just the name's side. Keep the array
// size equal to the number of entries: a spare slot would be an empty string and would match a
// name that ends in a dot, such as "notes.".
constexpr std::array<std::string_view, 21> document_extensions = {
    "md",   "pdf",  "txt",  "csv",  "tsv",  "xml",  "htm",  "html", "png",  "jpg", "jpeg",
    "json", "docx", "docm", "dotx", "xlsx", "xlsm", "xltx", "pptx", "pptm", "potx"};

constexpr std::array<std::string_view, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The calendar's years as std::chrono::year holds them; a time outside has no date.
constexpr chrono::sys_days first_day = chrono::sys_days(chrono::year(-32767) / 1 / 1);
constexpr chrono::sys_days last_day = chrono::sys_days(chrono::year(32767) / 12 / 31);

// last_day is the midnight that begins 31 December 32767, so the upper bound is the next midnight,
// exclusive, to let that whole day in.
bool within_calendar(chrono::sys_seconds time) {
  return time >= first_day && time < last_day + chrono::days(1);
}

// Gives the text after the last dot of the last path component, in its original case: "a/b.tar.GZ"
// gives "GZ". A leading dot is part of the name, so ".md" has no extension, while "notes." has an
// empty one.
std::optional<std::string_view> extension_of(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Returns -1 for a character that is not a hex digit, which percent_decoded tests before it
// combines two digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding in which "+" stays a plus sign; bytes that do not form UTF-8 become U+FFFD.
std::string percent_decoded(std::string_view piece) {
  std::string bytes;
  bytes.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i) {
    // An escape needs two hex digits after the sign: "%41" becomes 4 * 16 + 1 = 65, "A". A cut or
    // malformed one, such as "%4" or "%zz", is copied as it stands.
    if (piece[i] == '%' && i + 2 < piece.size()) {
      const int high = hex_value(piece[i + 1]);
      const int low = hex_value(piece[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(piece[i]);
  }
  // The check for UTF-8 waits until the whole piece is decoded, because one character may be
  // spread over several escapes, as in "%C3%A9".
  std::string text;
  json::utf8::append_lossy(text, bytes);
  return text;
}

// Splits before decoding, so an escaped slash ("%2F") stays inside its segment. Empty segments are
// dropped: "/sites//Team%20A/" gives "sites" and "Team A".
std::vector<std::string> path_segments(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t at = 0;
  while (at <= path.size()) {
    auto end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) segments.push_back(percent_decoded(path.substr(at, end - at)));
    // After the last segment this is path.size() + 1, which ends the loop; an empty path takes one
    // pass and adds nothing.
    at = end + 1;
  }
  return segments;
}

// A head and the single last folder of segments 4 to n-1 (counting from 1): the segments after
// the site (or user), its library and before the file itself.
std::string place(std::string head, const std::vector<std::string>& segments) {
  // With fewer than five segments the file lies directly in the library. For
  // personal/user/Documents/Plans/a.docx there are five, and the one before the last, "Plans", is
  // added to the head.
  if (segments.size() < 5) return head;
  head += place_separator;
  head += segments[segments.size() - 2];
  return head;
}

struct UrlParts {
  std::string host;
  std::string path;
};

// Returns nothing when curl can't parse the address. The path comes back still percent-encoded, as
// path_segments expects, and a part curl doesn't give stays empty.
std::optional<UrlParts> parse_url(std::string_view address) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::nullopt;
  // curl needs a terminated string, which a string_view doesn't promise.
  const std::string text(address);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  auto take = [&](CURLUPart part, std::string& out) {
    char* value = nullptr;
    if (curl_url_get(url.get(), part, &value, 0) == CURLUE_OK && value) out = value;
    // curl allocates the value for the caller, so it is released here once copied; curl_free
    // accepts null.
    curl_free(value);
  };
  take(CURLUPART_HOST, parts.host);
  take(CURLUPART_PATH, parts.path);
  return parts;
}

// The offset belongs to the instant asked about, not to the present, so a summer date seen in
// winter keeps its summer time. An absent zone or a failed lookup counts as UTC.
chrono::seconds offset_at(const date::time_zone* zone, chrono::sys_seconds instant) {
  if (!zone) return chrono::seconds(0);
  try {
    return zone->get_info(instant).offset;
  } catch (const std::exception&) {
    return chrono::seconds(0);
  }
}

// Pads the digits before adding the sign: 87 gives "0087" and -5 gives "-0005".
std::string four_digit_year(int year) {
  std::string digits = std::to_string(year < 0 ? -year : year);
  while (digits.size() < 4)
    digits.insert(digits.begin(), '0');
  return year < 0 ? "-" + digits : digits;
}

// Reads exactly count ASCII digits, or returns -1 when the text is too short or holds anything
// else. This length check is what lets parse_rfc3339_ms index the separators afterwards.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

LocalNow local_now() {
  // The zone is looked up once per process; a change of the system's zone while running is not
  // picked up. A failed lookup is kept as null, which offset_at treats as UTC.
  static const date::time_zone* const zone = []() -> const date::time_zone* {
    try {
      return date::current_zone();
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return {chrono::time_point_cast<chrono::milliseconds>(chrono::system_clock::now()), zone};
}

LocalNow local_now_in(chrono::sys_time<chrono::milliseconds> instant, std::string_view zone_name) {
  try {
    return {instant, date::locate_zone(zone_name)};
  } catch (const std::exception&) {
    return {instant, nullptr};
  }
}

// Needs the whole text to match and returns nothing otherwise. "2024-03-01T10:15:30.25+02:00"
// gives 250 ms and an offset of 7200 s, so the result is the instant 08:15:30.250 UTC.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM), "t", "z" and a space accepted as well.
  const int year = digits_at(text, 0, 4);
  const int month = digits_at(text, 5, 2);
  const int day = digits_at(text, 8, 2);
  const int hour = digits_at(text, 11, 2);
  const int minute = digits_at(text, 14, 2);
  const int second = digits_at(text, 17, 2);
  // Must come before the separator checks: the seconds at 17 and 18 being digits proves that the
  // text has at least 19 characters.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const chrono::year_month_day ymd{chrono::year(year), chrono::month(static_cast<unsigned>(month)),
                                   chrono::day(static_cast<unsigned>(day))};
  // Refuses days the calendar lacks, such as month 0 or 30 February.
  if (!ymd.ok()) return std::nullopt;
  std::size_t at = 19;
  std::int64_t millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t start = at;
    int scale = 100;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      millis += (text[at] - '0') * scale;
      // The scale goes 100, 10, 1, then 0, so digits past the third are read but add nothing:
      // ".1239" is 123 ms.
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  if (at >= text.size()) return std::nullopt;
  std::int64_t offset_seconds = 0;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const int offset_hour = digits_at(text, at + 1, 2);
    const int offset_minute = digits_at(text, at + 4, 2);
    if (offset_hour < 0 || offset_minute < 0 || text[at + 3] != ':') return std::nullopt;
    if (offset_hour > 23 || offset_minute > 59) return std::nullopt;
    // The offset is subtracted below to reach UTC, so "+02:00" takes two hours off and "-02:00"
    // adds them.
    offset_seconds = (offset_hour * 3600 + offset_minute * 60) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // A leap second counts as the last second of its minute.
  const std::int64_t seconds = chrono::sys_days(ymd).time_since_epoch().count() * 86400 +
                               hour * 3600 + minute * 60 + (second == 60 ? 59 : second) -
                               offset_seconds;
  return seconds * 1000 + millis;
}

// Gives an age for less than seven days and a local date such as "5 Mar" beyond that, with the
// year when it isn't the current one. A time outside the calendar gives empty text.
std::string format_day(std::int64_t time_ms, const LocalNow& now) {
  const auto time = chrono::floor<chrono::seconds>(
      chrono::sys_time<chrono::milliseconds>(chrono::milliseconds(time_ms)));
  if (!within_calendar(time)) return {};
  const std::int64_t elapsed = (now.instant.time_since_epoch().count() - time_ms) / 1000;
  // A time ahead of now makes elapsed negative and lands here too.
  if (elapsed <= 59) return "just now";
  if (elapsed < 3600) return std::to_string(elapsed / 60) + "m ago";
  if (elapsed < 86400) return std::to_string(elapsed / 3600) + "h ago";
  if (elapsed < 604800) return std::to_string(elapsed / 86400) + "d ago";

  const auto local_time = time + offset_at(now.zone, time);
  const auto now_seconds = chrono::floor<chrono::seconds>(now.instant);
  const auto local_now_time = now_seconds + offset_at(now.zone, now_seconds);
  // The offset can push a time near either end out of the calendar, so the check is repeated on
  // the local times.
  if (!within_calendar(local_time) || !within_calendar(local_now_time)) return {};
  const chrono::year_month_day day{chrono::floor<chrono::days>(local_time)};
  const chrono::year_month_day today{chrono::floor<chrono::days>(local_now_time)};
  std::string text = std::to_string(static_cast<unsigned>(day.day()));
  text += ' ';
  text += month_names[static_cast<unsigned>(day.month()) - 1];
  if (day.year() != today.year()) {
    text += ' ';
    text += four_digit_year(static_cast<int>(day.year()));
  }
  return text;
}

// A parent path, when present, decides alone and the web address isn't read:
// "/drive/root:/Work/Plans" gives OneDrive with "Plans", and a path without folders after ":/"
// gives plain "OneDrive". Otherwise the address decides: a personal site, then a site or team by
// its name, then the bare host.
std::string drive_item_location(std::string_view web_url,
                                std::optional<std::string_view> parent_path) {
  if (parent_path) {
    const auto mark = parent_path->find(":/");
    const auto folders = mark == std::string_view::npos
                             ? std::vector<std::string>()
                             : path_segments(parent_path->substr(mark + 2));
    if (folders.empty()) return "OneDrive";
    return std::string("OneDrive") + std::string(place_separator) + folders.back();
  }
  const auto url = parse_url(web_url);
  if (!url) return {};
  const auto segments = path_segments(url->path);
  const bool personal_site = url->host.find(personal_site_marker) != std::string::npos;
  if (personal_site && !segments.empty() && segments[0] == "personal")
    return place("OneDrive", segments);
  if (segments.size() >= 3 && (segments[0] == "sites" || segments[0] == "teams"))
    return place(segments[1], segments);
  return url->host;
}

bool is_document_name(std::string_view name) {
  const auto extension = extension_of(name);
  if (!extension) return false;
  for (const auto known : document_extensions)
    if (equals_ascii_lower(*extension, known)) return true;
  return false;
}

// Narrower than is_document_name: the markup and data types in the list below count as documents
// but are kept out here. The caller passes the name's lowercase form as lower, as the suffix test
// doesn't fold case.
bool is_indexed_document(std::string_view name, std::string_view lower) {
  if (!is_document_name(name)) return false;
  for (const std::string_view markup : {".json", ".xml", ".html", ".htm"})
    if (lower.ends_with(markup)) return false;
  return true;
}

DriveItem new_drive_item(std::string drive, std::string id, std::string name, std::uint64_t size,
                         std::string modified, std::string web_url, std::string location,
                         const LocalNow& now) {
  std::string age;
  // A time before 1970 is worded as if it were the start of 1970; an unreadable one leaves the age
  // empty, and the detail is then the location alone.
  if (const auto time = parse_rfc3339_ms(modified)) age = format_day(*time < 0 ? 0 : *time, now);
  std::string detail = location;
  if (!age.empty()) {
    if (!detail.empty()) detail += detail_separator;
    detail += age;
  }
  // Must be worked out before name is moved into the item below.
  const bool document = is_document_name(name);
  return DriveItem{std::move(drive),
                   std::move(id),
                   std::move(name),
                   std::move(location),
                   std::move(modified),
                   std::move(detail),
                   std::move(web_url),
                   size,
                   document};
}

}  // namespace corvella::agent::microsoft

/*
 * Turns candidate session folders into entries for a session list, one per call, so a caller can
 * show the first before the rest are read. Each entry is put together from the record in the
 * session's store and from small text files in its folder. A missing or malformed record leaves
 * default metadata and keeps the session, while a bad id or a folder that isn't a saved session
 * drops it. Apart from the listing, a launcher lock can be taken for a session folder, with held,
 * busy and failed as separate outcomes.
 */
#include "gantry/basics/session_picker/session_picker.h"

#include <cmath>
#include <limits>
#include <utility>

#include "json/utf8.h"
#include "system/file_read.h"
#include "system/private_files.h"

namespace gantry_basics::session_picker {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view meta_file = "meta.json";

// A count: a non-negative integer; minus zero passes as 0.
std::optional<std::uint64_t> count_of(const json::Value& value) {
  // Unsigned values are read as they are, so a count beyond the signed 64-bit range keeps its
  // value.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const std::int64_t signed_value = value.get<std::int64_t>();
    if (signed_value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(signed_value);
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // `-0.0 == 0.0` holds, so the sign bit is what tells them apart. `-0.0` gives 0, while `0.0`
    // and `1.0` are refused like any other float.
    if (d == 0.0 && std::signbit(d)) return 0;
  }
  return std::nullopt;
}

// Applies field `index` (the order of the array form) from `value`; false when it has the wrong
// type.
bool take_field(SessionMeta& meta, std::size_t index, const json::Value& value) {
  switch (index) {
    case 0:
      if (!value.is_string()) return false;
      meta.title = value.get<std::string>();
      return true;
    case 1:
      if (!value.is_object()) return false;
      meta.labels.clear();
      for (const auto& [tag, text] : value.items()) {
        // One label that isn't a string spoils the whole record. Labels copied before it stay in
        // `meta`, so a caller must drop `meta` when this returns false.
        if (!text.is_string()) return false;
        meta.labels.insert_or_assign(tag, text.get<std::string>());
      }
      return true;
    case 2:
      if (auto count = count_of(value)) {
        meta.updated = *count;
        return true;
      }
      return false;
    case 3:
      if (!value.is_string()) return false;
      meta.model = value.get<std::string>();
      return true;
    case 4:
      if (auto count = count_of(value)) {
        meta.messages = *count;
        return true;
      }
      return false;
    case 5:
      if (!value.is_object()) return false;
      meta.data = value;
      return true;
    default:
      return false;
  }
}

// The position of a name is the case number in `take_field` and the place in the array form, so
// the three must stay in step: `messages` is at 4, where a count is read.
constexpr std::string_view field_names[] = {"title", "labels",   "updated",
                                            "model", "messages", "data"};

std::optional<std::string> read_text_file(const fs::path& file) {
  auto text = corvella_system::read_file(file);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Unicode white space trimmed at both ends; the text must be valid UTF-8.
std::string trim_unicode(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t at = start;
    if (!json::utf8::is_white_space(json::utf8::next_code_point(text, at))) break;
    start = at;
  }
  // The end moves only past code points that aren't white space. For ` a b ` the start is 1 and
  // the end goes to 2 after `a`, then to 4 after `b`, which gives `a b`. Text of white space alone
  // leaves both at its size, hence an empty result.
  std::size_t end = start;
  for (std::size_t at = start; at < text.size();) {
    const char32_t c = json::utf8::next_code_point(text, at);
    if (!json::utf8::is_white_space(c)) end = at;
  }
  return std::string(text.substr(start, end - start));
}

std::chrono::system_clock::time_point from_millis(std::uint64_t millis) {
  using Clock = std::chrono::system_clock;
  // The limit is the clock's own range in milliseconds. Comparing before converting matters,
  // because a larger count would overflow when turned into the clock's finer ticks.
  constexpr auto most =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max()).count();
  // A time beyond what the clock holds shows as the latest time it can hold.
  if (millis > static_cast<std::uint64_t>(most)) return Clock::time_point::max();
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::milliseconds(static_cast<std::int64_t>(millis))));
}

std::chrono::system_clock::time_point folder_time(const fs::path& folder) {
  std::error_code error;
  const auto written = fs::last_write_time(folder, error);
  // A folder whose time can't be read gets the clock's epoch instead of an error.
  if (error) return std::chrono::system_clock::time_point{};
  return std::chrono::file_clock::to_sys(written);
}

std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> out;
  for (const auto& part : path) {
    if (part.empty()) continue;  // a trailing separator
    out.push_back(part);
  }
  return out;
}

}  // namespace

// Accepts an object or an array. `["Fix", {}, 1700]` sets the title to `Fix`, leaves the labels
// empty and sets `updated` to 1700; fields not given keep their defaults. A longer array than
// there are fields is refused.
std::optional<SessionMeta> parse_session_meta(std::string_view bytes) {
  auto parsed = json::parse(bytes);
  if (!parsed) return std::nullopt;
  SessionMeta meta;
  if (parsed->is_object()) {
    for (const auto& [key, value] : parsed->items()) {
      for (std::size_t index = 0; index < std::size(field_names); ++index) {
        // A key that matches no name is passed over, whereas a known key with a value of the wrong
        // type fails the whole record.
        if (key != field_names[index]) continue;
        if (!take_field(meta, index, value)) return std::nullopt;
      }
    }
    return meta;
  }
  if (parsed->is_array()) {
    if (parsed->size() > std::size(field_names)) return std::nullopt;
    for (std::size_t index = 0; index < parsed->size(); ++index) {
      if (!take_field(meta, index, (*parsed)[index])) return std::nullopt;
    }
    return meta;
  }
  return std::nullopt;
}

bool listed_session(const fs::path& dir) {
  return gantry_harness::host::session::saved_session(dir);
}

std::optional<fs::path> session_directory(const fs::path& dir) {
  auto text = read_text_file(dir / "directory");
  if (!text || !json::utf8::is_valid(*text)) return std::nullopt;
  // Only newlines at the end are dropped; spaces may belong to the path and stay.
  while (!text->empty() && text->back() == '\n')
    text->pop_back();
  if (text->empty()) return std::nullopt;
  fs::path path(*text);
  std::error_code error;
  // The link itself is examined, not its target, so a recorded path that is a symbolic link to a
  // directory is refused.
  const auto status = fs::symlink_status(path, error);
  if (error || status.type() != fs::file_type::directory) return std::nullopt;
  return path;
}

// Tries the lock once and never waits for a holder. On success the lock moves into the result,
// which makes the caller its owner.
LauncherLock open_launcher_lock(const fs::path& dir) {
  const std::error_code error = corvella_system::make_private_folders(dir);
  if (error) return Failed{error};
  auto lock = corvella_system::lock_file(gantry_harness::host::session::launcher_lock_path(dir),
                                         corvella_system::LockMode::exclusive,
                                         corvella_system::LockWait::try_once);
  if (lock) return Locked{std::move(*lock)};
  // This one error means that another holder has the lock; the others are real failures and keep
  // their code.
  if (lock.error() == std::errc::resource_unavailable_try_again) return Busy{};
  return Failed{lock.error()};
}

// Compares part by part without touching the disk, so `/a/b/` equals `/a/b`, but links and `..`
// aren't resolved. Callers that care resolve them first.
bool same_path(const fs::path& a, const fs::path& b) {
  return components(a) == components(b);
}

SessionMetas::SessionMetas(gantry_harness::host::session::StoreOpener home,
                           std::vector<Candidate> candidates, std::optional<fs::path> folder)
    : home_(std::move(home)), candidates_(std::move(candidates)), folder_(std::move(folder)) {}

// The position moves on before the read, so a skipped candidate isn't tried again. An empty result
// therefore means the end of the list, not one unusable folder.
std::optional<SessionListing> SessionMetas::next() {
  while (at_ < candidates_.size()) {
    auto entry = read(candidates_[at_++]);
    if (entry) return entry;
  }
  return std::nullopt;
}

std::optional<SessionListing> SessionMetas::read(const Candidate& candidate) const {
  const fs::path& dir = candidate.folder;
  const fs::path last = dir.filename();
  // A path with a trailing separator has an empty last part and is skipped here, since the id is
  // taken from that part.
  if (last.empty() || !json::utf8::is_valid(last.native())) return std::nullopt;
  auto id = parse_session_id(last.native());
  if (!id) return std::nullopt;
  if (!listed_session(dir)) return std::nullopt;

  SessionListing entry;
  entry.id = std::move(*id);
  {
    // The store is released as soon as its record was read.
    auto store = home_.open(dir);
    // Both the opening and the store it yields can be empty, hence two tests. Either way the entry
    // goes on with default metadata.
    if (store && *store) {
      auto bytes = (*store)->read_file(meta_file);
      if (bytes) {
        if (auto meta = parse_session_meta(*bytes)) entry.meta = std::move(*meta);
      }
    }
  }
  // Zero stands for no recorded time, whether the record lacks it or wasn't readable, and the
  // folder's write time takes its place.
  entry.modified = entry.meta.updated != 0 ? from_millis(entry.meta.updated) : folder_time(dir);
  if (auto text = read_text_file(dir / "name"); text && json::utf8::is_valid(*text)) {
    std::string name = trim_unicode(*text);
    if (!name.empty()) entry.name = std::move(name);
  }
  entry.directory = session_directory(dir);
  entry.running = try_lock_launcher_file(dir);

  if (folder_) {
    // With a folder filter, a session whose directory is unknown can't match and is left out;
    // without a filter it is listed.
    if (!entry.directory) return std::nullopt;
    std::error_code error;
    fs::path canonical = fs::canonical(*entry.directory, error);
    // When resolving fails, the recorded path is compared as it is. `folder_` isn't resolved here,
    // so the caller should pass a canonical path.
    if (error) canonical = *entry.directory;
    if (!same_path(canonical, *folder_)) return std::nullopt;
  }
  return entry;
}

SessionMetas read_session_metas(const gantry_harness::host::session::StoreOpener& home,
                                std::vector<Candidate> candidates, std::optional<fs::path> folder) {
  return SessionMetas(home, std::move(candidates), std::move(folder));
}

}  // namespace gantry_basics::session_picker

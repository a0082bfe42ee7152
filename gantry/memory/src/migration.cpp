/*
 * Moves a stored session from an older format to the current one, using a step looked up by the
 * format its log headers name. The whole session is read into memory, converted, and tried out in
 * an in-memory store before the real store is touched. Then the old session is copied under a
 * prefix, the changed files and logs are written, and the store is read back and compared with the
 * tried-out result. That order matters: a failure before the copy leaves the store as it was, and
 * a later one leaves the copy to go back to.
 */
#include "gantry/memory/migration.h"

#include <fmt/format.h>

namespace gantry_memory {

namespace {

StoreError invalid_data(std::string text) {
  return StoreError::io(IoKind::invalid_data, std::move(text));
}

// Skips blank lines, including those holding only a carriage return. For "\n\r\nabc\n" the starts
// are 0, 1 and 3, and "abc" is returned. The view points into the caller's bytes, and is empty
// when there is no such line.
std::string_view first_line(std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t nl = bytes.find('\n', start);
    std::string_view line =
        bytes.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line != "\r") return line;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return {};
}

}  // namespace

// Fails on the first log or file that can't be read, so a caller never mistakes part of a session
// for the whole.
StoreResult<SessionData> read_whole_session(LogStore& store) {
  SessionData session;
  auto logs = store.list_logs();
  if (!logs) return std::unexpected(logs.error());
  for (const auto& name : *logs) {
    auto bytes = store.read_log(name);
    if (!bytes) return std::unexpected(bytes.error());
    session.logs.emplace(name, std::move(*bytes));
  }
  auto files = store.list_files();
  if (!files) return std::unexpected(files.error());
  for (const auto& name : *files) {
    auto bytes = store.read_file(name);
    if (!bytes) return std::unexpected(bytes.error());
    session.files.emplace(name, std::move(*bytes));
  }
  return session;
}

// The closing slash keeps formats apart: without it, the prefix for "f1" would also match names
// kept for "f10".
std::string kept_prefix(std::string_view format) {
  return fmt::format("gantry/kept/{}/", format);
}

// Proves a converted session without access to the real store. It is loaded into an in-memory
// store, opened and replayed as a session, and what that store holds afterwards is the result.
StoreResult<SessionData> migrate_session(const SessionData& old_session,
                                         const SessionData& migrated,
                                         const SavedValueCheck& check) {
  // Only logs must all survive a step; files may be dropped, and apply_migrated_session then
  // removes them.
  for (const auto& [name, bytes] : old_session.logs)
    if (!migrated.logs.contains(name))
      return std::unexpected(
          invalid_data(fmt::format("a migration step removed the log `{}`", name)));

  InMemoryStore proof;
  for (const auto& [name, bytes] : migrated.logs) {
    // The expected size is 0 because the proof store starts without logs. A value inside a
    // successful result means the size did not match.
    auto replaced = proof.replace_log(name, 0, bytes);
    if (!replaced) return std::unexpected(replaced.error());
    if (*replaced)
      return std::unexpected(StoreError::io(IoKind::other, "the log changed since it was read"));
  }
  for (const auto& [name, bytes] : migrated.files)
    if (auto written = proof.write_file(name, bytes); !written)
      return std::unexpected(written.error());

  std::map<std::string, Replayed, std::less<>> replayed;
  auto opened = open_session_logs(proof, session_replayer(proof, replayed));
  if (!opened) return std::unexpected(opened.error());
  // Other repairs are let through; a lost image means content is gone, so it refuses the
  // migration.
  for (const auto& repair : opened->repairs)
    if (std::holds_alternative<LogRepair::ImageLost>(repair.what))
      return std::unexpected(
          invalid_data("the migrated session does not read whole: " + repair.text()));

  InMemoryStore old_files;
  for (const auto& [name, bytes] : old_session.files)
    (void)old_files.write_file(name, bytes);
  (void)read_session_meta(old_files);
  if (auto meta = read_session_meta(proof); !meta)
    return std::unexpected(invalid_data(meta.error().text()));

  // An empty check skips this whole pass.
  if (check) {
    // The newest value of each key in the old logs, line by line.
    std::map<std::string, std::optional<json::Value>> kept;
    for (const auto& [name, bytes] : old_session.logs) {
      std::string_view rest = bytes;
      // Each step takes the text up to the next newline. For "a\nb\n" it reads 0 to 1, then 2 to
      // 3, and stops when the search from 4 finds nothing.
      for (std::size_t start = 0, nl; (nl = rest.find('\n', start)) != std::string_view::npos;
           start = nl + 1) {
        auto read = read_log_record(rest.substr(start, nl - start));
        // Lines that don't read as a record are passed over rather than failing the migration.
        if (!read) continue;
        if (const auto* meta = std::get_if<ReadMeta>(&*read))
          if (const auto* state = std::get_if<StateRecord>(&meta->meta))
            kept[state->key] = state->value;
      }
    }
    for (const auto& [key, value] : kept) {
      // A key whose last record carries no value has nothing to check, even if earlier records
      // gave it one.
      if (!value) continue;
      if (auto unfit = check(key, *value))
        return std::unexpected(invalid_data(fmt::format("the saved value `{}`: {}", key, *unfit)));
    }
  }
  auto back = read_whole_session(proof);
  if (!back) return std::unexpected(back.error());
  return back;
}

StoreResult<void> keep_session_copy(LogStore& store, std::string_view prefix,
                                    const SessionData& old_session) {
  // The pointers refer to strings inside old_session, which avoids copying the bytes but ties the
  // entries to its lifetime. With the prefix "gantry/kept/f1/", a log `main` is kept as
  // "gantry/kept/f1/logs/main.jsonl".
  std::vector<std::pair<std::string, const std::string*>> entries;
  for (const auto& [name, bytes] : old_session.logs)
    entries.emplace_back(fmt::format("{}logs/{}.jsonl", prefix, name), &bytes);
  for (const auto& [name, bytes] : old_session.files)
    entries.emplace_back(fmt::format("{}files/{}", prefix, name), &bytes);
  // The copy guards the replacing of the logs that follows: on the disk before that starts.
  for (const auto& [name, bytes] : entries)
    if (auto written = store.write_file(name, *bytes, Durability::flushed); !written)
      return written;
  // Reading back starts after every write is done, so a later entry that overwrote an earlier one
  // would show up here too.
  for (const auto& [name, bytes] : entries) {
    auto back = store.read_file(name);
    if (!back) return std::unexpected(back.error());
    if (*back != *bytes)
      return std::unexpected(
          invalid_data(fmt::format("the kept copy `{}` reads back otherwise", name)));
  }
  return {};
}

StoreResult<void> apply_migrated_session(LogStore& store, const SessionData& old_session,
                                         const SessionData& migrated) {
  // Removal goes by the names in the old session, which was read before the copy was made, so the
  // kept files are not touched.
  for (const auto& [name, bytes] : old_session.files)
    if (!migrated.files.contains(name))
      if (auto removed = store.remove_file(name); !removed) return removed;
  // Files go before logs because the format is read from log headers. If this stops before a log
  // is replaced, the next run still sees the old format and finds the kept copy.
  for (const auto& [name, bytes] : migrated.files) {
    auto old = old_session.files.find(name);
    if (old != old_session.files.end() && old->second == bytes) continue;
    if (auto written = store.write_file(name, bytes); !written) return written;
  }
  for (const auto& [name, bytes] : migrated.logs) {
    auto old = old_session.logs.find(name);
    if (old != old_session.logs.end() && old->second == bytes) continue;
    // The size read earlier guards against a log that changed meanwhile: a log read at 120 bytes
    // is replaced only if the store accepts 120 as its size. A log new in the migrated session
    // expects 0.
    std::uint64_t expected = old == old_session.logs.end() ? 0 : old->second.size();
    auto replaced = store.replace_log(name, expected, bytes);
    if (!replaced) return std::unexpected(replaced.error());
    if (*replaced)
      return std::unexpected(StoreError::io(IoKind::other, "the log changed since it was read"));
  }
  return {};
}

StoreResult<void> migrate_if_needed(LogStore& store, const MigrationSteps& steps,
                                    const SavedValueCheck& check) {
  auto old_session = read_whole_session(store);
  if (!old_session) return std::unexpected(old_session.error());
  // A session without logs names no format, so there is nothing to migrate.
  if (old_session->logs.empty()) return {};
  std::optional<std::string> format;
  bool same = true;
  bool first = true;
  std::string some_log;
  for (const auto& [name, bytes] : old_session->logs) {
    auto header = read_header(first_line(bytes));
    // A log whose header can't be read names no format, which ends in the format error below even
    // if it is the only log.
    std::optional<std::string> named = header ? header->format : std::nullopt;
    // A log of the earlier format reads as one of this format.
    if (named && readable_session_format(*named)) named = std::string(kSessionFormat);
    if (first) {
      format = named;
      some_log = name;
      first = false;
    } else if (named != format) {
      same = false;
      some_log = name;
      if (!named)
        format.reset();
      else
        format = named;
    }
  }
  if (!same || !format) return std::unexpected(StoreError::format(some_log, format.value_or("")));
  // This return comes before the search for a kept copy, since a finished migration leaves its
  // copy in the store and must still open normally.
  if (readable_session_format(*format)) return {};

  const std::string prefix = kept_prefix(*format);
  // Going on here would overwrite the kept copy with a session that may be half migrated.
  for (const auto& [name, bytes] : old_session->files)
    if (name.starts_with(prefix))
      return std::unexpected(StoreError::io(
          IoKind::already_exists,
          fmt::format(
              "a migration from {} did not finish; the session as it was is under `{}`: put it "
              "back and remove it, or remove it, to migrate again",
              *format, prefix)));
  auto step = steps.find(*format);
  if (step == steps.end())
    return std::unexpected(StoreError::format(old_session->logs.begin()->first, *format));

  // The step and the proof work on data in memory, so an error from either returns with the store
  // unchanged.
  auto migrated = step->second(*old_session);
  if (!migrated) return std::unexpected(migrated.error());
  auto proven = migrate_session(*old_session, *migrated, check);
  if (!proven) return std::unexpected(proven.error());
  if (auto kept = keep_session_copy(store, prefix, *old_session); !kept) return kept;
  if (auto applied = apply_migrated_session(store, *old_session, *migrated); !applied)
    return applied;
  auto back = read_whole_session(store);
  if (!back) return std::unexpected(back.error());
  // The kept copy is part of the store now; compare the rest.
  SessionData without_kept = *back;
  // Names under the prefix are dropped from this side only, as the proof never held the copy.
  std::erase_if(without_kept.files,
                [&](const auto& entry) { return entry.first.starts_with(prefix); });
  if (without_kept != *proven)
    return std::unexpected(invalid_data("the migrated session reads back otherwise"));
  return {};
}

}  // namespace gantry_memory

// The session store: one append-only log per agent and a files area for everything else.
//
// `LogStore` has eleven operations. They are plain synchronous calls: the stores here always finish
// at once. A store that cannot finish an operation at once answers with an I/O error of kind
// `not_finished`, which a local store call reports as "a local store's call did not finish".
//
// On disk (`LocalStore`) a session folder holds:
//   .gantry-memory.lock     the folder lock, taken by every changing operation
//   logs/<name>.jsonl       the log of one agent
//   files/<name>            a file of the files area (names may hold `/`)
//   <path>.gantry-part      a temporary file beside the file it will replace, removed when the
//                           write fails
//   logs.gantry-trash, files.gantry-trash   where a clear moves the folders it removes
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/file_lock.h"

namespace gantry_memory {

inline constexpr std::string_view kSessionFormat = "gantry-session/5";
// The format before this one, read as this one is: this format differs only in that a reasoning
// record leaves out its item's copy of the record's text, which this reader puts back and the
// earlier reader does not. The first write to a log of that format brings its header's name to
// this format in place (the names are of one length), so that a program reading only the earlier
// format refuses the log as made by another version rather than read its later lines wrong.
inline constexpr std::string_view kEarlierSessionFormat = "gantry-session/4";
static_assert(kSessionFormat.size() == kEarlierSessionFormat.size());

// The current format or the earlier one.
inline bool readable_session_format(std::string_view format) {
  return format == kSessionFormat || format == kEarlierSessionFormat;
}
inline constexpr std::string_view kPartSuffix = ".gantry-part";
inline constexpr std::string_view kLockFileName = ".gantry-memory.lock";

enum class IoKind { other, not_found, invalid_input, invalid_data, already_exists, not_finished };

// The error of opening, reading and writing a session.
struct StoreError {
  enum class Variant { io, version, format, unreadable, changed };
  Variant variant = Variant::io;
  IoKind kind = IoKind::other;  // for variant io
  std::string log;              // format, unreadable, changed
  std::string found_format;     // format: the format the header names, empty when none
  std::uint64_t line = 0;       // unreadable
  std::string detail;           // io: the error text; unreadable: the reading error

  static StoreError io(IoKind kind, std::string text);
  static StoreError version();
  static StoreError format(std::string log, std::string found);
  static StoreError unreadable(std::string log, std::uint64_t line, std::string error);
  static StoreError changed(std::string log);

  std::string text() const;
  bool operator==(const StoreError&) const = default;
};

template <class T>
using StoreResult = std::expected<T, StoreError>;

// An append or replace that found the log at another length than expected.
struct Changed {
  bool operator==(const Changed&) const = default;
};
// append_log / replace_log: done, refused as changed, or an I/O error.
using LogWrite = std::expected<std::optional<Changed>, StoreError>;

// How a written file must reach the disk. Plain files (blobs, plugin data) stay in the
// operating system's cache; a file that guards a later destructive step (a recovered tail, a
// migration's kept copy) is flushed and so is its folder before the call returns.
enum class Durability { cached, flushed };

// The files area alone (the first five operations of a store).
class FileArea {
 public:
  virtual ~FileArea() = default;
  virtual StoreResult<void> write_file(std::string_view name, std::string_view bytes,
                                       Durability durability = Durability::cached) = 0;
  virtual StoreResult<void> append_file(std::string_view name, std::string_view bytes) = 0;
  virtual StoreResult<std::string> read_file(std::string_view name) = 0;
  virtual StoreResult<void> remove_file(std::string_view name) = 0;
  virtual StoreResult<std::vector<std::string>> list_files() = 0;
};

class LogStore : public FileArea {
 public:
  virtual StoreResult<std::vector<std::string>> list_logs() = 0;
  virtual StoreResult<std::string> read_log(std::string_view name) = 0;
  virtual LogWrite append_log(std::string_view name, std::uint64_t expected,
                              std::string_view bytes) = 0;
  virtual LogWrite replace_log(std::string_view name, std::uint64_t expected,
                               std::string_view bytes) = 0;
  // Cuts the log, found at `expected` bytes, back to its first `length` bytes in place (flushed):
  // no byte is written anew, so a full disk never refuses it.
  virtual LogWrite truncate_log(std::string_view name, std::uint64_t expected,
                                std::uint64_t length) = 0;
  // Writes `bytes` over the log's bytes from `at` on, in place (flushed): the log, found at
  // `expected` bytes, keeps its length, and `at` + the bytes' size is at most that.
  virtual LogWrite overwrite_log(std::string_view name, std::uint64_t expected, std::uint64_t at,
                                 std::string_view bytes) = 0;
  virtual StoreResult<void> clear() = 0;
};

// ---- names ----

// The name written as a quoted string with the escapes of a debug string.
std::string quoted_name(std::string_view name);
// "{} is no name in a session"
StoreResult<void> check_session_name(std::string_view name);
// The session rules, and no `/`: "{} is no log name"
StoreResult<void> check_log_name(std::string_view name);
// The session rules, and no `.gantry-part` ending: "{} ends as a file being written does"
StoreResult<void> check_file_name(std::string_view name);

// ---- the disk under a LocalStore ----

// The file operations a LocalStore makes, one call each, so that tests can watch their order
// and fail one of them.
class Disk {
 public:
  virtual ~Disk() = default;
  virtual StoreResult<void> create_folders(const std::filesystem::path& folder);
  // Creates or truncates `path` and writes all bytes; flushes the file when asked.
  virtual StoreResult<void> write_new(const std::filesystem::path& path, std::string_view bytes,
                                      bool flush);
  virtual StoreResult<void> append(const std::filesystem::path& path, std::string_view bytes);
  // Cuts the file to `length` bytes and flushes it.
  virtual StoreResult<void> truncate(const std::filesystem::path& path, std::uint64_t length);
  // Writes the bytes over the file's from `at` on and flushes it.
  virtual StoreResult<void> write_at(const std::filesystem::path& path, std::uint64_t at,
                                     std::string_view bytes);
  virtual StoreResult<void> rename(const std::filesystem::path& from,
                                   const std::filesystem::path& to);
  virtual StoreResult<void> flush_folder(const std::filesystem::path& folder);
  // The file's length; a missing file has none.
  virtual StoreResult<std::optional<std::uint64_t>> length(const std::filesystem::path& path);
  virtual StoreResult<std::string> read(const std::filesystem::path& path);
  virtual StoreResult<void> remove(const std::filesystem::path& path);  // missing: not_found
  virtual StoreResult<void> remove_all(const std::filesystem::path& path);
};

// ---- the two stores ----

class LocalStore final : public LogStore {
 public:
  explicit LocalStore(std::filesystem::path session, std::shared_ptr<Disk> disk = {});

  const std::filesystem::path& session_folder() const { return session_; }
  const std::filesystem::path& files_folder() const { return files_; }

  StoreResult<void> write_file(std::string_view name, std::string_view bytes,
                               Durability durability = Durability::cached) override;
  StoreResult<void> append_file(std::string_view name, std::string_view bytes) override;
  StoreResult<std::string> read_file(std::string_view name) override;
  StoreResult<void> remove_file(std::string_view name) override;
  StoreResult<std::vector<std::string>> list_files() override;
  StoreResult<std::vector<std::string>> list_logs() override;
  StoreResult<std::string> read_log(std::string_view name) override;
  LogWrite append_log(std::string_view name, std::uint64_t expected,
                      std::string_view bytes) override;
  LogWrite replace_log(std::string_view name, std::uint64_t expected,
                       std::string_view bytes) override;
  LogWrite truncate_log(std::string_view name, std::uint64_t expected,
                        std::uint64_t length) override;
  LogWrite overwrite_log(std::string_view name, std::uint64_t expected, std::uint64_t at,
                         std::string_view bytes) override;
  StoreResult<void> clear() override;

 private:
  std::filesystem::path log_path(std::string_view name) const;
  // The bytes in `path`'s temporary file, or the error with no temporary left behind.
  StoreResult<std::filesystem::path> write_through_temp(const std::filesystem::path& path,
                                                        std::string_view bytes, bool flush);
  // The temporary file in its place, or the error with the temporary removed.
  StoreResult<void> rename_temp(const std::filesystem::path& temp,
                                const std::filesystem::path& path);
  std::filesystem::path session_;
  std::filesystem::path files_;
  std::shared_ptr<Disk> disk_;
};

class InMemoryStore final : public LogStore {
 public:
  StoreResult<void> write_file(std::string_view name, std::string_view bytes,
                               Durability durability = Durability::cached) override;
  StoreResult<void> append_file(std::string_view name, std::string_view bytes) override;
  StoreResult<std::string> read_file(std::string_view name) override;
  StoreResult<void> remove_file(std::string_view name) override;
  StoreResult<std::vector<std::string>> list_files() override;
  StoreResult<std::vector<std::string>> list_logs() override;
  StoreResult<std::string> read_log(std::string_view name) override;
  LogWrite append_log(std::string_view name, std::uint64_t expected,
                      std::string_view bytes) override;
  LogWrite replace_log(std::string_view name, std::uint64_t expected,
                       std::string_view bytes) override;
  LogWrite truncate_log(std::string_view name, std::uint64_t expected,
                        std::uint64_t length) override;
  LogWrite overwrite_log(std::string_view name, std::uint64_t expected, std::uint64_t at,
                         std::string_view bytes) override;
  StoreResult<void> clear() override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> logs_;
  std::map<std::string, std::string, std::less<>> files_;
};

// The plugins' part of a files area: every name gets `plugins/` in front.
class PluginFiles final : public FileArea {
 public:
  explicit PluginFiles(std::shared_ptr<FileArea> inner) : inner_(std::move(inner)) {}
  StoreResult<void> write_file(std::string_view name, std::string_view bytes,
                               Durability durability = Durability::cached) override;
  StoreResult<void> append_file(std::string_view name, std::string_view bytes) override;
  StoreResult<std::string> read_file(std::string_view name) override;
  StoreResult<void> remove_file(std::string_view name) override;
  StoreResult<std::vector<std::string>> list_files() override;

 private:
  std::shared_ptr<FileArea> inner_;
};

// Opens (creating it and the session folder) and locks `.gantry-memory.lock`, waiting for it.
// The returned handle releases the lock when it goes away.
StoreResult<corvella_system::FileLock> lock_session_folder(const std::filesystem::path& session);

// A session folder of the older layout holds a `.jsonl` file directly: variant version.
StoreResult<void> check_session_layout(const std::filesystem::path& session);

// ---- reading a log ----

// Where the lines of a log end (just after each newline), and where its complete part ends:
// after the last line kept. The last newline-terminated line is left out of the complete part
// unless it is exactly one JSON value followed only by white space.
struct LogIndex {
  std::vector<std::uint64_t> line_ends;
  std::uint64_t complete = 0;
};
LogIndex index_log_lines(std::string_view bytes);

// The session's `meta.json`, as far as it is read.
struct SessionMeta {
  std::optional<std::string> title;
  std::optional<std::string> model;
  std::optional<std::string> labels;  // JSON object text
  std::optional<std::uint64_t> updated;
  std::optional<std::uint64_t> messages;
  std::optional<std::string> data;  // JSON object text
  bool operator==(const SessionMeta&) const = default;
};
// Reads `meta.json` from the files area; a missing file gives nothing.
StoreResult<std::optional<SessionMeta>> read_session_meta(FileArea& files);

}  // namespace gantry_memory

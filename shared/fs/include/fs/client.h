// The add-in's side of the file helper: one `corvella_fs` per workspace file system, started in
// the sandbox on first use, one JSON request line per operation and one reply line back.
//
//   HelperConnection connection{.root = workspace, .owned_paths = owned};
//   auto stat = fs_stat(connection, workspace / "notes.md");      // FsStat, or an FsError
//   fs_write(connection, workspace / "notes.md", "# Notes\n");
//
// Exchanges are serialized by the connection's lock, so callers on different threads never see
// each other's replies. A helper whose input can't be written is started again once within the
// same call; one that ends, sends bytes that are not UTF-8, sends a line longer than 64 MiB or
// doesn't answer within 30 seconds is released, and the next call starts a new one.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json.h"
#include "sandbox/sandbox.h"

namespace corvella::fs_client {

// The kinds of the helper's replies (fs/protocol.h's `Kind`, in its order), then broken pipe.
enum class FsErrorKind : std::uint8_t {
  not_found,
  permission_denied,
  already_exists,
  invalid_input,
  invalid_data,
  is_a_directory,
  not_a_directory,
  directory_not_empty,
  unsupported,
  crosses_devices,
  storage_full,
  broken_pipe,
  other,
};

struct FsError {
  FsErrorKind kind = FsErrorKind::other;
  std::string message;
  bool operator==(const FsError&) const = default;
};

template <class T>
using FsResult = std::expected<T, FsError>;

// The error kind a reply's "kind" names; any other name is `other`.
FsErrorKind reply_error_kind(std::string_view name);

enum class Listing : std::uint8_t { visible, hidden, all };
std::string_view listing_name(Listing listing);

struct FsFile {
  std::uint64_t size = 0;
  std::optional<std::chrono::system_clock::time_point> modified;
  bool read_only = false;
  bool operator==(const FsFile&) const = default;
};
struct FsDir {
  bool operator==(const FsDir&) const = default;
};
struct FsOther {
  bool operator==(const FsOther&) const = default;
};
struct FsMissing {
  bool operator==(const FsMissing&) const = default;
};
using FsStat = std::variant<FsFile, FsDir, FsOther, FsMissing>;

struct FsBytes {
  std::string bytes;
  std::optional<std::uint64_t> size;
  bool operator==(const FsBytes&) const = default;
};

// The running helper: its sandboxed child and the reader's buffer (bytes read past a reply line
// stay for the next one).
// A running helper: its run folder (removed once the helper has ended: the member goes last),
// the helper and what it sent past the last line read.
struct FileHelper {
  sandbox::OwnedFolder folder;
  sandbox::SandboxedChild child;
  std::string buffer;
};

inline constexpr std::size_t reader_buffer_bytes = 8192;
inline constexpr std::size_t max_reply_bytes = std::size_t{64} << 20;
inline constexpr std::chrono::seconds reply_limit{30};

// What the client keeps of one workspace file system.
struct HelperConnection {
  std::filesystem::path root;                      // the helper's one argument, writable
  std::vector<std::filesystem::path> owned_paths;  // bound read-only over the workspace
  std::chrono::milliseconds reply_limit = fs_client::reply_limit;
  std::mutex lock;
  std::optional<FileHelper> helper;
  // The tool call the connection serves now (`fs_begin_tool_call`); 0 while none was begun.
  std::uint64_t tool_call = 0;
  // A start that failed, with the tool call it failed in, so that one tool call is one trial of
  // the sandbox (a trial repeated is what the sandbox's hint is for): every later request of that
  // tool call answers it without a start, and the next tool call tries again. Where no tool call
  // was begun, a start that failed in a call which tells no failure ("canonical") is kept the
  // same way until a call that tells it.
  struct Unstarted {
    FsError error;
    std::uint64_t tool_call = 0;
  };
  std::optional<Unstarted> unstarted;
};

// Begins a tool call on the connection: the requests until the next one are one trial of the
// helper's start.
void fs_begin_tool_call(HelperConnection& connection);

// Records where the helper program is (the add-in does so when it connects); a later call
// replaces the path.
void record_helper_program_path(std::optional<std::filesystem::path> path);
// The recorded path when it names a regular file (links followed: the build links the
// programs beside the add-in); none otherwise.
std::optional<std::filesystem::path> helper_program_path();

// The number the next helper start takes for its run folder "fs-<pid>-<n>".
std::uint32_t next_helper_run();

// Sends one request (its line without the line feed) and gives the reply's "ok" value.
FsResult<json::Value> fs_client_call(HelperConnection& connection, std::string_view line);

// One reply line (valid UTF-8) read: the value under "ok" (null without one), the error it
// reports, or invalid data when it is no JSON object.
FsResult<json::Value> reply_value(std::string_view line);

// The request lines, exactly as the helper is sent them; none when a path is not UTF-8.
std::optional<std::string> stat_line(const std::filesystem::path& path);

FsResult<FsStat> fs_stat(HelperConnection& connection, const std::filesystem::path& path);
FsResult<FsBytes> fs_read(HelperConnection& connection, const std::filesystem::path& path,
                          std::uint64_t limit);
FsResult<void> fs_write(HelperConnection& connection, const std::filesystem::path& path,
                        std::string_view contents);
FsResult<void> fs_remove(HelperConnection& connection, const std::filesystem::path& path);
FsResult<void> fs_rename(HelperConnection& connection, const std::filesystem::path& from,
                         const std::filesystem::path& to);
// Never fails: without the helper's answer the path is made absolute and folded here.
std::filesystem::path fs_canonical(HelperConnection& connection, const std::filesystem::path& path);
FsResult<std::vector<std::filesystem::path>> fs_files(HelperConnection& connection,
                                                      const std::filesystem::path& root,
                                                      const std::optional<std::string>& glob,
                                                      Listing listing);

// The stat answer read as `fs_stat` reads it.
FsResult<FsStat> stat_answer(const json::Value& answer);
// The local fold of `fs_canonical`: absolute against the current folder, "." skipped, ".."
// taking back the last component (never above the root).
std::filesystem::path folded_path(const std::filesystem::path& path);

}  // namespace corvella::fs_client

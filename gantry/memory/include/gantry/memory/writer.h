// Writing a session's logs: the pending-write pass, the set-aside of cut-short tails and the
// opening of a session's logs for resuming.
//
// Appends are not flushed; a crash can leave a partial last line, which the next opening finds
// as a cut-short tail. Such a tail is copied under `recovered/` (flushed, folder flushed) before
// the log is cut back to its complete part, so a tail is never lost.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gantry/memory/log_lines.h"
#include "gantry/memory/store.h"

namespace gantry_memory {

// What the meta lines of a log say about it: its header, the kept state values and whether it
// was retired.
struct LogMetaState {
  Header header;
  std::map<std::string, json::Value, std::less<>> kept;  // never null values
  bool retired = false;
  std::uint64_t mark = 0;  // OR-ed in by keep_state_value
};

// The most a log's pending bytes keep of their buffer once written: a larger buffer (left by a
// line of a large reply) is given back, so that a session does not hold the size of its largest
// line for the rest of its life.
inline constexpr std::size_t kept_pending_capacity = std::size_t{1} << 20;

// The writer's view of one open log.
struct LogWriter {
  std::string pending;        // lines serialised but not yet written
  std::uint64_t written = 0;  // bytes the log holds on disk as far as the writer knows
  std::uint64_t lines = 0;    // the `seq` of the log's next line
  bool due = false;           // written in the next pass
  std::uint32_t depth = 0;    // 0 without parent; parent's depth + 1 otherwise
  std::uint64_t changes = 0;  // conversation changes the log holds with the log's identity
  LogMetaState meta;
  // Where the header of a log of the earlier format names it: the next append first writes this
  // format's name there.
  std::optional<std::uint64_t> earlier_format_at;
};

struct WriterState {
  bool logging = true;
  std::optional<std::string> failure;
  std::map<std::string, LogWriter, std::less<>> logs;
  // per log: the length of a tail beyond its written length, set aside before the next append
  std::map<std::string, std::uint64_t, std::less<>> tails_to_set_aside;
  bool written_something = false;
  std::uint64_t line_counter = 0;  // the `n` of the next line written to any log
  // The failure has been told to the user and the logs have not been written since.
  bool failure_told = false;
  std::uint64_t failure_told_at_ms = 0;  // when it was told, in milliseconds since the epoch
};

// Joins a session to its store: the writer state under one mutex.
struct SessionLog {
  std::mutex mutex;
  WriterState state;
  std::shared_ptr<LogStore> store;  // none: nothing is written
  // Called, under the mutex, when a failure is first told (with when it was told, milliseconds
  // since the epoch) and when the logs are saved again after it (with none): the session's mark
  // of turns it holds unsaved is kept in step with it, so that an end that runs nothing more (a
  // killed process) still leaves it.
  std::function<void(std::optional<std::uint64_t> told_at_ms)> on_told;
};

inline constexpr std::string_view kSessionLogName = "session";
inline constexpr std::string_view kNotFinished = "a local store's call did not finish";

// Runs `operation` on the session's store as one local store call: under the session log's
// mutex, nothing done without a store, and an error of kind other with "a local store's call
// did not finish" when the store cannot finish at once.
StoreResult<void> call_local_store(
    SessionLog& log, const std::function<StoreResult<void>(WriterState&, LogStore&)>& operation);

// Clears a recorded failure so that the next pass writes what the logs hold again: a failure
// may pass (a full disk, a folder unwritable for a while). Whatever a failed append left past
// a log's written length is set aside by that pass before it appends (as a cut-short tail is),
// so a half-written line is kept apart, never taken as part of the log. Without a failure:
// nothing. False when a log's length could not be read (the failure stays).
bool prepare_retry(WriterState& state, LogStore& store);

// One pending-write pass. Fails at once, writing nothing, once a failure is recorded.
StoreResult<void> run_store_call(WriterState& state, LogStore& store);

// Appends the bytes of a log's line being written to the store at once, ahead of the pass: after
// the pending bytes of every log the pass writes before it (its forks), as the pass would. False,
// with the failure recorded as the pass records it, when something could not be written.
bool write_ahead(WriterState& state, LogStore& store, std::string_view name,
                 std::string_view bytes);
// The pass as a local store call.
StoreResult<void> call_local_store(SessionLog& log);

// Copies the bytes of `log` beyond `expected` (exactly `tail` of them) to
// "recovered/<log>-<sha256>.part", flushed, then cuts the log back to `expected` bytes in place
// (the complete part is never written anew).
StoreResult<std::string> save_recovered_copy(LogStore& store, std::string_view log,
                                             std::uint64_t expected, std::uint64_t tail);

// Lowercase hexadecimal SHA-256.
std::string sha256_hex(std::string_view bytes);

// A repair made while opening a session's logs.
struct LogRepair {
  struct CutShort {
    std::string log;
    std::uint64_t tail = 0;
    std::optional<std::string> set_aside;
    bool operator==(const CutShort&) const = default;
  };
  struct ImageLost {
    std::string log;
    std::string error;
    bool operator==(const ImageLost&) const = default;
  };
  // A log of no bytes at all: a log is made with its header line, so it lost all it held.
  struct Emptied {
    std::string log;
    bool operator==(const Emptied&) const = default;
  };
  std::variant<CutShort, ImageLost, Emptied> what;

  std::string text() const;
  bool operator==(const LogRepair&) const = default;
};

// One log as opened for resuming: its complete part and where it ends.
struct OpenedLog {
  std::string name;
  std::string complete;  // the bytes of the complete part
  std::uint64_t lines = 0;
};

struct OpenedSession {
  std::vector<OpenedLog> logs;
  std::vector<LogRepair> repairs;
};

// Reads every log of the store, finds its complete part, hands it to `replay` (which may add
// repairs of its own, or fail), then sets aside every cut-short tail. The writer state (when
// given) starts each log's written length at the end of its complete part, and notes where a
// log of the earlier format names it.
using ReplayLog = std::function<StoreResult<void>(const OpenedLog&, std::vector<LogRepair>&)>;
StoreResult<OpenedSession> open_session_logs(LogStore& store, const ReplayLog& replay = {},
                                             WriterState* state = nullptr);

}  // namespace gantry_memory

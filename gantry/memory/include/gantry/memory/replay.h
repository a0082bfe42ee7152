// Logs and conversations: creating a log with its header, meta lines, writing a conversation's
// pending changes as records, and replaying a log back into a conversation.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/conversation/conversation.h"
#include "gantry/memory/blobs.h"
#include "gantry/memory/writer.h"

namespace gantry_memory {

// A fresh lineage: the clock mixed with a per-thread random number; never 0 nor all ones.
std::uint64_t new_lineage();
Header new_header(std::string log, std::optional<std::string> parent);

// Milliseconds since 1970 (0 before).
std::uint64_t now_millis();

// The log's first non-empty line as its header: another format fails as "another version", a
// header of this format without lineage (0 or all ones) as unreadable at line 1.
StoreResult<Header> check_first_line(std::string_view log, std::string_view line);

// A meta line after the first: "a second header" for a header, otherwise the meta state changes.
std::optional<std::string> apply_meta(const MetaRecord& meta, LogMetaState& state);

// Under the caller's hold of the session log's mutex: the open log of that name, or a new one
// whose header line is put into its pending bytes. Nothing when the session is not logging.
LogWriter* open_log(WriterState& state, std::string_view name,
                    const std::optional<std::string>& parent = std::nullopt);
// Appends a meta line to the log (created first when missing); false when nothing was written.
bool write_meta(WriterState& state, std::string_view name, const MetaRecord& meta);
// Keeps a state value for a log, writing a state line only when what is kept changes.
void keep_state_value(WriterState& state, std::string_view name, std::string key,
                      std::optional<json::Value> value, std::uint64_t mark);
void retire_log(WriterState& state, std::string_view name);

// Reads and writes blobs through the store's files area ("blobs/<name>").
BlobReader store_blob_reader(FileArea& files);
BlobWriter store_blob_writer(FileArea& files);

// Writes the conversation's pending changes into the log's pending bytes (or one reset record
// when conversation and log are out of step) and empties the pending list; a log that took a
// change is due for the next write pass. Returns the changes written, or the pending changes
// taken when nothing could be written.
std::vector<gantry_core::conversation::LoggedEdit> log_conversation_changes(
    SessionLog& session, std::string_view log,
    gantry_core::conversation::Conversation& conversation);

struct ReplayOptions {
  std::optional<std::uint64_t> below_n;  // stop before the first line whose `n` is at or above
  BlobReader blobs;                      // when set, images stored as blobs are loaded back
};

struct Replayed {
  gantry_core::conversation::Conversation conversation;
  LogMetaState meta;
  std::vector<std::string> lost_images;  // per message, the first blob that could not be read
};

// Sees each record before it is applied, with the conversation as it stands before it.
using ReplayVisitor = std::function<void(const gantry_core::conversation::LoggedEdit&,
                                         const gantry_core::conversation::Conversation&)>;

// Reads a log's complete part back into a new conversation. Failures are unreadable-log errors
// with the number of the line (counting from 1, empty lines included).
StoreResult<Replayed> replay_log(std::string_view log, std::string_view text,
                                 const ReplayOptions& options = {},
                                 const ReplayVisitor& visitor = {});

// For open_session_logs: replays each log with its blobs loaded back, keeps the result by log
// name and adds a lost-image repair for every image whose blob cannot be read.
ReplayLog session_replayer(LogStore& store, std::map<std::string, Replayed, std::less<>>& out);

}  // namespace gantry_memory

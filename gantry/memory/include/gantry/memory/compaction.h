// Compaction's edits of a conversation: clearing old tool outputs (with the notes the model wrote
// about them), putting a summary in place of the older messages with a compaction record kept as
// an aside, and undoing the newest summary from what the session's log still holds. Every change
// goes through the conversation's edit operation, so the session log records it like any other.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/conversation/conversation.h"
#include "gantry/memory/store.h"
#include "json/json.h"

namespace gantry_memory {

// The author of compaction's messages, records and edits: the plugin "compaction".
gantry_core::conversation::Author compaction_author();

inline constexpr std::string_view cleared_output_text =
    "[output cleared to fit the context window; run the tool again if needed]";
inline constexpr std::string_view compaction_aside_kind = "gantry.compaction";

// The notes wrapped for the end of the newest cleared message (white space trimmed).
std::string cleared_output_notes(std::string_view notes);

// A named set of values a summary carries on; values sorted by byte order, no duplicates.
struct TrackedSet {
  std::string name;
  std::vector<std::string> values;
  bool operator==(const TrackedSet&) const = default;
};

// What a compaction leaves for the next one.
struct SummaryState {
  std::string summary;  // as the model wrote it
  std::vector<TrackedSet> tracked;
  bool operator==(const SummaryState&) const = default;
};

// The record of one compaction.
struct Compacted {
  std::uint64_t summary = 0;            // id of the summary message
  std::vector<std::uint64_t> replaced;  // ids of the replaced messages, in conversation order
  SummaryState state;
  bool operator==(const Compacted&) const = default;
};

// The summary message's text: the summary trimmed, then one block per tracked set with values
// that no later set also holds.
std::string summary_message_text(const SummaryState& state);

json::Value compacted_to_json(const Compacted& record);
// Object or positional form; failures name "struct Compacted", "struct SummaryState" or
// "struct TrackedSet".
json::Result<Compacted> read_compacted(const json::Value& value);

// The estimate of a tool output used to choose what to clear (saturating).
std::uint64_t tool_output_estimate(const gantry_core::completion::message::ToolResult& result);

struct PlannedClearing {
  std::uint64_t message = 0;       // message id
  std::vector<std::size_t> parts;  // positions of the tool-result parts to clear, ascending
};

struct ClearPlan {
  std::vector<PlannedClearing> outputs;  // ordered by message id
  std::optional<std::uint64_t> anchor;   // the newest message with an output to clear
  std::uint64_t count = 0;
  std::uint64_t tokens = 0;
};

struct ClearedOutputs {
  std::uint64_t count = 0;
  std::uint64_t tokens = 0;
  bool operator==(const ClearedOutputs&) const = default;
};

// Chooses the older tool outputs beyond the newest `keep_tokens`; outputs below `keep_under`,
// errors, cleared outputs and the newest message are left alone.
ClearPlan plan_output_clearing(const gantry_core::conversation::Conversation& conversation,
                               std::uint64_t keep_tokens, std::uint64_t keep_under);
// Clears the planned outputs in one splice by `by` and, with notes, adds them to the anchor.
ClearedOutputs apply_output_clearing(gantry_core::conversation::Conversation& conversation,
                                     const ClearPlan& plan, std::optional<std::string_view> notes,
                                     const gantry_core::conversation::Author& by);
// The same choice and clearing on a plain list of messages, changed in place (no edit).
void clear_outputs_in_messages(
    std::vector<std::shared_ptr<const gantry_core::completion::message::Message>>& messages,
    std::uint64_t keep_tokens, std::uint64_t keep_under);

// Puts the summary in place of the messages before `keep` (all messages without it) and keeps
// the compaction record. Nothing when `keep` names no message or the summary is empty.
std::optional<gantry_core::conversation::Edit::Splice> compaction_summary_message(
    gantry_core::conversation::Conversation& conversation, std::optional<std::uint64_t> keep,
    const SummaryState& state);

struct FoundCompaction {
  std::uint64_t aside = 0;
  Compacted record;
};
// The newest compaction record of the conversation.
std::optional<FoundCompaction> summary_state(
    const gantry_core::conversation::Conversation& conversation);

struct UndoError {
  enum class Variant { no_compaction, summary_gone, not_in_log, store };
  Variant variant = Variant::no_compaction;
  StoreError store;  // for Variant::store
  std::string text() const;
  bool operator==(const UndoError&) const = default;
};

struct Undone {
  gantry_core::conversation::Edit::Splice splice;
  SummaryState state;  // of the newest compaction left, or empty
};

// Puts back what the newest summary replaced, as the agent's log holds it, and takes its record
// out. A refused undo changes nothing.
std::expected<Undone, UndoError> undo_summary(gantry_core::conversation::Conversation& conversation,
                                              LogStore& store, std::string_view log,
                                              const gantry_core::conversation::Author& by);

}  // namespace gantry_memory

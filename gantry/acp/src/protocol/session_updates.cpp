// Decoding and encoding of a session's update stream (`session/update`): every kind of session
// update but the tool calls (tool_calls.cpp), whose content is content blocks (content.cpp).
#include "record_codecs.h"

namespace gantry_acp::protocol {
namespace {

// Only the texts are given, with no enumerator beside them, so their order carries the meaning:
// keep it in step with the enum's declaration when adding or moving one.
GANTRY_ACP_ENUM(PlanEntryPriority, "PlanEntryPriority", "high", "medium", "low")
GANTRY_ACP_ENUM(PlanEntryStatus, "PlanEntryStatus", "pending", "in_progress", "completed")

// ---- session updates ----

SHAPE(ContentChunk, req("content", &ContentChunk::content),
      opt("messageId", &ContentChunk::message_id, on_error), meta(&ContentChunk::meta))
// The three kinds of chunk are a content chunk each, read and written by one walk.
template <class Chunk>
struct ChunkCodec {
  // A Chunk binds to a ContentChunk reference, so the walk fills the chunk's own fields in place
  // and needs no copy afterwards.
  static Status read(const Value& v, Chunk& out) { return Codec<ContentChunk>::read(v, out); }
  // Writes the same keys for all three kinds, so a chunk encoded by itself does not say which kind
  // it is. Inside a SessionUpdate the `sessionUpdate` tag tells them apart.
  static Value write(const Chunk& chunk) { return Codec<ContentChunk>::write(chunk); }
};
// The three stay separate types so that each has its own place in the SessionUpdate variant, and
// so its own tag.
template <>
struct Codec<UserMessageChunk> : ChunkCodec<UserMessageChunk> {};
template <>
struct Codec<AgentMessageChunk> : ChunkCodec<AgentMessageChunk> {};
template <>
struct Codec<AgentThoughtChunk> : ChunkCodec<AgentThoughtChunk> {};

// The shapes run from the inside out: PlanEntry before Plan, Cost before UsageUpdate,
// SessionUpdate before SessionNotification. A codec specialization has to be declared before its
// first use, so a new type goes above the type that holds it.
SHAPE(PlanEntry, req("content", &PlanEntry::content), req("priority", &PlanEntry::priority),
      req("status", &PlanEntry::status), meta(&PlanEntry::meta))
SHAPE(Plan, req("entries", &Plan::entries, lenient_list), meta(&Plan::meta))
SHAPE(UnstructuredCommandInput, req("hint", &UnstructuredCommandInput::hint),
      meta(&UnstructuredCommandInput::meta))
SHAPE(AvailableCommand, req("name", &AvailableCommand::name),
      req("description", &AvailableCommand::description),
      opt("input", &AvailableCommand::input, on_error), meta(&AvailableCommand::meta))
SHAPE(AvailableCommandsUpdate,
      req("availableCommands", &AvailableCommandsUpdate::available_commands, lenient_list),
      meta(&AvailableCommandsUpdate::meta))
SHAPE(CurrentModeUpdate, req("currentModeId", &CurrentModeUpdate::current_mode_id),
      meta(&CurrentModeUpdate::meta))
SHAPE(ConfigOptionUpdate, req("configOptions", &ConfigOptionUpdate::config_options, lenient_list),
      meta(&ConfigOptionUpdate::meta))
SHAPE(SessionInfoUpdate, opt("title", &SessionInfoUpdate::title, on_error),
      opt("updatedAt", &SessionInfoUpdate::updated_at, on_error), meta(&SessionInfoUpdate::meta))
SHAPE(Cost, req("amount", &Cost::amount), req("currency", &Cost::currency), meta(&Cost::meta))
SHAPE(UsageUpdate, req("used", &UsageUpdate::used), req("size", &UsageUpdate::size),
      opt("cost", &UsageUpdate::cost, on_error), meta(&UsageUpdate::meta))
SHAPE(Notice, req("severity", &Notice::severity), req("title", &Notice::title),
      opt("description", &Notice::description, on_error), meta(&Notice::meta))
SHAPE(CompactionUpdate, req("compactionId", &CompactionUpdate::compaction_id),
      req("status", &CompactionUpdate::status),
      opt("summary", &CompactionUpdate::summary, lenient_list),
      opt("error", &CompactionUpdate::error, on_error), meta(&CompactionUpdate::meta))
SHAPE(CompactionSummaryChunk, req("compactionId", &CompactionSummaryChunk::compaction_id),
      req("content", &CompactionSummaryChunk::content), meta(&CompactionSummaryChunk::meta))
TAGGED(SessionUpdate, "SessionUpdate", "sessionUpdate", "user_message_chunk", "agent_message_chunk",
       "agent_thought_chunk", "tool_call", "tool_call_update", "plan", "available_commands_update",
       "current_mode_update", "config_option_update", "session_info_update", "usage_update",
       "notice", "compaction_update", "compaction_summary_chunk")
SHAPE(SessionNotification, req("sessionId", &SessionNotification::session_id),
      req("update", &SessionNotification::update), meta(&SessionNotification::meta))

}  // namespace

// The view shows a name from the tag table, not text held by `update`, so it stays good after the
// update is gone.
std::string_view update_kind(const SessionUpdate& update) {
  // The variant's index is the place in the tag list: a Plan is alternative 5 and gives "plan". A
  // new kind of update therefore needs its name at the same position as its type in the variant,
  // or every later kind gets its neighbour's name.
  return Tagged<SessionUpdate>::names[update.index()];
}

// PlanEntry, Cost and UnstructuredCommandInput have a shape but no line here, being read and
// written as fields of their holders.
GANTRY_ACP_RECORD(SessionUpdate)
GANTRY_ACP_RECORD(SessionNotification)
GANTRY_ACP_RECORD(UserMessageChunk)
GANTRY_ACP_RECORD(AgentMessageChunk)
GANTRY_ACP_RECORD(AgentThoughtChunk)
GANTRY_ACP_RECORD(Plan)
GANTRY_ACP_RECORD(AvailableCommand)
GANTRY_ACP_RECORD(AvailableCommandsUpdate)
GANTRY_ACP_RECORD(CurrentModeUpdate)
GANTRY_ACP_RECORD(ConfigOptionUpdate)
GANTRY_ACP_RECORD(SessionInfoUpdate)
GANTRY_ACP_RECORD(UsageUpdate)
GANTRY_ACP_RECORD(Notice)
GANTRY_ACP_RECORD(CompactionUpdate)
GANTRY_ACP_RECORD(CompactionSummaryChunk)

}  // namespace gantry_acp::protocol

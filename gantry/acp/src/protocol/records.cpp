// Decoding and encoding of the records of a session's update stream: content, tool calls and
// every kind of session update (the session requests are in requests.cpp, the handshake and the
// questions to the editor in handshake.cpp).
#include "record_codecs.h"

namespace gantry_acp::protocol {

std::string_view update_kind(const SessionUpdate& update) {
  return Tagged<SessionUpdate>::names[update.index()];
}

GANTRY_ACP_RECORD(ContentBlock)
GANTRY_ACP_RECORD(ToolCall)
GANTRY_ACP_RECORD(ToolCallUpdate)
GANTRY_ACP_RECORD(ToolCallContent)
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
GANTRY_ACP_RECORD(ToolCallLocation)

}  // namespace gantry_acp::protocol

// Decoding and encoding of tool calls, their updates, their content (content blocks, diffs,
// terminals, sessions) and their locations.
#include "record_codecs.h"

namespace gantry_acp::protocol {
namespace {

// The texts stand without their enumerators, so their order has to match the enum's. The tag list
// of ToolCallContent further down is positional too: "content" is alternative 0 of the variant,
// "diff" 1, "terminal" 2 and "session" 3. Each alternative's shape comes before that list, and the
// list before the two calls that hold such content.
GANTRY_ACP_ENUM(ToolKind, "ToolKind", "read", "edit", "delete", "move", "search", "execute",
                "think", "fetch", "switch_mode", "other")
GANTRY_ACP_ENUM(ToolCallStatus, "ToolCallStatus", "pending", "in_progress", "completed", "failed")

// ---- tool calls ----

SHAPE(Content, req("content", &Content::content), meta(&Content::meta))
SHAPE(Diff, req("path", &Diff::path), opt("oldText", &Diff::old_text, on_error),
      req("newText", &Diff::new_text), meta(&Diff::meta))
SHAPE(Terminal, req("terminalId", &Terminal::terminal_id), meta(&Terminal::meta))
SHAPE(SessionReference, req("sessionId", &SessionReference::session_id),
      meta(&SessionReference::meta))
TAGGED(ToolCallContent, "ToolCallContent", "type", "content", "diff", "terminal", "session")
SHAPE(ToolCallLocation, req("path", &ToolCallLocation::path),
      opt("line", &ToolCallLocation::line, on_error), meta(&ToolCallLocation::meta))
SHAPE(ToolCall, req("toolCallId", &ToolCall::tool_call_id), req("title", &ToolCall::title),
      opt("name", &ToolCall::name, on_error), opt("kind", &ToolCall::kind, on_error),
      opt("status", &ToolCall::status, on_error), opt("content", &ToolCall::content, lenient_list),
      opt("locations", &ToolCall::locations, lenient_list),
      opt("rawInput", &ToolCall::raw_input, on_error),
      opt("rawOutput", &ToolCall::raw_output, on_error), meta(&ToolCall::meta))
SHAPE(ToolCallUpdate, req("toolCallId", &ToolCallUpdate::tool_call_id),
      opt("kind", &ToolCallUpdate::kind, on_error),
      opt("status", &ToolCallUpdate::status, on_error),
      opt("title", &ToolCallUpdate::title, on_error), opt("name", &ToolCallUpdate::name, on_error),
      opt("content", &ToolCallUpdate::content, lenient_list),
      opt("locations", &ToolCallUpdate::locations, lenient_list),
      opt("rawInput", &ToolCallUpdate::raw_input, on_error),
      opt("rawOutput", &ToolCallUpdate::raw_output, on_error), meta(&ToolCallUpdate::meta))

}  // namespace

// A ToolCall must carry `toolCallId` and `title`, while a ToolCallUpdate must carry only the id,
// so an update may name just what changed. Content, Diff, Terminal and SessionReference have no
// line of their own here: they are reached through ToolCallContent.
GANTRY_ACP_RECORD(ToolCall)
GANTRY_ACP_RECORD(ToolCallUpdate)
GANTRY_ACP_RECORD(ToolCallContent)
GANTRY_ACP_RECORD(ToolCallLocation)

}  // namespace gantry_acp::protocol

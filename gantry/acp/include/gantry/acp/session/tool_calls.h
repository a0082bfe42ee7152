// How the session's agent's tool calls reach the editor: the ACP tool call of each call the
// model asks for ("tool_call", pending) and its result ("tool_call_update", completed or failed).
//
// A call's ACP id is "<agent id>/m<message number>/<position>": the agent's stable id, the number
// of the conversation message that holds the call and the call's position among that message's
// tool calls. It is made from the conversation alone, so a resumed session gives its calls the
// same ids; the session's `tool_call_ids` keeps the id of every announced call until it settles.
//
//   call_asked  observer of `ToolRequest` added: records the id, sends "tool_call" (after the
//               text streamed before it)
//   settled     observer of `Settled` added: sends "tool_call_update" with the result's text
//   call_gone   observer of `ToolRequest` removed: a call that leaves unsettled (its turn stopped
//               by a cancel, a close or the exit) gets its last "tool_call_update" there, failed
//               with the text the model is given for it
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/acp/protocol/records.h"
#include "gantry/acp/session/output.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/conversation/conversation.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/inbox/restore.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/harness/services/services.h"
#include "json/json.h"

namespace gantry_acp::session {

// The ACP id of the call whose model-given id is `call`, in the conversation of the agent
// `agent_id`: the newest message holding a call with that id, and the first position among its
// matching calls whose id text `held` does not report as taken. None when no message holds
// such a call or every matching position is taken.
std::optional<std::string> tool_call_id(std::string_view agent_id,
                                        const gantry_core::conversation::Conversation& conversation,
                                        const gantry_core::completion::message::CallId& call,
                                        const std::function<bool(std::string_view)>& held);

// The call's title: the command of a "shell" call, "<tool> <path>" for a call with a string
// "path", else the tool's name.
std::string tool_title(std::string_view name, const json::Value& arguments);

// The ACP tool kind of a tool name: "read", "edit", "delete", "move", "search", "execute" or
// "other".
std::string_view tool_kind(std::string_view name);

// The local files a call names by its string members "path", "from" and "to", in that order,
// each joined to `base` and made absolute; web addresses and "~" paths are left out.
std::vector<std::filesystem::path> tool_locations(const json::Value& arguments,
                                                  const std::filesystem::path& base);

// A tool result's content as one text: a lone text item's text, a lone JSON item written out,
// else every item as one JSON array ("[]" for none).
std::string result_text(std::span<const gantry_core::completion::message::ToolResultContent> items);

// The "tool_call" that announces `call` under `id`: pending, no content, its title, kind and
// locations (relative paths against `base`), and a copy of its arguments as raw input.
protocol::ToolCall build_tool_call(const gantry_core::completion::message::ToolCall& call,
                                   std::string id, const std::filesystem::path& base);
// The "tool_call_update" that reports a result: the status and one text content block.
protocol::ToolCallUpdate build_tool_call_update(std::string id, protocol::ToolCallStatus status,
                                                std::string text);

}  // namespace gantry_acp::session

namespace gantry_acp::session::output {

using ToolCalls =
    ecs::Query<const gantry_ecs::tools::ToolRequest&, const gantry_ecs::stage::ForAgent&,
               const gantry_ecs::stage::Effect&, ecs::Has<gantry_ecs::restore::Restored>>;
using AgentConversations =
    ecs::Query<const gantry_ecs::agent::AgentId&, const gantry_ecs::agent::Conversation&>;
using WorkDirs = ecs::Query<const gantry_harness::services::WorkDir&>;

// Observer of `ToolRequest` added: a call of the session's agent gets its id in
// `tool_call_ids` and, unless a restore spawned it again, a "tool_call" after the text streamed
// before it.
void call_asked(ecs::On<ecs::Add, gantry_ecs::tools::ToolRequest> asked, ToolCalls calls,
                AgentConversations agents, WorkDirs work_dirs,
                ecs::Opt<ecs::Res<gantry_harness::services::ProjectRoot>> project, Out out);

// Observer of `Settled` added: stops the question task of the effect, and a tool call with an
// id and an outcome gets its "tool_call_update" (completed or failed with the result's text).
void settled(
    ecs::On<ecs::Add, gantry_ecs::stage::Settled> settled,
    ecs::Query<const gantry_ecs::stage::Outcome&, ecs::With<gantry_ecs::tools::ToolRequest>>
        outcomes,
    Out out);

// Observer of `ToolRequest` removed: a call with an id still waiting for its result (its turn
// was stopped and the call despawned without settling) gets its last "tool_call_update": the
// answer the stop gave it (completed only when that was a success), else failed with the text
// a stopped call is answered with.
void call_gone(ecs::On<ecs::Remove, gantry_ecs::tools::ToolRequest> removed,
               ecs::Query<ecs::Opt<const gantry_ecs::stage::Outcome&>,
                          ecs::Opt<const gantry_ecs::stage::IfStopped&>,
                          ecs::Opt<const gantry_ecs::stage::Started&>>
                   answers,
               Out out);

}  // namespace gantry_acp::session::output

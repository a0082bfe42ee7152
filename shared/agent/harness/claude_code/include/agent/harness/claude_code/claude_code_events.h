// What a claude child writes on its standard output, one JSON object a line, and the answers
// the add-in owes it on the same channel.
//
//   ClaudeLineResult result = claude_code_event(child, context, turn, line);
//   for (const auto& answer : result.writes) co_await write_json_line(child.process, answer);
//   if (result.end) co_return std::move(*result.end);
//
// Words and thinking arrive as stream events; claude's own web tools become tool lines; the
// session id is stored for the chat; `can_use_tool` is answered (only our tools, the exact names
// offered, and the two web tools while the child has them); MCP messages for the server
// "corvella" go to the in-process tool server, whose replies the session carries back; the
// `result` line ends the turn. No line makes a call fail: members of the wrong kind read as
// their defaults and unknown kinds are ignored.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/harness/harness.h"
#include "agent/harness/transport/cli/child.h"
#include "agent/harness/transport/mcp/pipe_server.h"
#include "json/json.h"

namespace corvella::agent::harness::claude_code {

inline constexpr std::string_view stopped_by_user_text = "stopped by the user";
inline constexpr std::string_view nothing_to_compress_text = "Nothing to compress yet.";
inline constexpr std::string_view max_turns_text = "reached the max turns limit";
inline constexpr std::string_view claude_sign_in_text =
    "Claude Code isn't signed in. Open a terminal, run claude and sign in there, then send your "
    "message again. Corvella never signs in for you.";
inline constexpr std::string_view claude_busy_text =
    "Claude is busy, or your Claude usage limit is reached for now.";
inline constexpr std::string_view claude_error_text = "Claude Code returned an error.";
inline constexpr std::string_view claude_stopped_text = "Claude Code stopped unexpectedly.";
inline constexpr std::string_view denied_tool_text = "Only Corvella's tools are available here.";

// An MCP request claude sent, waiting for the tool server's reply.
struct PendingMcpRequest {
  json::Value id;          // the MCP message's id
  json::Value request_id;  // the control request that carried it
};

// One running claude child with its link, kept between turns.
struct ClaudeChild {
  transport::cli::AgentProcess process;
  std::vector<PendingMcpRequest> pending_mcp;
  std::shared_ptr<std::atomic<bool>> interrupted = std::make_shared<std::atomic<bool>>(false);
  std::optional<InProcessMcp> mcp;  // the tool server of this child; none reads as gone
  std::uint32_t request_counter = 0;
  bool initialized = false;
  bool web = false;  // the web-search switch when the child was started
  // The exact names the child may use besides the web tools: `mcp__corvella__` with each offered
  // tool's name.
  std::set<std::string, std::less<>> allowed_tools;
};

// One turn of a claude child.
struct ClaudeTurnState {
  std::vector<std::pair<std::string, std::string>> pending_web_tools;  // (id, chat name)
  std::optional<json::Value> held_message;
  bool compacting = false;
  bool stopped = false;
  // The user line has been written to the program (not held for its start).
  bool user_line_written = false;
  // The program's turn has shown that it runs: its session's "system" line "init" after the user
  // line (written at each turn's start, before the model's first byte), or its first streamed or
  // message line.
  bool running = false;
  // The stop came before that: the interrupt it sent may have been dropped (releases 2.1.225 and
  // newer drop an interrupt that comes before their turn starts), so it is sent again once the
  // turn runs.
  bool interrupt_again = false;
  bool words_shown = false;
  bool break_due = false;
  bool did_something = false;
  bool compaction_reported = false;
};

// What one line asks of the session: the lines to write to the child, in order, and the turn's
// end when the line ends it.
struct ClaudeLineResult {
  std::vector<json::Value> writes;
  std::optional<HarnessEvent> end;
};

ClaudeLineResult claude_code_event(ClaudeChild& child, LoopContext& context, ClaudeTurnState& turn,
                                   const json::Value& line);

// A success control response for `request_id` carrying `payload`.
json::Value claude_code_control(const json::Value& request_id, json::Value payload);
// An error control response.
json::Value claude_code_control_error(const json::Value& request_id, std::string error);

// The end event of a "result" line.
HarnessEvent claude_code_result(const ClaudeTurnState& turn, const json::Value& message);
// The tool lines of one message's content (claude's web tools only).
std::vector<HarnessEvent::ToolLine> claude_code_tool_line(const json::Value& content,
                                                          ClaudeTurnState& turn);
// The failure text of a "result" line that is not a success.
std::string claude_code_result_error(const json::Value& message);

// Whether the child may use a tool of that name.
bool claude_tool_allowed(const ClaudeChild& child, std::string_view name);

// Why an MCP message can't be handed to the tool server; none when it is a JSON-RPC message.
std::optional<std::string> mcp_message_problem(const json::Value& message);

}  // namespace corvella::agent::harness::claude_code

// One turn of a chat on Claude Code, and the chat's loop parts.
//
//   account::set_tool_loop(2, claude_code_start);   // once, when the add-in starts
//
// The chat keeps one claude child between turns. A turn reuses it while it runs and was started
// with the chat's current web-search setting; otherwise it starts a new one (system.md in the
// chat's folder, the command line of claude_code_args.h, the in-process tool server, the
// `initialize` request) that resumes the chat's stored Claude Code session. The user's message
// goes in as one stream-json line (held until claude has answered `initialize`); then the turn
// waits on the child's output, the tool server's answers and the user's stop until the `result`
// line or the end of the output. A stop is sent as an `interrupt` request; a child that has not
// ended its turn 10 seconds later has its group ended and the turn ends as stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "agent/account/harnesses.h"
#include "agent/harness/claude_code/claude_code_events.h"
#include "agent/harness/cli/cli_loops.h"

namespace corvella::agent::harness::claude_code {

inline constexpr std::string_view claude_display_name = "Claude Code";
inline constexpr std::string_view lost_conversation_text =
    "Claude Code no longer has this chat's conversation on this computer, so it can't go on. "
    "Start a new chat.";
inline constexpr std::string_view tools_named_note =
    "Your tools are named mcp__corvella__<tool> (mcp__corvella__get_slide, for example); these "
    "instructions name them without the prefix.";
// How long claude has to end its turn after an interrupt before its group is ended.
inline constexpr std::chrono::seconds interrupt_answer_limit{10};
// How long an ended output waits for the child's exit before its group is killed.
inline constexpr std::chrono::milliseconds exit_wait_limit{2000};

// What reaches a turn from its child: an output line, the output's end, a tool server message,
// or the user's stop (tagged with the turn it belongs to).
struct ClaudeSource {
  enum class Kind : std::uint8_t { line, ended, mcp, stop };
  Kind kind = Kind::line;
  json::Value value;
  std::uint64_t turn = 0;
};

// The live session of a chat: the child and the queue its reader and tool server feed.
struct ClaudeLive {
  ClaudeChild child;
  async::Sender<ClaudeSource> feed;
  async::Receiver<ClaudeSource> sources;
};

using ClaudeHarnessState = cli::CliSessionState<ClaudeLive>;

// The content of the user line: a text block and one base64 image block per picture; a text
// whose first non-blank character is "/" is framed as the user's message. A compaction is the
// text "/compact" and the trimmed instructions.
json::Value claude_user_content(const TurnRequest& request);
// {"type":"user","session_id":"","parent_tool_use_id":null,"message":{"role":"user","content"}}
json::Value claude_user_line(json::Value content);
json::Value claude_initialize_request();
json::Value claude_interrupt_request(std::uint32_t counter);

asio::awaitable<HarnessEvent> run_claude_code_session(TurnRequest request,
                                                      ClaudeHarnessState& state,
                                                      LoopContext& context,
                                                      async::Receiver<StopTurn>& stop);

// The tool loop maker of kind 2.
std::expected<account::ToolLoopParts, std::string> claude_code_start(
    const account::HarnessStart& start);
// Puts `claude_code_start` into the harness table.
void install_claude_code_harness();

}  // namespace corvella::agent::harness::claude_code

// One turn of a chat on Codex, on the chat's Codex loop (agent/harness/cli/cli_loops.h):
//
//   account::set_tool_loop(3, codex_tool_loop);
//
// The chat keeps one app server between turns. A turn on a new one starts it with the chat's
// settings (`codex_config_overrides`), introduces itself, reads Codex's configuration for the
// chat's folder (to switch off every MCP server it names), then starts the chat's thread or
// resumes the stored one; those start-up requests share one limit of 15 seconds, after which the
// app server's group is ended and the turn fails. The turn then runs `turn/start` (or
// `thread/compact/start`) and reads the app server's messages, the slide tools' replies and the
// user's stop as they come. Slide tools are the thread's dynamic tools, answered with their
// results; every other request of Codex is refused with -32601 "Corvella doesn't allow this.". A
// stop writes `turn/interrupt`; an app server that has not ended the turn 10 seconds later has
// its group ended and the turn ends as stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "agent/account/harnesses.h"
#include "agent/harness/cli/cli_loops.h"
#include "agent/harness/codex/codex_turn.h"

namespace corvella::agent::harness::codex {

inline constexpr std::chrono::seconds codex_startup_limit{15};
inline constexpr std::chrono::seconds codex_stop_limit{10};

// What the turn loop waits on, in the order it came: a line of the app server (none at the end
// of its output), a slide tool's reply, a stop, or the end of the wait after a stop.
struct CodexInput {
  struct Line {
    std::optional<json::Value> message;
  };
  struct ToolDone {
    std::uint64_t turn = 0;
    json::Value id;
    ToolReply reply;
  };
  struct Stop {
    std::uint64_t turn = 0;
  };
  struct StopTimeUp {
    std::uint64_t turn = 0;
  };
  std::variant<Line, ToolDone, Stop, StopTimeUp> value;
};

// The chat's running app server with the inbox its reader, tool waits and stops feed.
struct CodexLive {
  CodexChild codex;
  async::Receiver<CodexInput> inbox;
  async::Sender<CodexInput> inbox_sender;
  std::uint64_t turns = 0;  // counts the turns on this app server
};

using CodexState = cli::CliSessionState<CodexLive>;

// The limits of a session (tests shorten them).
struct CodexLimits {
  std::chrono::milliseconds startup = codex_startup_limit;
  std::chrono::milliseconds stop = codex_stop_limit;
};

// Runs one turn request and gives its last event; sends the others while it runs.
asio::awaitable<HarnessEvent> run_codex_session(TurnRequest request, CodexState& state,
                                                LoopContext& context,
                                                async::Receiver<StopTurn>& stop,
                                                CodexLimits limits = {});

// The Codex harness's loop parts for a chat being started.
std::expected<account::ToolLoopParts, std::string> codex_tool_loop(
    const account::HarnessStart& start);

// Fills the Codex harness's check and loop slots.
void install_codex_harness();

}  // namespace corvella::agent::harness::codex

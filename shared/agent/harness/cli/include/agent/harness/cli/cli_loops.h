// The loops of the chats that run on a command-line agent (Claude Code, Codex, GitHub Copilot).
//
//   kind  harness         loop thread             harness id
//   2     Claude Code     "corvella-claude-code"  "corvella.claude-code"
//   3     Codex           "corvella-codex"        "corvella.codex"
//   4     GitHub Copilot  "corvella-copilot"      "corvella.copilot"
//
// Each chat gets the loop thread of agent/harness/loop.h; what differs is the session step the
// loop calls for each turn and the per-chat state that step keeps between turns. A harness's
// start is a tool loop maker (`account::set_tool_loop`): it builds the chat's `CliSessionState`
// with an empty live session and hands the accounts code the step and the turn keeping, and the
// accounts code opens the channels and starts the thread.
//
//   account::set_tool_loop(2, [](const account::HarnessStart& start) {
//     return cli_tool_loop(cli_session_state<ClaudeLive>(start), run_claude_code_session);
//   });
//
// The step runs each turn to its end on the loop's runtime, sends its events itself and gives
// the last one; it leaves the state usable for the next turn in every outcome (the live session
// kept while it runs, emptied otherwise). The live session keeps the web-search setting it was
// started with and is replaced when the chat's cell says otherwise at a turn's start.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "agent/account/harnesses.h"
#include "agent/harness/harness.h"
#include "agent/harness/loop.h"
#include "agent/harness/transport/cli/child.h"
#include "agent/tools/catalog.h"
#include "json/json.h"

namespace corvella::agent::harness::cli {

// The tools a chat's agent is offered, shared read-only by the step and its tool server.
using OfferedTools = std::shared_ptr<const std::vector<AgentToolSpec>>;

// What a command-line step keeps for one chat; `Live` is the step's running agent session with
// whatever else the step keeps.
template <class Live>
struct CliSessionState {
  AgentChoice choice;  // as `start` was given it, the harness set to the chat's kind
  std::string system_prompt;
  OfferedTools tools;
  std::optional<Live> live;  // empty until a turn starts one
};

// One turn of a command-line step on its chat's state.
template <class State>
using CliTurn = std::move_only_function<asio::awaitable<HarnessEvent>(
    TurnRequest request, State& state, LoopContext& context, async::Receiver<StopTurn>& stop)>;

// The state of a chat being started: the choice, prompt and tools of `start`, no live session.
template <class Live>
CliSessionState<Live> cli_session_state(const account::HarnessStart& start) {
  CliSessionState<Live> state;
  state.choice = start.setup;
  state.choice.harness = start.kind;
  state.system_prompt = start.system_prompt;
  state.tools = std::make_shared<const std::vector<AgentToolSpec>>(start.tools);
  return state;
}

// The loop's step over a state the step keeps for the chat's whole session.
template <class State>
SessionStep cli_session_step(State state, CliTurn<State> turn) {
  struct Kept {
    State state;
    CliTurn<State> turn;
  };
  auto kept = std::make_shared<Kept>(Kept{std::move(state), std::move(turn)});
  return [kept](TurnRequest request, LoopContext& context, async::Receiver<StopTurn>& stop) {
    return kept->turn(std::move(request), kept->state, context, stop);
  };
}

// Stores a finished turn in the chat's store (nothing without a store).
std::expected<void, std::string> keep_cli_turn(const ChatContext& chat, ShownTurn turn);

// The loop parts of a command-line chat: its step and the chat store's turn keeping.
template <class State>
account::ToolLoopParts cli_tool_loop(State state, CliTurn<State> turn) {
  return account::ToolLoopParts{cli_session_step(std::move(state), std::move(turn)), keep_cli_turn};
}

// The web-search setting the chat asks for now.
bool web_search_on(const LoopContext& context);

// "restarting <name> with web search on" (or "off"): the log line of a live session replaced
// because the setting changed.
std::string web_restart_text(std::string_view display_name, bool on);

// The agent's session id stored for the chat and harness, if any.
std::optional<std::string> stored_cli_session(const LoopContext& context);
// Stores the agent's session id for the chat and harness: true when it was new or changed. A
// refusal goes to the chat's log.
bool save_cli_session(LoopContext& context, std::string_view session_id);

// Answers a request the agent sent: one line {"id": the request's id unchanged, "result"}.
asio::awaitable<void> answer_agent_request(transport::cli::AgentProcess& child,
                                           const json::Value& id, json::Value result);

}  // namespace corvella::agent::harness::cli

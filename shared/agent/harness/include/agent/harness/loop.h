// The loop thread of a chat's harness session.
//
// Every chat that starts a harness session gets a thread of its own, named for its harness
// ("corvella-acp", "corvella-claude-code", "corvella-codex", "corvella-copilot"), which runs one
// single-threaded async runtime. On it the loop takes the chat's requests one at a time:
//
//   Append   stores the finished turn (a refusal becomes a `Log` event)
//   Amend    stores the last stored turn again, lengthened by the agent's late words
//   Turn     drains stale stops, sends `TurnStarted`, runs the session step, sends its last event
//   Compact  the same with `CompactStarted`, and a `Summarized` event when the step sent none
//
// and ends once the chat has dropped its `HarnessSession` and every queued request is handled.
// The session step is the harness's own (the ACP prompt turn, or a command-line agent's turn);
// it holds the chat's per-session state, sends its events through `LoopContext::events` and
// gives back the turn's last event. Everything it starts for the chat runs on the loop's
// runtime and ends with it.
//
//   auto channels = open_session_channels(choice, kind, std::move(chat), harness_id);
//   auto started = start_harness_loop(kind, LoopState{std::move(channels.loop), step, append});
//   if (!started) return std::unexpected(started.error());   // "agent thread: ..."
//   return std::move(channels.session);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "agent/harness/harness.h"

namespace corvella::agent::harness {

// One turn of a harness: runs the request with the loop's context, watching `stop` for the
// chat's stop signals, and gives the turn's last event (`Done`, `Stopped` or `Failed` for a
// message, `CompactResult` for a compaction). The function object holds the harness's per-chat
// session state. A stop channel that reads as closed means the chat has dropped its session:
// the step ends its turn as stopped rather than wait for a signal that can no longer come.
using SessionStep = std::move_only_function<asio::awaitable<HarnessEvent>(
    TurnRequest request, LoopContext& context, async::Receiver<StopTurn>& stop)>;

// Stores a finished turn of the chat in the chat store (the store's `append_turn`); an error
// is the store's text.
using AppendTurn = std::move_only_function<std::expected<void, std::string>(const ChatContext& chat,
                                                                            ShownTurn turn)>;

// Stores a stored turn of the chat again in its place (the store's `replace_last_turn`): the last
// one, or the one `from_end` turns before it.
using AmendTurn = std::move_only_function<std::expected<void, std::string>(
    const ChatContext& chat, ShownTurn turn, std::uint32_t from_end)>;

// What the session does while the loop waits for the chat's next request: it takes what the
// agent still writes for the turn that ended (its late words). The loop cancels it when a request
// comes; it never ends on its own.
using SessionIdle = std::move_only_function<asio::awaitable<void>(LoopContext& context)>;

// What the session does for a `Settle` request (the chat closing while idle): it settles the
// rest of the answer that ended last and returns.
using SessionSettle = std::move_only_function<asio::awaitable<void>(LoopContext& context)>;

// The loop's sides of the three channels and its context.
struct LoopChannels {
  LoopContext context;
  async::Receiver<HarnessRequest> requests;
  async::Receiver<StopTurn> stop;
  // What the loop keeps of its stop side: the count it shares with the chat, its own number of
  // the turns started, and a sender to hand back a stop that came before its turn started.
  std::shared_ptr<std::atomic<std::uint64_t>> ended_turns;
  std::optional<async::Sender<StopTurn>> restop;
  std::uint64_t started_turns = 0;
};

struct SessionChannels {
  HarnessSession session;  // for the chat
  LoopChannels loop;       // for the loop thread
};

// Makes the three channels and the shared setting cells of a chat session: the web-search
// switch from the choice, `compact_at` and `max_steps` from the choices of the kind (0 and 16
// when not set).
SessionChannels open_session_channels(const AgentChoice& choice, std::uint8_t kind,
                                      ChatContext chat, std::string harness_id);

// Everything a loop owns, moved into its thread; `step` and `append_turn` are both required.
struct LoopState {
  LoopChannels channels;
  SessionStep step;
  AppendTurn append_turn;
  // Optional: without them an `Amend` is logged and dropped, and nothing runs between turns.
  AmendTurn amend_turn = {};
  SessionIdle idle = {};
  // Optional: without it a `Settle` does nothing.
  SessionSettle settle = {};
};

// "corvella-acp" for kinds 0, 1 and 5 (and above), "corvella-claude-code", "corvella-codex",
// "corvella-copilot" for 2, 3 and 4.
std::string_view loop_thread_name(std::uint8_t kind);

// Starts the loop thread of the kind's name; only the program's end waits for it to end
// (`wait_for_harness_loops`). Refuses with "agent thread: " and the system's text when the
// thread cannot be created, and drops the state then. When the thread's runtime cannot be built,
// the chat gets one `Failed` event ("agent runtime: " and the error) and no loop runs.
std::expected<void, std::string> start_harness_loop(std::uint8_t kind, LoopState state);

// Waits, at most `limit`, until every loop this process started has ended: its chat dropped the
// session and the loop's state went (the MCP pipe's socket and its folder removed, the agent
// program's end begun). Whether none runs. The program's end waits here, so that nothing a loop
// made outlives the program.
bool wait_for_harness_loops(std::chrono::milliseconds limit);

// The loop itself, on the current runtime: returns once the chat has closed the request
// channel and every request sent before is handled.
asio::awaitable<void> run_harness_loop(LoopState state);

}  // namespace corvella::agent::harness

// A chat's turns on GitHub Copilot (kind 4), on the chat's "corvella-copilot" loop
// (agent/harness/cli/cli_loops.h):
//
//   account::set_tool_loop(4, copilot_tool_loop);
//
// The chat keeps one Copilot client and session between turns. A turn without one takes the
// check's answer, starts the client in the chat's folder and resumes the stored session (or
// creates one) with the chat's configuration: the model, effort and compaction threshold of the
// chat's choice, the system prompt, the slide tools as Copilot's client tools and the web switch.
// A message is sent with its pictures and the turn reads Copilot's session events until the
// session is idle; a compaction asks Copilot to compact the history. A stop aborts the turn;
// Copilot has 10 seconds to go idle, after which its session is closed and the turn ends as
// stopped. Closing a session destroys it and stops the client within 2 seconds together, after
// which the program's group is ended.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "agent/account/harnesses.h"
#include "agent/harness/cli/cli_loops.h"
#include "agent/harness/copilot/copilot_check.h"
#include "agent/harness/copilot/copilot_client.h"
#include "agent/harness/reporting.h"
#include "agent/harness/transport/cli/child.h"
#include "agent/records/content.h"

namespace corvella::agent::harness::copilot {

using transport::cli::AgentModel;

inline constexpr std::uint8_t copilot_kind = 4;
inline constexpr std::string_view copilot_lost_text =
    "GitHub Copilot no longer has this chat's conversation on this computer, so it can't go on. "
    "Start a new chat.";
inline constexpr std::string_view copilot_busy_text =
    "GitHub Copilot is busy, or your Copilot usage limit is reached for now.";
inline constexpr std::string_view copilot_error_text = "GitHub Copilot returned an error.";
inline constexpr std::string_view copilot_nothing_text = "Nothing to compress yet.";
inline constexpr std::string_view copilot_refusal_text = "Corvella doesn't allow this.";
inline constexpr std::chrono::seconds copilot_stop_limit{10};
inline constexpr std::chrono::milliseconds copilot_close_limit{2000};

using StoppedFlag = std::shared_ptr<std::atomic<bool>>;

// The chat's open session, kept between turns.
struct CopilotSession {
  std::string session_id;
  std::unique_ptr<CopilotClient> client;  // owns the program; dropping it ends its group
  StoppedFlag stopped;                    // set once the turn is stopped; tool calls refused
  bool web_search = false;                // the web switch the session was opened with
  std::uint64_t turns = 0;                // counts the turns on this session
};

using CopilotState = cli::CliSessionState<CopilotSession>;

// What every tool of a session shares.
struct ToolContext {
  async::Sender<HarnessEvent> events;
  cli::OfferedTools tools;
  StoppedFlag stopped;
};

// One message turn's state; all false and no error at the turn's start.
struct CopilotTurnState {
  bool aborted = false;
  std::map<std::string, std::string, std::less<>> tool_names;  // by call id, from their starts
  std::optional<std::string> last_error;
  AnswerFlags answer;
};

// The limits of a session (tests shorten them).
struct CopilotLimits {
  std::chrono::milliseconds stop = copilot_stop_limit;
  std::chrono::milliseconds close = copilot_close_limit;
};

// The compaction threshold for a saved token count and a model list: none unless both a count
// and a window (above 0) are known, else their ratio within 0.1 and 0.95.
std::optional<double> copilot_compaction_threshold(const HarnessChoice& choice,
                                                   const std::vector<AgentModel>& models);

// The parameters of "session.create" (no id) or "session.resume" (the stored id); with the user's
// own provider its "provider" object, and its model when the choice names none.
json::Value copilot_session_config(const HarnessChoice& choice,
                                   const std::vector<AgentModel>& models,
                                   std::string_view system_prompt,
                                   const std::vector<AgentToolSpec>& tools, bool web_search,
                                   const std::optional<std::string>& session_id,
                                   const std::optional<CopilotProvider>& provider = std::nullopt);

// The "blob" attachments of a message's pictures; null without pictures.
json::Value copilot_attachments(const std::vector<ImageAttachment>& images);

// Handles one session event: sends what it becomes to the chat and updates the turn; for
// "session.idle" gives the turn's end instead.
std::optional<HarnessEvent> copilot_event(std::string_view type, const json::Value& data,
                                          CopilotTurnState& turn, LoopContext& context);

// The tool result Copilot gets for the chat's reply: plain text, or with a picture or a failure
// {"textResultForLlm", "resultType", "binaryResultsForLlm"}.
json::Value copilot_tool_result(const ToolReply& reply);
// Forwards one tool call to the chat and gives its tool result.
asio::awaitable<json::Value> copilot_run_tool(ToolContext context, std::string name,
                                              json::Value arguments);
// The first release that takes the decisions "approve-once" and "reject"; older ones (from the
// floor on) take only "approved" and "denied-interactively-by-user" with its feedback, which later
// ones still read.
inline constexpr std::string_view copilot_decisions_floor = "1.0.50";
// The answer to a permission request of `kind` in the form the program's `version` takes: only
// "url" while the web is on is granted.
json::Value copilot_permission(std::string_view kind, bool web_search,
                               std::string_view version = copilot_decisions_floor);

// Destroys the session and stops its client within `limit` together, ending the program's group
// afterwards; every error is ignored. The program is gone when it returns.
asio::awaitable<void> close_copilot_session(CopilotSession session,
                                            std::chrono::milliseconds limit = copilot_close_limit);

// Runs one turn request and gives its last event; sends the others while it runs.
asio::awaitable<HarnessEvent> copilot_turn(TurnRequest request, CopilotState& state,
                                           LoopContext& context, async::Receiver<StopTurn>& stop,
                                           CopilotLimits limits = {});

// The Copilot harness's loop parts for a chat being started.
std::expected<account::ToolLoopParts, std::string> copilot_tool_loop(
    const account::HarnessStart& start);

// Fills the check and loop slots of kind 4.
void install_copilot_harness();

}  // namespace corvella::agent::harness::copilot

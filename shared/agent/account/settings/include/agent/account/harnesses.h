// The six chat harnesses and the probe state of the agent command-line tools.
//
//   kind  id             display name     service id                          notice name
//   0     corvella       corvella         corvella.gantry-agent               (none)
//   1     openrouter     OpenRouter       corvella.gantry-agent.openrouter    OpenRouter
//   2     claude-code    Claude Code      corvella.claude-code                Claude
//   3     codex          Codex            corvella.codex                      Codex
//   4     copilot        GitHub Copilot   corvella.copilot                    GitHub Copilot
//   5     opencode       OpenCode         corvella.opencode                   OpenCode
//
// Claude Code, Codex, GitHub Copilot and OpenCode each have one process-wide `AgentCheckCache`
// (agent/harness/agent_check_cache.h): the tool's check, run on a thread "corvella-check", and
// its last answer, reused for 120 seconds when the tool was found. Claude Code's check is
// `find_claude_code`; the others are slots their harnesses fill (`set_tool_check`). A check whose
// slot is still empty reads as unprobed ("Looking for Codex on this computer…") and starts no
// thread.
//
// What the harnesses hand to other subsystems goes through `HarnessSlots`, which those fill: the
// ACP start of the own agent, OpenRouter and OpenCode (`start_acp_harness`), the session step of
// the command-line tools' loops, the own agent's gateway fetch (`fetch_gateway`) and model list,
// the OpenRouter model refresh.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/account/models.h"
#include "agent/harness/agent_check_cache.h"
#include "agent/harness/harness.h"
#include "agent/harness/loop.h"
#include "agent/tools/catalog.h"

namespace corvella::agent::account {

inline constexpr std::string_view corvella_sign_in_problem =
    "Sign in to corvella to use its models.";
inline constexpr std::string_view openrouter_key_problem =
    "Add your OpenRouter API key to start: click the model under the message box.";
inline constexpr std::string_view openrouter_status_text =
    "Models from many labs, with your own key.";

using ToolCheck = harness::AgentCheckCache;
using ToolInfo = harness::transport::cli::AgentProgram;

// The process-wide checks of kinds 2 to 5 (a kind above 5 is OpenCode's). Every stored answer
// marks the kind's models changed and wakes the pane.
ToolCheck& tool_check(std::uint8_t kind);
// Fills a tool's check slot (Codex, GitHub Copilot, OpenCode; Claude Code's is filled).
void set_tool_check(std::uint8_t kind, std::function<ToolCheck::Result()> check);
// Starts the check's refresh unless its slot is empty, a fresh answer is kept or one runs.
void refresh_tool_check(std::uint8_t kind, const harness::detail::CheckThreadStarter& start =
                                               harness::detail::start_check_thread);

// The status line from a check: "Looking for <name> on this computer…", the failure's first
// line, or the program's status line.
std::string check_status_text(ToolCheck& check, std::uint8_t kind);
// The models from a check: the program's when found, else none.
std::vector<ModelInfo> check_models(ToolCheck& check, std::uint8_t kind);

// The five fixed rows of Claude Code.
std::vector<ModelInfo> claude_code_models();
// Whether a notice is one of the own agent's texts.
bool corvella_owns_notice(std::string_view text);
// The display name of a kind as the status lines name it ("corvella", "OpenRouter", ...).
std::string_view harness_status_name(std::uint8_t kind);

// What a chat start hands a harness's transport.
struct HarnessStart {
  std::uint8_t kind = 0;
  std::string service_id;
  HarnessSetup setup;
  std::string system_prompt;
  std::vector<AgentToolSpec> tools;
  harness::ChatContext chat;
};
// A command-line tool's loop parts: its turn and the chat store's turn keeping.
struct ToolLoopParts {
  harness::SessionStep step;
  harness::AppendTurn append_turn;
};

using ToolLoopMaker = std::function<std::expected<ToolLoopParts, std::string>(const HarnessStart&)>;

struct HarnessSlots {
  // The ACP harnesses' start (kinds 0, 1, 5).
  std::function<std::expected<harness::HarnessSession, std::string>(HarnessStart)>
      start_acp_harness;
  // The loop parts of a command-line tool's chat (kinds 2, 3, 4).
  ToolLoopMaker make_tool_loop;
  // The own agent's gateway fetch (forced or not), model list and status line.
  std::function<void(bool forced)> fetch_gateway;
  std::function<std::vector<ModelInfo>()> own_models;
  std::function<std::string()> own_status;
  // The OpenRouter model refresh.
  std::function<void()> refresh_openrouter_models;
  // Whether a service account is stored; empty asks the account store (`load_account`).
  std::function<bool()> service_account_stored;
  // The own agent's two harnesses (kinds 0 and 1) when their subsystem supplies them; each
  // empty one is the table's own, which works through the slots above.
  std::array<const harness::Harness*, 2> own_harnesses{};
};
void set_harness_slots(HarnessSlots slots);
// Fills the loop maker of one command-line tool (kinds 2, 3, 4; others are ignored), which its
// own subsystem installs apart from the slots and which `set_harness_slots` leaves in place;
// a kind without one uses the slots' `make_tool_loop`.
void set_tool_loop(std::uint8_t kind, ToolLoopMaker maker);

// Starts `work` on a detached thread of that name; false when none could be made.
bool start_worker_thread(std::string name, std::function<void()> work);

// The own agent's models changed (set by its gateway fetch; taken by the harness).
std::atomic<bool>& own_agent_changed();

// The harness of a kind (above 5: OpenCode), process-wide.
const harness::Harness& harness_of(std::uint8_t kind);
// The six in kind order.
std::array<const harness::Harness*, harness::harness_kind_count> all_harnesses();

// Puts the checks, flags and slots back as at start (tests).
void reset_harnesses_for_tests();

}  // namespace corvella::agent::account

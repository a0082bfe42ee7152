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
// Claude Code, Codex, GitHub Copilot and OpenCode each have one process-wide `ToolCheck`: the
// tool's probe, run on a thread "corvella-check", and its last result, reused for 120 seconds
// when the tool was found. A check whose probe slot is still empty reads as unprobed ("Looking
// for Codex on this computer…") and starts no thread.
//
// What the harnesses hand to other subsystems goes through `HarnessSlots`, which those fill: the
// ACP start of the own agent, OpenRouter and OpenCode (`start_acp_harness`), the session step of
// the command-line tools' loops, the own agent's gateway fetch (`fetch_gateway`) and model list,
// the OpenRouter model refresh.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/account/models.h"
#include "agent/harness/harness.h"
#include "agent/harness/loop.h"
#include "agent/tools/catalog.h"

namespace corvella::agent::account {

inline constexpr std::string_view check_thread_name = "corvella-check";
inline constexpr std::chrono::seconds found_check_reuse{120};
inline constexpr std::string_view corvella_sign_in_problem =
    "Sign in to corvella to use its models.";
inline constexpr std::string_view openrouter_key_problem =
    "Add your OpenRouter API key to start: click the model under the message box.";
inline constexpr std::string_view openrouter_status_text =
    "Models from many labs, with your own key.";

// What a tool's probe found: the models it offers and its status line; the probes keep more.
struct ToolInfo {
  std::vector<ModelInfo> models;
  std::string status_line;
  bool operator==(const ToolInfo&) const = default;
};
using ProbeResult = std::expected<ToolInfo, std::string>;  // the failure: why not, for the user
using ToolProbe = std::function<ProbeResult()>;

struct ToolCheck {
  struct Unprobed {
    bool operator==(const Unprobed&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  using State = std::variant<Unprobed, Failed, ToolInfo>;

  ToolProbe probe;  // empty until the tool's harness fills it
  std::mutex lock;  // guards `state` and `stored_at`
  State state;
  std::chrono::steady_clock::time_point stored_at;
  std::atomic<bool> checking = false;
  std::atomic<bool> changed = false;
};

// The process-wide checks of kinds 2 to 5 (a kind above 5 is OpenCode's).
ToolCheck& tool_check(std::uint8_t kind);
// A copy of the state.
ToolCheck::State check_state(ToolCheck& check);
// Stores a probe's result: the state, the time, the changed flag, then the change notifier.
void store_check_result(ToolCheck& check, ProbeResult result);
// What runs after a result was stored (the pane's wake-up); empty runs nothing.
void set_check_notifier(std::function<void()> notifier);

// Starts the probe on "corvella-check" unless a check runs, the result was found less than 120
// seconds ago, or the probe slot is empty; true when a thread started.
using ThreadStarter = std::function<bool(std::string name, std::function<void()> work)>;
bool spawn_check_thread(ToolCheck& check, const ThreadStarter& start_thread);
bool spawn_check_thread(ToolCheck& check);
// Starts `work` on a detached thread of that name; false when none could be made.
bool start_worker_thread(std::string name, std::function<void()> work);

// The status line from a check: "Looking for <name> on this computer…", the failure's first
// line, or the probe's status line.
std::string check_status_text(ToolCheck& check, std::uint8_t kind);
// The models from a check: the probe's when found, else none.
std::vector<ModelInfo> check_models(ToolCheck& check);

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

struct HarnessSlots {
  // The ACP harnesses' start (kinds 0, 1, 5).
  std::function<std::expected<harness::HarnessSession, std::string>(HarnessStart)>
      start_acp_harness;
  // The loop parts of a command-line tool's chat (kinds 2, 3, 4).
  std::function<std::expected<ToolLoopParts, std::string>(const HarnessStart&)> make_tool_loop;
  // The own agent's gateway fetch (forced or not), model list and status line.
  std::function<void(bool forced)> fetch_gateway;
  std::function<std::vector<ModelInfo>()> own_models;
  std::function<std::string()> own_status;
  // The OpenRouter model refresh.
  std::function<void()> refresh_openrouter_models;
  // Whether a service account is stored; empty asks the account store (`load_account`).
  std::function<bool()> service_account_stored;
};
void set_harness_slots(HarnessSlots slots);

// The own agent's models changed (set by its gateway fetch; taken by the harness).
std::atomic<bool>& own_agent_changed();

// The harness of a kind (above 5: OpenCode), process-wide.
const harness::Harness& harness_of(std::uint8_t kind);
// The six in kind order.
std::array<const harness::Harness*, harness::harness_kind_count> all_harnesses();

// Puts the checks, flags and slots back as at start (tests).
void reset_harnesses_for_tests();

}  // namespace corvella::agent::account

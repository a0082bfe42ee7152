// What a chat's turn exchanges with Codex's app server: the app server's command line, the answer
// to one of its dynamic tool calls, the tool line of its own web activity, the interrupt, the
// compaction notice and the update that ends the turn.
//
//   auto arguments = codex_config_overrides(choice, web);   // "app-server" and its -c settings
//   co_await codex_interrupt(child, turn);                   // once the stop and turn id are known
//   HarnessEvent end = codex_turn_end(turn, params["turn"]);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "agent/harness/harness.h"
#include "agent/harness/reporting.h"
#include "agent/harness/transport/cli/child.h"
#include "agent/records/content.h"
#include "json/json.h"

namespace corvella::agent::harness::codex {

// Codex's own tools and features that a chat switches off, in the order they are written.
inline constexpr std::array<std::string_view, 18> codex_disabled_features = {
    "shell_tool",
    "unified_exec",
    "view_image",
    "sleep_tool",
    "multi_agent",
    "image_generation",
    "browser_use",
    "browser_use_external",
    "computer_use",
    "in_app_browser",
    "goals",
    "tool_suggest",
    "skill_search",
    "plugins",
    "apps",
    "hooks",
    "skill_mcp_dependency_install",
    "workspace_dependencies"};

inline constexpr std::string_view codex_sign_in_text =
    "Codex isn't signed in. Open a terminal, run codex login and sign in there, then send your "
    "message again. Corvella never signs in for you.";
inline constexpr std::string_view codex_usage_text =
    "Codex is busy, or your ChatGPT usage limit is reached for now.";
inline constexpr std::string_view codex_error_text = "Codex returned an error.";

// One running app server of a chat, kept between its turns.
struct CodexChild {
  transport::cli::JsonRpcChild child;
  std::string thread_id;    // empty until a thread is started or resumed
  bool web_search = false;  // the chat's web switch when the child was started
};

// One turn's state; all flags false and both texts absent at the turn's start.
struct CodexTurnState {
  std::optional<std::string> turn_id;
  std::optional<std::string> last_error;  // the last "error" Codex does not retry
  std::uint64_t request_id = 0;           // of "turn/start" or "thread/compact/start"
  bool compaction = false;
  bool stopped = false;
  bool started = false;  // "turn/started" came: only then does Codex take an interrupt
  bool interrupt_sent = false;
  // Words shown, a tool or web search since the last words, anything done at all.
  AnswerFlags answer;
  bool compaction_reported = false;  // `Summarized` was sent for this compaction
};

// "app-server", then "-c" and a setting for each of the disabled features, the web search
// ("live" or "disabled"), the plan tool, the project docs, the apps' instructions and, when the
// user set one, the compaction threshold: 45 arguments, or 47.
std::vector<std::string> codex_config_overrides(const AgentChoice& choices, bool web_search);

// The result of an `item/tool/call` request: {"contentItems": [...], "success": bool}.
json::Value codex_tool_result(const ToolReply& reply);

// The tool line of a "webSearch" item of `item/started` (running) or `item/completed` (done); none
// when it is not to be shown (a search that has started without a query).
std::optional<HarnessEvent::ToolLine> codex_web_search_line(const json::Value& item,
                                                            bool completed);

// Writes "turn/interrupt" once a stop, the turn's id and its "turn/started" are all known, and
// only once a turn (Codex refuses an interrupt before the turn has started: "no active turn to
// interrupt").
asio::awaitable<void> codex_interrupt(CodexChild& child, CodexTurnState& turn);

// For `thread/compacted` and a completed "contextCompaction" item: a log line, and for a
// compaction request the one `Summarized`.
void codex_compacted(CodexTurnState& turn, LoopContext& context);

// The `Words` text of an `item/agentMessage/delta`'s params: after a tool or search, a new
// paragraph that starts at the delta's first visible character; updates the turn's flags.
std::string codex_answer_delta(CodexTurnState& turn, const json::Value& params);

// The update that ends the turn, from the `turn` of `turn/completed` (null when missing).
HarnessEvent codex_turn_end(const CodexTurnState& turn, const json::Value& completed);

}  // namespace corvella::agent::harness::codex

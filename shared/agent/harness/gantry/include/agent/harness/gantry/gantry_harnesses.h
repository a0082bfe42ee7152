// The two harnesses of the program's own agent: kind 0 on the built-in service's gateway, kind 1
// on OpenRouter. Both are stateless; what they show comes from the gateway state and from the
// OpenRouter model cache, and a session is `corvella_gantry acp` on the chat's loop thread.
//
//   operation      corvella                              OpenRouter
//   models         the gateway record's models           the cached OpenRouter list
//   status_text    "{n} models · {c} credits left"       the cache's status, or the lab line
//   refresh        a gateway re-fetch                    `openrouter_refresh_models`
//   ready/start    needs a signed-in account             needs a key (checked at the start)
//   owns_text      the service's own notices             texts that begin with "OpenRouter"
//
// `install_gantry_harnesses` puts them into the accounts code's harness table.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/harness/gantry/agent_launch.h"
#include "agent/harness/harness.h"
#include "agent/jobs/openrouter.h"
#include "agent/tools/catalog.h"

namespace corvella::agent::harness::gantry {

// The effort ids a model takes in the fixed order "minimal", "low", "medium", "high", "xhigh",
// "max"; unknown ids dropped, repeats collapsed. The OpenRouter list's rows use it too.
using jobs::normalize_efforts;

// Whether a text is one of the service's own notices (byte-wise prefix of one of them).
bool corvella_owns_notice(std::string_view text);
bool openrouter_owns_notice(std::string_view text);

// The picker's rows and status line for the corvella harness, from a gateway snapshot.
std::vector<ModelEntry> corvella_models();
std::string corvella_summary();
// The model a chat of the corvella harness that chose none runs on: the first the held record
// lists (the agent's own default for a new session); empty while no record is held.
std::string corvella_default_model();
// The notice for a chosen model the held record no longer lists, naming it; none while it is
// listed or no record is held.
std::optional<std::string> corvella_model_left(std::string_view model);
// The key of the gateway record held now; none while no record is.
std::optional<std::string> gateway_key_now();
// Whether the held record's key is another than `key` (the one an agent was given; none: the
// first key seen later is taken for it), for `HarnessSession::outdated`.
std::function<bool()> gateway_key_changed_since(std::optional<std::string> key);
// The OpenRouter harness's status line, from the cache in `data_folder`.
std::string openrouter_summary(const std::filesystem::path& data_folder);

const Harness& corvella_harness();
const Harness& openrouter_harness();

// The system text a session hands the agent: the chat's text without trailing white space, one
// blank line, the profile's tool-name note.
std::string session_system_text(std::string_view chat_text, std::string_view note);

// The chat's agent held for this program while the value lives: an exclusive lock on the file
// named by the chat's id in the chats folder's "agent-locks" (0700), shared by every session of
// the chat in this program (a chat let go that finishes its answer beside the next agent among
// them). The same chat open in another window (another copy of the program on the profile, whose
// agent resumes the same session of the agent's and would mix the two windows' turns) is refused
// with "{agent} has this chat open in another window: close it there, or try again."; a chat
// without a folder holds nothing. A lock that can't be made is told with its reason.
std::expected<std::shared_ptr<void>, std::string> hold_chat_agent(const ChatContext& chat,
                                                                  std::string_view agent);

// Starts a chat's session of an ACP-driven harness on a "corvella-acp" loop thread; the agent
// starts with the first turn. "agent thread: ..." when the thread cannot be made. OpenCode's
// sessions hold their chat's agent (`hold_chat_agent`).
std::expected<HarnessSession, std::string> start_acp_harness(const AcpAgentSpec& profile,
                                                             AgentChoice settings,
                                                             std::string system_text,
                                                             std::vector<AgentToolSpec> tools,
                                                             ChatContext chat);

// Records where the sibling programs are and fills the accounts code's harness slots: the two
// harnesses, their ACP start, the gateway fetch, the own models and status and the OpenRouter
// refresh.
void install_gantry_harnesses(SiblingPrograms programs);

}  // namespace corvella::agent::harness::gantry

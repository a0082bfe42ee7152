// How the add-in starts the program's own agent process, `corvella_gantry acp`, for a chat on
// the built-in service (kind 0) or on OpenRouter (kind 1).
//
// Each harness has one static profile, the ACP client's `AcpAgentSpec` filled with the hooks
// below; the ACP client calls them on the chat's loop thread when it starts the agent:
//
//   check        agent_check: corvella_gantry where the add-in recorded it, "0.46.0"
//   agent_env    corvella_agent_env / openrouter_agent_env, in this order:
//                  GANTRY_HOME  CORVELLA_GATEWAY_URL  CORVELLA_MODELS  GANTRY_SECRET_GATEWAY_KEY
//                  GANTRY_HOME  CORVELLA_PROVIDER     CORVELLA_MODELS  GANTRY_SECRET_OPENROUTER_KEY
//   prepare      prepare_chat_folder: .corvella/system.md and the web switch
//   each turn    set_web_switch (.corvella/web exists exactly while web search is on) and, when
//                they changed, write_agent_limits (.corvella/limits.json)
//
// The two keys are marked secret: the child gets them, no log line or text shows them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/harness/harness.h"
#include "agent/harness/transport/acp/acp_client.h"
#include "agent/harness/transport/cli/child.h"

namespace corvella::agent::harness::gantry {

using transport::acp::AcpAgentSpec;
using transport::acp::AgentLimits;
using transport::cli::AgentProgram;
using transport::cli::ChildVariable;

inline constexpr std::string_view agent_version = "0.46.0";
inline constexpr std::string_view tool_name_note =
    "Your tools are named corvella__<tool> (corvella__get_slide, for example); these instructions "
    "name them without the prefix.";

// The two profiles; they live as long as the process.
const AcpAgentSpec& corvella_profile();
const AcpAgentSpec& openrouter_profile();

// Where the add-in found the programs it ships beside itself (its `OnConnection` records them);
// `agent_check` reads the agent's, a chat start the relay's.
struct SiblingPrograms {
  std::optional<std::filesystem::path> gantry;
  std::optional<std::filesystem::path> relay;
};
void record_sibling_programs(SiblingPrograms programs);
SiblingPrograms sibling_programs();

// The agent program when its recorded path names a file (not a folder), else the missing text.
// The last outcome is kept (`last_agent_check`).
std::expected<AgentProgram, std::string> agent_check();
std::optional<std::expected<AgentProgram, std::string>> last_agent_check();

// The agent's home folder: `gantry` in the chat folder's grandparent (its parent when that is a
// root); "the chat's folder has no parent" for a root itself.
std::expected<std::string, std::string> agent_home_folder(const std::filesystem::path& chat_folder);

// One model as `CORVELLA_MODELS` lists it.
struct AgentModel {
  std::string id;
  std::string name;
  std::optional<std::uint32_t> window;
  bool images = false;
  std::vector<std::string> efforts;
  bool operator==(const AgentModel&) const = default;
};
// The compact JSON array: `[{"id":..,"name":..,"window":123|null,"images":..,"efforts":[..]}]`.
std::string agent_models_text(const std::vector<AgentModel>& models);

// The child's variables in their order, or the text that stops the agent's start. A failed
// fetch of the gateway record kept in the state is not taken as the answer: the record is fetched
// again (the call waits for that fetch, at most 25 s) and its outcome decides.
std::expected<std::vector<ChildVariable>, std::string> corvella_agent_env(
    const std::filesystem::path& chat_folder);
std::expected<std::vector<ChildVariable>, std::string> openrouter_agent_env(
    const std::filesystem::path& chat_folder, const AgentChoice& settings);

std::string corvella_model_id(std::string_view id);
std::string openrouter_model_id(std::string_view id);

// The three files in the chat folder's `.corvella` folder. Each failure is the profile's stopped
// text, a line feed, what failed ("the chat's folder: ", "its prompt: ", "web search: ", "the
// chat's limits: ") and the system's text.
std::expected<void, std::string> prepare_chat_folder(const std::filesystem::path& chat_folder,
                                                     std::string_view system_text, bool web_on);
std::expected<void, std::string> set_web_switch(const std::filesystem::path& chat_folder,
                                                bool web_on);
std::expected<void, std::string> write_agent_limits(const std::filesystem::path& chat_folder,
                                                    const AgentLimits& limits);
// `{"compact_at":null,"max_steps":16}`.
std::string agent_limits_text(const AgentLimits& limits);

}  // namespace corvella::agent::harness::gantry

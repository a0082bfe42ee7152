// Chats on OpenCode (kind 5): the program is driven over ACP by the ACP loop, like the program's
// own agent; what is OpenCode's own is its description, its check and the project configuration
// it reads from the chat's folder.
//
//   const AcpAgentSpec& spec = opencode_agent_spec();        // the loop's description
//   auto program = find_opencode();                          // on the check thread
//   auto failure = configure_opencode(program, folder, prompt, web);   // before each start
//
// OpenCode starts as "opencode acp" in the chat's folder, with no variables added. The session
// is switched to the mode "corvella", the agent that `.opencode/opencode.json` defines: it may use
// only the add-in's tools (named "corvella_<tool>" by OpenCode, as the system prompt says) and,
// with the web on, OpenCode's own "webfetch" and "websearch"; every MCP server of the user's own
// OpenCode setup is switched off there. Every run of the program (`--version`, `models`,
// `debug config`) goes through `spawn_cli`, so none lasts longer than 15 seconds; `debug config`
// runs only when what it reads has changed since it last ran.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/harness/transport/acp/acp_client.h"
#include "agent/harness/transport/cli/child.h"
#include "json/json.h"

namespace corvella::agent::harness::opencode {

using transport::acp::AcpAgentSpec;
using transport::cli::AgentModel;
using transport::cli::AgentProgram;

inline constexpr std::string_view opencode_harness_id = "corvella.opencode";
inline constexpr std::string_view opencode_stopped_text = "OpenCode stopped unexpectedly.";
inline constexpr std::string_view opencode_website = "https://opencode.ai";
inline constexpr std::string_view opencode_schema = "https://opencode.ai/config.json";
inline constexpr std::string_view opencode_tools_note =
    "Your tools are named corvella_<tool> (corvella_get_slide, for example); these instructions "
    "name them without the prefix.";

// "OpenCode isn't installed on this computer. Install it (https://opencode.ai), then send your
// message again."
std::string opencode_missing_text();

// OpenCode's description for the ACP loop; its check reads the process-wide check of kind 5.
const AcpAgentSpec& opencode_agent_spec();

// The places tried after "opencode" in the PATH folders: for every PATH folder that holds the npm
// shim "opencode.cmd" the package's program beside it, then "$USERPROFILE/.opencode/bin/opencode".
std::vector<std::filesystem::path> opencode_fixed_candidates();

// One line of "opencode models" as a picker row; none for a line without "/". `maker` is
// "OpenCode", "OpenRouter" or the provider as written.
std::optional<AgentModel> opencode_model_label(std::string_view line);

// The Default row, then one row for every usable line of "opencode models", in order.
std::vector<AgentModel> opencode_models(std::string_view listing);

// The MCP servers the user's OpenCode setup declares, from the parsed "debug config" output (one
// object, {"mcp": {name: {"type", "command", "enabled"}}, "agent": ...}; a version 2 program's
// servers under "mcp.servers"), in the order first met, without "corvella".
std::vector<std::string> opencode_mcp_server_names(const json::Value& config);

// The text OpenCode stored for a session's last turn, from its "export" output (one object,
// {"messages": [{"info": {"id", "role"}, "parts": [{"type", "text"}]}]}): the text and reasoning
// parts of the assistant messages after the last user message, in order, run together (parts
// OpenCode marks "ignored" are never streamed and left out); with `messages`, those of the
// assistant messages of those ids wherever they stand (a message stopped after its prompt may be
// stored after the next one's). An output that is no such object fails with the reason.
std::expected<std::string, std::string> opencode_stored_turn_text(
    std::string_view exported, const std::vector<std::string>& messages = {});

// Whether a program of `version` ("2.0.1", "v2") reads the version 2 configuration.
bool opencode_reads_version_2(std::string_view version);

// The project configuration `.opencode/opencode.json` as a value, members in their order, in the
// form the program of `version` reads. Version 1 (the published 1.x): "agent.corvella" with
// "prompt" and a "permission" map ({"*": "deny", "corvella_*": "allow", the web tools "allow"})
// and each of the user's servers as "mcp.<name>": {"enabled": false}. Version 2:
// "agents.corvella" with "system" and "permissions" rules, "mcp.servers.<name>":
// {"disabled": true}.
json::Value opencode_config_document(const std::vector<std::string>& servers,
                                     std::string_view system_prompt, bool web_search,
                                     std::string_view version);

// The oldest OpenCode the harness drives, and how the user updates it. (Releases 1.1.53 to 1.3
// answer "session/set_config_option" with "Method not found" too: the connect sets their
// sessions' model and mode by the earlier "session/set_model" and "session/set_mode".)
inline constexpr std::string_view opencode_floor = "1.1.53";
inline constexpr std::string_view opencode_update = "opencode upgrade";

// Where "models" runs: a new empty folder beside the chats' folders ($LOCALAPPDATA/Corvella/chats
// when that folder exists, else the system's temporary folder), so that it reads the
// configuration a chat's OpenCode reads (the user's own and that of the folders above a chat's),
// never that of the add-in's working folder. Removed once the run has ended.
std::expected<transport::cli::CheckFolder, std::string> opencode_models_folder();

// Finds the program and reads its version (one below `opencode_floor` is refused as too old
// before anything else runs) and models; the check of kind 5.
std::expected<AgentProgram, std::string> find_opencode();

// The key of what "debug config" answers in `folder`, a SHA-256 digest in hex of everything it
// reads: the program (its resolved path and stat), the project files of the chat's folder (by
// names relative to it, the add-in's own `.opencode/opencode.json` left out) and of every folder
// above it, the user's configuration folder, "~/.opencode", "~/.opencode.json", OPENCODE_CONFIG,
// OPENCODE_CONFIG_DIR, "/etc/opencode", the sign-ins ("auth.json") and every variable of
// `environment` (OPENCODE_CONFIG_CONTENT among them). A file or folder counts by its device,
// inode, mode, size and times, so any change to one, added ones included, changes the key; a
// configuration file counts with the files it takes text from ("{file:...}").
std::string opencode_config_key(const std::filesystem::path& program,
                                const std::filesystem::path& folder,
                                std::vector<std::string> environment);

// Writes `.opencode/opencode.json` into the chat's folder, replacing any file there; a failure
// text, none on success. The user's servers come from "debug config" run in the chat's folder,
// which blocks for as long as it runs; its answer is remembered by `opencode_config_key`, in the
// process and in the add-in's data folder (0600 "opencode-servers.json"), and asked again only
// when the key changes.
std::optional<std::string> configure_opencode(const AgentProgram& program,
                                              const std::filesystem::path& folder,
                                              std::string_view system_prompt, bool web_search);

// Fills the check slot of kind 5.
void install_opencode_check();

namespace detail {
// `find_opencode` and `configure_opencode` with another limit for each run (tests).
std::expected<AgentProgram, std::string> find_opencode_within(std::chrono::milliseconds limit);
std::optional<std::string> configure_opencode_within(const AgentProgram& program,
                                                     const std::filesystem::path& folder,
                                                     std::string_view system_prompt,
                                                     bool web_search,
                                                     std::chrono::milliseconds limit);
// Drops the answers remembered in this process (a restart of the add-in, for tests).
void forget_remembered_servers();
// Runs "<program> export <session>" in `folder` with its standard output going to an unnamed
// file of its own, ended with its group after `limit`, and gives all it printed (invalid UTF-8
// replaced): OpenCode cuts what it prints into a pipe at 65,536 bytes, a file gets the whole.
std::expected<std::string, std::string> opencode_export_within(const std::filesystem::path& program,
                                                               const std::filesystem::path& folder,
                                                               const std::string& session,
                                                               std::chrono::milliseconds limit);
}  // namespace detail

}  // namespace corvella::agent::harness::opencode

// The command line of a chat's claude child in stream-json mode.
//
//   auto arguments = claude_code_args(choice, folder / "system.md", tools, web, stored_id);
//   spawn_agent_process(program, arguments, folder, variables, "Claude Code", log, stopped);
//
// The list is built anew at every start: the fixed protocol flags, the built-in tools (the two
// web tools while the web is on), the system-prompt file, the in-process MCP server "corvella"
// (type "sdk": claude hands its messages to us on the control channel), the add-in's tools
// allowed by their full names, the user's Claude Code choices, and "--resume=<id>" last.
#pragma once

#include <cstdint>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/harness/harness.h"
#include "agent/tools/catalog.h"

namespace corvella::agent::harness::claude_code {

// The least "--autocompact" the program takes ("must be 'auto', or at least 100k").
inline constexpr std::uint32_t claude_code_least_compact_at = 100'000;

inline constexpr std::uint8_t claude_code_kind = 2;
// How claude names the tools of our MCP server.
inline constexpr std::string_view corvella_tool_prefix = "mcp__corvella__";
inline constexpr std::string_view web_search_tool = "WebSearch";
inline constexpr std::string_view web_fetch_tool = "WebFetch";
inline constexpr std::uint32_t default_turn_limit = 16;

// {"mcpServers":{"corvella":{"type":"sdk","name":"corvella"}}}
std::string claude_code_mcp_config();

std::vector<std::string> claude_code_args(const AgentChoice& choices,
                                          const std::filesystem::path& system_prompt_file,
                                          const std::vector<AgentToolSpec>& tools, bool web,
                                          const std::optional<std::string>& resume);

}  // namespace corvella::agent::harness::claude_code

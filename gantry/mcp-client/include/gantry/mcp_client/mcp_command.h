// The /mcp command: lists the MCP servers with their states, and adds, removes, approves and
// denies servers of the mcp.json files.
//
//   /mcp                                         the list
//   /mcp add [--user|--project] <name> <command…|url>
//   /mcp remove [--user|--project] <name>
//   /mcp approve <name>   /mcp deny <name>        answers about a project's server
//
// The command never talks to a server: it reads and rewrites the files, records approvals, and
// brings the entities of the one name it changed in line (`apply_server_change`), whose queued
// despawns and spawns take effect after the command. Every run answers with exactly one notice
// to the agent it was typed for: `Info` for a result, `Error` for a refusal or failure. The
// subcommands change files, which are read only while `Files` exists.
#pragma once

#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/harness/commands/commands.h"
#include "gantry/mcp_client/connect.h"
#include "gantry/mcp_client/files.h"

namespace gantry_mcp_client {

inline constexpr std::string_view mcp_command_description =
    "MCP servers; `/mcp add [--user|--project] <name> <command…|url>`, `/mcp remove "
    "[--user|--project] <name>`, `/mcp approve <name>`, `/mcp deny <name>`";

struct McpAnswer {
  std::string text;
  gantry_ecs::agent::NoticeLevel level = gantry_ecs::agent::NoticeLevel::Info;
  bool operator==(const McpAnswer&) const = default;
};

// The answer to `/mcp {args}`; `files_on` tells whether `Files` exists.
McpAnswer run_mcp_command(Servers& servers, bool files_on, std::string_view args);

// The command system of /mcp.
void mcp_command(ecs::In<gantry_harness::commands::CommandArgs> args, Servers servers,
                 ecs::Opt<ecs::Res<Files>> files,
                 ecs::MessageWriter<gantry_ecs::agent::Notice> notices);

}  // namespace gantry_mcp_client

/*
 * Brings the running servers in line with the mcp.json files for one name, and lets an approval
 * answer take effect at once. A change is applied by reading the files again, keeping one entity
 * that already matches, despawning the others of that name and spawning a new one if none stayed.
 * An answer is stored together with the entry it was given for, and then goes through the same
 * step. Both rest on idle_state, which tells whether an entry should run or in which state it
 * should sit.
 */
#include "gantry/mcp_client/connect.h"

#include <vector>

#include <fmt/format.h>

#include "gantry/mcp_client/add.h"

namespace gantry_mcp_client {

namespace {

// The state an entry asks for; none for an entry that runs, which every live state satisfies.
std::optional<McpState> idle_state(const LoadedEntry& entry) {
  // Disabled and invalid come first because they hold whatever the approval says. The scope test
  // must stand before the approval tests: entries of other scopes carry Unanswered as well, and
  // without it they would wait for an approval.
  if (entry.config.disabled()) return McpState::Disabled;
  if (entry.config.invalid()) return McpState::Invalid;
  if (entry.scope != ServerScope::Project) return std::nullopt;
  if (entry.approval == Approval::Unanswered) return McpState::NotApproved;
  if (entry.approval == Approval::Denied) return McpState::Denied;
  return std::nullopt;
}

// Whether a running server in `state` already is what the entry asks for.
bool satisfies(McpState state, const LoadedEntry& entry) {
  // An approved entry is satisfied by any live state, while a denied one is satisfied by Denied
  // alone. A server whose state is not live is therefore started anew.
  const std::optional<McpState> wanted = idle_state(entry);
  return wanted ? state == *wanted : is_live(state);
}

}  // namespace

McpFolders Connect::folders() const {
  return McpFolders{home->path, root->path,
                    workspace && workspace->fs && workspace->fs->on_other_host()};
}

std::optional<std::string> project_scope_note(const Connect& connect) {
  return project_scope_note(connect.folders());
}

std::expected<ServerChangeOutcome, std::string> apply_server_change(Servers& servers,
                                                                    std::string_view name) {
  // A server of client scope with this name takes precedence over the files, so nothing is
  // despawned or spawned.
  for (auto [entity, server, status] : servers.entities) {
    if (server.name == name && server.scope == ServerScope::Client) return ServerChangeOutcome{};
  }
  auto loaded = load_mcp_files(servers.connect.folders(), servers.approvals.read().answers);
  const auto found = loaded.servers.find(std::string(name));
  const LoadedEntry* entry = found == loaded.servers.end() ? nullptr : &found->second;

  std::optional<McpState> kept;
  for (auto [entity, server, status] : servers.entities) {
    if (server.name != name) continue;
    // `!kept` lets at most one entity stay, so a second match is despawned as a duplicate. The
    // entry is compared with its written form, before variables are expanded, so a changed
    // environment variable alone does not restart a server.
    const bool stays = entry != nullptr && !kept && server.scope == entry->scope &&
                       same_entry(server.entry, entry->written) && satisfies(status.state, *entry);
    if (stays) {
      kept = status.state;
    } else {
      servers.commands.entity(entity).despawn();
    }
  }
  if (entry == nullptr) return ServerChangeOutcome{};
  if (kept) return ServerChangeOutcome{kept, ServerChange::Kept};
  auto spawned =
      spawn_configured_server(servers.connect, servers.commands, std::string(name), *entry);
  if (!spawned) return std::unexpected(std::move(spawned.error()));
  // The new server has not run yet, so its state is worked out from the entry: none to sit in
  // means it is connecting.
  return ServerChangeOutcome{idle_state(*entry).value_or(McpState::Connecting),
                             ServerChange::Spawned};
}

std::expected<std::string, std::string> answer_server_approval(Servers& servers,
                                                               std::string_view name,
                                                               bool approve) {
  auto place = mcp_place(servers.connect.folders(), ServerScope::Project);
  if (!place) return std::unexpected(std::move(place.error()));
  // Only the project's own file is searched; a server of the same name in the home file needs no
  // answer.
  auto members = read_mcp_servers(*place);
  if (!members) return std::unexpected(std::move(members.error()));
  const json::Value* written = nullptr;
  for (const auto& [member, value] : *members) {
    if (member == name) written = &value;
  }
  if (written == nullptr) {
    return std::unexpected(fmt::format("{} names no server `{}`.", place->file().string(), name));
  }
  const auto entry = entry_text(*written);
  // The entry is stored with the answer, so editing it later makes the answer lapse. This must
  // come before apply_server_change, which loads the files against the stored answers.
  auto saved = approval::save_approvals(*servers.approvals, name, {approve, *written});
  if (!saved) return std::unexpected(std::move(saved.error()));
  auto change = apply_server_change(servers, name);
  if (!change) return std::unexpected(std::move(change.error()));

  if (!approve) {
    // A denied project entry is never spawned as connecting, so this combination means that the
    // home file has a server of the same name, which now runs instead.
    const bool replaced =
        change->change == ServerChange::Spawned && change->state == McpState::Connecting;
    return fmt::format("Denied `{}`: it does not start until /mcp approve {}.{}", name, name,
                       replaced ? " Yours takes its place; connecting." : "");
  }
  std::string_view tail = ".";
  if (change->change != ServerChange::LeftAlone && change->state) {
    switch (*change->state) {
      case McpState::Connecting:
        tail = "; connecting.";
        break;
      case McpState::Disabled:
        tail = "; it is disabled in its mcp.json.";
        break;
      case McpState::Invalid:
        tail = "; it is invalid, /mcp says why.";
        break;
      default:
        break;
    }
  }
  return fmt::format("Approved `{}` as written: {}{}", name, entry, tail);
}

}  // namespace gantry_mcp_client

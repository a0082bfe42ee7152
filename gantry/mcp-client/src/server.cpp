#include "gantry/mcp_client/server.h"

#include <fmt/format.h>

#include "gantry/processes/processes.h"

namespace gantry_mcp_client {

std::string_view scope_text(ServerScope scope) {
  switch (scope) {
    case ServerScope::User:
      return "user";
    case ServerScope::Project:
      return "project";
    case ServerScope::Client:
      return "client";
  }
  return "user";
}

bool is_live(McpState state) {
  return state == McpState::Connecting || state == McpState::Connected ||
         state == McpState::Retrying;
}

std::string_view state_name(McpState state) {
  switch (state) {
    case McpState::Connecting:
      return "Connecting";
    case McpState::Connected:
      return "Connected";
    case McpState::Retrying:
      return "Retrying";
    case McpState::NotApproved:
      return "NotApproved";
    case McpState::Denied:
      return "Denied";
    case McpState::Disabled:
      return "Disabled";
    case McpState::Invalid:
      return "Invalid";
  }
  return "Connecting";
}

void close_groups(GroupsRecord& groups) {
  std::scoped_lock held(groups.lock);
  groups.closed = true;
  for (std::uint32_t pid : groups.pids)
    gantry_harness::processes::update_process_ledger(pid, false);
  groups.pids.clear();
}

std::string server_entity_name(std::string_view server) {
  return fmt::format("mcp:{}", server);
}

void add_server_model(ecs::App& app) {
  app.relationship<&McpToolOf::server, &McpTools::entities>({.linked_despawn = true});
  app.register_type<McpState>();
  app.register_type<McpStatus>();
}

}  // namespace gantry_mcp_client

// Documentation texts carry one leading blank, as documentation comments do.
void ecs::Reflect<gantry_mcp_client::McpState>::describe(
    TypeBuilder<gantry_mcp_client::McpState>& type) {
  using gantry_mcp_client::McpState;
  type.doc(" Where a server is.")
      .variant("Connecting", McpState::Connecting)
      .variant("Connected", McpState::Connected)
      .variant("Retrying", McpState::Retrying)
      .variant("NotApproved", McpState::NotApproved,
               " A project's server the user did not answer about yet.")
      .variant("Denied", McpState::Denied, " A project's server the user denied.")
      .variant("Disabled", McpState::Disabled, " `\"disabled\": true` in its file.")
      .variant("Invalid", McpState::Invalid,
               " Its object does not describe a server; `last_error` says why.");
}

void ecs::Reflect<gantry_mcp_client::McpStatus>::describe(
    TypeBuilder<gantry_mcp_client::McpStatus>& type) {
  using gantry_mcp_client::McpStatus;
  type.doc(" A server's state, for `/mcp` and views.")
      .field("state", &McpStatus::state)
      .field("tools", &McpStatus::tools, " How many tools it offers.")
      .field("last_error", &McpStatus::last_error,
             " Why it was last lost, failed to connect, or is invalid.")
      .field("pid", &McpStatus::pid, " The process of a stdio server, while it runs.")
      .component()
      .default_value();
}

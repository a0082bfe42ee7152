// A connected server's tools as tool entities (see tool_entities.h).
#include "gantry/mcp_client/tool_entities.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "gantry/core/serve/layer.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/mcp_calls/connection.h"
#include "gantry/mcp_calls/native.h"

namespace gantry_mcp_client {

namespace {

namespace serve = gantry_core::serve;
using gantry_ecs::agent::Notice;
using gantry_ecs::agent::NoticeLevel;

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The layer state shared by all tools of one server: its name, and whether its session still
// takes requests, asked of the link at the moment a call has failed.
std::shared_ptr<const serve::McpServer> disconnect_layer(
    const std::string& server, const std::shared_ptr<McpConnection>& link) {
  auto state = std::make_shared<serve::McpServer>();
  state->name = server;
  state->link->closed = [link] { return !link || !link->peer || link->request_channel_closed(); };
  return state;
}

}  // namespace

std::string tool_full_name(std::string_view server, std::string_view tool) {
  return fmt::format("{}__{}", server, tool);
}

bool tool_name_valid(std::string_view name) {
  return !name.empty() && name.size() <= longest_tool_name &&
         std::all_of(name.begin(), name.end(), name_char);
}

bool server_trusted(const McpServer& server, const McpSettings* settings) {
  if (server.scope != ServerScope::User || !settings) return false;
  return std::find(settings->trust_read_only.begin(), settings->trust_read_only.end(),
                   server.name) != settings->trust_read_only.end();
}

ToolFootprints tool_footprints(bool trusted, std::optional<bool> read_only_hint) {
  const bool read_only = read_only_hint.value_or(false);
  const serve::Touches writes = serve::Touches::writes(serve::Reach::anything());
  const serve::Touches untrusted = read_only ? serve::Touches::independent() : writes;
  if (!trusted) return ToolFootprints{std::nullopt, untrusted};
  return ToolFootprints{read_only ? serve::Touches::reads(serve::Reach::anything()) : writes,
                        untrusted};
}

void apply_server_event_command(ecs::World& world, ecs::Entity server,
                                std::shared_ptr<McpConnection> link, std::vector<ListedTool> tools,
                                bool after_connecting) {
  if (!world.contains(server)) return;
  const McpServer* found = world.get<McpServer>(server);
  if (!found) return;
  const std::string name = found->name;
  const bool trusted = server_trusted(*found, world.get_resource<McpSettings>());

  if (const McpTools* previous = world.get<McpTools>(server)) {
    const std::vector<ecs::Entity> old = previous->entities;
    for (const ecs::Entity tool : old) {
      if (world.contains(tool)) world.despawn(tool);
    }
  }

  const auto layer = disconnect_layer(name, link);
  std::vector<std::string> left_out;
  std::uint64_t count = 0;
  for (ListedTool& tool : tools) {
    const json::Value* own = tool.is_object() ? &tool["name"] : nullptr;
    const std::string tool_name = own && own->is_string() ? own->get<std::string>() : std::string();
    const std::string full = tool_full_name(name, tool_name);
    if (!tool_name_valid(full)) {
      left_out.push_back(fmt::format(fmt::runtime(left_out_provider_text), full));
      continue;
    }
    auto adapter = gantry_mcp_calls::McpToolAdapter::make(std::move(tool), link)->with_name(full);
    auto definition = gantry_mcp_calls::McpToolAdapter::definition(adapter);
    if (!definition) {
      left_out.push_back(fmt::format(fmt::runtime(left_out_provider_text), full));
      continue;
    }
    const ToolFootprints footprints = tool_footprints(trusted, definition->read_only_hint);
    serve::ServedTool served = gantry_mcp_calls::wrap_mcp_tool_def(std::move(*definition));
    auto handler = std::make_shared<const serve::LayeredTool>(served.handler, layer);
    auto entity = gantry_ecs::tools::register_tool(
        world, std::move(served.definition),
        gantry_ecs::tools::ToolHandler::of(std::move(handler), fmt::format("tool:{}", full)),
        footprints.declared, footprints.fallback);
    if (!entity) {
      left_out.push_back(fmt::format(fmt::runtime(left_out_taken_text), full));
      continue;
    }
    world.insert(*entity, McpToolOf{server});
    ++count;
  }

  if (auto status = world.get_mut<McpStatus>(server)) status->tools = count;
  if (after_connecting) {
    gantry_ecs::agent::write_notice(world, Notice{fmt::format(fmt::runtime(connected_notice), name,
                                                              count, count == 1 ? "tool" : "tools"),
                                                  std::nullopt, NoticeLevel::Info});
  }
  if (!left_out.empty()) {
    std::string joined;
    for (const std::string& text : left_out) {
      if (!joined.empty()) joined += ", ";
      joined += text;
    }
    gantry_ecs::agent::write_notice(
        world, Notice{fmt::format(fmt::runtime(left_out_notice), name, joined), std::nullopt,
                      NoticeLevel::Warn});
  }
}

}  // namespace gantry_mcp_client

// What a server's connection task reports, one `ServerEvent` per step. The world receives each
// report as the server entity's `Done<ServerEvent>`.
//
// One attempt reads `Connecting`, for a stdio server `Spawned`, then `Connected` or `Failed`;
// while connected any number of `Relisted` and `RelistFailed`; a lost connection is `Failed`,
// and after the wait the next `Connecting` follows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json.h"

namespace gantry_mcp_calls {
struct McpConnection;
}

namespace gantry_mcp_client {

// One tool of a `tools/list` answer, as the server sent it (MCP's `Tool` object). Neither
// checked, renamed, filtered nor de-duplicated here.
using ListedTool = json::Value;

struct ServerEvent {
  static constexpr std::string_view type_path = "gantry_mcp_client::ServerEvent";

  struct Connecting {
    bool operator==(const Connecting&) const = default;
  };
  struct Spawned {
    std::uint32_t pid = 0;
    bool operator==(const Spawned&) const = default;
  };
  struct Connected {
    std::vector<ListedTool> tools;  // in the server's order
    std::shared_ptr<gantry_mcp_calls::McpConnection> link;
    bool operator==(const Connected&) const = default;
  };
  struct Relisted {
    std::vector<ListedTool> tools;
    bool operator==(const Relisted&) const = default;
  };
  struct RelistFailed {
    std::string error;
    bool operator==(const RelistFailed&) const = default;
  };
  struct Failed {
    std::string error;
    bool operator==(const Failed&) const = default;
  };

  std::variant<Connecting, Spawned, Connected, Relisted, RelistFailed, Failed> value;
  bool operator==(const ServerEvent&) const = default;

  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }
  template <class V>
  const V* get() const {
    return std::get_if<V>(&value);
  }
};

}  // namespace gantry_mcp_client

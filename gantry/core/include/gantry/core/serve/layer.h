// Layered tool handlers: a tool's handler wrapped in a serve layer that may replace the call's
// outcome once the inner call has one.
//
// The MCP client wraps each server tool's adapter in the "mcp-disconnected" layer: when the call
// failed (or the tool answered with an error) and the server's connection has been lost, the
// layer answers "server `{}` disconnected" instead and notes its name in the call context's
// `replaced_by`.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/serve/call.h"

namespace gantry_core::serve {

inline constexpr std::string_view mcp_disconnected_layer = "mcp-disconnected";

// The shared link state of a server connection.
struct ServerLink {
  std::atomic<bool> lost{false};  // set once the server's connection has been lost
  // Asked when a call has failed: whether the server's session has stopped taking requests.
  std::function<bool()> closed;

  bool is_lost() const { return lost.load() || (closed && closed()); }
};

// The server handle a layered tool holds: the server's name and its link state.
struct McpServer {
  std::string name;
  std::shared_ptr<ServerLink> link = std::make_shared<ServerLink>();
};

// The layer's decision on a call's outcome: a replacement, or none to keep it.
std::optional<ReadyOutcome> serve_layer_call_future(const McpServer& server,
                                                    const ServedRequest& request,
                                                    const ReadyOutcome& outcome);

// The adapter's context: the same extensions and shared members, a new sender count of 0, the
// sink moved out of the given context's result slot into a new slot, and `outcome_slot`.
CallContext derive_layer_context(const CallContext& context,
                                 std::shared_ptr<OutcomeSlot> outcome_slot);

class LayeredTool final : public EffectHandler {
 public:
  LayeredTool(std::shared_ptr<const EffectHandler> inner, std::shared_ptr<const McpServer> server);

  HandlerDefinition describe() const override;
  BoxFuture<ServedOutcome> call(ServedRequest request, CallContext context) const override;
  std::optional<Touches> footprint(const ServedRequest& request) const override {
    return inner_->footprint(request);
  }
  std::vector<ExtraEntry> extras(const ServedRequest& request) const override {
    return inner_->extras(request);
  }

 private:
  std::shared_ptr<const EffectHandler> inner_;
  std::shared_ptr<const std::string> label_;
  std::shared_ptr<const McpServer> server_;
};

}  // namespace gantry_core::serve

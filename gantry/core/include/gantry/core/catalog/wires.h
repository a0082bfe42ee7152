// The wires a model connection is built over, each found by its kind.
//
// The connection code (connect.h) names no wire: it asks this registry for the wire that the
// model's provider description and route choose. Each wire library gives a function that
// registers its wire here; the layer above the wires calls all of them once, before main, for
// every program that links the core (src/wires/register.cpp), so the registry is complete before
// the first connection and is only read afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/catalog/connect.h"
#include "gantry/core/driver/operation.h"

namespace gantry_core::catalog {

enum class WireKind : std::uint8_t { chat, responses, messages, gemini };

struct WireEntry {
  // The connection for `model` over the wire, with the settings and facts of a registry
  // connection and its HTTP client and stall rule.
  using Connect = std::function<std::shared_ptr<const driver::DynModel>(
      const WireConfig& config, std::string model, ModelFacts facts,
      driver::ConnectionSettings settings)>;
  // The output bound the connection records for the model; none when the wire sets none.
  using DefaultMaxTokens = std::function<std::optional<std::uint64_t>(
      const WireConfig& config, std::string_view model, const ModelFacts& facts)>;

  Connect connect;
  DefaultMaxTokens default_max_tokens;
};

// Registers (or replaces) the wire of a kind.
void register_wire(WireKind kind, WireEntry entry);

// The wire of a kind; null when none was registered.
const WireEntry* find_wire(WireKind kind);

}  // namespace gantry_core::catalog

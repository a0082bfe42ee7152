// The per-call context a contextual tool sees and may change, and the side slot through which it
// comes back to the effect pipeline after the call.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/serve/call.h"
#include "json/json.h"

namespace gantry_core::serve {

using JsonMap = std::map<std::string, json::Value>;

struct ToolContext final : Extension {
  Extensions extensions;
  JsonMap first;
  JsonMap second;  // what the world receives as the call's meta

  ToolContext() = default;
  ToolContext(const ToolContext&) = default;
  ToolContext& operator=(const ToolContext&) = default;
  ToolContext(ToolContext&&) noexcept = default;
  ToolContext& operator=(ToolContext&&) noexcept = default;

  std::string_view type_name() const override { return "gantry_core::tool::ToolContext"; }
  // The copy a call starts from: shares the extension entries, copies the first map, and
  // starts with an empty second map.
  ToolContext call_copy() const;
};

// The call's side slot: one place for a tool context, put among the call context's extensions.
struct SideSlot final : Extension {
  Guarded<std::optional<ToolContext>> context;
  std::string_view type_name() const override { return "gantry_core::serve::SideSlot"; }
};

}  // namespace gantry_core::serve

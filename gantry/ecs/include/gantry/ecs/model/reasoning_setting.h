// An agent's reasoning choice: the setting sent with each of its requests, or none for the
// provider's default. Immutable: another choice is a new value inserted in place of the old one,
// directly (a restored session) or by triggering `SetReasoning`, which is checked against the
// agent's connected model first.
//
// Saved with the session under its type path. The form is the setting's own: "off",
// {"effort": "high"}, {"budget": {"tokens": 2048}}, or null for the provider's default; a
// one-element wrapper adds nothing around it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ecs/reflect.h"
#include "gantry/core/completion/reasoning.h"
#include "json/json.h"

namespace gantry_ecs::model {

struct ReasoningSetting {
  static constexpr bool immutable = true;
  static constexpr std::string_view type_path = "gantry_ecs::model::ReasoningSetting";

  std::optional<gantry_core::completion::Reasoning> value;  // none: the provider's default
  bool operator==(const ReasoningSetting&) const = default;
};

json::Value reasoning_setting_value(const ReasoningSetting& setting);
// The setting as notices show it: "default", "off", the effort level's name, or "{n} tokens".
std::string reasoning_text(const ReasoningSetting& setting);
json::Result<ReasoningSetting> read_reasoning_setting(const json::Value& value);

// Entity event: chooses the reasoning setting of the agent `entity`; an empty setting asks for
// the provider's default. Reflected as a structure of its two fields, so that a command can
// trigger it from data: {"entity": <entity bits>, "effort": <the setting's form>}.
struct SetReasoning {
  static constexpr std::string_view type_path = "gantry_ecs::model::SetReasoning";

  ecs::Entity entity;
  ReasoningSetting effort;
  bool operator==(const SetReasoning&) const = default;
};

}  // namespace gantry_ecs::model

template <>
struct ecs::Reflect<gantry_ecs::model::ReasoningSetting> {
  static void describe(TypeBuilder<gantry_ecs::model::ReasoningSetting>& type);
};

template <>
struct ecs::Reflect<gantry_ecs::model::SetReasoning> {
  static void describe(TypeBuilder<gantry_ecs::model::SetReasoning>& type);
};

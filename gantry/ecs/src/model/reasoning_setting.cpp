/*
 * Converts a reasoning setting to and from JSON, words it for notices, and describes it and its
 * change event for reflection. The JSON form itself belongs to gantry_core; the functions here
 * only wrap and unwrap the optional value. The reflected serializer uses the same pair of
 * functions, so what is written and what is read stay matched. Throughout, a setting without a
 * value stands for the provider's default.
 */
#include "gantry/ecs/model/reasoning_setting.h"

#include <fmt/format.h>
#include "gantry/ecs/saved/saved.h"

namespace gantry_ecs::model {

json::Value reasoning_setting_value(const ReasoningSetting& setting) {
  return gantry_core::completion::reasoning_setting_to_json(setting.value);
}

// A budget of 2048 reads "2048 tokens", an effort reads as its own name, and no value reads
// "default". The result has no full stop; on_set_reasoning adds it.
std::string reasoning_text(const ReasoningSetting& setting) {
  using Kind = gantry_core::completion::Reasoning::Kind;
  if (!setting.value) return "default";
  switch (setting.value->kind()) {
    case Kind::off:
      return "off";
    case Kind::effort:
      return std::string(gantry_core::completion::name(setting.value->effort()));
    case Kind::budget:
      return fmt::format("{} tokens", setting.value->tokens());
  }
  // Reached only if kind() is none of the three cases above; a new kind needs its own case or it
  // would be shown as the default.
  return "default";
}

json::Result<ReasoningSetting> read_reasoning_setting(const json::Value& value) {
  auto read = gantry_core::completion::read_reasoning_setting(value);
  if (!read) return std::unexpected(read.error());
  return ReasoningSetting{*read};
}

}  // namespace gantry_ecs::model

void ecs::Reflect<gantry_ecs::model::ReasoningSetting>::describe(
    TypeBuilder<gantry_ecs::model::ReasoningSetting>& type) {
  using gantry_ecs::model::ReasoningSetting;
  constexpr std::string_view doc =
      " The reasoning setting sent with each request, or `None` for the\n provider's default. "
      "It never changes in place. Saved with the session.";
  // The type is opaque, so its contents pass through the two functions given to serialize and not
  // through described fields.
  type.doc(std::string(doc))
      .opaque()
      .component()
      .default_value()
      .serialize([](const ReasoningSetting& setting) { return reasoning_setting_value(setting); },
                 [](const json::Value& value) -> std::expected<ReasoningSetting, ecs::Error> {
                   auto read = gantry_ecs::model::read_reasoning_setting(value);
                   // Reflection expects its own error type, so only the text of the JSON error is
                   // carried over.
                   if (!read) return std::unexpected(ecs::Error{read.error().text()});
                   return *read;
                 })
      .data(gantry_ecs::session_log::saved_component<ReasoningSetting>());
}

void ecs::Reflect<gantry_ecs::model::SetReasoning>::describe(
    TypeBuilder<gantry_ecs::model::SetReasoning>& type) {
  using gantry_ecs::model::SetReasoning;
  // No default value: built from data only when both fields are there and of their types.
  type.doc("choose the agent's reasoning setting; no setting means the provider's default")
      .field("entity", &SetReasoning::entity, "the agent")
      .field("effort", &SetReasoning::effort, "the setting")
      .event();
}

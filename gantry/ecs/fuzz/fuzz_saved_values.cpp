// Fuzz entry for saved component values read back from a session's log: any bytes, read as the
// JSON value of each saved key, give a value or one of the refusal texts, never a crash or an
// exception; a value that reads is written in a form that reads back to the same form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/saved/saved.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view saved_keys[] = {
    "gantry_ecs::agent::CacheKey",         "gantry_ecs::agent::LastUsage",
    "gantry_ecs::agent::ContextStale",     "gantry_ecs::agent::SystemPrompt",
    "gantry_ecs::agent::ToolAccess",       "gantry::model",
    "gantry_ecs::model::ReasoningSetting", "gantry_ecs::agent::Turn",
};

ecs::App& app() {
  static ecs::App* out = [] {
    auto* built = new ecs::App();
    built->add_plugins(gantry_ecs::AgentPlugin{});
    return built;
  }();
  return *out;
}

// The value's written form after it is put on an entity through its component data.
json::Value put_and_write(const ecs::ReflectComponent& component, const json::Value& value) {
  ecs::World& world = app().world();
  const ecs::Entity entity = world.spawn().id();
  require(component.insert(world, entity, value).has_value());
  std::optional<json::Value> written = component.read(world, entity);
  world.despawn(entity);
  require(written.has_value());
  return std::move(*written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);
  if (!value) return 0;
  const auto& types = app().world().resource<ecs::AppTypeRegistry>();
  for (const std::string_view key : saved_keys) {
    const ecs::ReflectComponent* component = nullptr;
    {
      auto read = types.read();
      auto restored = gantry_ecs::session_log::read_saved_value(key, *value, *read);
      if (!restored) {
        require(!restored.error().empty());
        continue;
      }
      component = read->get_by_path(key)->data<ecs::ReflectComponent>();
    }
    require(component != nullptr);
    const json::Value first = put_and_write(*component, *value);
    {
      auto read = types.read();
      require(gantry_ecs::session_log::read_saved_value(key, first, *read).has_value());
    }
    require(ecs::same_value(put_and_write(*component, first), first));
  }
  return 0;
}

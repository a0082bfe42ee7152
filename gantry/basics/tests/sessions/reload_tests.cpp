// The reload records as reflection sees them.
#include <gtest/gtest.h>

#include "gantry/basics/reload/reload.h"
#include "gantry/basics/types.h"

namespace gantry_basics::reload {
namespace {

// Checks the reload types through the type registry: they are found by path, built by default,
// turned into JSON and back, and triggered as an event. The second test looks up the types of the
// neighbouring modules after their common registration. Both tests register twice, so a repeated
// call has to leave the registry usable.
TEST(Reload, StatusAndCancelAreReflectedByName) {
  ecs::App app;
  register_reload_types(app);
  register_reload_types(app);
  auto registry = app.world().resource<ecs::AppTypeRegistry>().read();
  const auto* status_type = registry->get_by_path("gantry_basics::reload::ReloadStatus");
  ASSERT_NE(status_type, nullptr);
  const auto* made = status_type->data<ecs::ReflectDefault>();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(*made->make().get<ReloadStatus>(), ReloadStatus{status::Idle{}});
  EXPECT_EQ(ReloadStatus{}, ReloadStatus{status::Idle{}});

  // No such entity is spawned; the status only carries its bits, so the JSON form holds the number
  // 7.
  const ecs::Entity agent = ecs::Entity::from_bits(7);
  // A variant without fields is written as its bare name, one with fields as an object keyed by
  // the name. A Building status without a text keeps `latest` as null and does not drop the
  // member.
  const std::pair<ReloadStatus, json::Value> forms[] = {
      {status::Idle{}, "Idle"},
      {status::Queued{agent}, json::Value{{"Queued", {{"agent", agent.to_bits()}}}}},
      {status::Building{}, json::Value{{"Building", {{"latest", nullptr}}}}},
      {status::Building{"Compiling corvella"},
       json::Value{{"Building", {{"latest", "Compiling corvella"}}}}},
      {status::Ready{}, "Ready"},
      {status::Failed{}, "Failed"},
  };
  for (const auto& [value, form] : forms) {
    auto written = ecs::to_json(*status_type, &value);
    ASSERT_TRUE(written.has_value()) << form.dump();
    EXPECT_TRUE(ecs::same_value(*written, form)) << written->dump();
    auto read = ecs::from_json(*status_type, form);
    ASSERT_TRUE(read.has_value()) << form.dump();
    EXPECT_EQ(*read->get<ReloadStatus>(), value) << form.dump();
  }
  // An unknown variant name is an error and does not fall back to the default Idle.
  EXPECT_FALSE(ecs::from_json(*status_type, "Paused").has_value());

  const auto* cancel = registry->get_by_path("gantry_basics::reload::CancelReload");
  ASSERT_NE(cancel, nullptr);
  const auto* event = cancel->data<ecs::ReflectEvent>();
  ASSERT_NE(event, nullptr);
  // Nothing observes it: triggering changes nothing.
  EXPECT_TRUE(event->trigger(app.world(), json::Value::object()).has_value());
  EXPECT_EQ(app.world().get_resource<ReloadStatus>(), nullptr);
}

TEST(Reload, EveryBasicsTypeIsKnownAfterOneCall) {
  ecs::App app;
  register_basics_types(app);
  register_basics_types(app);
  auto registry = app.world().resource<ecs::AppTypeRegistry>().read();
  for (std::string_view path :
       {"gantry_basics::reload::ReloadStatus", "gantry_basics::reload::CancelReload",
        "gantry_basics::subagents::Helper", "gantry_basics::subagents::spawn::Once",
        "gantry_basics::subagents::Lifecycle", "gantry_basics::models::ModelItem",
        "gantry_basics::models::ModelLabel", "gantry_basics::approval::NeedsApproval"})
    EXPECT_NE(registry->get_by_path(path), nullptr) << path;
}

}  // namespace
}  // namespace gantry_basics::reload

// Agent titles: reflected under the stable path "gantry::title" as a plain string, and saved by
// the session log under that key whenever a title changes.
#include <gtest/gtest.h>

#include "../../../ecs/tests/saving_fixture.h"
#include "gantry/harness/agent_title/agent_title.h"
#include "gantry/harness/progress/progress.h"

namespace gantry_harness::testing {
namespace {

using agent_title::AgentTitle;
using gantry_ecs::testing::SavingWorld;
using gantry_ecs::testing::StateLine;

TEST(AgentTitle, is_saved_as_a_string_under_the_title_key_on_every_change) {
  SavingWorld saving(SavingWorld::Store::on,
                     [](ecs::App& app) { agent_title::register_agent_title(app); });
  {
    auto read = saving.world().resource<ecs::AppTypeRegistry>().read();
    const ecs::TypeRegistration* registration = read->get<AgentTitle>();
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->path(), "gantry::title");
  }

  const ecs::Entity agent = saving.spawn_agent("a1");
  saving.app.update();
  saving.world().insert(agent, AgentTitle{"Draft the summary"});
  saving.app.update();
  saving.world().get_mut<AgentTitle>(agent)->text = "Check the numbers";
  saving.app.update();

  std::vector<std::string> titles;
  for (const StateLine& line : saving.stored_states("a1")) {
    if (line.key == "gantry::title") titles.push_back(line.value.get<std::string>());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Draft the summary", "Check the numbers"}));

  // A resumed session reads the saved string back into a title.
  auto read = saving.world().resource<ecs::AppTypeRegistry>().read();
  auto restored =
      gantry_ecs::session_log::read_saved_value("gantry::title", json::Value("Check"), *read);
  ASSERT_TRUE(restored.has_value()) << restored.error();
  ASSERT_NE(restored->get<AgentTitle>(), nullptr);
  EXPECT_EQ(restored->get<AgentTitle>()->text, "Check");
}

TEST(AgentTitle, titles_and_progress_lines_are_copied_with_a_cloned_entity) {
  ecs::App app;
  agent_title::register_agent_title(app);
  app.add_plugins(progress::ProgressPlugin{});
  ecs::World& world = app.world();
  const ecs::Entity from = world.spawn(AgentTitle{"Survey"}, progress::ToolProgress{"2 of 3"}).id();
  const ecs::Entity to = world.spawn().id();
  const auto registry = world.resource<ecs::AppTypeRegistry>().read();
  for (std::string_view path : {"gantry::title", "gantry_harness::progress::ToolProgress"}) {
    const ecs::TypeRegistration* registration = registry->get_by_path(path);
    ASSERT_NE(registration, nullptr) << path;
    const auto* component = registration->data<ecs::ReflectComponent>();
    ASSERT_NE(component, nullptr) << path;
    EXPECT_TRUE(component->copy(world, from, to)) << path;
  }
  EXPECT_EQ(world.get<AgentTitle>(to)->text, "Survey");
  EXPECT_EQ(world.get<progress::ToolProgress>(to)->text, "2 of 3");
}

}  // namespace
}  // namespace gantry_harness::testing

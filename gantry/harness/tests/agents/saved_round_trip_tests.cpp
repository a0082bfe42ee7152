// The agent's model, reasoning setting, title and working folder: saved under their keys and
// back on the agent when the session resumes.
#include <gtest/gtest.h>

#include "../../../ecs/tests/saving_fixture.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/model/reasoning_setting.h"
#include "gantry/harness/agent_title/agent_title.h"
#include "gantry/harness/services/services.h"

namespace gantry_harness::testing {
namespace {

using agent_title::AgentTitle;
using gantry_core::completion::Effort;
using gantry_core::completion::Reasoning;
using gantry_ecs::model::ModelChoice;
using gantry_ecs::model::ReasoningSetting;
using gantry_ecs::testing::SavingWorld;
using services::WorkDir;

// The title is the empty string on purpose, so the test also covers a value that could be mistaken
// for nothing to save.
TEST(SavedAgentValues, the_four_keys_round_trip_through_save_and_restore) {
  SavingWorld first(SavingWorld::Store::on,
                    [](ecs::App& app) { app.add_plugins(services::ServicesPlugin{}); });
  const ecs::Entity agent = first.spawn_agent("a1");
  // The agent lives through one frame before the values are inserted and another after it; the
  // stored states are read after the second.
  first.app.update();
  first.world().entity(agent).insert(ModelChoice{"openai/gpt-5"},
                                     ReasoningSetting{Reasoning::with_effort(Effort::high)},
                                     AgentTitle{""}, WorkDir{"/work/tree"});
  first.app.update();
  // Keyed by state name, so the order of stored lines does not matter, and a key stored twice
  // keeps its later value.
  std::map<std::string, std::string> saved;
  for (const auto& line : first.stored_states("a1")) {
    // ToolAccess is stored for the agent too but is not under test. Another extra key would still
    // fail the whole-map comparison below.
    if (line.key != "gantry_ecs::agent::ToolAccess") saved[line.key] = line.value.dump();
  }
  EXPECT_EQ(saved, (std::map<std::string, std::string>{
                       {"gantry::model", R"("openai/gpt-5")"},
                       {"gantry_ecs::model::ReasoningSetting", R"({"effort":"high"})"},
                       {"gantry::title", R"("")"},
                       {"gantry_harness::services::WorkDir", R"("/work/tree")"}}));

  // The second app shares nothing with the first but the store, so what it finds on the agent must
  // have come from there.
  ecs::App second;
  second.add_plugins(gantry_ecs::AgentPlugin{}, gantry_ecs::session_log::SessionLogPlugin{},
                     services::ServicesPlugin{});
  second.finish();
  second.cleanup();
  // The store must be in the world before PreStartup runs, as the agent is expected back right
  // after that schedule, without a frame.
  second.world().insert_resource(gantry_ecs::session_log::SessionStore{first.store});
  ASSERT_TRUE(second.world().run_schedule(ecs::PreStartup{}).has_value());
  const ecs::QueryState<ecs::Entity, const gantry_ecs::agent::AgentId&> agents(second.world());
  // Entity ids of the first world mean nothing here, so the agent is found again by its AgentId.
  std::optional<ecs::Entity> back;
  for (const auto& [entity, id] : agents.query(second.world())) {
    if (id.value == "a1") back = entity;
  }
  ASSERT_TRUE(back.has_value());
  const ecs::World& world = second.world();
  EXPECT_EQ(world.get<ModelChoice>(*back)->reference, "openai/gpt-5");
  EXPECT_EQ(*world.get<ReasoningSetting>(*back),
            ReasoningSetting{Reasoning::with_effort(Effort::high)});
  // An empty title comes back as a component with empty text, not as a missing one.
  EXPECT_EQ(world.get<AgentTitle>(*back)->text, "");
  EXPECT_EQ(world.get<WorkDir>(*back)->path, std::filesystem::path("/work/tree"));
}

}  // namespace
}  // namespace gantry_harness::testing

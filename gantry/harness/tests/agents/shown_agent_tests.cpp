// The shown agent: which agent `keep_shown` prefers, when it leaves a choice alone, and that it
// writes the resource only on a real change.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/harness/main_agent/shown_agent.h"

namespace gantry_harness::testing {
namespace {

namespace agent = gantry_ecs::agent;
using main_agent::ShownAgent;

struct ShownApp {
  ecs::App app;
  std::shared_ptr<int> writes = std::make_shared<int>(0);

  ShownApp() {
    main_agent::install_shown_agent(app);
    app.add_systems(ecs::Update{},
                    ecs::system([writes = writes] { ++*writes; }, "test::count_shown_writes")
                        .run_if(ecs::resource_changed<ShownAgent>()));
    app.finish();
    app.cleanup();
  }
  ecs::World& world() { return app.world(); }
  ecs::Entity spawn(std::string id, bool spawned) {
    auto entity = world().spawn(agent::Agent{}, agent::AgentId{std::move(id)});
    if (spawned) entity.insert(agent::SpawnedBy{entity.id()});
    return entity.id();
  }
  std::optional<ecs::Entity> shown() { return world().resource<ShownAgent>().agent; }
};

TEST(ShownAgent, prefers_agents_no_agent_spawned_then_the_smallest_id) {
  struct Agent {
    std::string id;
    bool spawned;
  };
  struct Case {
    std::vector<Agent> agents;
    std::optional<std::size_t> chosen;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"m", false}, {"0", true}, {"1", true}}, 0},
      {{{"zz", true}, {"main", false}}, 1},
      {{{"b", false}, {"ab", false}}, 1},
      {{{"ab", false}, {"a", false}}, 1},
      {{{"y", true}, {"x", true}}, 1},
      {{{"same", false}, {"same", false}}, 0},  // equal keys: the first met stays
  };
  for (const Case& c : cases) {
    ShownApp shown;
    std::vector<ecs::Entity> entities;
    for (const Agent& a : c.agents)
      entities.push_back(shown.spawn(a.id, a.spawned));
    shown.app.update();
    const std::optional<ecs::Entity> expected =
        c.chosen ? std::optional<ecs::Entity>(entities[*c.chosen]) : std::nullopt;
    EXPECT_EQ(shown.shown(), expected) << c.agents.size() << " agents";
    EXPECT_EQ(main_agent::main_agent(shown.world()), expected);
  }
}

TEST(ShownAgent, keeps_a_front_choice_while_it_lives_and_moves_on_when_it_goes) {
  ShownApp shown;
  const ecs::Entity main = shown.spawn("m", false);
  const ecs::Entity sub = shown.spawn("a", true);
  shown.app.update();
  EXPECT_EQ(shown.shown(), main);

  shown.world().resource_mut<ShownAgent>()->agent = sub;
  shown.app.update();
  EXPECT_EQ(shown.shown(), sub);

  shown.world().despawn(sub);
  // Until the next frame it names the despawned agent; readers take that as none.
  EXPECT_EQ(shown.shown(), sub);
  EXPECT_EQ(main_agent::shown_agent(shown.world()), std::nullopt);
  shown.app.update();
  EXPECT_EQ(shown.shown(), main);
  EXPECT_EQ(main_agent::shown_agent(shown.world()), main);

  // An agent that loses its id no longer counts.
  shown.world().remove<agent::AgentId>(main);
  shown.app.update();
  EXPECT_EQ(shown.shown(), std::nullopt);
}

TEST(ShownAgent, a_reused_index_counts_as_gone_and_the_choice_is_made_afresh) {
  ShownApp shown;
  const ecs::Entity first = shown.spawn("m", false);
  shown.app.update();
  shown.world().despawn(first);
  const ecs::Entity later = shown.spawn("z", true);
  const ecs::Entity other = shown.spawn("y", true);
  shown.app.update();
  ASSERT_EQ(later.index, first.index);  // the old index, another generation
  // The new agent on the old index wins only if preferred: here "y" is.
  EXPECT_EQ(shown.shown(), other);
}

TEST(ShownAgent, writes_the_resource_only_when_its_value_changes) {
  ShownApp idle;
  idle.app.update();
  const int after_start = *idle.writes;
  for (int frame = 0; frame < 3; ++frame)
    idle.app.update();
  EXPECT_EQ(*idle.writes, after_start);  // no agents: never written

  ShownApp steady;
  steady.spawn("m", false);
  steady.app.update();
  steady.app.update();
  const int after_choice = *steady.writes;
  steady.spawn("a", false);  // preferred, but a valid choice stands
  for (int frame = 0; frame < 3; ++frame)
    steady.app.update();
  EXPECT_EQ(*steady.writes, after_choice);
}

}  // namespace
}  // namespace gantry_harness::testing

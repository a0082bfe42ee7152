// The agent tree (links, order, moves, refused links, linked despawn) and the first agent.
#include <gtest/gtest.h>

#include <vector>

#include "gantry/ecs/agent/tree.h"
#include "plugin_test_support.h"
#include "turn_test_support.h"

namespace gantry_ecs {
namespace {

// Builds small agent trees by hand and checks both sides of the link: SpawnedBy on the child and
// the Spawned list on the parent. The fixture's helpers spawn linked children and read a parent's
// list back; the tests then move, cut or despawn agents and compare lists in order. Where a step
// may leave queued work behind, flush() runs before the check. The FirstAgent tests at the end use
// a whole app instead, because what they check happens during its first update.
struct AgentTree : testing::TurnWorld {
  ecs::Entity child_of(ecs::Entity parent) {
    return world().spawn(agent::Agent{}, agent::SpawnedBy{parent}).id();
  }
  std::vector<ecs::Entity> children(ecs::Entity parent) {
    // A parent without the component reads as an empty list, so a check that the component itself
    // is gone has to ask has<agent::Spawned>(). The result is a copy and does not follow later
    // changes to the tree.
    const auto* spawned = world().get<agent::Spawned>(parent);
    return spawned ? spawned->entities : std::vector<ecs::Entity>{};
  }
  void flush() { world().flush(); }
};

TEST_F(AgentTree, children_keep_their_link_order_through_despawns_and_moves) {
  const ecs::Entity parent = spawn_agent(false);
  const ecs::Entity other = spawn_agent(false);
  const ecs::Entity a = child_of(parent);
  const ecs::Entity b = child_of(parent);
  const ecs::Entity c = child_of(parent);
  EXPECT_EQ(children(parent), (std::vector{a, b, c}));

  world().despawn(b);
  EXPECT_EQ(children(parent), (std::vector{a, c}));

  // With [a, c] under the parent, taking c away leaves [a], and linking a again must not list it
  // twice.
  world().insert(c, agent::SpawnedBy{other});
  world().insert(a, agent::SpawnedBy{parent});  // the same parent again: moves to the end
  flush();
  EXPECT_EQ(children(parent), (std::vector{a}));
  EXPECT_EQ(children(other), (std::vector{c}));

  world().despawn(a);
  flush();
  // The last child takes the whole component with it. An empty list left in place would satisfy
  // children() but not this.
  EXPECT_FALSE(world().has<agent::Spawned>(parent));
}

TEST_F(AgentTree, links_to_itself_or_below_itself_are_refused) {
  const ecs::Entity root = spawn_agent(false);
  const ecs::Entity child = child_of(root);
  const ecs::Entity grandchild = child_of(child);
  const ecs::Entity sibling = child_of(root);
  struct Case {
    const char* name;
    ecs::Entity agent;
    ecs::Entity parent;
  };
  // The first two cases move child, which has a parent to lose; the third moves root and would
  // close the ring root, child, grandchild, root.
  for (const Case& c : {Case{"itself", child, child}, Case{"its child", child, grandchild},
                        Case{"its grandchild", root, grandchild}}) {
    const auto* before = world().get<agent::SpawnedBy>(c.agent);
    // Copied out before the insert below, since that insert replaces the component `before` points
    // to.
    const std::optional<ecs::Entity> had = before ? std::optional(before->parent) : std::nullopt;
    world().insert(c.agent, agent::SpawnedBy{c.parent});
    flush();
    // A refused link leaves the agent with no parent at all; the earlier one does not come back by
    // itself. Hence the repair below: if child stayed cut off after the first case, the third
    // would no longer close a ring.
    EXPECT_FALSE(world().has<agent::SpawnedBy>(c.agent)) << c.name;
    EXPECT_EQ(std::ranges::count(children(c.parent), c.agent), 0) << c.name;
    // Put the tree back as it was.
    if (had) world().insert(c.agent, agent::SpawnedBy{*had});
    flush();
  }
  // Putting the first link back moved the child behind its sibling. A move across the tree
  // that closes no cycle is kept.
  world().insert(grandchild, agent::SpawnedBy{sibling});
  flush();
  EXPECT_EQ(children(sibling), (std::vector{grandchild}));
  // The order is level by level: both children of root come first, then grandchild. A depth-first
  // walk would give sibling, grandchild, child.
  EXPECT_EQ(agent::agents_below(world(), root), (std::vector{sibling, child, grandchild}));
}

TEST_F(AgentTree, despawning_a_parent_takes_its_subtree_and_dropping_the_list_frees_them) {
  const ecs::Entity root = spawn_agent(false);
  const ecs::Entity child = child_of(root);
  const ecs::Entity grandchild = child_of(child);
  // Root alone is despawned here; child and grandchild go through their links, two levels down.
  world().despawn(root);
  flush();
  EXPECT_FALSE(world().contains(child));
  EXPECT_FALSE(world().contains(grandchild));

  const ecs::Entity parent = spawn_agent(false);
  const ecs::Entity a = child_of(parent);
  const ecs::Entity b = child_of(parent);
  // Removing the list is not a despawn: the kids stay alive and lose their SpawnedBy, so no link
  // to the parent is left dangling.
  world().remove<agent::Spawned>(parent);
  flush();
  for (const ecs::Entity kid : {a, b}) {
    EXPECT_TRUE(world().contains(kid));
    EXPECT_FALSE(world().has<agent::SpawnedBy>(kid));
  }
}

std::vector<ecs::Entity> agents(ecs::World& world) {
  const ecs::QueryState<ecs::Entity, ecs::With<agent::Agent>> query(world);
  std::vector<ecs::Entity> out;
  for (const ecs::Entity entity : query.query(world))
    out.push_back(entity);
  return out;
}

TEST(FirstAgent, a_fresh_run_gets_one_agent_and_never_another) {
  testing::AgentApp app;
  app.app.update();
  const auto first = agents(app.world());
  // An ASSERT, because the lines below index first[0].
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(app.world().get<ecs::Name>(first[0])->value, "agent");
  // The text form of a version 4 UUID: 36 characters, with the version digit after "8-4-" groups
  // and their hyphens, at index 14.
  EXPECT_EQ(app.world().get<agent::AgentId>(first[0])->value.size(), 36u);
  EXPECT_EQ(app.world().get<agent::AgentId>(first[0])->value[14], '4');
  EXPECT_FALSE(app.world().has<agent::SpawnedBy>(first[0]));

  app.world().despawn(first[0]);
  // A second update with no agent left must not make a new one: having none is not in itself the
  // trigger.
  app.app.update();
  EXPECT_TRUE(agents(app.world()).empty());
}

TEST(FirstAgent, a_restored_session_keeps_its_own_agents) {
  testing::AgentApp app;
  // PreStartup runs ahead of the other startup schedules, so the three agents already exist when
  // those run. A count of 4 below would mean that a first agent was added to them.
  app.app.add_systems(ecs::PreStartup{}, ecs::system(
                                             [](ecs::Commands commands) {
                                               for (int n = 0; n < 3; ++n)
                                                 commands.spawn(agent::Agent{});
                                             },
                                             "test::restore_three"));
  app.app.update();
  EXPECT_EQ(agents(app.world()).size(), 3u);
}

}  // namespace
}  // namespace gantry_ecs

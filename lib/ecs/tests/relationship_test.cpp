// Relationships: list order, moves, refusals, deferred removal of empty lists, unlinking,
// linked despawn and the single-target variant.
#include <gtest/gtest.h>

#include "test_support.h"

namespace ecs {
namespace {

// Immutable, so a link changes by inserting or removing the component, not by writing the field.
// type_path is the name that the warning text shows.
struct SpawnedBy {
  static constexpr bool immutable = true;
  static constexpr std::string_view type_path = "test::SpawnedBy";
  Entity parent;
};
struct Spawned {
  std::vector<Entity> children;
};
struct SupersededBy {
  static constexpr bool immutable = true;
  Entity successor;
};
struct Supersedes {
  std::vector<Entity> superseded;
};
struct TurnOf {
  static constexpr bool immutable = true;
  Entity agent;
};
// A single Entity instead of a vector makes this the kind of target that holds at most one source.
struct ActiveTurn {
  Entity turn;
};

struct EcsRelations : ::testing::Test {
  EcsRelations() {
    // The two member pointers name the component and the field on each side. Only this first pair
    // asks for linked despawn; for SupersededBy a despawned target leaves its sources alive.
    add_relationship<&SpawnedBy::parent, &Spawned::children>(world, {.linked_despawn = true});
    add_relationship<&SupersededBy::successor, &Supersedes::superseded>(world);
    add_relationship<&TurnOf::agent, &ActiveTurn::turn>(world);
  }
  // A missing list reads as empty, so tests that care about the component's removal check
  // has<Spawned> instead.
  std::vector<Entity> children(Entity parent) {
    const Spawned* list = world.get<Spawned>(parent);
    return list ? list->children : std::vector<Entity>{};
  }
  World world;
};

TEST_F(EcsRelations, list_follows_relation_order_and_reinsert_moves_to_the_end) {
  const Entity parent = world.spawn().id();
  const Entity a = world.spawn(SpawnedBy{parent}).id();
  const Entity b = world.spawn(SpawnedBy{parent}).id();
  const Entity c = world.spawn(SpawnedBy{parent}).id();
  EXPECT_EQ(children(parent), (std::vector<Entity>{a, b, c}));

  // Inserting the same parent again unlinks and links anew, so a moves from the front of {a, b, c}
  // to the end.
  world.insert(a, SpawnedBy{parent});
  EXPECT_EQ(children(parent), (std::vector<Entity>{b, c, a}));

  const Entity other = world.spawn().id();
  world.insert(c, SpawnedBy{other});
  EXPECT_EQ(children(parent), (std::vector<Entity>{b, a}));
  EXPECT_EQ(children(other), std::vector<Entity>{c});

  // One source leaves by despawn, the other by losing its component; either way it comes off the
  // list, and the emptied list component is removed from the parent.
  world.despawn(b);
  world.remove<SpawnedBy>(a);
  EXPECT_FALSE(world.has<Spawned>(parent));
  EXPECT_TRUE(world.contains(a));
}

TEST_F(EcsRelations, commands_spawned_in_one_system_keep_their_order) {
  const Entity parent = world.spawn().id();
  // Uses a queue of its own, so nothing is spawned until apply_commands. The ids are known before
  // that, and the list follows the order of the commands.
  CommandQueue queue;
  Commands commands(world, queue);
  const Entity a = commands.spawn(SpawnedBy{parent}).id();
  const Entity b = commands.spawn(SpawnedBy{parent}).id();
  const Entity c = commands.spawn(SpawnedBy{parent}).id();
  world.apply_commands(queue);
  EXPECT_EQ(children(parent), (std::vector<Entity>{a, b, c}));
}

TEST_F(EcsRelations, self_and_missing_targets_are_refused_with_a_warning) {
  test::LogCapture log;
  const Entity e = world.spawn().id();
  const Entity gone = world.spawn().id();
  world.despawn(gone);
  // e targets itself first, then a despawned entity. Both end the same way: the component is gone
  // again when insert returns, with one warning each.
  for (const Entity target : {e, gone}) {
    world.insert(e, SpawnedBy{target});
    EXPECT_FALSE(world.has<SpawnedBy>(e));
  }
  EXPECT_FALSE(world.has<Spawned>(e));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0],
            "WARN The `test::SpawnedBy` relationship on entity 0v1 relates to itself or to an "
            "entity that does not exist; it has been removed");
}

TEST_F(EcsRelations, an_empty_list_is_removed_only_if_still_empty_when_the_command_runs) {
  const Entity parent = world.spawn().id();
  const Entity a = world.spawn(SpawnedBy{parent}).id();
  std::vector<bool> removals;
  // The final list is the same whether or not the component was removed and put back, so only this
  // observer can tell the two apart.
  world.spawn(observer([&](On<Remove, Spawned>) { removals.push_back(true); }));
  // One operation empties the list (the old value's discard) and, before the queued removal
  // runs, fills it again (the new value's insert).
  world.insert(a, SpawnedBy{parent});
  EXPECT_EQ(children(parent), std::vector<Entity>{a});
  EXPECT_TRUE(removals.empty());
}

TEST_F(EcsRelations, discarding_the_list_unlinks_the_sources) {
  const Entity successor = world.spawn().id();
  const Entity a = world.spawn(SupersededBy{successor}).id();
  const Entity b = world.spawn(SupersededBy{successor}).id();
  world.despawn(successor);  // no linked despawn: the sources stay, unlinked
  EXPECT_TRUE(world.contains(a) && world.contains(b));
  EXPECT_FALSE(world.has<SupersededBy>(a) || world.has<SupersededBy>(b));

  const Entity parent = world.spawn().id();
  const Entity child = world.spawn(SpawnedBy{parent}).id();
  // Removing the list from a living parent only unlinks: although this pair has linked despawn,
  // the child stays.
  world.remove<Spawned>(parent);
  EXPECT_TRUE(world.contains(child));
  EXPECT_FALSE(world.has<SpawnedBy>(child));
}

TEST_F(EcsRelations, linked_despawn_takes_the_whole_subtree_without_warnings) {
  test::LogCapture log;
  const Entity root = world.spawn().id();
  const Entity child = world.spawn(SpawnedBy{root}).id();
  const Entity grandchild = world.spawn(SpawnedBy{child}).id();
  const Entity bystander = world.spawn().id();
  world.despawn(root);
  EXPECT_FALSE(world.contains(child));
  EXPECT_FALSE(world.contains(grandchild));
  EXPECT_TRUE(world.contains(bystander));
  EXPECT_TRUE(log.lines.empty());
}

// Marks the entities whose despawn and removal are recorded, which leaves the keeper out of the
// numbers.
struct Link {};

// Linked despawn of a long chain (each link the source of the next) runs in constant stack depth,
// still runs every despawn and removal observer and hook in link order, and unlinks the chain's
// head from the entity it hangs from, which stays.
TEST(EcsLinkedDespawn, a_long_chain_goes_whole_in_link_order) {
  // The lambdas capture nothing, so they convert to plain function pointers, and one test body
  // runs for both the built-in hierarchy and a declared relationship.
  struct Case {
    const char* name;
    void (*link)(World&, Entity source, Entity target);
    bool (*has_list)(const World&, Entity);
  };
  const Case cases[] = {
      {"hierarchy", [](World& w, Entity s, Entity t) { w.insert(s, ChildOf{t}); },
       [](const World& w, Entity e) { return w.has<Children>(e); }},
      {"own relationship", [](World& w, Entity s, Entity t) { w.insert(s, SpawnedBy{t}); },
       [](const World& w, Entity e) { return w.has<Spawned>(e); }},
  };
  // Long enough that one nested call per link would pile up 200,000 stack frames.
  constexpr std::size_t length = 200'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    add_relationship<&SpawnedBy::parent, &Spawned::children>(world, {.linked_despawn = true});
    std::vector<Entity> despawned;
    std::size_t removed = 0;
    world.spawn(observer([&](On<Despawn, Link> on) { despawned.push_back(on.entity()); }));
    world.component<Link>().on_remove([&](DeferredWorld&, HookContext) { ++removed; });

    const Entity keeper = world.spawn().id();
    std::vector<Entity> chain;
    chain.reserve(length);
    Entity previous = keeper;
    for (std::size_t i = 0; i < length; ++i) {
      // Spawned first and linked second; the first link hangs from the keeper and each later one
      // from the link before it, so despawning the front reaches them all.
      const Entity link = world.spawn(Link{}).id();
      c.link(world, link, previous);
      chain.push_back(previous = link);
    }
    ASSERT_TRUE(c.has_list(world, keeper));

    world.despawn(chain.front());
    EXPECT_EQ(world.entity_count(), 1u);
    EXPECT_TRUE(world.contains(keeper));
    EXPECT_FALSE(c.has_list(world, keeper));
    EXPECT_EQ(removed, length);
    // Compared as a plain bool so that a mismatch prints only a count and not the ids.
    EXPECT_TRUE(despawned == chain) << despawned.size() << " despawn observer runs";
  }
}

// Depth first: a source's own sources go before its next sibling.
TEST_F(EcsRelations, linked_despawn_takes_each_subtree_before_the_next_sibling) {
  std::vector<Entity> despawned;
  world.spawn(observer([&](On<Despawn, Link> on) { despawned.push_back(on.entity()); }));
  const Entity root = world.spawn(Link{}).id();
  const Entity a = world.spawn(Link{}, SpawnedBy{root}).id();
  const Entity b = world.spawn(Link{}, SpawnedBy{root}).id();
  const Entity a1 = world.spawn(Link{}, SpawnedBy{a}).id();
  const Entity a2 = world.spawn(Link{}, SpawnedBy{a}).id();
  const Entity a11 = world.spawn(Link{}, SpawnedBy{a1}).id();
  const Entity b1 = world.spawn(Link{}, SpawnedBy{b}).id();
  world.despawn(root);
  // The whole branch of a, with a11 right after a1, goes before b. Going level by level would give
  // root, a, b, a1, a2, b1, a11 instead.
  EXPECT_EQ(despawned, (std::vector<Entity>{root, a, a1, a11, a2, b, b1}));
  EXPECT_EQ(world.entity_count(), 0u);
}

TEST_F(EcsRelations, a_single_target_holds_the_latest_source) {
  const Entity agent = world.spawn().id();
  const Entity first = world.spawn(TurnOf{agent}).id();
  EXPECT_EQ(world.get<ActiveTurn>(agent)->turn, first);
  // The new source takes the place of the old one, which loses its TurnOf so that the two sides
  // still agree.
  const Entity second = world.spawn(TurnOf{agent}).id();
  EXPECT_EQ(world.get<ActiveTurn>(agent)->turn, second);
  EXPECT_FALSE(world.has<TurnOf>(first));
  // The earlier source is not brought back: with the latest one gone, the component goes too.
  world.despawn(second);
  EXPECT_FALSE(world.has<ActiveTurn>(agent));
}

TEST(EcsHierarchy, children_follow_their_parent_and_go_with_it) {
  test::LogCapture log;
  World world;
  const Entity root = world.spawn().id();
  // ChildOf and Children work in a plain World, with no add_relationship call.
  const Entity a = world.spawn(ChildOf{root}).id();
  const Entity b = world.spawn(ChildOf{root}).id();
  const Entity grandchild = world.spawn(ChildOf{a}).id();
  ASSERT_TRUE(world.get<Children>(root));
  EXPECT_EQ(world.get<Children>(root)->entities, (std::vector<Entity>{a, b}));
  EXPECT_EQ(world.get<ChildOf>(grandchild)->parent, a);

  const Entity other = world.spawn().id();
  world.insert(b, ChildOf{other});  // moves
  EXPECT_EQ(world.get<Children>(root)->entities, std::vector<Entity>{a});
  EXPECT_EQ(world.get<Children>(other)->entities, std::vector<Entity>{b});
  world.remove<ChildOf>(b);  // unlinks; the emptied list goes
  EXPECT_FALSE(world.has<Children>(other));

  // b was unlinked from the tree before this, so it survives, while a and, through it, grandchild
  // go with the root.
  world.despawn(root);
  EXPECT_FALSE(world.contains(a));
  EXPECT_FALSE(world.contains(grandchild));
  EXPECT_TRUE(world.contains(b));
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace ecs

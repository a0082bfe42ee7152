// Entities, components, bundles, hooks and observers, required components, Disabled.
#include <algorithm>
#include <tuple>

#include <gtest/gtest.h>

#include "test_support.h"

namespace ecs {
namespace {

using test::Journal;

struct Position {
  int x = 0;
  bool operator==(const Position&) const = default;
};
struct Velocity {
  int dx = 0;
};
struct Tag {};

// `first` and `reused` share an index and differ in generation, 1 against 2, so a handle kept past
// its entity's despawn matches nothing in the world, even though the slot is in use again.
TEST(EcsEntity, prints_index_and_generation_and_never_aliases_after_reuse) {
  World world;
  const Entity first = world.spawn().id();
  EXPECT_EQ(first.to_string(), "0v1");
  world.despawn(first);
  const Entity reused = world.spawn(Position{1}).id();
  EXPECT_EQ(reused.index, first.index);
  EXPECT_EQ(fmt::format("{}", reused), "0v2");
  EXPECT_FALSE(world.contains(first));
  EXPECT_EQ(world.get<Position>(first), nullptr);
  // Despawning through the stale handle answers false and must leave the new tenant of the slot
  // alone; `reused` is still a different entity to the world.
  EXPECT_FALSE(world.despawn(first));
  // With equal indices the generation decides the order, so the older handle sorts first.
  EXPECT_LT(first, reused);
  EXPECT_EQ(Entity::from_bits(reused.to_bits()), reused);
}

TEST(EcsEntity, reserved_ids_become_live_at_the_next_flush) {
  World world;
  const Entity reserved = world.reserve_entity();
  EXPECT_FALSE(world.contains(reserved));
  // Reserving hands out an id without making an entity of it. The flush turns it into a live
  // entity with no components, which is why the same id is asked about on both sides of it.
  world.flush();
  EXPECT_TRUE(world.contains(reserved));
  EXPECT_TRUE(world.components_of(reserved).empty());
}

TEST(EcsComponents, insert_replaces_remove_take_and_has) {
  World world;
  const Entity e = world.spawn(Position{1}).id();
  // Position is already there and Velocity is not, so one call both replaces a value and adds one.
  EXPECT_TRUE(world.insert(e, Position{2}, Velocity{3}));
  EXPECT_EQ(world.get<Position>(e)->x, 2);
  EXPECT_TRUE(world.has<Velocity>(e));
  EXPECT_EQ(world.take<Velocity>(e)->dx, 3);
  EXPECT_FALSE(world.has<Velocity>(e));
  // `take` left the entity without Velocity, so 4 goes in, while Position is present and keeps 2.
  // The call still answers true, although one of its two values was passed over.
  EXPECT_TRUE(world.insert_if_new(e, Position{9}, Velocity{4}));
  EXPECT_EQ(world.get<Position>(e)->x, 2);
  EXPECT_EQ(world.get<Velocity>(e)->dx, 4);
  // The entity has no Tag; naming an absent component in the list does not stop the others from
  // being removed, and Velocity alone is left.
  world.remove<Position, Tag>(e);
  EXPECT_FALSE(world.has<Position>(e));
  EXPECT_EQ(world.components_of(e).size(), 1u);
  world.despawn(e);
  // Inserting into a despawned entity is reported by the answer false; it does not bring the
  // entity back.
  EXPECT_FALSE(world.insert(e, Position{1}));
}

TEST(EcsComponents, any_movable_type_is_a_component) {
  World world;
  // A `unique_ptr` can't be copied, so this compiles only while spawning, storing and closing the
  // gap after a removal all move their values.
  const Entity e = world.spawn(std::make_unique<int>(7)).id();
  EXPECT_EQ(**world.get<std::unique_ptr<int>>(e), 7);
  const Entity other = world.spawn(std::make_unique<int>(8)).id();
  world.despawn(e);  // moves the last value into the freed slot
  // The value of `other` may now sit in another slot, so the lookup has to follow it there by
  // entity.
  EXPECT_EQ(**world.get<std::unique_ptr<int>>(other), 8);
}

// Records every hook and observer of A and B into the Journal.
void watch(World& world) {
  // The Journal has to exist before the first hook runs, because the hooks dereference the
  // resource pointer without a check.
  world.init_resource<Journal>();
  // Makes one hook per text. The hook keeps just the pointer, which is enough because the texts
  // passed in are string literals and live as long as the program.
  auto hook = [](const char* text) {
    return [text](DeferredWorld& w, HookContext) {
      w.get_resource_mut<Journal>()->entries.push_back(text);
    };
  };
  world.component<Position>()
      .on_add(hook("hook add P"))
      .on_insert(hook("hook insert P"))
      .on_discard(hook("hook discard P"))
      .on_remove(hook("hook remove P"))
      .on_despawn(hook("hook despawn P"));
  world.component<Velocity>()
      .on_add(hook("hook add V"))
      .on_insert(hook("hook insert V"))
      .on_discard(hook("hook discard V"))
      .on_remove(hook("hook remove V"))
      .on_despawn(hook("hook despawn V"));
  // One observer watches both component types and is run once for each component concerned, so
  // `on.component()` is what tells a P entry from a V entry.
  world.spawn(observer([](On<Add, Position, Velocity> on, ResMut<Journal> j) {
    j->entries.push_back(on.component() == component_id<Position>() ? "observer add P"
                                                                    : "observer add V");
  }));
  world.spawn(observer([](On<Insert, Position, Velocity> on, ResMut<Journal> j) {
    j->entries.push_back(on.component() == component_id<Position>() ? "observer insert P"
                                                                    : "observer insert V");
  }));
  world.spawn(observer([](On<Discard, Position, Velocity> on, ResMut<Journal> j) {
    j->entries.push_back(on.component() == component_id<Position>() ? "observer discard P"
                                                                    : "observer discard V");
  }));
  world.spawn(observer([](On<Remove, Position, Velocity> on, ResMut<Journal> j) {
    j->entries.push_back(on.component() == component_id<Position>() ? "observer remove P"
                                                                    : "observer remove V");
  }));
  world.spawn(observer([](On<Despawn, Position, Velocity> on, ResMut<Journal> j) {
    j->entries.push_back(on.component() == component_id<Position>() ? "observer despawn P"
                                                                    : "observer despawn V");
  }));
}

// Each case acts on an entity that already holds Position, and compares the whole journal, so an
// entry too many fails as surely as a missing or misplaced one.
TEST(EcsLifecycle, hooks_and_observers_run_in_the_documented_order) {
  struct Case {
    const char* name;
    std::function<void(World&, Entity)> act;
    std::vector<std::string> expected;
  };
  // The lists show two rules. Add and Insert run hooks before observers, while Discard, Remove and
  // Despawn run observers before hooks. A phase also finishes for P and V before the next phase
  // starts: both adds come before the first insert. When P is replaced, its discard comes ahead of
  // everything and it gets no add.
  const std::vector<Case> cases = {
      {"spawn a bundle",
       [](World& w, Entity) { w.spawn(Position{}, Velocity{}); },
       {"hook add P", "hook add V", "observer add P", "observer add V", "hook insert P",
        "hook insert V", "observer insert P", "observer insert V"}},
      {"replace one, add one",
       [](World& w, Entity e) { w.insert(e, Position{5}, Velocity{}); },
       {"observer discard P", "hook discard P", "hook add V", "observer add V", "hook insert P",
        "hook insert V", "observer insert P", "observer insert V"}},
      {"insert_if_new keeps the value and runs nothing for it",
       [](World& w, Entity e) { w.insert_if_new(e, Position{5}); },
       {}},
      {"remove",
       [](World& w, Entity e) { w.remove<Position>(e); },
       {"observer discard P", "hook discard P", "observer remove P", "hook remove P"}},
      {"despawn",
       [](World& w, Entity e) {
         w.insert(e, Velocity{});
         // Giving the entity its Velocity journals add and insert entries of its own. They are
         // dropped here so that the list holds the despawn alone.
         w.resource_mut<Journal>()->entries.clear();
         w.despawn(e);
       },
       {"observer despawn P", "observer despawn V", "hook despawn P", "hook despawn V",
        "observer discard P", "observer discard V", "hook discard P", "hook discard V",
        "observer remove P", "observer remove V", "hook remove P", "hook remove V"}},
  };
  for (const Case& c : cases) {
    // A new world per case keeps hooks, observers and journal entries of one case out of the next.
    World world;
    watch(world);
    const Entity e = world.spawn(Position{1}).id();
    // Spawning the subject ran Position's add and insert hooks and observers; the case must start
    // from an empty journal.
    world.resource_mut<Journal>()->entries.clear();
    c.act(world, e);
    EXPECT_EQ(world.resource<Journal>().entries, c.expected) << c.name;
  }
}

TEST(EcsLifecycle, bundle_hooks_see_every_value_and_removal_observers_see_the_value) {
  World world;
  std::vector<int> seen;
  // Position comes first in the bundle, yet its add hook must already find Velocity. It reads 7
  // only if all values of the bundle are stored before the first hook runs; -1 would mean that
  // Velocity was still absent.
  world.component<Position>().on_add([&](DeferredWorld& w, HookContext context) {
    seen.push_back(w.get<Velocity>(context.entity) ? w.get<Velocity>(context.entity)->dx : -1);
  });
  // The Remove observer goes through a query, not through the event, so it shows that the value 4
  // is still in storage while the observer runs.
  world.spawn(observer([&](On<Remove, Position> on, Query<const Position&> positions) {
    seen.push_back(positions.get(on.entity()) ? positions.get(on.entity())->x : -1);
  }));
  const Entity e = world.spawn(Position{4}, Velocity{7}).id();
  world.despawn(e);
  EXPECT_EQ(seen, (std::vector<int>{7, 4}));
}

TEST(EcsLifecycle, commands_queued_by_hooks_run_after_the_operation_in_order) {
  World world;
  world.init_resource<Journal>();
  world.component<Position>().on_add([](DeferredWorld& w, HookContext context) {
    // A hook gets a DeferredWorld and queues its structural change as a command. The insert is
    // queued ahead of "first", and that order matters for the final check.
    w.commands().entity(context.entity).insert(Velocity{1});
    w.commands().queue(
        [](World& inner) { inner.resource_mut<Journal>()->entries.push_back("first"); });
  });
  world.component<Velocity>().on_add([](DeferredWorld& w, HookContext) {
    w.commands().queue(
        [](World& inner) { inner.resource_mut<Journal>()->entries.push_back("nested"); });
  });
  const Entity e = world.spawn(Position{}).id();
  // Applied before spawn returns, in order, each command followed at once by what it queued.
  EXPECT_TRUE(world.has<Velocity>(e));
  // The insert is applied first, and Velocity's hook queues "nested" while it runs. That command
  // goes before "first", which had been waiting longer; a plain first-in, first-out queue would
  // give the two the other way round.
  EXPECT_EQ(world.resource<Journal>().entries, (std::vector<std::string>{"nested", "first"}));
}

struct Agent {};
// The default "fresh" differs from the factory's "made" and from the explicit "given", so the
// checks can tell where a value came from.
struct AgentId {
  std::string id = "fresh";
};
struct Conversation {
  int entries = 0;
};
struct Log {
  int lines = 0;
};

TEST(EcsRequired, adds_missing_components_transitively_and_explicit_values_win) {
  World world;
  // AgentId gets a factory and Conversation gets none. Agent says nothing of Log, which it reaches
  // through Conversation, and that link is declared only on the next line, after Agent's own
  // requirements.
  world.component<Agent>().require<AgentId>([] { return AgentId{"made"}; }).require<Conversation>();
  world.component<Conversation>().require<Log>([] { return Log{3}; });
  std::vector<std::string> added;
  world.spawn(observer([&](On<Add, Agent, AgentId, Conversation, Log> on) {
    added.push_back(std::to_string(on.component()));
  }));

  const Entity a = world.spawn(Agent{}).id();
  EXPECT_EQ(world.get<AgentId>(a)->id, "made");
  EXPECT_EQ(world.get<Log>(a)->lines, 3);
  // The order is the explicit component, then its requirements as declared, then what those
  // require in turn. This has to be checked before the next spawn, because the observer goes on
  // appending to `added`.
  EXPECT_EQ(added, (std::vector<std::string>{std::to_string(component_id<Agent>()),
                                             std::to_string(component_id<AgentId>()),
                                             std::to_string(component_id<Conversation>()),
                                             std::to_string(component_id<Log>())}));

  // AgentId and Log are given here, Log being a requirement at second hand. Both beat their
  // factories: 9 stays where the factory would have put 3.
  const Entity b = world.spawn(Agent{}, AgentId{"given"}, Log{9}).id();
  EXPECT_EQ(world.get<AgentId>(b)->id, "given");
  EXPECT_EQ(world.get<Log>(b)->lines, 9);

  const Entity c = world.spawn(Conversation{2}).id();
  // Agent arrives on an entity that already has its Conversation. Filling in the requirement must
  // skip it, or the 2 would be replaced by a fresh 0.
  world.insert(c, Agent{});
  EXPECT_EQ(world.get<Conversation>(c)->entries, 2);  // present: kept
}

template <int N>
struct Many {
  // The default is the type's own number, so a value read back shows whether it came from the
  // default or from a factory.
  int value = N;
};

// Each component of the sequence journals its Add, Insert and Discard hooks as "a3", "i3", "d3".
template <int... N>
void journal_hooks(World& world, std::vector<std::string>& seen, std::integer_sequence<int, N...>) {
  // The hooks hold `seen` by reference, so the vector has to outlive every operation on the world
  // that can run them. `kind` and `n` are copied, since they are gone when this lambda returns.
  const auto hook = [&seen](char kind, int n) {
    return
        [&seen, kind, n](DeferredWorld&, HookContext) { seen.push_back(kind + std::to_string(n)); };
  };
  ((world.component<Many<N>>()
        .on_add(hook('a', N))
        .on_insert(hook('i', N))
        .on_discard(hook('d', N))),
   ...);
}

// `Many<0>` requires each of the sequence, made as ten times its number.
template <int... N>
void require_scaled(World& world, std::integer_sequence<int, N...>) {
  (world.component<Many<0>>().require<Many<N>>([] { return Many<N>{N * 10}; }), ...);
}

// Builds the expected entries for one kind of hook: 'd' with 0 to 9 gives "d0" up to "d9", in the
// order of the sequence.
template <int... N>
std::vector<std::string> journal(char kind, std::integer_sequence<int, N...>) {
  return {(kind + std::to_string(N))...};
}

// Both lists are taken by value, so `a` can be extended and handed back without touching the
// caller's lists.
template <class A, class B>
std::vector<std::string> joined(A a, B b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(EcsRequired, a_bundle_of_many_components_runs_every_hook_in_order) {
  // More components in one insertion, given and required, than an insertion keeps in place.
  World world;
  std::vector<std::string> seen;
  using Given = std::integer_sequence<int, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9>;
  using Required = std::integer_sequence<int, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19>;
  journal_hooks(world, seen, Given{});
  journal_hooks(world, seen, Required{});
  // Many<0> is in the given bundle, so spawning that bundle pulls in the ten required types as
  // well, twenty components in one insertion.
  require_scaled(world, Required{});

  const Entity e = world
                       .spawn(Many<0>{}, Many<1>{}, Many<2>{}, Many<3>{}, Many<4>{}, Many<5>{},
                              Many<6>{}, Many<7>{}, Many<8>{}, Many<9>{})
                       .id();
  EXPECT_EQ(world.get<Many<9>>(e)->value, 9);
  // 100 is the factory's 10 * 10; a default-made Many<10> would hold 10. In the same way Many<19>
  // has to hold 190 and not 19.
  EXPECT_EQ(world.get<Many<10>>(e)->value, 100);
  EXPECT_EQ(world.get<Many<19>>(e)->value, 190);
  const auto all = joined(journal('a', Given{}), journal('a', Required{}));
  // Forty entries: a0 to a19, then i0 to i19. Given components come before required ones within
  // each kind, and no insert hook runs until the last add hook is done.
  EXPECT_EQ(seen, joined(all, joined(journal('i', Given{}), journal('i', Required{}))));

  // Inserted again: each given one is discarded and inserted anew, the required ones kept.
  seen.clear();
  world.insert(e, Many<0>{5}, Many<1>{}, Many<2>{}, Many<3>{}, Many<4>{}, Many<5>{}, Many<6>{},
               Many<7>{}, Many<8>{}, Many<9>{});
  EXPECT_EQ(world.get<Many<0>>(e)->value, 5);
  EXPECT_EQ(world.get<Many<10>>(e)->value, 100);
  // Nothing is added this time, so there is no "a" entry, and no entry with a number from 10 up:
  // the required components were present and are not touched. All ten discards come before the
  // first insert.
  EXPECT_EQ(seen, joined(journal('d', Given{}), journal('i', Given{})));
}

TEST(EcsQueries, skip_disabled_entities_unless_they_mention_disabled) {
  World world;
  const Entity shown = world.spawn(Position{1}).id();
  const Entity hidden = world.spawn(Position{2}, Disabled{}).id();
  // This query doesn't name Disabled, so the hidden entity is left out. The next two name it, one
  // as a data item and one as a filter, and either way of naming it lifts the default exclusion.
  QueryState<Entity, const Position&> plain(world);
  QueryState<Entity, Has<Disabled>> all(world);
  QueryState<Entity, With<Disabled>> only_disabled(world);
  std::vector<Entity> seen;
  for (auto [e, p] : plain.query(world))
    seen.push_back(e);
  EXPECT_EQ(seen, std::vector<Entity>{shown});
  // The exclusion holds for a lookup by id too, not just for the walk.
  EXPECT_FALSE(plain.query(world).get(hidden));
  EXPECT_EQ(all.query(world).count(), 2u);
  EXPECT_EQ(only_disabled.query(world).single(), Maybe<Entity>(hidden));
  EXPECT_EQ(world.get<Position>(hidden)->x, 2);  // direct access still works
}

TEST(EcsQueries, data_items_and_filters_combine) {
  World world;
  const Entity a = world.spawn(Position{1}, Velocity{10}).id();
  const Entity b = world.spawn(Position{2}, Tag{}).id();
  world.spawn(Velocity{30});
  // Only Position is required. Velocity and Tag are reported but turn no entity away, so `a` and
  // `b` are rows and the entity with Velocity alone is not.
  QueryState<Entity, Mut<Position>, Opt<const Velocity&>, Has<Tag>, Without<Disabled>> state(world);
  int sum = 0;
  for (auto [e, position, velocity, tagged] : state.query(world)) {
    // `a` has a Velocity and becomes 1 + 10 = 11; `b` has none and becomes 2 + 100 = 102. The 100
    // marks the missing case so that it can't pass for a real dx.
    position->x += velocity ? velocity->dx : 100;
    sum += tagged ? 1 : 0;
  }
  EXPECT_EQ(world.get<Position>(a)->x, 11);
  EXPECT_EQ(world.get<Position>(b)->x, 102);
  EXPECT_EQ(sum, 1);
  // Of the two entities with Velocity, `a` has no Tag and does have Position, so it fails both
  // branches. The one spawned with Velocity alone passes through the second branch.
  QueryState<const Velocity&, Or<With<Tag>, Without<Position>>> either(world);
  EXPECT_EQ(either.query(world).count(), 1u);
}

// A lookup of one entity answers what the walk answers, row for row: for a stale id whose index
// came back to life, a hidden entity, one missing a required term, one a filter turns away and one
// whose change is older than the view.
TEST(EcsQueries, get_of_one_entity_agrees_with_the_walk) {
  World world;
  const Entity stale = world.spawn(Position{0}, Velocity{0}).id();
  world.despawn(stale);
  const Entity reborn = world.spawn(Position{1}, Velocity{1}).id();  // takes the stale index
  const Entity plain = world.spawn(Position{2}, Velocity{2}).id();
  const Entity tagged = world.spawn(Position{3}, Velocity{3}, Tag{}).id();
  const Entity no_velocity = world.spawn(Position{4}).id();
  const Entity disabled = world.spawn(Position{5}, Velocity{5}, Disabled{}).id();
  const Entity internal = world.spawn(Position{6}, Velocity{6}, Internal{}).id();
  const Entity excluded = world.spawn(Position{7}, Velocity{7}, Conversation{}).id();
  // Splits the history in two: the spawns above count as old against `since`, and the three writes
  // below count as changes.
  const Tick since = world.increment_change_tick();
  world.get_mut<Position>(plain)->x = 20;
  world.get_mut<Position>(tagged)->x = 30;
  // This entity is changed as well, yet the Without<Conversation> filter must still keep it out of
  // both queries.
  world.get_mut<Position>(excluded)->x = 70;
  ASSERT_EQ(stale.index, reborn.index);

  QueryState<Entity, const Position&, Opt<Mut<Velocity>>, Has<Tag>, Without<Conversation>> all(
      world);
  QueryState<Entity, Ref<Position>, const Velocity&, Changed<Position>, Without<Conversation>>
      changed(world);
  QueryState<Entity, Has<Disabled>, const Position&> with_disabled(world);
  using Row = std::tuple<Entity, int, int, bool>;  // entity, x, dx or -1, tag or changed
  const std::vector<Entity> asked{stale,       reborn,   plain,    tagged,
                                  no_velocity, disabled, internal, excluded};
  // Lookups follow the order of `asked` and the walk follows storage, so both sides are sorted
  // before they are compared.
  auto walked = [&](auto rows) {
    std::vector<Row> out;
    for (const auto& row : rows)
      out.push_back(row);
    std::sort(out.begin(), out.end());
    return out;
  };
  auto all_rows = [&] {
    std::vector<Row> out;
    for (auto [e, position, velocity, tag] : all.query(world))
      out.emplace_back(e, position.x, velocity ? velocity->dx : -1, tag);
    return out;
  };
  std::vector<Row> from_get;
  for (const Entity e : asked) {
    // `get` and `contains` must agree for each id asked, the stale and the hidden ones included.
    EXPECT_EQ(all.query(world).get(e).has_value(), all.query(world).contains(e)) << e;
    if (auto row = all.query(world).get(e)) {
      auto [same, position, velocity, tag] = *row;
      from_get.emplace_back(same, position.x, velocity ? velocity->dx : -1, tag);
      // Comparing addresses shows that the row refers to the stored component and not to a copy of
      // it.
      EXPECT_EQ(&position, world.get<Position>(e));
    }
  }
  std::sort(from_get.begin(), from_get.end());
  EXPECT_EQ(from_get, walked(all_rows()));
  // The -1 stands for the Velocity that `no_velocity` lacks, which Opt allows. Missing are the
  // stale id, the disabled and internal entities, and the one the filter excludes.
  EXPECT_EQ(from_get, (std::vector<Row>{{reborn, 1, 1, false},
                                        {plain, 20, 2, false},
                                        {tagged, 30, 3, true},
                                        {no_velocity, 4, -1, false}}));

  auto changed_rows = [&](Tick last_run) {
    std::vector<Row> out;
    for (auto [e, position, velocity] : changed.query(world, last_run))
      out.emplace_back(e, position->x, velocity.dx, position.is_changed());
    return out;
  };
  auto changed_lookup = [&](Tick last_run) {
    std::vector<Row> out;
    const auto view = changed.query(world, last_run);
    for (const Entity e : asked) {
      EXPECT_EQ(view.get(e).has_value(), view.contains(e)) << e;
      if (auto row = view.get(e)) {
        auto [same, position, velocity] = *row;
        out.emplace_back(same, position->x, velocity.dx, position.is_changed());
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(changed_lookup(since), walked(changed_rows(since)));
  // `reborn` matches every other term but was last written before `since`, so Changed<Position>
  // drops it.
  EXPECT_EQ(changed_lookup(since), (std::vector<Row>{{plain, 20, 2, true}, {tagged, 30, 3, true}}));
  EXPECT_EQ(changed_lookup(0), walked(changed_rows(0)));  // a first run sees every row
  // The three are `reborn`, `plain` and `tagged`. `no_velocity` drops out here because this query
  // requires Velocity, where the one above made it optional.
  EXPECT_EQ(changed_lookup(0).size(), 3u);

  const auto shown = with_disabled.query(world);
  EXPECT_TRUE(shown.contains(disabled));
  EXPECT_EQ(std::get<1>(*shown.get(disabled)), true);
  // Naming Disabled shows disabled entities and nothing more; an Internal entity stays hidden.
  EXPECT_FALSE(shown.contains(internal));
  EXPECT_FALSE(shown.contains(stale));
}

TEST(EcsQueries, walk_the_few_entities_of_a_small_filter_and_all_entities_without_required_items) {
  World world;
  std::vector<Entity> tagged;
  for (int i = 0; i < 100; ++i) {
    const Entity e = world.spawn(Position{i}).id();
    // Picks 7, 47 and 87 out of the hundred, so `tagged[1]`, which is disabled below, is the
    // entity with x = 47.
    if (i % 40 == 7) tagged.push_back(world.entity(e).insert(Tag{}).id());
  }
  world.insert(tagged[1], Disabled{});
  world.spawn(Tag{});  // no Position: not a row
  QueryState<Entity, const Position&, With<Tag>> few(world);
  std::vector<int> xs;
  for (auto [e, position] : few.query(world))
    xs.push_back(position.x);
  EXPECT_EQ(xs, (std::vector<int>{7, 87}));

  // With nothing but an optional item, no storage can stand in for the set of rows, so every
  // entity that isn't hidden has to turn up, with or without Position.
  QueryState<Entity, Opt<const Position&>> everything(world);
  std::size_t with_position = 0;
  for (auto [e, position] : everything.query(world))
    with_position += position ? 1 : 0;
  // There are 101 entities, the hundred with Position and the one with Tag alone, and one is
  // disabled. Of the 100 left, 99 have a Position.
  EXPECT_EQ(everything.query(world).count(), 100u);  // the disabled entity is hidden
  EXPECT_EQ(with_position, 99u);
}

// Storages filled together are walked without lookups; a walk must notice when that stops being
// so (values reordered, an entity missing) and when it becomes so again.
TEST(EcsQueries, walks_stay_right_as_storages_fall_in_and_out_of_step) {
  World world;
  std::vector<Entity> entities;
  for (int i = 0; i < 6; ++i)
    entities.push_back(world.spawn(Position{i}, Velocity{10 * i}).id());
  QueryState<Entity, Mut<Position>, const Velocity&, Opt<const Tag&>> state(world);
  // The rows are not sorted, so the checks also pin the order of the walk. A tag adds 1 to dx,
  // which is how 30 shows as 31 for entity 3 later.
  auto rows = [&] {
    std::vector<std::pair<int, int>> out;
    for (auto [e, position, velocity, tag] : state.query(world))
      out.push_back({position.read().x, velocity.dx + (tag ? 1 : 0)});
    return out;
  };
  using Rows = std::vector<std::pair<int, int>>;
  EXPECT_EQ(rows(), (Rows{{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}));

  world.remove<Velocity>(entities[1]);  // Velocity's last value moves into the hole
  EXPECT_EQ(rows(), (Rows{{0, 0}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}));
  // The new Velocity no longer sits where its entity's Position does. The row has to pair 1 with
  // 11 all the same, and keep its place as the second row.
  world.insert(entities[1], Velocity{11});
  world.insert(entities[3], Tag{});
  EXPECT_EQ(rows(), (Rows{{0, 0}, {1, 11}, {2, 20}, {3, 31}, {4, 40}, {5, 50}}));
  world.insert(entities[5], Disabled{});
  EXPECT_EQ(rows().size(), 5u);

  // A second world-wide spawn order that matches again.
  World fresh;
  for (int i = 0; i < 3; ++i)
    fresh.spawn(Position{i}, Velocity{i});
  QueryState<Mut<Position>, const Velocity&> moving(fresh);
  // Each pass adds i to a position that began at i, so two passes give 3 * i: 0, 3 and 6.
  for (int pass = 0; pass < 2; ++pass) {
    for (auto [position, velocity] : moving.query(fresh))
      position->x += velocity.dx;
  }
  std::vector<int> xs;
  for (auto [position, velocity] : moving.query(fresh))
    xs.push_back(position.read().x);
  EXPECT_EQ(xs, (std::vector<int>{0, 3, 6}));
}

// Storages filled apart hold their entities in unrelated orders; the end of a frame lays the one
// a walk looks up out in the walk's order. Rows, values and change ticks stay each entity's own.
TEST(EcsQueries, a_frame_lays_a_walked_storage_out_in_the_walks_order) {
  App app;
  World& world = app.world();
  std::vector<Entity> entities;
  for (int i = 0; i < 8; ++i)
    entities.push_back(world.spawn(Position{i}).id());
  // Position is held in the order 0 to 7 and Velocity in this shuffled one, so the walk can't pair
  // the two by place.
  for (const int i : {5, 2, 7, 0, 3, 6, 1, 4})
    world.insert(entities[i], Velocity{10 * i});
  world.remove<Velocity>(entities[2]);  // a hole filled from the end, then a re-insert
  world.insert(entities[2], Velocity{20});
  world.spawn(Velocity{99});  // walked past: no Position
  world.insert(entities[6], Tag{});
  const Tick before_touch = world.increment_change_tick();
  // The one Velocity written after `before_touch`, so entity 3 alone must show as changed in the
  // rows below.
  world.get_mut<Velocity>(entities[3])->dx = 31;

  QueryState<Entity, Mut<Position>, const Velocity&> moving(world);
  QueryState<Entity, Ref<Velocity>, Has<Tag>> touched(world);
  using Row = std::tuple<Entity, int, int, bool, bool>;  // entity, x, dx, tagged, changed
  auto rows = [&] {
    std::vector<Row> out;
    for (auto [e, position, velocity] : moving.query(world)) {
      auto [same, ref, tagged] = *touched.query(world, before_touch).get(e);
      EXPECT_EQ(same, e);
      // The walk and the lookup have to reach the very same stored Velocity, whichever way each of
      // them found it.
      EXPECT_EQ(&*ref, &velocity);
      out.emplace_back(e, position.read().x, velocity.dx, tagged, ref.is_changed());
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  // `step` is the number of moves made so far. For entity 3 after one step, x is 3 + 1 * 31 = 34.
  // The rows need no sort because the entities were spawned in ascending order.
  auto expected = [&](int step) {
    std::vector<Row> out;
    for (int i = 0; i < 8; ++i) {
      const int dx = i == 3 ? 31 : 10 * i;
      out.emplace_back(entities[i], i + step * dx, dx, i == 6, i == 3);
    }
    return out;
  };
  auto walk_and_move = [&] {
    for (auto [e, position, velocity] : moving.query(world))
      position->x += velocity.dx;
  };
  ASSERT_EQ(rows(), expected(0));
  walk_and_move();
  EXPECT_EQ(rows(), expected(1));

  // The frame that reorders Velocity. The rows are compared before and after it, so a value or
  // change tick left behind with the wrong entity would show.
  app.update();
  const auto walked = world.storage<Position>().entities();
  const auto held = world.storage<Velocity>().entities();
  // Velocity holds one entity more, the one without Position, so just the leading part of its
  // order can match Position's.
  ASSERT_GE(held.size(), walked.size());
  EXPECT_TRUE(std::equal(walked.begin(), walked.end(), held.begin()));
  EXPECT_EQ(rows(), expected(1));
  walk_and_move();
  EXPECT_EQ(rows(), expected(2));
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(world.get<Position>(entities[i])->x, i + 2 * (i == 3 ? 31 : 10 * i));

  // Out of step again near the end (a removal moves the last value, the re-insert goes after
  // it), and back in step after the next frame.
  world.remove<Velocity>(entities[6]);
  world.insert(entities[6], Velocity{60});
  auto reinserted = expected(2);
  // The value is 60 as before, but inserting it again counts as a change. Index 6 is
  // `entities[6]`, since `expected` builds its rows in spawn order.
  std::get<4>(reinserted[6]) = true;  // a new value
  EXPECT_EQ(rows(), reinserted);
  app.update();
  EXPECT_EQ(rows(), reinserted);
  EXPECT_TRUE(
      std::equal(walked.begin(), walked.end(), world.storage<Velocity>().entities().begin()));
}

}  // namespace
}  // namespace ecs

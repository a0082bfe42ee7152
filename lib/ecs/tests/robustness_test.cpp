// The world as the agent framework drives it: handles held across nested schedules, messages read
// while written, command order inside hooks and observers, error handlers that throw, the
// library's own entities, cached one-shot closures, exclusive change checks and listings.
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "test_support.h"

namespace ecs {
namespace {

using test::Journal;

struct Counter {
  int value = 0;
};
template <int N>
struct Extra {
  int value = N;
};
struct Inner {};
struct OuterLabel {};
using test::Main;

TEST(EcsResources, a_held_handle_survives_resources_added_by_a_nested_schedule) {
  World world;
  world.init_resource<Counter>();
  world.schedules().entry(Inner{}).add_systems(system(
      [](Commands commands) {
        // Enough new resource types that any table of them must grow.
        [&]<int... I>(std::integer_sequence<int, I...>) {
          (commands.init_resource<Extra<I>>(), ...);
        }
        (std::make_integer_sequence<int, 64>{});
      },
      "add_resources"));
  world.schedules()
      .entry(OuterLabel{})
      .add_systems(system(
          [](World& w, ResMut<Counter> counter) {
            ASSERT_TRUE(w.run_schedule(Inner{}));
            counter->value = 5;  // marks it changed through the handle taken before
          },
          "hold_and_write"));
  const Tick before = world.change_tick();
  ASSERT_TRUE(world.run_schedule(OuterLabel{}));
  EXPECT_EQ(world.resource<Counter>().value, 5);
  EXPECT_GE(world.get_resource_ref<Counter>().ticks().changed, before);
  EXPECT_EQ(world.resource<Extra<63>>().value, 63);
}

struct Note {
  std::string text;
};

TEST(EcsMessages, reading_while_writing_one_type_loses_nothing) {
  World world;
  world.add_message<Note>();
  world.write_message(Note{"first message, long enough to live outside the string"});
  world.write_message(Note{"second message, long enough to live outside the string"});
  std::vector<std::vector<std::string>> reads;
  world.schedules().entry(Main{}).add_systems(system(
      [&](MessageReader<Note> reader, MessageWriter<Note> writer) {
        std::vector<std::string>& seen = reads.emplace_back();
        for (const Note& note : reader.read()) {
          if (reads.size() == 1) {
            for (int i = 0; i < 50; ++i)
              writer.write(Note{"written while reading, number " + std::to_string(i)});
          }
          seen.push_back(note.text);  // the message read is still there after the writes
        }
      },
      "read_and_write"));
  ASSERT_TRUE(world.run_schedule(Main{}));
  ASSERT_TRUE(world.run_schedule(Main{}));
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0],
            (std::vector<std::string>{"first message, long enough to live outside the string",
                                      "second message, long enough to live outside the string"}));
  ASSERT_EQ(reads[1].size(), 100u);
  EXPECT_EQ(reads[1].front(), "written while reading, number 0");
  EXPECT_EQ(reads[1].back(), "written while reading, number 49");
}

struct Spawn {
  Entity parent;
};
struct Trigger {};

// A linked child spawned and its parent despawned from one batch of commands: the child's link
// must be made before the despawn, so the child goes with its parent. The batch comes from an
// observer (drained from the world queue) or from a hook run by a system's command.
TEST(EcsCommandOrder, what_a_command_sets_off_runs_before_the_next_command) {
  auto spawn_child_then_despawn = [](Commands commands, Entity parent, Entity& child) {
    child = commands.spawn(ChildOf{parent}).id();
    commands.entity(parent).despawn();
  };
  for (const bool from_hook : {false, true}) {
    SCOPED_TRACE(from_hook ? "hook run by a system's command" : "observer");
    World world;
    const Entity parent = world.spawn().id();
    Entity child;
    if (from_hook) {
      world.component<Trigger>().on_add([&](DeferredWorld& w, HookContext) {
        spawn_child_then_despawn(w.commands(), parent, child);
      });
      world.schedules().entry(Main{}).add_systems(
          system([&](Commands commands) { commands.entity(parent).insert(Trigger{}); }, "trigger"));
      ASSERT_TRUE(world.run_schedule(Main{}));
    } else {
      world.spawn(observer([&](On<Spawn> spawn, Commands commands) {
        spawn_child_then_despawn(commands, spawn->parent, child);
      }));
      world.trigger(Spawn{parent});
    }
    EXPECT_FALSE(world.contains(parent));
    EXPECT_FALSE(world.contains(child));
  }
}

TEST(EcsErrors, a_throwing_error_handler_leaves_a_working_world) {
  World world;
  world.init_resource<Journal>();
  world.set_fallback_error_handler(
      [](const Error& error, const ErrorContext&) { throw std::runtime_error(error.message); });
  world.commands().queue([](World&) -> Result { return fail("refused"); });
  world.commands().queue([](World& w) { w.resource_mut<Journal>()->entries.push_back("later"); });
  EXPECT_THROW(world.flush(), std::runtime_error);
  world.take_fallback_error_handler();

  world.flush();  // what had not run yet runs now
  EXPECT_EQ(world.resource<Journal>().entries, std::vector<std::string>{"later"});
  // Hook-queued commands run again: the relationship keeps its list.
  const Entity parent = world.spawn().id();
  const Entity child = world.spawn(ChildOf{parent}).id();
  ASSERT_TRUE(world.get<Children>(parent));
  EXPECT_EQ(world.get<Children>(parent)->entities, std::vector<Entity>{child});
}

TEST(EcsObservers, replacing_the_observer_component_swaps_the_observers) {
  World world;
  std::vector<std::string> ran;
  const Entity e = world.spawn(observer([&](On<Spawn>) { ran.push_back("old"); })).id();
  world.insert(e, observer([&](On<Spawn>) { ran.push_back("new"); }));
  world.trigger(Spawn{});
  world.remove<Observer>(e);
  world.trigger(Spawn{});
  EXPECT_EQ(ran, std::vector<std::string>{"new"});
}

TEST(EcsOneShotSystems, a_cached_closure_runs_its_own_captures) {
  World world;
  std::vector<int> ran;
  for (const int value : {1, 2, 3}) {
    auto record = [value, &ran](Local<int> calls) { ran.push_back(value * 10 + ++*calls); };
    ASSERT_TRUE(world.run_system_cached(record));
  }
  // One cached system (its Local counts on), each run with the closure it was given.
  EXPECT_EQ(ran, (std::vector<int>{11, 22, 33}));
}

TEST(EcsInternal, the_librarys_own_entities_are_not_the_users) {
  World world;
  world.insert_resource(Time{});
  world.spawn(observer([](On<Spawn>) {}));
  (void)world.register_system([] {});
  Entity delayed;
  world.schedules().entry(Main{}).add_systems(system(
      [&](Commands commands) {
        delayed = commands.delayed(std::chrono::seconds(1)).spawn(Counter{7}).id();
      },
      "delay"));
  ASSERT_TRUE(world.run_schedule(Main{}));
  const Entity user = world.spawn().id();

  std::vector<Entity> listed;
  const QueryState<Entity> all(world);
  for (const Entity e : all.query(world))
    listed.push_back(e);
  EXPECT_EQ(listed, std::vector<Entity>{user});
  EXPECT_EQ(world.entity_count(), 1u);
  // The delayed spawn is no entity before its delay; it is one after.
  EXPECT_FALSE(world.contains(delayed));
  world.resource_mut<Time>()->advance_by(std::chrono::seconds(1));
  apply_delayed_commands(world);
  EXPECT_TRUE(world.contains(delayed));
  EXPECT_EQ(world.get<Counter>(delayed)->value, 7);
  EXPECT_EQ(world.entity_count(), 2u);
  const QueryState<Entity, With<Internal>> internal(world);
  EXPECT_EQ(internal.query(world).count(), 2u);
}

TEST(EcsExclusive, a_cached_query_sees_changes_since_the_systems_last_run) {
  World world;
  const Entity a = world.spawn(Counter{1}).id();
  const Entity b = world.spawn(Counter{2}).id();
  std::vector<std::vector<Entity>> changed;
  world.schedules().entry(Main{}).add_systems(system(
      [&](World& w, SystemChangeTick ticks,
          Local<std::optional<QueryState<Entity, Changed<Counter>>>> query) {
        if (!*query) query->emplace(w);
        std::vector<Entity>& seen = changed.emplace_back();
        for (const Entity e : (*query)->query(w, ticks.last_run()))
          seen.push_back(e);
      },
      "changes"));
  ASSERT_TRUE(world.run_schedule(Main{}));
  world.get_mut<Counter>(b)->value = 3;
  ASSERT_TRUE(world.run_schedule(Main{}));
  ASSERT_TRUE(world.run_schedule(Main{}));
  EXPECT_EQ(changed, (std::vector<std::vector<Entity>>{{a, b}, {b}, {}}));
}

TEST(EcsScheduleListing, includes_running_schedules) {
  World world;
  std::vector<std::string> listed;
  world.schedules().entry(Main{}).add_systems(system(
      [&](World& w) {
        for (const auto& entry : w.schedules().listing())
          listed.push_back(entry.schedule + " " + entry.system);
      },
      "lister"));
  ASSERT_TRUE(world.run_schedule(Main{}));
  EXPECT_EQ(listed, std::vector<std::string>{"Main lister"});
}

// Refused at compile time rather than misbehaving at run time.
struct Padded {
  char tag;
  std::int32_t value;
};
struct Packed {
  std::int32_t a;
  std::int32_t b;
};
static_assert(!LabelType<Padded>, "padding bytes would make equal labels differ");
static_assert(LabelType<Packed>);

struct NoDefault {
  explicit NoDefault(int) {}
};
template <class T>
concept ReflectsAsComponent = requires(TypeBuilder<T>& builder) {
  builder.component();
};
template <class T>
concept ReflectsAsEvent = requires(TypeBuilder<T>& builder) {
  builder.event();
};
static_assert(!ReflectsAsComponent<NoDefault> && !ReflectsAsEvent<NoDefault>,
              "reflected components and events are built over a default value");
static_assert(ReflectsAsComponent<Counter> && ReflectsAsEvent<Counter>);

}  // namespace
}  // namespace ecs

// Commands, delayed commands, events and observers, one-shot systems.
#include <gtest/gtest.h>

#include "test_support.h"

namespace ecs {
namespace {

using test::Journal;

struct Health {
  int value = 0;
};
struct Armor {
  int value = 0;
};

using test::Main;

// Adds the systems to the Main schedule and runs it; the commands they issue have been applied
// when it returns, which the checks after it rely on. The systems stay in the schedule, so a
// second call on the same world would run the earlier ones again. ASSERT_TRUE needs a void
// function and leaves only this helper, not the calling test.
void run_system_once(World& world, SystemConfigs configs) {
  world.schedules().entry(Main{}).add_systems(std::move(configs));
  ASSERT_TRUE(world.run_schedule(Main{}));
}

TEST(EcsCommands, reserved_ids_can_be_used_before_the_spawn_is_applied) {
  World world;
  Entity spawned;
  run_system_once(world, system(
                             [&](Commands commands) {
                               // spawn hands out the id at once but only queues the entity's
                               // creation, so the id can be stored outside the system and used in
                               // further commands.
                               spawned = commands.spawn(Health{1}).id();
                               commands.entity(spawned).insert(Armor{2});
                               EXPECT_FALSE(commands.world().contains(spawned));
                             },
                             "spawner"));
  EXPECT_EQ(world.get<Health>(spawned)->value, 1);
  EXPECT_EQ(world.get<Armor>(spawned)->value, 2);
}

TEST(EcsCommands, failures_reach_the_handler_and_try_forms_stay_silent) {
  World world;
  auto& errors = test::capture_errors(world);
  const Entity gone = world.spawn().id();
  world.despawn(gone);
  const Entity kept = world.spawn(Health{5}).id();
  run_system_once(world,
                  system(
                      [&](Commands commands) {
                        commands.entity(gone).insert(Health{1});
                        commands.entity(gone).try_insert(Health{1});
                        commands.entity(gone).try_remove<Health>();
                        commands.entity(gone).try_despawn();
                        commands.entity(gone).despawn();
                        // Decided per component: Health is already there and stays 5, while Armor
                        // is missing and is added as 3.
                        commands.entity(kept).insert_if_new(Health{9}, Armor{3});
                        commands.queue([](World&) -> Result { return fail("closure failed"); });
                      },
                      "issuer"));
  // Five commands aim at the dead entity, but only the plain insert and the plain despawn leave a
  // message; the closure adds the third. The messages come in the order the commands were queued.
  EXPECT_EQ(
      errors,
      (std::vector<std::string>{
          "command ecs::insert<ecs::(anonymous namespace)::Health>: entity 0v1 does not exist",
          "command ecs::despawn: entity 0v1 does not exist",
          "command ecs::command: closure failed"}));
  EXPECT_EQ(world.get<Health>(kept)->value, 5);
  EXPECT_EQ(world.get<Armor>(kept)->value, 3);
}

TEST(EcsCommands, world_closures_and_entity_closures) {
  World world;
  world.init_resource<Journal>();
  const Entity e = world.spawn(Health{1}).id();
  run_system_once(world, system(
                             [&](Commands commands) {
                               commands.entity(e).queue([](EntityWorldMut entity) {
                                 entity.get_mut<Health>()->value = 7;
                               });
                               commands.queue([](World& w) {
                                 w.resource_mut<Journal>()->entries.push_back("closure");
                               });
                               commands.insert_resource(Armor{4});
                             },
                             "issuer"));
  EXPECT_EQ(world.get<Health>(e)->value, 7);
  EXPECT_EQ(world.resource<Journal>().entries, std::vector<std::string>{"closure"});
  EXPECT_EQ(world.resource<Armor>().value, 4);
}

TEST(EcsDelayedCommands, run_once_the_clock_has_advanced_by_the_delay) {
  App app;
  app.add_plugins(TimePlugin{});
  // Each update moves the clock by a fixed 100 ms instead of by real time, so the frame in which a
  // delay runs out is exact.
  app.insert_resource(
      TimeUpdateStrategy{TimeUpdateStrategy::ManualDuration{std::chrono::milliseconds(100)}});
  app.init_resource<Journal>();
  app.add_systems(Update{},
                  system(
                      [](Commands commands, Local<bool> done) {
                        // exchange returns the old flag and sets it: false on the first run, true
                        // from then on. Without it every frame would queue two more delayed
                        // closures.
                        if (std::exchange(*done, true)) return;
                        // The longer delay is queued first, so the final order early, late can
                        // only come from the due times and not from the queue order.
                        commands.delayed(std::chrono::milliseconds(350)).queue([](World& w) {
                          w.resource_mut<Journal>()->entries.push_back("late");
                        });
                        commands.delayed(std::chrono::milliseconds(150)).queue([](World& w) {
                          w.resource_mut<Journal>()->entries.push_back("early");
                        });
                      },
                      "schedule_retry"));
  // Frame 1 has a zero delta; each later frame advances the clock by 100 ms.
  std::vector<std::optional<Duration>> due;
  std::vector<std::size_t> applied;
  for (int frame = 0; frame < 5; ++frame) {
    app.update();
    due.push_back(next_delayed_due(app.world()));
    applied.push_back(app.world().resource<Journal>().entries.size());
  }
  // The clock reads 0, 100, 200, 300 and 400 ms over the five frames. The 150 ms closure first
  // qualifies at 200, in frame 3, and the 350 ms one at 400, in frame 5.
  EXPECT_EQ(applied, (std::vector<std::size_t>{0, 0, 1, 1, 2}));
  EXPECT_EQ(due[0], Duration(std::chrono::milliseconds(150)));
  // Due times are points on the clock, not time left: at frame 3 the clock reads 200 ms and the
  // answer is still 350, not 150.
  EXPECT_EQ(due[2], Duration(std::chrono::milliseconds(350)));
  EXPECT_FALSE(due[4]);
  EXPECT_EQ(app.world().resource<Journal>().entries, (std::vector<std::string>{"early", "late"}));
}

// The entity member supplies what On::entity() returns for this event; AgentForked has no such
// member and yields the placeholder.
struct StopTurn {
  static constexpr std::string_view type_path = "test::StopTurn";
  Entity entity;
  std::string reason;
};
struct AgentForked {
  int fork = 0;
};

TEST(EcsObservers, run_in_registration_order_for_targeted_and_untargeted_events) {
  World world;
  world.init_resource<Journal>();
  world.spawn(observer([](On<StopTurn> stop, ResMut<Journal> j) {
    j->entries.push_back("first " + stop.entity().to_string() + " " + stop.event().reason);
  }));
  const Entity second =
      world.spawn(observer([](On<StopTurn>, ResMut<Journal> j) { j->entries.push_back("second"); }))
          .id();
  world.spawn(observer([](On<AgentForked> forked, ResMut<Journal> j) {
    j->entries.push_back("forked " + std::to_string(forked->fork) + " " +
                         std::to_string(forked.entity().is_placeholder()));
  }));
  const Entity agent = world.spawn().id();
  world.trigger(StopTurn{agent, "user"});
  world.trigger(AgentForked{3});
  world.despawn(second);
  world.trigger(StopTurn{agent, "again"});
  // The three observers take entity indices 0 to 2, so the agent is 3v1. Despawning the second
  // observer's entity unregistered it, so the last StopTurn is seen by the first one alone.
  EXPECT_EQ(
      world.resource<Journal>().entries,
      (std::vector<std::string>{"first 3v1 user", "second", "forked 3 1", "first 3v1 again"}));
}

TEST(EcsObservers, commands_apply_right_after_the_trigger_and_errors_are_reported) {
  World world;
  auto& errors = test::capture_errors(world);
  world.spawn(ECS_OBSERVER(*+[](On<StopTurn> stop, Commands commands) -> Result {
    // Queued before the failure is returned, and still applied: an error result does not discard
    // the observer's commands.
    commands.entity(stop.entity()).insert(Health{0});
    return fail("could not stop");
  }));
  const Entity agent = world.spawn().id();
  world.trigger(StopTurn{agent, {}});
  EXPECT_TRUE(world.has<Health>(agent));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("observer "));
  EXPECT_TRUE(errors[0].ends_with(": could not stop"));
}

TEST(EcsObservers, triggered_from_commands_run_when_the_commands_apply) {
  World world;
  world.init_resource<Journal>();
  world.spawn(observer([](On<AgentForked>, ResMut<Journal> j) { j->entries.push_back("forked"); }));
  run_system_once(world, system(
                             [](Commands commands, Res<Journal> journal) {
                               commands.trigger(AgentForked{1});
                               EXPECT_TRUE(journal->entries.empty());
                             },
                             "issuer"));
  EXPECT_EQ(world.resource<Journal>().entries, std::vector<std::string>{"forked"});
}

struct Args {
  int value = 0;
};

TEST(EcsOneShotSystems, run_by_id_with_input_and_are_cached_by_type) {
  World world;
  const auto double_it = world.register_system([](In<Args> args) { return args->value * 2; });
  EXPECT_EQ(world.run_system_with(double_it, Args{21}).value(), 42);

  int calls = 0;
  // The cache goes by the closure's type, so the second call reuses the first registration; calls
  // still counts both runs.
  auto counted = [&calls](Commands) { ++calls; };
  EXPECT_TRUE(world.run_system_cached(counted));
  EXPECT_TRUE(world.run_system_cached(counted));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(world.entities().size(), 2u);  // one entity per registered system,
  EXPECT_EQ(world.entity_count(), 0u);     // which users do not count
}

TEST(EcsOneShotSystems, failures_are_typed) {
  World world;
  using Kind = RunSystemError::Kind;
  const auto failing = world.register_system([]() -> Result { return fail("no tools"); });
  EXPECT_EQ(world.run_system(failing).error().kind, Kind::Failed);
  EXPECT_EQ(world.run_system(failing).error().text(), "System returned error: no tools");

  // No Health resource is in this world, so the parameter cannot be supplied and the run fails
  // with a kind of its own.
  const auto needs = world.register_system([](Res<Health>) {});
  EXPECT_EQ(world.run_system(needs).error().kind, Kind::InvalidParams);

  // Declared before registration because the closure captures it by reference and reads the real
  // id only when it runs.
  SystemId<void, void> recursive{};
  // The inner call is refused while the system is running, yet the outer run still succeeds.
  recursive = world.register_system(
      [&recursive](World& w) { EXPECT_EQ(w.run_system(recursive).error().kind, Kind::Recursive); });
  EXPECT_TRUE(world.run_system(recursive));

  // The first run reports that the system removed itself; the second finds no registration at all
  // and gives a different text.
  SystemId<void, void> self_removing{};
  self_removing =
      world.register_system([&self_removing](World& w) { w.despawn(self_removing.entity); });
  EXPECT_EQ(world.run_system(self_removing).error().kind, Kind::SelfRemoved);
  EXPECT_EQ(world.run_system(self_removing).error().text(),
            fmt::format("System {} was not registered", self_removing.entity));

  // An id of other types over the same entity.
  const SystemId<void, int> wrong{failing.entity};
  // The entity does hold a system, but one registered with other types, so the mismatch is
  // reported and the system is not run.
  EXPECT_EQ(world.run_system(wrong).error().kind, Kind::WrongType);
}

}  // namespace
}  // namespace ecs

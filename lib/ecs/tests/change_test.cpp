// Change detection across runs, resources, messages and removed-component readers.
#include <gtest/gtest.h>

#include "test_support.h"

namespace ecs {
namespace {

// set_if_neq() needs the equality operator to decide whether a new value differs from the stored
// one.
struct Score {
  int value = 0;
  bool operator==(const Score&) const = default;
};
struct Caption {
  std::string text;
};
struct Tally {
  int value = 0;
};
// A message type that no test gets registered for free: each world must call add_message() for it
// before reads and writes work.
struct Notice {
  std::string text;
};

using test::Main;

// GoogleTest builds a new fixture for each test, so every test starts with an empty world and a
// system that has never run.
struct EcsChangeDetection : ::testing::Test {
  // Runs `f` as the only system of a schedule of its own; the system keeps its ticks between runs.
  template <class F>
  void add(F f) {
    // The systems capture locals of the test body by reference, while the world is a fixture
    // member and outlives them. The schedule must therefore not run after the body ends, for
    // example in TearDown().
    world.schedules().entry(Main{}).add_systems(system(std::move(f), "probe"));
  }
  // A failed ASSERT_TRUE here returns from run() only; the calling test goes on. The run fails if
  // add() was never called, since the schedule is then not found.
  void run() { ASSERT_TRUE(world.run_schedule(Main{})); }
  World world;
};

TEST_F(EcsChangeDetection, added_and_changed_are_relative_to_the_systems_last_run) {
  const Entity a = world.spawn(Score{1}).id();
  std::vector<std::pair<int, int>> seen;  // (added, changed) counts per run
  add([&](Query<Entity, Added<Score>> added, Query<Entity, Changed<Score>> changed) {
    seen.push_back({int(added.count()), int(changed.count())});
  });
  run();  // first run: everything counts as added and changed
  run();  // nothing happened since
  world.get_mut<Score>(a)->value = 2;
  const Entity b = world.spawn(Score{3}).id();
  run();
  (void)world.get_mut<Score>(b).read();  // reading marks nothing
  run();
  // In the third run b is both added and changed while a is only changed, which gives {1, 2}: an
  // added component also counts as changed.
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {0, 0}, {1, 2}, {0, 0}}));
}

TEST_F(EcsChangeDetection, writes_through_mut_mark_changed_and_own_commands_are_seen_next_run) {
  const Entity a = world.spawn(Score{1}).id();
  std::vector<int> changed_per_run;
  add([&](Query<Mut<Score>> scores, Query<Entity, Changed<Score>> changed, Commands commands,
          Local<int> runs) {
    changed_per_run.push_back(int(changed.count()));
    // The Local keeps its value between runs, so it numbers them from 1.
    if (++*runs == 2) {
      for (Mut<Score> score : scores)
        score->value += 1;  // same run: not seen by the next run
    }
    if (*runs == 3) commands.entity(a).insert(Score{10});  // applied after the run: seen next
  });
  for (int i = 0; i < 5; ++i)
    run();
  // Run 1 sees the spawn. Run 2 counts before it writes, and run 3 does not see that write because
  // the system made it itself. The insert queued in run 3 is applied after it, so run 4 sees it,
  // and run 5 finds nothing new.
  EXPECT_EQ(changed_per_run, (std::vector<int>{1, 0, 0, 1, 0}));
  EXPECT_EQ(world.get<Score>(a)->value, 10);
}

TEST_F(EcsChangeDetection, set_changed_and_set_if_neq) {
  const Entity a = world.spawn(Score{1}).id();
  std::vector<bool> changed;
  add([&](Query<Ref<Score>> scores) { changed.push_back(scores.single()->is_changed()); });
  run();
  // An equal value returns false and leaves the component unmarked, so the next run records false.
  EXPECT_FALSE(world.get_mut<Score>(a).set_if_neq(Score{1}));
  run();
  EXPECT_TRUE(world.get_mut<Score>(a).set_if_neq(Score{2}));
  run();
  // Marks the component without touching its value, which is enough for the last run to record
  // true.
  world.get_mut<Score>(a).set_changed();
  run();
  EXPECT_EQ(changed, (std::vector<bool>{true, false, true, true}));
}

TEST_F(EcsChangeDetection, resources_track_ticks_and_optional_access) {
  std::vector<std::string> seen;
  add([&](Opt<Res<Tally>> counter, Opt<ResMut<Score>> score) {
    // A new resource counts as changed too, so is_added() has to be tested first or "added" would
    // never appear.
    seen.push_back(!counter               ? "absent"
                   : counter.is_added()   ? "added"
                   : counter.is_changed() ? "changed"
                                          : "same");
    // Score is never inserted as a resource here, so this branch is not taken; the parameter shows
    // that an absent optional does not stop the system from running.
    if (score) score->value += 1;
  });
  run();
  world.init_resource<Tally>();
  run();
  run();
  world.resource_mut<Tally>()->value = 3;
  run();
  // Neither replaces the value nor marks it changed: the next run records "same" and the value
  // stays 3.
  world.init_resource<Tally>(Tally{99});  // present: kept
  run();
  EXPECT_EQ(seen, (std::vector<std::string>{"absent", "added", "same", "changed", "same"}));
  EXPECT_EQ(world.resource<Tally>().value, 3);
}

TEST_F(EcsChangeDetection, resource_changed_condition_fires_once_per_change) {
  int runs = 0;
  // Goes around add() because the system needs a run condition.
  world.schedules().entry(Main{}).add_systems(
      system([&] { ++runs; }, "reconnect").run_if(resource_changed<Tally>()));
  run();
  world.init_resource<Tally>();
  run();
  run();
  world.resource_mut<Tally>()->value = 1;
  run();
  // The condition is false while the resource is absent, true after it is created, false when
  // nothing happened and true after the write, so the system runs twice.
  EXPECT_EQ(runs, 2);
}

TEST_F(EcsChangeDetection, removed_components_are_read_once_per_reader) {
  std::vector<Entity> removed;
  add([&](RemovedComponents<Score> gone) {
    for (Entity e : gone.read())
      removed.push_back(e);
  });
  run();  // the reader starts tracking
  const Entity a = world.spawn(Score{}).id();
  const Entity b = world.spawn(Score{}).id();
  // Losing the component and losing the whole entity are both recorded, so b is reported although
  // it is no longer alive.
  world.remove<Score>(a);
  world.despawn(b);
  run();
  // The test does not call clear_trackers(), so it is the reader's own cursor that keeps the two
  // entities from being read again.
  run();
  EXPECT_EQ(removed, (std::vector<Entity>{a, b}));
}

TEST(EcsMessages, live_two_frames_and_each_reader_has_its_own_cursor) {
  World world;
  world.add_message<Notice>();
  struct Main {};
  std::vector<std::string> first;
  std::vector<std::string> second;
  world.schedules().entry(Main{}).add_systems(system(
      [&](MessageReader<Notice> a) {
        for (const Notice& n : a.read())
          first.push_back(n.text);
      },
      "a"));
  world.write_message(Notice{"one"});
  ASSERT_TRUE(world.run_schedule(Main{}));
  world.update_messages();
  world.write_message(Notice{"two"});
  // This reader joins after "one" was written and already read by the other. It still gets "one",
  // because the message has been through a single update and a new reader starts at the oldest
  // message kept.
  world.schedules().entry(Main{}).add_systems(system(
      [&](MessageReader<Notice> b) {
        for (const Notice& n : b.read())
          second.push_back(n.text);
      },
      "b"));
  ASSERT_TRUE(world.run_schedule(Main{}));
  world.update_messages();
  world.update_messages();  // "two" is gone after its second frame
  world.write_message(Notice{"three"});
  ASSERT_TRUE(world.run_schedule(Main{}));
  EXPECT_EQ(first, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(second, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(EcsMessages, an_unregistered_type_skips_its_writers_and_readers_and_drops_direct_writes) {
  test::LogCapture log;
  World world;
  struct Main {};
  int ran = 0;
  world.schedules().entry(Main{}).add_systems(
      group(system(
                [&](MessageWriter<Notice> notices) {
                  ++ran;
                  notices.write(Notice{"lost"});
                },
                "writer"),
            system([&](MessageReader<Notice>) { ++ran; }, "reader")));
  // The run itself succeeds although both systems are skipped: a failed parameter check is
  // reported and does not fail the schedule.
  ASSERT_TRUE(world.run_schedule(Main{}));
  EXPECT_EQ(ran, 0);
  EXPECT_FALSE(world.write_message(Notice{"lost too"}));
  // With no error handler set, the two skipped systems are logged as warnings. The direct write
  // logs an error of its own and returns false.
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "WARN Encountered an error in system `writer`: Parameter "
                "`MessageWriter<ecs::(anonymous namespace)::Notice>` failed validation: the "
                "message type was not added",
                "WARN Encountered an error in system `reader`: Parameter "
                "`MessageReader<ecs::(anonymous namespace)::Notice>` failed validation: the "
                "message type was not added",
                "ERROR Unable to write message `ecs::(anonymous namespace)::Notice`: message types "
                "must be added to the app with `add_message` first"}));
}

}  // namespace
}  // namespace ecs

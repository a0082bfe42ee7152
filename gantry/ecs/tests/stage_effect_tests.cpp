// Effects: their ids and parents, their endings and records, what despawning an agent takes with
// it, and holds (decisions, settling and the records made from an effect are in
// stage_settle_tests.cpp).
#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace gantry_ecs::testing {
namespace {

namespace serve = gantry_core::serve;
using stage::Effect;
using stage::Outcome;

// Ids follow the order of spawning: `first` is 1 and `second` is 2, so a child of `first` gets
// parent 1. The explicit parent 40 is kept even though that entity's ChildOf also points at effect
// 1, and an effect with neither has no parent.
TEST(Effects, ids_count_from_one_and_parents_come_from_the_parent_effect) {
  StageApp t;
  ecs::World& world = t.world();
  const ecs::Entity first = world.spawn(named("a")).id();
  const ecs::Entity second = world.spawn(Effect{}).id();
  const ecs::Entity child = world.spawn(ecs::ChildOf{first}, named("b")).id();
  const ecs::Entity named_parent = world.spawn(ecs::ChildOf{first}, Effect{.parent = 40}).id();
  EXPECT_EQ(world.get<Effect>(first)->id, 1u);
  EXPECT_EQ(world.get<Effect>(second)->id, 2u);
  EXPECT_EQ(world.get<Effect>(child)->parent, std::optional<std::uint64_t>(1));
  EXPECT_EQ(world.get<Effect>(named_parent)->parent, std::optional<std::uint64_t>(40));
  EXPECT_EQ(world.get<Effect>(second)->parent, std::nullopt);
  // A request component brings an effect and an undecided decision.
  ASSERT_NE(world.get<stage::Decision>(first), nullptr);
  EXPECT_FALSE(world.get<stage::Decision>(first)->is_decided());
}

TEST(Effects, ending_codes_follow_the_first_outcome_only) {
  StageApp t;
  ecs::World& world = t.world();
  tasks::Wake wake;
  struct Case {
    bool started;
    bool running;
    std::uint8_t code;
  };
  // Code 1 is an outcome that comes before any start, 2 one that comes while Running is still on
  // the effect, and 0 one that comes after a start with nothing running.
  for (const Case c : {Case{false, false, 1}, Case{true, true, 2}, Case{true, false, 0}}) {
    const ecs::Entity e = world.spawn(Effect{}).id();
    if (c.started) world.insert(e, stage::Started::now());
    if (c.running) {
      // Only the `running` member goes onto the effect. The rest of the temporary ends with this
      // statement, and the work is never completed.
      world.insert(
          e, tasks::complete_from_outside<int>(wake, [](ecs::EntityWorldMut&, int) {}).running);
    }
    // The code is fixed when this first outcome goes in, so Running may be removed only
    // afterwards. Removed earlier, the second case would look like the third and give 0 instead of
    // 2.
    world.insert(e, Outcome::text("first"));
    world.remove<tasks::Running>(e);
    // Running is gone by now, so if this outcome counted too, the second case would change from 2
    // to 0 and `first_outcome` would no longer be "first".
    world.insert(e, Outcome::text("second"));
    const Effect* effect = world.get<Effect>(e);
    EXPECT_EQ(effect->ending, std::optional<std::uint8_t>(c.code));
    EXPECT_EQ(effect->first_outcome, Outcome::text("first"));
  }
}

TEST(Effects, each_effect_is_recorded_once_with_its_ending) {
  StageApp t;
  ecs::World& world = t.world();
  // Despawned unsettled, without an outcome.
  const ecs::Entity dropped = world.spawn(named("dropped")).id();
  // The record is made by the despawn itself, before any frame runs, so it is the first one seen
  // below.
  world.despawn(dropped);
  // Superseded, no outcome: settles at the next Commit as superseded.
  const ecs::Entity winner = world.spawn(named("winner")).id();
  const ecs::Entity loser = world.spawn(named("loser"), stage::SupersededBy{winner}).id();
  // Answered and settled, then despawned by the next frame: one record only.
  const ecs::Entity answered = world.spawn(named("answered"), Outcome::text("yes")).id();
  // Messages live two frames: read after each.
  std::vector<stage::EffectRecorded> messages = t.records.take(world);
  // The first frame settles `loser` and `answered`, the second clears them away. A record made
  // again by that clearing would show up as a fourth entry.
  for (int frame = 0; frame < 2; ++frame) {
    t.update();
    for (auto& message : t.records.take(world))
      messages.push_back(std::move(message));
  }
  EXPECT_FALSE(world.contains(loser));
  EXPECT_FALSE(world.contains(answered));
  // When the last superseded effect is gone, the winner loses the whole component and does not
  // keep an empty list.
  EXPECT_TRUE(world.has<stage::Supersedes>(winner) == false);

  struct Seen {
    std::string name;
    std::uint8_t ending;
    std::string failure;
  };
  std::vector<Seen> seen;
  for (const auto& message : messages) {
    const serve::ServeFailure* failure = message.record.outcome.as_failure();
    seen.push_back({*message.record.name, message.record.ending, failure ? failure->message : ""});
    // An effect that ends without an answer still has an outcome in its record: a failure of the
    // made-up kind. Here that applies to `dropped` and `loser`, while `answered` carries its own
    // text.
    if (failure) {
      EXPECT_EQ(stage::failure_kind_number(*failure), stage::kind_made_up);
    }
  }
  // The size is asserted first because the entries are then read by index. Ending 4 is a despawn
  // without an outcome, 3 is superseded, and 1 is answered without having been started.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].name, "dropped");
  EXPECT_EQ(seen[0].ending, 4);
  EXPECT_EQ(seen[0].failure, "the consumer cancelled the dispatch before it was answered");
  EXPECT_EQ(seen[1].name, "loser");
  EXPECT_EQ(seen[1].ending, 3);
  EXPECT_EQ(seen[1].failure, "superseded before it was answered");
  EXPECT_EQ(seen[2].name, "answered");
  EXPECT_EQ(seen[2].ending, 1);
  EXPECT_EQ(seen[2].failure, "");
}

TEST(Effects, despawning_an_agent_takes_its_work_and_records_the_unsettled) {
  StageApp t;
  ecs::World& world = t.world();
  const ecs::Entity agent = world.spawn().id();
  const ecs::Entity a = world.spawn(named("a"), stage::ForAgent{agent}).id();
  const ecs::Entity b = world.spawn(named("b"), stage::ForAgent{agent}).id();
  ASSERT_NE(world.get<stage::AgentWork>(agent), nullptr);
  // The agent's list keeps the order in which the effects joined.
  EXPECT_EQ(world.get<stage::AgentWork>(agent)->entities, (std::vector{a, b}));
  // Leaving the relation first is what spares `a`: despawning the agent takes only the effects
  // still on its list.
  world.remove<stage::ForAgent>(a);
  world.flush();
  world.despawn(agent);
  EXPECT_TRUE(world.contains(a));
  EXPECT_FALSE(world.contains(b));
  const auto records = t.records.take(world);
  // Only `b` was despawned unsettled. `a` is still alive and open, so it has no record yet.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(*records[0].record.name, "b");

  // A relation naming itself is refused; the last member leaving removes the list.
  const ecs::Entity other = world.spawn().id();
  const ecs::Entity self = world.spawn(Effect{}).id();
  world.insert(self, stage::ForAgent{self});
  world.flush();
  EXPECT_FALSE(world.has<stage::ForAgent>(self));
  // The refusal leaves the effect usable, so it can still join another entity.
  world.insert(self, stage::ForAgent{other});
  world.flush();
  world.remove<stage::ForAgent>(self);
  world.flush();
  EXPECT_FALSE(world.has<stage::AgentWork>(other));
}

TEST(Holds, a_held_effect_settles_only_when_its_last_hold_goes) {
  StageApp t;
  ecs::World& world = t.world();
  const ecs::Entity effect = world.spawn(named("held")).id();
  // A hold is reported by its Name, and one without a Name as "unnamed hold". The names come back
  // in the order the holds were spawned.
  const ecs::Entity first = world.spawn(stage::HoldOf{effect}, ecs::Name("retry wait")).id();
  const ecs::Entity second = world.spawn(stage::HoldOf{effect}).id();
  world.flush();
  EXPECT_EQ(stage::hold_names(world, effect),
            (std::vector<std::string>{"retry wait", "unnamed hold"}));
  world.insert(effect, Outcome::text("done"));
  // Two frames show that the outcome is not merely late: it stays unsettled for as long as a hold
  // remains.
  t.update(2);
  EXPECT_FALSE(world.has<stage::Settled>(effect));

  world.despawn(first);
  t.update();
  EXPECT_FALSE(world.has<stage::Settled>(effect));
  // Read after the frame and just before the release, so that a higher value below can come only
  // from the release.
  const std::uint64_t moved = t.passes().moved;
  // The first hold ended by despawning its entity, this one by removing the component. Both count
  // as letting go.
  world.remove<stage::HoldOf>(second);
  world.flush();
  EXPECT_GT(t.passes().moved, moved) << "a release wakes the loop";
  EXPECT_FALSE(world.has<stage::Holds>(effect));
  t.update();
  EXPECT_TRUE(world.has<stage::Settled>(effect));
}

TEST(Holds, despawning_a_held_effect_despawns_its_holds_and_a_superseded_held_one_settles) {
  StageApp t;
  ecs::World& world = t.world();
  const ecs::Entity held = world.spawn(named("held")).id();
  const ecs::Entity hold = world.spawn(stage::HoldOf{held}).id();
  world.flush();
  // Holds belong to the effect they hold, so no hold entity is left pointing at a despawned
  // effect.
  world.despawn(held);
  EXPECT_FALSE(world.contains(hold));

  const ecs::Entity retry = world.spawn(named("retry")).id();
  std::vector<ecs::Entity> failed;
  for (int i = 0; i < 3; ++i) {
    failed.push_back(world.spawn(named("failed"), stage::SupersededBy{retry}).id());
  }
  // Only one of the three is held, so the check below compares a held superseded effect with two
  // that are free.
  world.spawn(stage::HoldOf{failed[0]});
  world.flush();
  EXPECT_EQ(world.get<stage::Supersedes>(retry)->entities, failed);
  // Despawning `held` left a record with ending 4. It is taken out here so that the loop below
  // sees only the superseded effects.
  t.records.take(world);
  // Being superseded overrides a hold: `failed[0]` settles in the same frame as the other two.
  t.update();
  for (const ecs::Entity e : failed)
    EXPECT_TRUE(world.has<stage::Settled>(e));
  // The successor has no outcome and nothing supersedes it, so it stays open.
  EXPECT_FALSE(world.has<stage::Settled>(retry));
  for (const auto& message : t.records.take(world))
    EXPECT_EQ(message.record.ending, 3);

  // Despawning the successor first frees what remains of the superseded.
  const ecs::Entity next = world.spawn(named("next")).id();
  const ecs::Entity old = world.spawn(named("old"), stage::SupersededBy{next}).id();
  world.flush();
  world.despawn(next);
  world.flush();
  EXPECT_FALSE(world.has<stage::SupersededBy>(old));
}

}  // namespace
}  // namespace gantry_ecs::testing

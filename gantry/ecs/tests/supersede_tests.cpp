// Supersession followers: a marker moves whole to the successor together with the superseded
// effect's place as a hold.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "gantry/ecs/stage/hooks.h"
#include "gantry/ecs/turn/supersede.h"

namespace gantry_ecs {
namespace {

// A component registered to follow a supersession. Its value tells afterwards which effect the
// marker came from.
struct Marker {
  static constexpr std::string_view type_path = "test::Marker";
  int value = 0;
  bool operator==(const Marker&) const = default;
};
// A second follower type, to show that a loser carrying both hands over both.
struct Other {
  static constexpr std::string_view type_path = "test::Other";
  int value = 0;
};

// Each marker type needs its own `add_successor_follower`; a component without that registration
// would not be moved by it.
struct Followers : ::testing::Test {
  Followers() {
    stage::register_stage_components(app);
    stage::add_successor_follower<Marker>(app);
    stage::add_successor_follower<Other>(app);
  }
  ecs::World& world() { return app.world(); }
  ecs::Entity effect() { return world().spawn(stage::Effect{}).id(); }
  // An effect may have no `Holds` component at all, which reads here as an empty list.
  std::vector<ecs::Entity> holds(ecs::Entity held) {
    const auto* list = world().get<stage::Holds>(held);
    return list ? list->entities : std::vector<ecs::Entity>{};
  }
  std::optional<ecs::Entity> held_by(ecs::Entity hold) {
    const auto* of = world().get<stage::HoldOf>(hold);
    return of ? std::optional(of->held) : std::nullopt;
  }
  // Inserting `SupersededBy` sets off the move, and the flush applies what that queued, so callers
  // see the finished state.
  void supersede(ecs::Entity old, ecs::Entity by) {
    world().insert(old, stage::SupersededBy{by});
    world().flush();
  }
  ecs::App app;
};

TEST_F(Followers, a_superseded_hold_hands_its_marker_and_its_hold_to_the_successor) {
  const ecs::Entity held = effect();
  const ecs::Entity summary = world().spawn(stage::Effect{}, stage::HoldOf{held}, Marker{7}).id();
  world().flush();
  const ecs::Entity retry = effect();
  // The held effect never runs out of holds on the way.
  std::vector<std::size_t> counts;
  // Notes the size of the held effect's list each time a `HoldOf` is discarded, counting a missing
  // list as zero. It is registered after the setup, so the counts come from the move itself.
  world().component<stage::HoldOf>().on_discard([&](ecs::DeferredWorld& w, ecs::HookContext) {
    const auto* list = w.get<stage::Holds>(held);
    counts.push_back(list ? list->entities.size() : 0);
  });

  supersede(summary, retry);

  EXPECT_EQ(*world().get<Marker>(retry), Marker{7});
  EXPECT_EQ(held_by(retry), held);
  EXPECT_FALSE(world().has<Marker>(summary));
  EXPECT_EQ(held_by(summary), std::nullopt);
  // The successor is the only hold left: the old one was taken out of the list, not merely joined.
  EXPECT_EQ(holds(held), (std::vector{retry}));
  // A zero would mean that the old hold had gone before the new one was in place, leaving the held
  // effect free for a moment.
  for (const std::size_t count : counts)
    EXPECT_GE(count, 1u);
}

// Three cases in one world: no marker, a marker without a hold, and a marker with a hold meeting a
// successor that already holds something.
TEST_F(Followers, only_carriers_move_and_a_successor_keeps_or_swaps_what_it_held) {
  // Without the marker nothing moves, even from a hold.
  const ecs::Entity held = effect();
  const ecs::Entity plain = world().spawn(stage::Effect{}, stage::HoldOf{held}).id();
  const ecs::Entity first = effect();
  world().flush();
  supersede(plain, first);
  EXPECT_EQ(held_by(plain), held);
  EXPECT_EQ(held_by(first), std::nullopt);

  // A carrier that is no hold moves only the marker; the successor's own hold stays.
  const ecs::Entity elsewhere = effect();
  const ecs::Entity second =
      world().spawn(stage::Effect{}, stage::HoldOf{elsewhere}, Marker{1}).id();
  const ecs::Entity carrier = world().spawn(stage::Effect{}, Marker{2}).id();
  world().flush();
  supersede(carrier, second);
  // The incoming marker wins: the successor's 1 is replaced by 2.
  EXPECT_EQ(*world().get<Marker>(second), Marker{2});
  EXPECT_EQ(held_by(second), elsewhere);

  // A hold superseded by an effect that held something else: the successor holds the new one.
  const ecs::Entity hold = world().spawn(stage::Effect{}, stage::HoldOf{held}, Marker{3}).id();
  world().flush();
  supersede(hold, second);
  EXPECT_EQ(*world().get<Marker>(second), Marker{3});
  // `HoldOf` names a single effect, so taking over `held` gives up `elsewhere`, whose list ends up
  // empty.
  EXPECT_EQ(held_by(second), held);
  EXPECT_TRUE(holds(elsewhere).empty());
}

TEST_F(Followers, several_losers_move_in_turn_and_chains_move_on) {
  const ecs::Entity winner = effect();
  const ecs::Entity loser_a = world().spawn(stage::Effect{}, Marker{1}).id();
  const ecs::Entity loser_b = world().spawn(stage::Effect{}, Marker{2}, Other{5}).id();
  world().flush();
  supersede(loser_a, winner);
  supersede(loser_b, winner);
  // The losers move one after the other, so the later marker replaces the earlier: 1 arrives
  // first, then 2. `Other` comes from the second loser alone.
  EXPECT_EQ(*world().get<Marker>(winner), Marker{2});
  EXPECT_EQ(world().get<Other>(winner)->value, 5);

  const ecs::Entity next = effect();
  // Now the winner is superseded itself, and what it took over moves on with it.
  supersede(winner, next);
  EXPECT_EQ(*world().get<Marker>(next), Marker{2});
  EXPECT_FALSE(world().has<Marker>(winner));
}

TEST_F(Followers, a_vanished_successor_leaves_everything_in_place) {
  const ecs::Entity held = effect();
  const ecs::Entity hold = world().spawn(stage::Effect{}, stage::HoldOf{held}, Marker{4}).id();
  const ecs::Entity successor = effect();
  world().flush();
  // Called directly rather than through `SupersededBy`, so that the same call can be repeated
  // below with a successor that no longer exists.
  stage::move_to_successor<Marker>(world(), successor, hold, held);  // successor alive: moves
  EXPECT_EQ(held_by(successor), held);
  world().despawn(successor);
  world().flush();

  const ecs::Entity hold2 = world().spawn(stage::Effect{}, stage::HoldOf{held}, Marker{5}).id();
  world().flush();
  // `successor` is now a stale id. The move has to check that before touching `hold2`; taking
  // marker and hold off first would lose both, with nobody to receive them.
  stage::move_to_successor<Marker>(world(), successor, hold2, held);
  EXPECT_EQ(*world().get<Marker>(hold2), Marker{5});
  EXPECT_EQ(held_by(hold2), held);
}

}  // namespace
}  // namespace gantry_ecs

// Holds and supersession in the assembled agent world: what the start and settle stages make of
// them across frames.
#include <gtest/gtest.h>

#include "gantry/ecs/stage/record.h"
#include "plugin_test_support.h"

namespace gantry_ecs::testing {
namespace {

// The tool name "probe" is never looked up in these tests; the effect brings its handler along, or
// null when the test itself will supply the outcome.
stage::EffectRequest probe_request(std::shared_ptr<const serve::EffectHandler> handler) {
  return stage::EffectRequest{serve::ServedRequest::tool_call("probe", "{}"), std::move(handler)};
}

TEST(StageWorld, a_hold_keeps_an_effect_from_starting_until_it_is_released) {
  AgentApp t;
  auto handler = std::make_shared<Scripted>(
      [](const serve::ServedRequest&) { return tool_answer("done"); }, "probe");
  const ecs::Entity effect = t.world().spawn(probe_request(handler)).id();
  // A hold is an entity of its own that points at the effect, so it can be placed and lifted
  // without touching the effect.
  const ecs::Entity hold = t.world().spawn(stage::HoldOf{effect}, ecs::Name("waits")).id();
  t.app.update();
  t.app.update();
  // Being admitted shows that the effect did get into the pipeline, so it is the hold that keeps
  // it from starting.
  EXPECT_TRUE(t.world().has<stage::Admitted>(effect));
  EXPECT_FALSE(t.world().has<stage::Started>(effect));
  EXPECT_TRUE(handler->requests().empty());

  t.world().despawn(hold);
  EXPECT_TRUE(t.frames_until([&] { return t.world().has<stage::Settled>(effect); }).has_value());
  EXPECT_EQ(handler->requests().size(), 1u);
}

TEST(StageWorld, a_hold_placed_after_the_start_keeps_the_outcome_from_settling) {
  AgentApp t;
  // Without a handler the effect is only marked started; its owner answers it.
  stage::EffectRequest request = probe_request(nullptr);
  const ecs::Entity effect = t.world().spawn(std::move(request)).id();
  // The hold must come after Started, or this would test the same block as the previous test.
  ASSERT_TRUE(t.frames_until([&] { return t.world().has<stage::Started>(effect); }, 4));
  const ecs::Entity hold = t.world().spawn(stage::HoldOf{effect}).id();
  t.world().insert(effect, stage::Outcome::text("answered"));
  t.app.update();
  t.app.update();
  EXPECT_FALSE(t.world().has<stage::Settled>(effect));

  // Removing the component releases the effect just as despawning the hold entity does above; here
  // the entity itself lives on.
  t.world().remove<stage::HoldOf>(hold);
  t.app.update();
  // Only one frame has run since the release, and the effect must still exist for its components
  // to be read.
  ASSERT_TRUE(t.world().contains(effect));
  EXPECT_TRUE(t.world().has<stage::Settled>(effect));
  EXPECT_EQ(t.world().get<stage::Effect>(effect)->ending,
            std::optional<std::uint8_t>(stage::ending_after_start));
}

TEST(StageWorld, a_superseded_effect_never_starts_and_settles_as_superseded) {
  AgentApp t;
  auto handler = std::make_shared<Scripted>(
      [](const serve::ServedRequest&) { return tool_answer("done"); }, "probe");
  // Both effects share one handler, so a single request at the end proves that only the successor
  // was served.
  const ecs::Entity successor = t.world().spawn(probe_request(handler)).id();
  const ecs::Entity replaced =
      t.world().spawn(probe_request(handler), stage::SupersededBy{successor}).id();
  auto records = std::make_shared<std::vector<stage::EffectRecorded>>();
  // Records are gathered each frame because the replaced effect may be gone by the time the test
  // looks, leaving its record as the only evidence.
  t.app.add_systems(ecs::Last{}, ecs::system(
                                     [records](ecs::MessageReader<stage::EffectRecorded> reader) {
                                       for (const auto& message : reader.read()) {
                                         records->push_back(message);
                                       }
                                     },
                                     "test::collect_records"));
  ASSERT_TRUE(t.frames_until([&] { return t.world().has<stage::Settled>(successor); }));
  // A replaced effect that has already been despawned also passes.
  EXPECT_FALSE(t.world().contains(replaced) && t.world().has<stage::Started>(replaced));
  EXPECT_EQ(handler->requests().size(), 1u);
  ASSERT_EQ(records->size(), 2u);
  // Found by its ending, since the order of the two records is not part of what is tested.
  const auto superseded = std::find_if(records->begin(), records->end(), [](const auto& message) {
    return message.record.ending == stage::ending_superseded;
  });
  ASSERT_NE(superseded, records->end());
  EXPECT_EQ(superseded->record.outcome.as_failure()->message, "superseded before it was answered");
}

}  // namespace
}  // namespace gantry_ecs::testing

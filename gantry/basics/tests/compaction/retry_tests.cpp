// Retrying compaction calls: held, counted on the turn and told, then superseded by a fresh copy
// once the wait has passed; a stall is retried once along a chain of calls.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gantry/basics/compaction/retry.h"
#include "gantry/ecs/turn/supersede.h"
#include "turn_test_support.h"

namespace gantry_basics::compaction {
namespace {

using namespace std::chrono_literals;
namespace stage = gantry_ecs::stage;
namespace turn = gantry_ecs::turn;
namespace agent = gantry_ecs::agent;
using turn::RetryVerdict;

TEST(CompactionRetryText, ShowsTheAttemptOrTheStall) {
  EXPECT_EQ(compaction_retry_text("overloaded", 2, 1, false),
            "The compaction call failed: overloaded. Retrying in 2s (1/4).");
  EXPECT_EQ(compaction_retry_text("overloaded", 0, 2, false),
            "The compaction call failed: overloaded. Retrying in 0s (2/4).");
  EXPECT_EQ(
      compaction_retry_text("TimeoutError: the streamed reply sent nothing for 300s", 4, 1, true),
      "The compaction call failed: TimeoutError: the streamed reply sent nothing for 300s. "
      "Retrying in 4s (once, as it timed out).");
}

struct CompactionRetry : gantry_ecs::testing::TurnWorld {
  CompactionRetry() {
    stage::add_successor_follower<Summarizing>(app);
    stage::add_successor_follower<Noting>(app);
    world().insert_resource(ecs::Time{});
  }

  ecs::Entity failed_call(ecs::Entity turn_entity, ecs::Entity agent_entity, RetryVerdict verdict,
                          gantry_core::serve::FailureKind kind, bool summary = true) {
    gantry_core::serve::ServeFailure failure;
    failure.kind = kind;
    failure.message = kind == gantry_core::serve::FailureKind::timeout
                          ? "TimeoutError: the streamed reply sent nothing for 300s"
                          : "overloaded";
    stage::Effect effect;
    effect.label = "compaction";
    auto call = world().spawn(ecs::Name("summarizing older messages"), std::move(effect),
                              turn::ModelRequest{}, stage::ForAgent{agent_entity},
                              agent::CallOf{turn_entity},
                              stage::Outcome::failure(std::move(failure)), std::move(verdict));
    if (summary)
      call.insert(Summarizing{});
    else
      call.insert(Noting{});
    return call.id();
  }
  std::vector<ecs::Entity> holds_of(ecs::Entity call) {
    const auto* holds = world().get<stage::Holds>(call);
    return holds ? holds->entities : std::vector<ecs::Entity>{};
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& notice : notices()) {
      EXPECT_EQ(notice.level, agent::NoticeLevel::Warn);
      out.push_back(notice.text);
    }
    return out;
  }
  void pass(std::chrono::nanoseconds wait) {
    world().resource_ptr<ecs::Time>()->advance_by(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait));
    ecs::apply_delayed_commands(world());
    world().flush();
  }
  ecs::Entity successor_of(ecs::Entity call) {
    const auto* by = world().get<stage::SupersededBy>(call);
    return by ? by->successor : ecs::Entity{};
  }
};

TEST_F(CompactionRetry, ARetryIsHeldCountedToldAndThenReplacesTheCall) {
  const ecs::Entity agent_entity = spawn_agent();
  const ecs::Entity turn_entity = start_turn(agent_entity);
  const ecs::Entity held_turn_call = spawn_call(turn_entity, agent_entity);
  const ecs::Entity call =
      failed_call(turn_entity, agent_entity, RetryVerdict{RetryVerdict::Retry{1500ms}},
                  gantry_core::serve::FailureKind::provider);
  world().insert(call, stage::HoldOf{held_turn_call});
  world().remove<turn::Recovery>(turn_entity);

  run(&retry_compaction_calls);
  ASSERT_NE(world().get<turn::Recovery>(turn_entity), nullptr);
  EXPECT_EQ(world().get<turn::Recovery>(turn_entity)->retries, 1u);
  EXPECT_EQ(texts(), std::vector<std::string>{
                         "The compaction call failed: overloaded. Retrying in 2s (1/4)."});
  const auto holds = holds_of(call);
  ASSERT_EQ(holds.size(), 1u);
  EXPECT_EQ(world().get<ecs::Name>(holds[0])->value, "retry wait");
  EXPECT_EQ(world().get<turn::Backoff>(holds[0])->attempt, 1u);
  // Held: not seen again.
  run(&retry_compaction_calls);
  EXPECT_EQ(world().get<turn::Recovery>(turn_entity)->retries, 1u);

  pass(1400ms);
  EXPECT_FALSE(world().has<stage::SupersededBy>(call));
  pass(100ms);
  const ecs::Entity next = successor_of(call);
  ASSERT_TRUE(world().contains(next));
  EXPECT_FALSE(world().contains(holds[0]));
  EXPECT_TRUE(world().has<Summarizing>(next));
  EXPECT_FALSE(world().has<Summarizing>(call));
  EXPECT_TRUE(world().has<turn::ModelRequest>(next));
  EXPECT_EQ(world().get<agent::CallOf>(next)->turn, turn_entity);
  ASSERT_NE(world().get<stage::HoldOf>(next), nullptr);
  EXPECT_EQ(world().get<stage::HoldOf>(next)->held, held_turn_call);
  EXPECT_EQ(world().get<ecs::Name>(next)->value, "summarizing older messages");
  EXPECT_FALSE(world().has<TimedOutBefore>(next));

  // The successor fails too: the second retry of the turn.
  world().insert(next, stage::Outcome::failure(0, "overloaded"),
                 RetryVerdict{RetryVerdict::Retry{2s}});
  run(&retry_compaction_calls);
  EXPECT_EQ(world().get<turn::Recovery>(turn_entity)->retries, 2u);
  EXPECT_EQ(texts().back(), "The compaction call failed: overloaded. Retrying in 2s (2/4).");
}

TEST_F(CompactionRetry, OnlyRetryVerdictsOfLiveTurnsAreRetriedAndAStallOnlyOnce) {
  const ecs::Entity agent_entity = spawn_agent();
  const ecs::Entity turn_entity = start_turn(agent_entity);
  const ecs::Entity ending_turn = start_turn(spawn_agent());
  world().insert(ending_turn, agent::TurnOutcome::stopped());
  using Kind = gantry_core::serve::FailureKind;
  const RetryVerdict wait{RetryVerdict::Retry{1s}};
  struct Case {
    const char* name;
    ecs::Entity call;
    bool retried;
  };
  const ecs::Entity stalled_before =
      failed_call(turn_entity, agent_entity, wait, Kind::timeout, false);
  world().insert(stalled_before, TimedOutBefore{});
  const ecs::Entity other_after_stall =
      failed_call(turn_entity, agent_entity, wait, Kind::provider);
  world().insert(other_after_stall, TimedOutBefore{});
  const Case cases[] = {
      {"overflow",
       failed_call(turn_entity, agent_entity, RetryVerdict{RetryVerdict::Overflow{}},
                   Kind::provider),
       false},
      {"give up",
       failed_call(turn_entity, agent_entity,
                   RetryVerdict{RetryVerdict::GiveUp{"it failed 5 times in a row"}},
                   Kind::provider),
       false},
      {"ending turn", failed_call(ending_turn, agent_entity, wait, Kind::provider), false},
      {"no compaction marker",
       world()
           .spawn(turn::ModelRequest{}, stage::ForAgent{agent_entity}, agent::CallOf{turn_entity},
                  stage::Outcome::failure(0, "x"), wait)
           .id(),
       false},
      {"second stall", stalled_before, false},
      {"first stall", failed_call(turn_entity, agent_entity, wait, Kind::timeout, false), true},
      {"other failure after a stall", other_after_stall, true},
  };
  run(&retry_compaction_calls);
  for (const auto& c : cases)
    EXPECT_EQ(holds_of(c.call).size(), c.retried ? 1u : 0u) << c.name;
  // In the order the calls were made.
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "The compaction call failed: overloaded. Retrying in 1s (1/4).",
                         "The compaction call failed: TimeoutError: the streamed reply sent "
                         "nothing for 300s. Retrying in 1s (once, as it timed out)."}));
  pass(1s);
  for (const auto& c : cases) {
    if (!c.retried) continue;
    const ecs::Entity next = successor_of(c.call);
    ASSERT_TRUE(world().contains(next)) << c.name;
    EXPECT_TRUE(world().has<TimedOutBefore>(next)) << c.name;
  }
}

TEST_F(CompactionRetry, StoppingTheTurnDuringTheWaitCallsTheRetryOff) {
  const ecs::Entity agent_entity = spawn_agent();
  const ecs::Entity turn_entity = start_turn(agent_entity);
  const ecs::Entity call =
      failed_call(turn_entity, agent_entity, RetryVerdict{RetryVerdict::Retry{2s}},
                  gantry_core::serve::FailureKind::provider);
  run(&retry_compaction_calls);
  const auto holds = holds_of(call);
  ASSERT_EQ(holds.size(), 1u);
  world().despawn(holds[0]);  // what stopping the turn does to its holds
  world().insert(turn_entity, agent::TurnOutcome::stopped());
  pass(2s);
  EXPECT_FALSE(world().has<stage::SupersededBy>(call));
  run(&retry_compaction_calls);
  EXPECT_TRUE(holds_of(call).empty());
  EXPECT_EQ(texts().size(), 1u);
}

}  // namespace
}  // namespace gantry_basics::compaction

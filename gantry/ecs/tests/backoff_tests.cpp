// Back-off: failed turn calls held by a "retry wait", counted on their turn and told to the user,
// and replaced by a fresh call once the wait has passed on the world's clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gantry/ecs/turn/backoff.h"
#include "plugin_test_support.h"
#include "turn_test_support.h"

namespace gantry_ecs {
namespace {

using namespace std::chrono_literals;
using turn::RetryVerdict;

// Checks retries at three levels: the notice text alone, the back_off system run by hand on calls
// built in a failed state, and the assembled app with a scripted model. A retried call gets a hold
// entity carrying Backoff, and its turn's Recovery counts the attempt. When the wait is over the
// hold goes away and SupersededBy on the failed call names its successor. The middle level moves
// the clock itself and must then apply the delayed commands, while the last one just runs frames.
TEST(RetryNotice, seconds_are_rounded_up) {
  struct Case {
    std::chrono::nanoseconds wait;
    std::uint32_t attempt;
    std::string expected;
  };
  // Rounding goes up to whole seconds and leaves exact ones alone: 1200ms gives 2s, 2s stays 2s,
  // one nanosecond more gives 3s, and zero stays 0s rather than becoming 1s.
  const std::vector<Case> cases = {
      {1200ms, 1, "The model call failed: boom. Retrying in 2s (1/4)."},
      {2s, 2, "The model call failed: boom. Retrying in 2s (2/4)."},
      {2s + 1ns, 3, "The model call failed: boom. Retrying in 3s (3/4)."},
      {0s, 4, "The model call failed: boom. Retrying in 0s (4/4)."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(turn::retry_notice_text("boom", c.wait, c.attempt), c.expected);
  }
}

struct BackOff : testing::TurnWorld {
  // Spawns a call that has already failed and been judged, which is the state back_off works on.
  // The verdict is passed in directly, so no classification of the failure is involved.
  ecs::Entity failed_call(ecs::Entity agent, ecs::Entity turn, RetryVerdict verdict) {
    gantry_core::serve::ServeFailure failure;
    failure.message = "overloaded";
    failure.retryable = true;
    stage::Effect effect;
    // A recognisable value, looked for again on the successor to show that the effect's parent is
    // carried over.
    effect.parent = 7;
    return world()
        .spawn(turn::TurnCall{}, agent::CallOf{turn}, stage::ForAgent{agent}, std::move(effect),
               stage::Outcome::failure(std::move(failure)), std::move(verdict))
        .id();
  }
  // A call without the Holds component counts as having no holds, so the tests can compare sizes
  // without a null check.
  std::vector<ecs::Entity> holds_of(ecs::Entity call) {
    const auto* holds = world().get<stage::Holds>(call);
    return holds ? holds->entities : std::vector<ecs::Entity>{};
  }
};

TEST_F(BackOff, each_retried_call_is_held_counted_and_told_unless_its_turn_is_ending) {
  const RetryVerdict wait{RetryVerdict::Retry{1200ms}};
  const ecs::Entity first_agent = spawn_agent();
  const ecs::Entity second_agent = spawn_agent();
  const ecs::Entity stopped_agent = spawn_agent();
  const ecs::Entity first_turn = start_turn(first_agent);
  const ecs::Entity second_turn = start_turn(second_agent);
  const ecs::Entity stopped_turn = start_turn(stopped_agent);
  // An outcome on the turn is what marks it as ending; it has to be there before back_off runs.
  world().insert(stopped_turn, agent::TurnOutcome::stopped());
  // Starting from 2 makes the next attempt the third, which shows that the count belongs to the
  // turn and is not shared between agents.
  world().get_mut<turn::Recovery>(second_turn)->retries = 2;

  const ecs::Entity first = failed_call(first_agent, first_turn, wait);
  const ecs::Entity second = failed_call(second_agent, second_turn, wait);
  const ecs::Entity ending = failed_call(stopped_agent, stopped_turn, wait);
  // This one sits in the same turn as `first`, so if permanent failures were counted too,
  // first_turn would end at 2 instead of 1.
  const ecs::Entity not_retried =
      failed_call(first_agent, first_turn, RetryVerdict{RetryVerdict::Permanent{}});

  run(&turn::back_off);

  EXPECT_EQ(world().get<turn::Recovery>(first_turn)->retries, 1u);
  EXPECT_EQ(world().get<turn::Recovery>(second_turn)->retries, 3u);
  EXPECT_EQ(world().get<turn::Recovery>(stopped_turn)->retries, 0u);
  EXPECT_TRUE(holds_of(ending).empty());
  EXPECT_TRUE(holds_of(not_retried).empty());
  // The attempt on the hold is the turn's count after the increment: 0 becomes 1 for the first
  // turn, 2 becomes 3 for the second.
  for (const auto& [call, attempt] : {std::pair{first, 1u}, std::pair{second, 3u}}) {
    const auto holds = holds_of(call);
    ASSERT_EQ(holds.size(), 1u);
    EXPECT_EQ(world().get<ecs::Name>(holds[0])->value, "retry wait");
    EXPECT_EQ(world().get<turn::Backoff>(holds[0])->attempt, attempt);
  }
  std::vector<std::string> texts;
  for (const auto& notice : notices())
    texts.push_back(notice.text);
  // Two notices for four calls: the ending turn and the permanent failure say nothing here. The
  // 1200ms wait reads as 2s.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"The model call failed: overloaded. Retrying in 2s (1/4).",
                                      "The model call failed: overloaded. Retrying in 2s (3/4)."}));

  // A held call is not backed off twice.
  run(&turn::back_off);
  // A second count for the same failure would use up one of the turn's retries without a call
  // having been made.
  EXPECT_EQ(world().get<turn::Recovery>(first_turn)->retries, 1u);
  EXPECT_EQ(holds_of(first).size(), 1u);
}

TEST_F(BackOff, the_wait_ends_in_a_fresh_call_that_supersedes_the_failed_one) {
  const ecs::Entity agent = spawn_agent();
  const ecs::Entity turn = start_turn(agent);
  const ecs::Entity call = failed_call(agent, turn, RetryVerdict{RetryVerdict::Retry{100ms}});
  // The clock goes in before back_off so that the wait is measured on it from the start.
  world().insert_resource(ecs::Time{});
  run(&turn::back_off);
  const ecs::Entity hold = holds_of(call).at(0);

  // 99ms of the 100ms wait: nothing may have happened yet. Moving the clock and applying the
  // commands that have come due are two separate steps, and both are needed.
  world().resource_ptr<ecs::Time>()->advance_by(99ms);
  ecs::apply_delayed_commands(world());
  EXPECT_TRUE(world().contains(hold));
  EXPECT_FALSE(world().has<stage::SupersededBy>(call));

  // 99 + 1 reaches exactly 100ms, so the wait ends at its limit and not just beyond it.
  world().resource_ptr<ecs::Time>()->advance_by(1ms);
  ecs::apply_delayed_commands(world());
  EXPECT_FALSE(world().contains(hold));
  const auto* by = world().get<stage::SupersededBy>(call);
  // Stops the test here if no successor was named, as the next line dereferences the pointer.
  ASSERT_NE(by, nullptr);
  const ecs::Entity next = by->successor;
  EXPECT_TRUE(world().has<turn::TurnCall>(next));
  EXPECT_EQ(world().get<agent::CallOf>(next)->turn, turn);
  EXPECT_EQ(world().get<stage::ForAgent>(next)->agent, agent);
  const auto* effect = world().get<stage::Effect>(next);
  EXPECT_EQ(effect->parent, std::optional<std::uint64_t>(7));
  // The new call copies its links and effect but neither the old result nor a request. The request
  // is filled in later, from the conversation as it stands then.
  EXPECT_FALSE(world().has<stage::Outcome>(next));
  EXPECT_FALSE(world().has<turn::ModelRequest>(next));
}

// ---- in the assembled world ----

gantry_core::serve::ServeFailure transient_failure(std::string wait_ms) {
  gantry_core::serve::ServeFailure failure;
  failure.kind = gantry_core::serve::FailureKind::provider_response;
  failure.retryable = true;
  failure.message = "overloaded";
  auto reply = std::make_shared<gantry_core::providers::ProviderResponseError>();
  // The headers are optional and start out absent, so they must be created before one can be
  // appended.
  reply->headers.emplace();
  // The wait travels as text in a response header, counted in milliseconds: "40" asks for 40ms.
  reply->headers->append_received("retry-after-ms", wait_ms);
  failure.provider_response = std::move(reply);
  return failure;
}

// A model failing its first `failures` calls, asking for `wait_ms` each time, then answering.
std::shared_ptr<testing::Scripted> failing_model(std::size_t failures, std::string wait_ms) {
  // The closure holds this pointer by value, so copies of it still share one count; the atomic
  // keeps that count right if calls arrive on different threads.
  auto calls = std::make_shared<std::atomic<std::size_t>>(0);
  return std::make_shared<testing::Scripted>(
      [=](const gantry_core::serve::ServedRequest&) {
        // fetch_add returns the count before the increment. With failures = 4, calls 0 to 3 fail
        // and the fifth is answered.
        if (calls->fetch_add(1) < failures) {
          return gantry_core::serve::ServedOutcome{transient_failure(wait_ms)};
        }
        return testing::completion_answer(testing::reply_of({testing::text_part("Done.")}));
      },
      "model");
}

std::vector<std::string> notice_texts(const testing::AgentApp& app) {
  std::vector<std::string> out;
  for (const auto& notice : app.notices())
    out.push_back(notice.text);
  return out;
}

std::size_t sent_messages(const gantry_core::serve::ServedRequest& request) {
  // std::get throws if the request is not a completion, so this is for models that are sent
  // nothing else.
  return std::get<gantry_core::serve::ServedRequest::Completion>(request.value)
      .request->messages.size();
}

TEST(BackOffInTheWorld, four_retries_are_told_in_turn_and_each_sends_the_conversation_anew) {
  testing::AgentApp app;
  // Four failures use up all the retries the notices count to, and the fifth call succeeds. The
  // waits of 40ms keep the test short and show as 1s because of the rounding.
  auto model = failing_model(4, "40");
  const ecs::Entity agent = app.spawn_agent(testing::connection_to(model));
  app.say(agent, "Hi");
  const auto [turn, call] = app.start_turn(agent);

  // A message that reaches the conversation during the first wait goes with the retry.
  ASSERT_TRUE(app.frames_until([&] { return !app.notices().empty(); }));
  app.say(agent, "One more thing");
  // The turn's entity disappears when the turn is over, which makes its absence the signal to wait
  // for.
  ASSERT_TRUE(app.frames_until([&] { return !app.world().contains(turn); }));

  EXPECT_EQ(notice_texts(app),
            (std::vector<std::string>{"The model call failed: overloaded. Retrying in 1s (1/4).",
                                      "The model call failed: overloaded. Retrying in 1s (2/4).",
                                      "The model call failed: overloaded. Retrying in 1s (3/4).",
                                      "The model call failed: overloaded. Retrying in 1s (4/4)."}));
  const auto requests = model->requests();
  // The first call and its four retries.
  ASSERT_EQ(requests.size(), 5u);
  // "Hi" alone at first, then "Hi" and "One more thing". The failed call adds no message of its
  // own, or the second request would hold three.
  EXPECT_EQ(sent_messages(requests[0]), 1u);
  EXPECT_EQ(sent_messages(requests[1]), 2u);
  const auto& messages = app.world().get<agent::Conversation>(agent)->messages;
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(std::holds_alternative<gantry_core::completion::message::AssistantMessage>(
      messages.back()->value));
}

TEST(BackOffInTheWorld, a_stop_during_the_wait_cancels_the_retry) {
  testing::AgentApp app;
  // A single failure: were the retry not cancelled, the model would answer the second call and the
  // request count below would be 2.
  auto model = failing_model(1, "300");
  const ecs::Entity agent = app.spawn_agent(testing::connection_to(model));
  app.say(agent, "Hi");
  const auto [turn, call] = app.start_turn(agent);
  const ecs::QueryState<ecs::Entity, ecs::With<turn::Backoff>> holds(app.world());
  // The stop must land inside the wait, so the test first runs frames until the hold exists.
  ASSERT_TRUE(app.frames_until([&] { return holds.query(app.world()).count() == 1; }));

  app.world().trigger(agent::StopTurn{agent, std::nullopt});
  // 60 frames of 16 ms: well past the 300 ms wait.
  for (int frame = 0; frame < 60; ++frame)
    app.app.update();

  // The one request is the call that failed. The checks after it make sure that nothing of the
  // turn is left: no hold, no turn, no active turn on the agent and no call.
  EXPECT_EQ(model->requests().size(), 1u);
  EXPECT_EQ(holds.query(app.world()).count(), 0u);
  EXPECT_FALSE(app.world().contains(turn));
  EXPECT_FALSE(app.world().has<agent::ActiveTurn>(agent));
  const ecs::QueryState<ecs::Entity, ecs::With<turn::TurnCall>> calls(app.world());
  EXPECT_EQ(calls.query(app.world()).count(), 0u);
  // The retry notice came earlier; the stop adds its own after it.
  EXPECT_EQ(notice_texts(app).back(), "Stopped.");
}

}  // namespace
}  // namespace gantry_ecs

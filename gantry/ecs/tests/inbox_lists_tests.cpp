// An agent's list of waiting messages, in effect order with an open decision, and the delivery
// operations that answer each message and name the turn it went into.
#include <gtest/gtest.h>

#include "gantry/ecs/agent/deliver.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/inbox/systems.h"
#include "turn_test_support.h"

namespace gantry_ecs::testing {
namespace {

using inbox::DeliveryMode;
using inbox::Incoming;

struct InboxLists : TurnWorld {
  // Spawns the message without `Admitted` or `Started`, so each test decides for itself which
  // messages count as accepted.
  ecs::Entity message(std::optional<ecs::Entity> agent, DeliveryMode mode, std::string text) {
    auto spawned = world().spawn(Incoming::of_text(std::move(text), mode));
    if (agent) spawned.insert(stage::ForAgent{*agent});
    return spawned.id();
  }
  // `Inboxes` is a system parameter, so the list is read inside a system and only the entities are
  // copied out, in the order given.
  std::vector<ecs::Entity> listed(ecs::Entity agent) {
    std::vector<ecs::Entity> out;
    run([&](inbox::Inboxes inboxes) {
      for (const auto& [entity, incoming] : inboxes.accepted_messages(agent))
        out.push_back(entity);
    });
    return out;
  }
  const stage::Outcome* outcome_of(ecs::Entity e) { return world().get<stage::Outcome>(e); }
};

// Only started messages whose decision is still open are listed. The decided and the answered ones
// drop out, and so does the one never started, but a held message stays in the list.
TEST_F(InboxLists, accepted_messages_come_in_effect_order_with_an_open_decision) {
  const ecs::Entity agent = spawn_agent();
  // B's effect is created first, but A joins the agent's work first.
  const ecs::Entity b = message(std::nullopt, DeliveryMode::Queue, "b");
  const ecs::Entity a = message(agent, DeliveryMode::Steer, "a");
  // `b` is given its agent after `a` has joined, so a list ordered by joining would start with
  // `a`. The expected order starts with `b`, the entity spawned first.
  world().insert(b, stage::ForAgent{agent});
  const ecs::Entity c = message(agent, DeliveryMode::Inform, "c");
  const ecs::Entity decided = message(agent, DeliveryMode::Steer, "decided");
  message(agent, DeliveryMode::Steer, "not accepted yet");
  const ecs::Entity held = message(agent, DeliveryMode::Steer, "held");
  const ecs::Entity answered = message(agent, DeliveryMode::Steer, "answered");
  for (ecs::Entity e : {a, b, c, decided, held, answered})
    world().insert(e, stage::Started{});
  world().get_mut<stage::Decision>(decided)->decide(stage::Outcome::text("taken"));
  world().spawn(stage::HoldOf{held});
  world().insert(answered, stage::Outcome::text("done"));

  EXPECT_EQ(listed(agent), (std::vector<ecs::Entity>{b, a, c, held}));
  // An entity without any messages gives an empty list, not a failure.
  EXPECT_TRUE(listed(world().spawn().id()).empty());
}

// Delivers two messages together into a running turn, then two singly without a turn. All four
// texts enter the conversation, but only the first two name a turn.
TEST_F(InboxLists, delivery_answers_each_message_and_names_the_turn_when_there_is_one) {
  const ecs::Entity agent = spawn_agent();
  const ecs::Entity turn = start_turn(agent);
  const ecs::Entity one = message(agent, DeliveryMode::Steer, "one");
  const ecs::Entity two = message(agent, DeliveryMode::Inform, "two");
  const ecs::Entity loose = message(agent, DeliveryMode::Inform, "three");
  const ecs::Entity kept = message(agent, DeliveryMode::Inform, "four");
  // This outcome is in place before delivery, to show that delivering does not replace an answer
  // already given.
  world().insert(kept, stage::Outcome::text("earlier"));
  run([&](ecs::Commands commands, ecs::MessageWriter<agent::Notice> notices) {
    auto& history = conversation(agent);
    const Incoming& first = *world().get<Incoming>(one);
    const Incoming& second = *world().get<Incoming>(two);
    // The messages are passed as a list and enter the conversation in that order, each as a user
    // message of its own. Both get the turn named in `Into`.
    inbox::deliver_messages(agent, nullptr, {{one, &first}, {two, &second}}, history, notices,
                            inbox::Into{turn, commands});
    // Without a turn the message is still added and answered, but it gets no `DeliveredIn`.
    inbox::deliver_message(agent, nullptr, loose, *world().get<Incoming>(loose), history, notices,
                           inbox::Into{std::nullopt, commands});
    inbox::deliver_message(agent, nullptr, kept, *world().get<Incoming>(kept), history, notices,
                           inbox::Into{std::nullopt, commands});
  });
  std::vector<std::string> texts;
  for (const auto& m : conversation(agent).messages) {
    texts.push_back(std::get<msg::Text>(std::get<msg::Message::User>(m->value).content[0]).text);
  }
  // "four" is here too: an earlier outcome protects the answer but does not keep the text out of
  // the conversation.
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three", "four"}));
  // `kept` is left out of this loop because its answer is not "delivered".
  for (ecs::Entity e : {one, two, loose}) {
    ASSERT_NE(outcome_of(e), nullptr);
    EXPECT_EQ(*outcome_of(e)->data(), json::Value("delivered"));
  }
  EXPECT_EQ(*outcome_of(kept)->data(), json::Value("earlier"));  // an outcome already there stays
  EXPECT_EQ(world().get<inbox::DeliveredIn>(one)->turn, turn);
  EXPECT_EQ(world().get<inbox::DeliveredIn>(two)->turn, turn);
  EXPECT_FALSE(world().has<inbox::DeliveredIn>(loose));
}

}  // namespace
}  // namespace gantry_ecs::testing

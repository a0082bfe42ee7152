// Messages through the assembled agent world: a message starts a turn for an idle agent, carries
// an answered turn on, and comes back as recalled text when the turn it waited for failed.
#include <gtest/gtest.h>

#include "gantry/ecs/inbox/inbox.h"
#include "plugin_test_support.h"

namespace gantry_ecs {
namespace {

using namespace testing;

// Reads the first part of each message and no more. `at(0)` throws on empty content and `std::get`
// throws on a part that is not text, or on a message that is neither from the user nor the
// assistant, so this suits only conversations of plain text.
std::vector<std::string> texts_of(const agent::Conversation& conversation) {
  std::vector<std::string> out;
  for (const auto& message : conversation.messages) {
    const auto* parts = std::get_if<msg::Message::User>(&message->value);
    if (parts) {
      out.push_back("user: " + std::get<msg::Text>(parts->content.at(0)).text);
      continue;
    }
    const auto& reply = std::get<msg::AssistantMessage>(message->value);
    out.push_back("model: " + std::get<msg::Text>(reply.content.at(0)).text);
  }
  return out;
}

std::size_t inbox_asides(const agent::Conversation& conversation) {
  return std::ranges::count_if(conversation.asides, [](const auto& aside) {
    return aside.second.kind == inbox::inbox_aside_key;
  });
}

// What the messages were answered with and which turn they went into, as they happen: a settled
// message is gone a frame later.
struct Journal {
  // Kept in the order the inserts happen, and a message answered twice would show up twice, so
  // comparing the whole vector also proves there was a single answer.
  std::vector<std::pair<ecs::Entity, std::string>> answers;
  std::vector<std::pair<ecs::Entity, ecs::Entity>> delivered_in;
};
// Call this before delivering anything, because an observer sees only the inserts made after it is
// added. Both observers hold the shared pointer, so the journal lives as long as either they or
// the test need it.
std::shared_ptr<Journal> keep_journal(AgentApp& app) {
  auto journal = std::make_shared<Journal>();
  app.app.add_observer(
      [journal](ecs::On<ecs::Insert, stage::Outcome> on,
                ecs::Query<const stage::Outcome&, ecs::With<inbox::Incoming>> outcomes) {
        // An `Outcome` may be inserted on entities that are not messages. The `With<Incoming>`
        // filter makes the lookup come back empty for those, so they never reach the journal.
        if (auto outcome = outcomes.get(on.entity())) {
          journal->answers.emplace_back(on.entity(), outcome->data()->get<std::string>());
        }
      });
  app.app.add_observer([journal](ecs::On<ecs::Insert, inbox::DeliveredIn> on,
                                 ecs::Query<const inbox::DeliveredIn&> marks) {
    if (auto mark = marks.get(on.entity()))
      journal->delivered_in.emplace_back(on.entity(), mark->turn);
  });
  return journal;
}

// Gives the first message found for the agent, so a test should have one at most when it calls
// this. With no match it returns a default `Entity`.
ecs::Entity message_for(AgentApp& app, ecs::Entity agent) {
  const ecs::QueryState<ecs::Entity, const stage::ForAgent&, ecs::With<inbox::Incoming>> query(
      app.world());
  for (auto [entity, for_agent] : query.query(app.world())) {
    if (for_agent.agent == agent) return entity;
  }
  return {};
}

TEST(InboxInTheWorld, a_message_to_an_idle_agent_starts_a_turn_that_answers_it) {
  AgentApp app;
  auto journal = keep_journal(app);
  auto model = scripted_model({reply_of({text_part("Three slides.")})});
  const ecs::Entity agent = app.spawn_agent(connection_to(model));
  app.world().trigger(inbox::Deliver{
      agent, inbox::Incoming::of_text("How many slides?", inbox::DeliveryMode::Steer)});
  app.world().flush();
  // Looked up after the flush and before the first frame runs, while the message still exists;
  // later checks use the saved id against the journal.
  const ecs::Entity message = message_for(app, agent);
  ASSERT_TRUE(app.world().contains(message));

  // Both conditions are needed. The agent has no `ActiveTurn` before its turn starts either, so
  // without the message count the wait could end at once.
  ASSERT_TRUE(app.frames_until([&] {
                   return !app.world().has<agent::ActiveTurn>(agent) &&
                          app.world().get<agent::Conversation>(agent)->messages.size() == 2;
                 })
                  .has_value());
  EXPECT_EQ(journal->answers,
            (std::vector<std::pair<ecs::Entity, std::string>>{{message, "delivered"}}));
  ASSERT_EQ(journal->delivered_in.size(), 1u);
  EXPECT_EQ(journal->delivered_in[0].first, message);
  EXPECT_EQ(texts_of(*app.world().get<agent::Conversation>(agent)),
            (std::vector<std::string>{"user: How many slides?", "model: Three slides."}));
  EXPECT_EQ(model->requests().size(), 1u);
}

TEST(InboxInTheWorld, a_message_for_an_answered_turn_carries_it_on_in_the_same_turn) {
  AgentApp app;
  auto journal = keep_journal(app);
  auto model = scripted_model({reply_of({text_part("Done, and the title too.")})});
  const ecs::Entity agent = app.spawn_agent(connection_to(model));
  app.say(agent, "Fix the chart");
  // A turn whose model has answered, still held by something of its own.
  const ecs::Entity turn = app.world().spawn(agent::TurnOf{agent}).id();
  // This outcome marks the turn as answered, but its empty message is not put into the
  // conversation. The expected texts therefore run from the two user messages straight to the one
  // scripted reply.
  app.world().insert(turn, agent::TurnOutcome::replied(msg::Message::user({})));
  const ecs::Entity hold = app.world().spawn(stage::HoldOf{turn}).id();

  app.world().trigger(
      inbox::Deliver{agent, inbox::Incoming::of_text("And the title", inbox::DeliveryMode::Queue)});
  app.world().flush();
  const ecs::Entity message = message_for(app, agent);
  // The turn's disappearance is the end of the carried-on work. It can't be judged by a missing
  // reply alone, since the turn already had an outcome when the message arrived.
  ASSERT_TRUE(app.frames_until([&] { return !app.world().contains(turn); }).has_value());

  EXPECT_FALSE(app.world().contains(hold));
  // The recorded turn is the very entity spawned above, which shows that the message joined it and
  // did not start a second one.
  EXPECT_EQ(journal->delivered_in,
            (std::vector<std::pair<ecs::Entity, ecs::Entity>>{{message, turn}}));
  const auto& conversation = *app.world().get<agent::Conversation>(agent);
  EXPECT_EQ(texts_of(conversation),
            (std::vector<std::string>{"user: Fix the chart", "user: And the title",
                                      "model: Done, and the title too."}));
  EXPECT_EQ(inbox_asides(conversation), 0u);
}

TEST(InboxInTheWorld, a_message_left_by_a_failed_turn_comes_back_to_the_user) {
  AgentApp app;
  auto journal = keep_journal(app);
  auto model = scripted_model({reply_of({text_part("unused")})});
  const ecs::Entity agent = app.spawn_agent(connection_to(model));
  app.say(agent, "Fix the chart");
  // The turn gets no outcome yet, so it counts as running and the message has to wait for it. The
  // wait shows as an `InboxMark` on the message and one inbox aside in the conversation.
  const ecs::Entity turn = app.world().spawn(agent::TurnOf{agent}).id();
  app.world().trigger(inbox::Deliver{
      agent, inbox::Incoming::of_text(" Also the legend ", inbox::DeliveryMode::Steer)});
  app.world().flush();
  const ecs::Entity message = message_for(app, agent);
  ASSERT_TRUE(
      app.frames_until([&] { return app.world().has<inbox::InboxMark>(message); }, 5).has_value());
  EXPECT_EQ(inbox_asides(*app.world().get<agent::Conversation>(agent)), 1u);

  app.world().insert(turn, agent::TurnOutcome::failed("the model is gone"));
  std::vector<inbox::Recalled> recalled;
  ASSERT_TRUE(app.frames_until(
                     [&] {
                       const auto* written =
                           app.world().get_resource<ecs::Messages<inbox::Recalled>>();
                       // Read inside the frame check, so that the event is picked up in the frame
                       // it appears. The loop starts from the oldest sequence on each call, which
                       // would collect an event twice if the check went on after finding one; it
                       // stops as soon as the vector is not empty.
                       for (std::uint64_t s = written->oldest_sequence();
                            s < written->next_sequence(); ++s) {
                         if (const auto* one = written->at(s)) recalled.push_back(*one);
                       }
                       return !recalled.empty();
                     },
                     5)
                  .has_value());
  // The request the failed turn took out comes first, then the message that waited for it.
  EXPECT_EQ(recalled, (std::vector<inbox::Recalled>{{agent, "Fix the chart\n\nAlso the legend"}}));
  // The message was sent as " Also the legend " and comes back without its outer spaces, joined to
  // the earlier request by a blank line.
  EXPECT_EQ(journal->answers,
            (std::vector<std::pair<ecs::Entity, std::string>>{{message, "recalled"}}));
  EXPECT_EQ(inbox_asides(*app.world().get<agent::Conversation>(agent)), 0u);
  // The scripted reply stays unused: neither the failed turn nor the recall may lead to a model
  // call.
  EXPECT_TRUE(model->requests().empty());
}

}  // namespace
}  // namespace gantry_ecs

// Committing settled turn calls and replies, driven one system at a time over a small world
// (stopped and failed turns are in turn_ending_tests.cpp).
#include <gtest/gtest.h>

#include "turn_commit_support.h"

namespace gantry_ecs::testing {
namespace {

TEST_F(Commit, text_reply_ends_the_turn_answered_and_leaves_the_agent_idle) {
  const Running r = running_turn(*this);
  auto answer = reply({text("done")});
  answer->usage.input_tokens = 12;
  world().insert(r.agent, agent::ContextStale{});
  settle(r.call, stage::Outcome::completion(answer));
  commit();

  ASSERT_NE(outcome(r.turn), nullptr);
  EXPECT_TRUE(std::holds_alternative<agent::TurnOutcome::Replied>(outcome(r.turn)->value));
  EXPECT_FALSE(world().has<agent::Partial>(r.call));
  EXPECT_FALSE(world().has<agent::ContextStale>(r.agent));
  ASSERT_TRUE(world().get<agent::LastUsage>(r.agent)->value.has_value());
  EXPECT_EQ(world().get<agent::LastUsage>(r.agent)->value->through, 1u);

  // The model call settled in this very run: ended one run of end_turns later.
  run(&turn::end_turns);
  // A single run must not end the turn here: the first run of `end_turns` sees the settled call
  // and leaves `ActiveTurn` in place, the second removes it and settles the turn. Code that waits
  // for an idle agent has to allow for this extra run.
  EXPECT_TRUE(world().has<agent::ActiveTurn>(r.agent));
  run(&turn::end_turns);
  EXPECT_FALSE(world().has<agent::ActiveTurn>(r.agent));
  EXPECT_TRUE(world().has<stage::Settled>(r.turn));
  auto records = conversation(r.agent).asides;
  auto record = gantry_core::serve::read_turn_record(records.back().second);
  ASSERT_TRUE(record && record->end);
  // The turn record is kept among the conversation's asides. Its end names the message that
  // answered by id, which must be the last one in `meta`, the reply just committed.
  const auto& answered = std::get<gantry_core::serve::TurnEnd::Answered>(record->end->value);
  EXPECT_EQ(answered.by, conversation(r.agent).meta.back().id);
  EXPECT_TRUE(notices().empty());
}

TEST_F(Commit, the_conversation_takes_a_reply_over_only_when_nothing_else_holds_it) {
  struct Case {
    std::string name;
    bool held_elsewhere;
  };
  const Case cases[] = {{"held by its outcome only", false}, {"held elsewhere too", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Running r = running_turn(*this);
    auto answer = reply({text("done")});
    answer->raw = json::Value{{"id", "resp_1"}};
    // The weak pointer has to be taken before `answer` is moved away, and it does not count as a
    // holder. A shared one here would put both rows in the held-elsewhere case.
    std::weak_ptr<const CompletionReply> watched = answer;
    std::shared_ptr<const CompletionReply> kept = c.held_elsewhere ? answer : nullptr;
    // After the move the outcome is the only owner in the first row, and `kept` is a second owner
    // in the other. Passing a copy would keep `answer` alive as one more holder.
    settle(r.call, stage::Outcome::completion(std::move(answer)));
    commit();

    const auto& messages = conversation(r.agent).messages;
    ASSERT_FALSE(messages.empty());
    const auto* said = std::get_if<msg::AssistantMessage>(&messages.back()->value);
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->content, std::vector<msg::AssistantContent>{text("done")});
    // A reply held elsewhere is left whole; one the outcome alone held gave its content up.
    const auto reply_now = watched.lock();
    // The reply object itself survives the commit, since the call's outcome still owns it; only
    // its content and `raw` are given up, and just in the row where no one else could read them.
    ASSERT_NE(reply_now, nullptr);
    EXPECT_EQ(reply_now->content.empty(), !c.held_elsewhere);
    EXPECT_EQ(reply_now->raw.has_value(), c.held_elsewhere);
  }
}

TEST_F(Commit, failed_calls_fail_the_turn_with_a_text_chosen_by_the_verdict) {
  struct Case {
    std::optional<turn::RetryVerdict> verdict;
    std::optional<stage::Outcome> outcome;  // none: a failure with message "boom"
    std::string expected;
  };
  // The verdict chooses the wording around the failure's own message. `Permanent` and `Retry` read
  // the same, and without a verdict the message stands alone. The last row is no failure at all:
  // an outcome of the wrong kind for a model call, which fails the turn too.
  const Case cases[] = {
      {turn::RetryVerdict{turn::RetryVerdict::GiveUp{"the budget is spent"}},
       {},
       "The model call failed: boom. Not retrying: the budget is spent"},
      {turn::RetryVerdict{turn::RetryVerdict::Overflow{}},
       {},
       "The conversation does not fit the model's context window: boom"},
      {turn::RetryVerdict{turn::RetryVerdict::Permanent{}}, {}, "The model call failed: boom"},
      {turn::RetryVerdict{turn::RetryVerdict::Retry{}}, {}, "The model call failed: boom"},
      {std::nullopt, {}, "boom"},
      {std::nullopt, tool_outcome("x"), "the model answered with a tool_call outcome"},
  };
  for (const auto& c : cases) {
    const Running r = running_turn(*this);
    if (c.verdict) world().insert(r.call, *c.verdict);
    settle(r.call, c.outcome ? *c.outcome : stage::Outcome::failure(13, "boom"));
    commit();
    ASSERT_NE(outcome(r.turn), nullptr) << c.expected;
    EXPECT_EQ(std::get<agent::TurnOutcome::Failed>(outcome(r.turn)->value).text, c.expected);
  }

  // A failure for a turn stopped meanwhile changes nothing.
  const Running r = running_turn(*this);
  // The stop comes first and the failure after it, so a commit that overwrote the outcome would
  // show as `Failed`.
  world().insert(r.turn, agent::TurnOutcome::stopped());
  settle(r.call, stage::Outcome::failure(13, "boom"));
  commit();
  EXPECT_TRUE(std::holds_alternative<agent::TurnOutcome::Stopped>(outcome(r.turn)->value));
}

TEST_F(Commit, tool_calls_are_answered_in_one_message_and_the_turn_goes_on_to_a_text_reply) {
  const Running r = running_turn(*this);
  settle(r.call, stage::Outcome::completion(
                     reply({text("looking"), tool_call("c1", "read"), tool_call("c2", "list")},
                           msg::StopReason::Kind::tool_use)));
  commit();

  // This id ties the reply together: it is the parent of the tool calls' effects and the turn's
  // pending reply, and the reply counts as open until the turn drops it.
  const std::uint64_t model_effect = world().get<stage::Effect>(r.call)->id;
  const auto tool_calls = calls_with<tools::ToolRequest>(r.turn);
  ASSERT_EQ(tool_calls.size(), 2u);
  EXPECT_EQ(world().get<tools::ToolRequest>(tool_calls[0])->name(), "read");
  EXPECT_EQ(world().get<tools::ToolRequest>(tool_calls[1])->name(), "list");
  for (const ecs::Entity call : tool_calls) {
    EXPECT_EQ(world().get<stage::Effect>(call)->parent, model_effect);
  }
  EXPECT_EQ(world().get<agent::Turn>(r.turn)->pending_reply, model_effect);
  EXPECT_EQ(outcome(r.turn), nullptr);

  // The first settles: its mark is recorded, nothing is sent yet.
  settle(tool_calls[0], tool_outcome("file text"));
  commit();
  auto marks = gantry_core::conversation::read_call_marks(conversation(r.agent).asides);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_TRUE(
      std::holds_alternative<gantry_core::conversation::CallMark::Settled>(marks[0].second.value));
  // One model call so far: the model is asked again only when both results are there. The repeated
  // commit below finds the same settled call and must not add its mark a second time.
  EXPECT_EQ(calls_with<turn::TurnCall>(r.turn).size(), 1u);
  commit();
  EXPECT_EQ(gantry_core::conversation::read_call_marks(conversation(r.agent).asides).size(), 1u);

  // The second settles: one user message with both results in the reply's order, a new call.
  settle(tool_calls[1], tool_outcome("a, b"));
  commit();
  const msg::Message& results = last_message(r.agent);
  EXPECT_EQ(result_text(result_at(results, 0)), "file text");
  EXPECT_EQ(result_at(results, 0).name, "read");
  EXPECT_EQ(result_text(result_at(results, 1)), "a, b");
  EXPECT_FALSE(world().get<agent::Turn>(r.turn)->pending_reply.has_value());
  const auto model_calls = calls_with<turn::TurnCall>(r.turn);
  ASSERT_EQ(model_calls.size(), 2u);

  // The next call answers with text: the turn ends answered.
  settle(model_calls[1], stage::Outcome::completion(reply({text("all done")})));
  commit();
  ASSERT_NE(outcome(r.turn), nullptr);
  EXPECT_TRUE(std::holds_alternative<agent::TurnOutcome::Replied>(outcome(r.turn)->value));
}

// A settled call whose mark went in is not looked up again while the reply waits, but a
// conversation put on the agent anew meanwhile gets its mark too.
TEST_F(Commit, a_settled_calls_mark_goes_into_a_conversation_put_on_its_agent_while_it_waits) {
  const Running r = running_turn(*this);
  const auto tool_calls = two_tool_calls(*this, r);
  ASSERT_EQ(tool_calls.size(), 2u);
  settle(tool_calls[0], tool_outcome("file text"));
  commit();
  ASSERT_EQ(gantry_core::conversation::read_call_marks(conversation(r.agent).asides).size(), 1u);

  agent::Conversation anew = conversation(r.agent);
  anew.asides.clear();
  // Removing and inserting makes the component newly added rather than changed in place. No call
  // settles between the two commits, so the mark comes back because the conversation is new, not
  // because of a new answer.
  world().remove<agent::Conversation>(r.agent);
  world().insert(r.agent, std::move(anew));
  commit();
  const auto marks = gantry_core::conversation::read_call_marks(conversation(r.agent).asides);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_TRUE(
      std::holds_alternative<gantry_core::conversation::CallMark::Settled>(marks[0].second.value));
}

// A call that settles while another still runs is gone by the next frame (settled effects are
// despawned); its answer still reaches the results, from its settled mark, in the reply's order.
TEST_F(Commit, a_call_despawned_after_settling_still_answers_in_the_replys_order) {
  const Running r = running_turn(*this);
  const auto tool_calls = two_tool_calls(*this, r);
  ASSERT_EQ(tool_calls.size(), 2u);

  // The second call settles first, the reverse of the reply's order, so results put together by
  // time of settling would come out swapped.
  settle(tool_calls[1], tool_outcome("a, b"));
  // This commit has to run before the despawn: it records the answer in the conversation, and
  // afterwards the outcome is gone with the entity.
  commit();
  world().despawn(tool_calls[1]);
  settle(tool_calls[0], tool_outcome("file text"));
  commit();

  const msg::Message& results = last_message(r.agent);
  ASSERT_EQ(std::get<msg::Message::User>(results.value).content.size(), 2u);
  EXPECT_EQ(result_at(results, 0).name, "read");
  EXPECT_EQ(result_text(result_at(results, 0)), "file text");
  EXPECT_EQ(result_at(results, 1).name, "list");
  EXPECT_EQ(result_text(result_at(results, 1)), "a, b");
  EXPECT_EQ(calls_with<turn::TurnCall>(r.turn).size(), 2u);
}

TEST_F(Commit, replies_that_cannot_carry_the_turn_on_fail_it_or_answer_not_run) {
  // An empty reply after a message of tool results.
  {
    const Running r = running_turn(*this);
    settle(r.call, stage::Outcome::completion(
                       reply({tool_call("c1", "read")}, msg::StopReason::Kind::tool_use)));
    commit();
    settle(calls_with<tools::ToolRequest>(r.turn)[0], tool_outcome("ok"));
    commit();
    // Index 1 is the follow-up model call that the committed tool result brought. Its reply has no
    // content at all, so there is no message to end the turn with, and the turn fails instead of
    // counting as answered.
    settle(calls_with<turn::TurnCall>(r.turn)[1], stage::Outcome::completion(reply({})));
    commit();
    ASSERT_NE(outcome(r.turn), nullptr);
    EXPECT_EQ(std::get<agent::TurnOutcome::Failed>(outcome(r.turn)->value).text,
              "the model ended the turn without a message");
  }
  // A reply with tool calls for a turn the user stopped.
  {
    const Running r = running_turn(*this);
    world().insert(r.turn, agent::TurnOutcome::stopped());
    settle(r.call,
           stage::Outcome::completion(reply({tool_call("c1", "read"), tool_call("c2", "list")},
                                            msg::StopReason::Kind::tool_use)));
    commit();
    // No request entities are spawned for a stopped turn, yet both calls get a result in the
    // conversation, so no tool call of the reply is left without an answer.
    EXPECT_TRUE(calls_with<tools::ToolRequest>(r.turn).empty());
    const msg::Message& results = last_message(r.agent);
    EXPECT_EQ(result_text(result_at(results, 0)), "not run: the user stopped the turn");
    EXPECT_EQ(result_text(result_at(results, 1)), "not run: the user stopped the turn");
  }
  // A reply cut off at its length limit inside its second call's arguments.
  {
    const Running r = running_turn(*this);
    auto cut =
        reply({tool_call("c1", "read"), tool_call("c2", "write")}, msg::StopReason::Kind::length);
    // `incomplete_calls` holds call ids. `c1` came through whole and is left to run, hence no
    // outcome yet; `c2` is spawned with its error already on it, as its arguments were cut short.
    cut->incomplete_calls = {"c2"};
    settle(r.call, stage::Outcome::completion(cut));
    commit();
    const auto calls = calls_with<tools::ToolRequest>(r.turn);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(world().has<stage::Outcome>(calls[0]));
    const auto* answer = world().get<stage::Outcome>(calls[1]);
    ASSERT_NE(answer, nullptr);
    const auto& disposition =
        std::get<ServedAnswer::ToolCall>(answer->as_answer()->value).disposition;
    EXPECT_TRUE(std::get<msg::ToolDisposition::Error>(disposition.value)
                    .error.message.starts_with(
                        "Not run: your reply reached the output limit before `write`'s"));
  }
}

TEST_F(Commit, waiting_messages_carry_an_answered_turn_on_by_mode) {
  struct Case {
    std::vector<inbox::DeliveryMode> modes;
    std::vector<bool> delivered;
    bool carries_on;
  };
  using M = inbox::DeliveryMode;
  // A steer message goes ahead of a queued one and takes the inform message with it, while the
  // queued one keeps waiting. Queued alone is delivered and carries the turn on; inform alone is
  // neither delivered nor enough to do so.
  const Case cases[] = {
      {{M::Queue}, {true}, true},
      {{M::Queue, M::Steer, M::Inform}, {false, true, true}, true},
      {{M::Inform}, {false}, false},
  };
  for (const auto& c : cases) {
    const Running r = running_turn(*this);
    std::vector<ecs::Entity> messages;
    for (const M mode : c.modes)
      messages.push_back(accepted_message(r.agent, mode, "later"));
    settle(r.call, stage::Outcome::completion(reply({text("answer")})));
    // The system is run directly rather than through `commit()`, so the counts below are its own
    // work. Two model calls mean the answered one and the next; the turn gets an outcome exactly
    // when no next call was made.
    run(&turn::commit_turn_calls);
    for (std::size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(world().has<inbox::DeliveredIn>(messages[i]), c.delivered[i]) << i;
    }
    EXPECT_EQ(calls_with<turn::TurnCall>(r.turn).size(), c.carries_on ? 2u : 1u);
    EXPECT_EQ(outcome(r.turn) != nullptr, !c.carries_on);
  }
}

TEST_F(Commit, commit_replies_uses_a_successors_answer_and_says_when_a_call_had_none) {
  const Running r = running_turn(*this);
  settle(r.call,
         stage::Outcome::completion(reply({tool_call("c1", "read"), tool_call("c2", "list")},
                                          msg::StopReason::Kind::tool_use)));
  commit();
  const auto calls = calls_with<tools::ToolRequest>(r.turn);
  // The first is retried by a successor that answers; the second settles with nothing.
  stage::Effect child;
  // The successor takes over the parent and a copy of the request, so it belongs to the same reply
  // and has the same tool call id.
  child.parent = world().get<stage::Effect>(calls[0])->parent;
  const ecs::Entity successor = world()
                                    .spawn(*world().get<tools::ToolRequest>(calls[0]),
                                           std::move(child), agent::CallOf{r.turn})
                                    .id();
  // Settled without an outcome, like the second call, but the link to the successor makes the
  // difference: its answer is used, where the second call gets the text for a missing result.
  // Three entities therefore give two results.
  world().insert(calls[0], stage::SupersededBy{successor}, stage::Settled{});
  settle(successor, tool_outcome("second try"));
  world().insert(calls[1], stage::Settled{});
  commit();
  const msg::Message& results = last_message(r.agent);
  ASSERT_EQ(std::get<msg::Message::User>(results.value).content.size(), 2u);
  EXPECT_EQ(result_text(result_at(results, 0)), "second try");
  EXPECT_EQ(result_text(result_at(results, 1)), "the call had no result");
}

}  // namespace
}  // namespace gantry_ecs::testing

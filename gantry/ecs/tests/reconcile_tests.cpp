// Reconciling restored agents: the open calls of a crashed turn spawned with their marks, a
// waiting agent's model call, an idle agent's messages unsent, and a warning per agent without
// effects (the first pass after a restore is in reconcile_first_pass_tests.cpp, the restore itself in
// restore_tests.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "gantry/ecs/inbox/entry.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/restore/restore.h"
#include "gantry/ecs/session/open.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/ecs/turn/systems.h"
#include "gantry/memory/log_lines.h"
#include "gantry/memory/replay.h"
#include "plugin_test_support.h"
#include "reconcile_support.h"
#include "resumed_fixture.h"
#include "saving_fixture.h"

namespace gantry_ecs::testing {
namespace {

using restore::RestoredAgents;
using session_log::Retire;

// Replaces a fresh agent's conversation with the crashed one and checks what reconcile spawns from
// it: one turn, and under it one request per call that has no tool result yet.
TEST(Reconcile, spawns_the_open_calls_of_a_crashed_turn_with_their_marks) {
  SavingWorld saving;
  ecs::World& world = saving.world();
  const ecs::Entity agent = saving.spawn_agent("crashed");
  *world.get_mut<agent::Conversation>(agent) = agent::Conversation(crashed_mid_turn());
  // Read before reconcile takes ids from the same counter. The turn is expected to get the first
  // new one, counter + 1, which the calls then carry as their effect parent.
  const std::uint64_t counter = world.resource<effects::Effects>().counter.load();
  // Each pair holds the agent's depth below its root and its entity, as the restore fills it in; 0
  // is an agent without a parent.
  world.insert_resource(RestoredAgents{{{0, agent}}});
  restore::reconcile(world);
  // Reconciling uses up the list, so a second pass would find no agents to work on.
  EXPECT_FALSE(world.contains_resource<RestoredAgents>());

  const ecs::QueryState<ecs::Entity, const agent::Turn&, const agent::TurnOf&,
                        ecs::With<restore::Restored>>
      turns(world);
  std::vector<ecs::Entity> turn_entities;
  for (const auto& [entity, turn, of] : turns.query(world)) {
    EXPECT_EQ(of.agent, agent);
    EXPECT_EQ(turn.index, 0u);
    turn_entities.push_back(entity);
  }
  // This has to stop the test on a mismatch, because turn_entities[0] is read below.
  ASSERT_EQ(turn_entities.size(), 1u);
  // Opt keeps a call without an Interrupted component in the results. It would then be listed as
  // "no mark" instead of silently dropping out of the comparison.
  const ecs::QueryState<const tools::ToolRequest&, const agent::CallOf&, const stage::Effect&,
                        ecs::Opt<const restore::Interrupted&>, ecs::With<restore::Restored>>
      calls(world);
  std::vector<std::string> seen;
  for (const auto& [request, of, effect, interrupted] : calls.query(world)) {
    EXPECT_EQ(of.turn, turn_entities[0]);
    EXPECT_EQ(effect.parent, counter + 1);
    const auto& id = std::get<msg_alias::CallId::Provider>(request.call.id.value).id;
    std::string result = "no mark";
    // Interrupted with no result stands for a call that was started but never settled. With a
    // result, the text of its Success output is shown, and std::get throws if the disposition is
    // of another kind.
    if (interrupted) {
      result = interrupted->result
                   ? message::tool_result_text(
                         std::get<msg_alias::ToolDisposition::Success>(interrupted->result->value)
                             .output)
                   : "started";
    }
    seen.push_back(id + ": " + result);
  }
  // c2 is absent because its answer is in the conversation, and c3 shows the later of its two
  // marks. The comparison also fixes the order, which follows that of the calls in the reply.
  EXPECT_EQ(seen, (std::vector<std::string>{"c1: started", "c3: second"}));
  // The mark of the call answered already is taken out; the others stay.
  EXPECT_EQ(conversation::read_call_marks(world.get<agent::Conversation>(agent)->asides).size(),
            3u);
}

// Runs the same conversation, a user message without a reply plus two inbox messages, once as it
// is and once halted. The halt alone decides whether the agent counts as waiting or idle.
TEST(Reconcile, a_waiting_agent_gets_a_model_call_and_an_idle_ones_messages_are_unsent) {
  struct Case {
    bool halted;
    std::size_t model_calls;
    std::size_t unsent;
  };
  // Not halted: one model call is spawned and both inbox messages stay due, so unsent is 0.
  // Halted: no model call, and both messages are marked unsent.
  for (const Case c : {Case{false, 1, 0}, Case{true, 0, 2}}) {
    SavingWorld saving;
    ecs::World& world = saving.world();
    const ecs::Entity agent = saving.spawn_agent("waiting");
    {
      // The handle lives only in this block, so it is gone before reconcile works on the same
      // world.
      auto conv = world.get_mut<agent::Conversation>(agent);
      push(*conv, message::Message::user({message::Text{"answer me", {}, {}}}));
      if (c.halted)
        conversation::edit_conversation(
            *conv, conversation::Edit{conversation::Edit::SetHalt{conversation::Halt::kept}});
      for (const char* text : {"first", "second"}) {
        inbox::Incoming waiting;
        waiting.parts.push_back(inbox::MessagePart{inbox::MessagePart::Text{text}});
        inbox::record_in_inbox(*conv, waiting);
      }
    }
    world.insert_resource(RestoredAgents{{{0, agent}}});
    restore::reconcile(world);
    const ecs::QueryState<ecs::Entity, ecs::With<turn::TurnCall>, ecs::With<restore::Restored>>
        model_calls(world);
    std::size_t calls = 0;
    for (const auto entity : model_calls.query(world)) {
      (void)entity;
      ++calls;
    }
    EXPECT_EQ(calls, c.model_calls) << c.halted;
    // Has yields a flag and does not filter, so one pass counts the restored messages and the
    // unsent ones among them. Both cases must find two messages; only the flag differs.
    const ecs::QueryState<const inbox::InboxMark&, ecs::Has<inbox::Unsent>,
                          ecs::With<restore::Restored>, ecs::With<stage::Started>>
        messages(world);
    std::size_t restored = 0;
    std::size_t unsent = 0;
    for (const auto& [mark, is_unsent] : messages.query(world)) {
      (void)mark;
      ++restored;
      unsent += is_unsent ? 1 : 0;
    }
    EXPECT_EQ(restored, 2u);
    EXPECT_EQ(unsent, c.unsent);
  }
}

// Takes away the Effects resource that reconcile needs and checks that it reports this by
// warnings, leaving the world without half-restored entities.
TEST(Reconcile, without_effects_each_agent_is_warned_about_and_nothing_is_spawned) {
  SavingWorld saving;
  ecs::World& world = saving.world();
  const ecs::Entity agent = saving.spawn_agent("crashed");
  *world.get_mut<agent::Conversation>(agent) = agent::Conversation(crashed_mid_turn());
  world.remove_resource<effects::Effects>();
  std::vector<std::string> warnings;
  // The sink writes into the local vector by reference, so it must not stay installed after this
  // test. Other levels are ignored.
  auto previous = ecs::set_log_sink([&](const ecs::LogRecord& record) {
    if (record.level == ecs::LogLevel::Warn) warnings.push_back(std::string(record.message));
  });
  // The same agent is listed twice, so two warnings show that they are given per list entry and
  // that the first failure does not end the pass.
  world.insert_resource(RestoredAgents{{{0, agent}, {0, agent}}});
  restore::reconcile(world);
  // Put back before the assertions, since a failing ASSERT leaves the function at once and would
  // leave the sink pointing at a dead vector.
  ecs::set_log_sink(previous);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(warnings[0].starts_with("could not reconcile a restored agent: "));
  const ecs::QueryState<ecs::Entity, ecs::With<restore::Restored>> spawned(world);
  EXPECT_TRUE(spawned.query(world).is_empty());
}

// The first frame after a crash: the restored turn is stopped, or, carried on, its interrupted
// calls are answered with what the previous run recorded and never run again.

}  // namespace
}  // namespace gantry_ecs::testing

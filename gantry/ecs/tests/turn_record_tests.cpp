// A new turn's place in its agent's conversation (its turn record), the names and defaults that
// spawning turns and model calls gives, and a conversation that leaves its agent saving first.
#include <gtest/gtest.h>

#include "gantry/core/serve/turn_record.h"
#include "gantry/ecs/inbox/restore.h"
#include "gantry/ecs/turn/components.h"
#include "saving_fixture.h"

namespace gantry_ecs::testing {
namespace {

using gantry_core::serve::TurnRecord;

// Collects the agent's asides that read_turn_record accepts, in the order the conversation holds
// them, and skips the rest. The agent must already have a Conversation.
std::vector<TurnRecord> records(ecs::World& world, ecs::Entity agent) {
  std::vector<TurnRecord> out;
  for (const auto& [id, aside] : world.get<agent::Conversation>(agent)->asides) {
    if (auto record = gantry_core::serve::read_turn_record(aside)) out.push_back(*record);
  }
  return out;
}

TEST(TurnRecords, each_new_turn_opens_the_next_record_and_works_for_its_agent) {
  SavingWorld saving;
  ecs::World& world = saving.world();
  const ecs::Entity agent = saving.spawn_agent("agent");
  saving.say(agent, "first");
  const ecs::Entity first = world.spawn(agent::TurnOf{agent}).id();
  // Flushed before the second message is said, so whatever spawning the first turn queued meets a
  // conversation that holds only "first".
  world.flush();
  saving.say(agent, "second");
  const ecs::Entity second = world.spawn(agent::TurnOf{agent}).id();
  world.flush();
  EXPECT_EQ(world.get<agent::Turn>(first)->index, 0u);
  EXPECT_EQ(world.get<agent::Turn>(second)->index, 1u);
  // The spawn gave nothing but TurnOf, so ForAgent here and the name below come from spawning the
  // turn itself.
  EXPECT_EQ(world.get<stage::ForAgent>(second)->agent, agent);
  EXPECT_EQ(world.get<ecs::Name>(second)->value, "turn");
  const std::vector<TurnRecord> opened = records(world, agent);
  ASSERT_EQ(opened.size(), 2u);
  // The turn's own start must agree with the one in its record. The size assertion above ends the
  // test before opened[1] could be read out of range.
  EXPECT_EQ(world.get<agent::Turn>(second)->start, opened[1].start);

  const ecs::Entity call = world.spawn(turn::TurnCall{}, agent::CallOf{second}).id();
  EXPECT_EQ(world.get<ecs::Name>(call)->value, "model call");
  EXPECT_NE(world.get<agent::Partial>(call), nullptr);
}

TEST(TurnRecords, a_restored_turn_continues_an_open_record_and_opens_after_an_ended_one) {
  // With ended false the first turn's record is still open, so the restored turn joins it: one
  // record, index 0. With ended true it opens another: two records, index 1.
  for (const bool ended : {false, true}) {
    SavingWorld saving;
    ecs::World& world = saving.world();
    const ecs::Entity agent = saving.spawn_agent("agent");
    saving.say(agent, "before the crash");
    world.spawn(agent::TurnOf{agent});
    world.flush();
    if (ended) {
      gantry_core::serve::record_turn_end(
          *world.get_mut<agent::Conversation>(agent),
          gantry_core::serve::TurnEnd{gantry_core::serve::TurnEnd::Answered{}});
    }
    // Restored is given in the same spawn as TurnOf. Without it a second turn opens a record of
    // its own even while the first is open, as the test above shows.
    const ecs::Entity restored = world.spawn(agent::TurnOf{agent}, restore::Restored{}).id();
    world.flush();
    EXPECT_EQ(records(world, agent).size(), ended ? 2u : 1u) << ended;
    EXPECT_EQ(world.get<agent::Turn>(restored)->index, ended ? 1u : 0u) << ended;
  }
}

TEST(TurnRecords, a_replaced_conversation_saves_its_last_changes_before_the_new_one) {
  SavingWorld saving;
  ecs::World& world = saving.world();
  const ecs::Entity agent = saving.spawn_agent("agent");
  // The update and the take clear away what spawning the agent announced, so the count below
  // covers only the three messages.
  saving.app.update();
  saving.take<session_log::ConversationChanged>();
  for (const char* text : {"one", "two", "three"})
    saving.say(agent, text);
  // No update runs between the messages and this insert, so the three changes are still unsaved
  // when the old conversation is replaced.
  world.entity(agent).insert(agent::Conversation{});
  EXPECT_EQ(saving.take<session_log::ConversationChanged>().size(), 3u);
  saving.app.update();
  std::vector<std::string> types = saving.stored_types("agent");
  ASSERT_GE(types.size(), 4u);
  // Just the tail is compared, because spawning the agent may have stored entries of its own. The
  // size check above keeps end() - 4 inside the vector.
  EXPECT_EQ(std::vector<std::string>(types.end() - 4, types.end()),
            (std::vector<std::string>{"push", "push", "push", "reset"}));
}

}  // namespace
}  // namespace gantry_ecs::testing

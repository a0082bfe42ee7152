// Forking agents, continued: a saved value that cannot be cloned is left out, and the refusals
// with their reasons (see fork_tests.cpp for what the fork carries on with).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "fork_fixture.h"
#include "gantry/ecs/fork/fork.h"

namespace gantry_ecs {
namespace {

using fork::ForkAgent;
using fork::MessageId;
using testing::Forking;
using testing::SavingWorld;
using testing::sealed_key;

// `Sealed` can be written to the log but its reader returns an error, so the fork has no way to
// rebuild it. The source saves it in the first update and then talks on, so the saved value lies
// before the last exchange rather than at the end of the log.
TEST(Fork, a_saved_value_that_cannot_be_cloned_is_left_out_and_recorded_as_removed) {
  Forking t;
  const ecs::Entity source = t.saving.spawn_agent("source");
  t.saving.say(source, "hello");
  t.reply(source, "hi");
  t.world().insert(source, testing::Sealed{});
  t.saving.app.update();
  t.saving.say(source, "more");
  t.reply(source, "sure");
  t.saving.app.update();
  const auto source_states = t.saving.stored_states("source");
  // Checked first, because a source log without the sealed value would let the later checks pass
  // without testing anything.
  ASSERT_TRUE(
      std::ranges::any_of(source_states, [](const auto& line) { return line.key == sealed_key; }));

  t.world().trigger(ForkAgent{source, std::nullopt});
  ASSERT_EQ(t.announced.size(), 1u);
  const ecs::Entity fork = t.announced[0].fork;
  EXPECT_FALSE(t.world().has<testing::Sealed>(fork));
  // The fork's own saved values reach its log in this update, so the log is read only after it.
  t.saving.app.update();

  const std::string fork_id = t.world().get<agent::AgentId>(fork)->value;
  const auto states = t.saving.stored_states(fork_id);
  // The fork's log may hold several lines for this key, and the newest one decides. Searching from
  // the back finds that line, and its null value is what records the component as removed.
  const auto last_sealed = std::find_if(states.rbegin(), states.rend(),
                                        [](const auto& line) { return line.key == sealed_key; });
  ASSERT_NE(last_sealed, states.rend());
  EXPECT_TRUE(last_sealed->value.is_null());
}

// Each case builds a world that is wrong in one way, asks for a fork, and expects one error notice
// on the source, no announcement and no new agent. The reason is the tail of the notice text, so
// the table needs only the part that differs.
TEST(Fork, refusals_name_their_reason_on_the_source_and_spawn_nothing) {
  enum class Setup { no_agent, gone, not_logged, no_registry, no_message, no_such_message };
  struct Case {
    Setup setup;
    std::string reason;
  };
  const Case cases[] = {
      {Setup::no_agent, "it is no agent"},
      {Setup::gone, "it is no agent"},
      {Setup::not_logged, "the session is not logged"},
      {Setup::no_registry, "the app has no type registry"},
      {Setup::no_message, "the log `quiet` holds no message"},
      {Setup::no_such_message, "the log `source` holds no message MessageId(42)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // The store has to be chosen when the world is built, so this case is set up here and its
    // branch in the switch is empty.
    Forking t(c.setup == Setup::not_logged ? SavingWorld::Store::none : SavingWorld::Store::on);
    ecs::Entity source = t.talkative("source");
    std::optional<MessageId> at;
    switch (c.setup) {
      case Setup::no_agent:
        source = t.world().spawn(ecs::Name{"not an agent"}).id();
        break;
      case Setup::gone:
        // The entity is kept in `source` after the despawn: the request still names it, and so
        // must the notice.
        t.world().despawn(source);
        break;
      case Setup::no_registry:
        t.world().remove_resource<ecs::AppTypeRegistry>();
        break;
      case Setup::no_message:
        source = t.saving.spawn_agent("quiet");
        break;
      case Setup::no_such_message:
        // Two exchanges make four messages, whose ids run from 0 to 3, so 42 names none of them.
        at = MessageId{42};
        break;
      case Setup::not_logged:
        break;
    }
    // Notices raised during setup are taken out here, so the one counted below can only come from
    // the refused fork.
    t.saving.take<agent::Notice>();
    // Counted after the setup, since some cases add an agent or despawn one.
    const std::size_t before = t.agents();

    t.world().trigger(ForkAgent{source, at});

    EXPECT_TRUE(t.announced.empty());
    EXPECT_EQ(t.agents(), before);
    const auto notices = t.saving.take<agent::Notice>();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "Could not fork the agent: " + c.reason);
    EXPECT_EQ(notices[0].agent, source);
    EXPECT_EQ(notices[0].level, agent::NoticeLevel::Error);
  }
}

}  // namespace
}  // namespace gantry_ecs

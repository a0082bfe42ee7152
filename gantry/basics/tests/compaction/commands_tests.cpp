// Compaction on command and its undo: the refusals with their notices, the entities an accepted
// `Compact` starts, and the undo's report.
#include <gtest/gtest.h>

#include <memory>

#include "gantry/basics/compaction/commands.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/memory/store.h"
#include "plugin_test_support.h"

namespace gantry_basics::compaction {
namespace {

namespace agent = gantry_ecs::agent;
using gantry_ecs::agent::Notice;
using gantry_ecs::agent::NoticeLevel;

struct CommandWorld {
  ecs::App app;
  CommandWorld() {
    app.add_plugins(ecs::TimePlugin{}, gantry_ecs::AgentPlugin{});
    app.init_resource<CompactionDefault>();
    add_compact_observers(app);
    app.finish();
    app.cleanup();
  }
  ecs::World& world() { return app.world(); }

  ecs::Entity agent_with(int messages, bool connected) {
    auto spawned = world().spawn(agent::Agent{});
    if (connected) {
      spawned.insert(gantry_ecs::testing::connection_to(
          gantry_ecs::testing::scripted_model({gantry_ecs::testing::reply_of({})})));
    }
    const ecs::Entity id = spawned.id();
    for (int i = 0; i < messages; ++i) {
      std::vector<gantry_core::conversation::Entry> entries(1);
      entries[0].message = std::make_shared<const gantry_core::completion::message::Message>(
          gantry_core::completion::message::Message::user(
              {gantry_core::completion::message::Text{"message " + std::to_string(i), {}, {}}}));
      gantry_core::conversation::add_stop_note(*world().get_mut<agent::Conversation>(id),
                                               std::move(entries));
    }
    world().flush();
    return id;
  }

  template <class E>
  std::vector<Notice> trigger(E event) {
    world().trigger(std::move(event));
    world().flush();
    std::vector<Notice> out;
    world().run_system_cached([&out](ecs::MessageReader<Notice> notices) {
      for (const Notice& notice : notices.read())
        out.push_back(notice);
    });
    return out;
  }
};

TEST(CompactCommand, RefusalsAndTheEntitiesOfAnAcceptedCompact) {
  CommandWorld w;
  ecs::World& world = w.world();
  struct Case {
    const char* name;
    int messages;
    bool connected;
    bool busy;
    std::optional<std::string> notice;  // none: accepted
  };
  const Case cases[] = {
      {"no model, empty conversation", 0, false, false, "No model is connected; pick one first."},
      {"a single entry", 1, true, false, "Nothing to compact yet."},
      {"a turn runs", 3, true, true, "A turn is running; stop it first."},
      {"accepted", 3, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ecs::Entity a = w.agent_with(c.messages, c.connected);
    if (c.busy) {
      world.spawn(agent::TurnOf{a});
      world.flush();
    }
    const std::size_t entities = world.entity_count();
    const auto notices = w.trigger(Compact{a, "the open questions"});
    if (c.notice) {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0], (Notice{*c.notice, a, NoticeLevel::Info}));
      EXPECT_EQ(world.entity_count(), entities);
      continue;
    }
    EXPECT_TRUE(notices.empty());
    ASSERT_TRUE(world.get<agent::ActiveTurn>(a));
    const ecs::Entity turn = world.get<agent::ActiveTurn>(a)->turn;
    EXPECT_EQ(world.get<ecs::Name>(turn)->as_str(), "compaction");
    ASSERT_TRUE(world.get<agent::Calls>(turn));
    ASSERT_EQ(world.get<agent::Calls>(turn)->entities.size(), 1u);
    const ecs::Entity call = world.get<agent::Calls>(turn)->entities[0];
    EXPECT_EQ(world.get<ecs::Name>(call)->as_str(), "summarizing older messages");
    EXPECT_EQ(world.get<gantry_ecs::turn::SideCall>(call)->agent, a);
    EXPECT_EQ(world.get<gantry_ecs::stage::ForAgent>(call)->agent, a);
    EXPECT_TRUE(world.has<gantry_ecs::stage::Effect>(call));
    const Summarizing* summarizing = world.get<Summarizing>(call);
    ASSERT_TRUE(summarizing);
    EXPECT_EQ(summarizing->trigger, SummaryTrigger::asked("the open questions"));
    EXPECT_FALSE(summarizing->reply);
    EXPECT_TRUE(summarizing->first_kept);  // the newest entry stays

    // A second request while that turn runs is refused.
    EXPECT_EQ(w.trigger(Compact{a, ""})[0].text, "A turn is running; stop it first.");
  }
  EXPECT_TRUE(w.trigger(Compact{world.spawn(ecs::Name("not an agent")).id(), ""}).empty());
}

TEST(CompactCommand, UncompactRefusals) {
  CommandWorld w;
  ecs::World& world = w.world();
  const ecs::Entity a = w.agent_with(2, true);
  EXPECT_EQ(w.trigger(Uncompact{a}),
            (std::vector<Notice>{
                {"Cannot undo the compaction: the session is not saved.", a, NoticeLevel::Error}}));

  world.insert_resource(
      gantry_ecs::session_log::SessionStore{std::make_shared<gantry_memory::InMemoryStore>()});
  EXPECT_EQ(w.trigger(Uncompact{a}),
            (std::vector<Notice>{{"Cannot undo the compaction: there is no compaction to undo.", a,
                                  NoticeLevel::Error}}));
  EXPECT_EQ(world.get<agent::Conversation>(a)->messages.size(), 2u);
  EXPECT_FALSE(world.has<agent::ContextStale>(a));

  world.spawn(agent::TurnOf{a});
  world.flush();
  EXPECT_EQ(w.trigger(Uncompact{a})[0].text, "A turn is running; stop it first.");
}

TEST(CompactCommand, PutBackReport) {
  EXPECT_EQ(put_back_text(14, 12'345),
            "Put back the 14 entries the newest compaction summarized; the model now gets about "
            "12k tokens of conversation.");
  EXPECT_EQ(put_back_text(1, 9'999),
            "Put back the 1 entry the newest compaction summarized; the model now gets about 10.0k "
            "tokens of conversation.");
  EXPECT_EQ(put_back_text(0, 10'000),
            "Put back the 0 entries the newest compaction summarized; the model now gets about 10k "
            "tokens of conversation.");
}

}  // namespace
}  // namespace gantry_basics::compaction

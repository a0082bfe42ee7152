// Forking agents: the fork's identity, conversation, saved components, cache key and connection,
// its own log, and the refusals with their reasons.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gantry/core/catalog/model_spec.h"
#include "gantry/ecs/fork/fork.h"
#include "gantry/ecs/model/models.h"
#include "saving_fixture.h"

namespace gantry_ecs::testing {

// A saved component that can be written but never read back, so it cannot be cloned.
struct Sealed {
  static constexpr std::string_view type_path = "gantry_ecs::testing::Sealed";
  Sealed() = default;
  Sealed(Sealed&&) = default;
  Sealed& operator=(Sealed&&) = default;
};

}  // namespace gantry_ecs::testing

template <>
struct ecs::Reflect<gantry_ecs::testing::Sealed> {
  static void describe(TypeBuilder<gantry_ecs::testing::Sealed>& type) {
    using gantry_ecs::testing::Sealed;
    type.opaque()
        .component()
        .serialize([](const Sealed&) { return json::Value("sealed"); },
                   [](const json::Value&) -> std::expected<Sealed, ecs::Error> {
                     return std::unexpected(ecs::Error{"sealed values are not read back"});
                   })
        .data(gantry_ecs::session_log::saved_component<Sealed>());
  }
};

namespace gantry_ecs {
namespace {

namespace msg = gantry_core::completion::message;
namespace conv = gantry_core::conversation;
using fork::ForkAgent;
using fork::MessageId;
using testing::SavingWorld;

constexpr std::string_view sealed_key = "gantry_ecs::testing::Sealed";

struct Forking {
  explicit Forking(SavingWorld::Store store = SavingWorld::Store::on)
      : saving(store, [this](ecs::App& app) {
          app.register_type<testing::Sealed>();
          app.add_observer(ecs::observer(
              [this](ecs::On<fork::AgentForked> forked) { announced.push_back(forked.event()); },
              "test::announced"));
        }) {}

  ecs::World& world() { return saving.world(); }

  void reply(ecs::Entity agent, std::string text) {
    auto conversation = world().get_mut<agent::Conversation>(agent);
    auto content = std::make_shared<const msg::Message>(msg::Message::assistant(
        msg::AssistantMessage{{msg::Text{std::move(text), {}, {}}}, {}, {}}));
    conv::edit_conversation(
        *conversation, conv::Edit{conv::Edit::Push{{conv::Entry{conversation->next_id, std::nullopt,
                                                                std::nullopt, content}}}});
  }
  // A source with two exchanges, saved.
  ecs::Entity talkative(std::string id) {
    const ecs::Entity source = saving.spawn_agent(std::move(id));
    saving.say(source, "hello");
    reply(source, "hi");
    saving.say(source, "more");
    reply(source, "sure");
    return source;
  }
  std::vector<std::string> texts(ecs::Entity agent) {
    std::vector<std::string> out;
    for (const auto& entry : world().get<agent::Conversation>(agent)->messages) {
      std::visit(
          [&](const auto& value) {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, msg::AssistantMessage>) {
              out.push_back(std::get<msg::Text>(value.content.at(0)).text);
            } else if constexpr (std::is_same_v<V, msg::Message::User>) {
              out.push_back(std::get<msg::Text>(value.content.at(0)).text);
            }
          },
          entry->value);
    }
    return out;
  }
  std::size_t agents() {
    std::size_t n = 0;
    world().run_system_cached([&n](ecs::Query<ecs::Entity, ecs::With<agent::Agent>> all) {
      for ([[maybe_unused]] ecs::Entity agent : all)
        ++n;
    });
    return n;
  }

  SavingWorld saving;
  std::vector<fork::AgentForked> announced;
};

model::Connection connection() {
  auto spec = std::make_shared<gantry_core::catalog::ModelSpec>();
  spec->id = "test-model";
  return model::Connection{std::move(spec), nullptr,
                           std::make_shared<const std::string>("model:test/test-model")};
}

TEST(Fork, the_fork_carries_on_from_the_source_with_a_log_of_its_own) {
  struct Case {
    std::optional<std::string> cache_key;
    std::optional<MessageId> at;  // none: the whole conversation
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {"hello", "hi", "more", "sure"}},
      {"", MessageId{1}, {"hello", "hi"}},
      {"shared-prefix", MessageId{3}, {"hello", "hi", "more", "sure"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cache_key.value_or("(no key)"));
    Forking t;
    const ecs::Entity source = t.talkative("source");
    t.world().insert(source, agent::SystemPrompt{"be brief"},
                     agent::ToolAccess::only_these({"read"}), connection());
    if (c.cache_key) t.world().insert(source, agent::CacheKey{*c.cache_key});
    t.saving.app.update();
    // Unsaved when the fork is asked for: the fork still sees it (without a cut).
    t.saving.say(source, "last words");
    t.reply(source, "bye");

    t.world().trigger(ForkAgent{source, c.at});

    ASSERT_EQ(t.announced.size(), 1u);
    const ecs::Entity fork = t.announced[0].fork;
    EXPECT_EQ(t.announced[0].source, source);
    EXPECT_EQ(t.announced[0].at, c.at);
    std::vector<std::string> kept = c.kept;
    if (!c.at) kept.insert(kept.end(), {"last words", "bye"});
    EXPECT_EQ(t.texts(fork), kept);
    EXPECT_EQ(t.world().get<ecs::Name>(fork)->value, "agent");
    const std::string fork_id = t.world().get<agent::AgentId>(fork)->value;
    EXPECT_NE(fork_id, "source");
    EXPECT_EQ(fork_id.size(), 36u);
    EXPECT_EQ(*t.world().get<agent::SystemPrompt>(fork), agent::SystemPrompt{"be brief"});
    EXPECT_EQ(*t.world().get<agent::ToolAccess>(fork), agent::ToolAccess::only_these({"read"}));
    const std::string expected_key =
        c.cache_key && !c.cache_key->empty() ? *c.cache_key : std::string("source");
    EXPECT_EQ(t.world().get<agent::CacheKey>(fork)->key, expected_key);
    EXPECT_EQ(t.world().get<model::Connection>(fork)->entry,
              t.world().get<model::Connection>(source)->entry);
    EXPECT_FALSE(t.world().has<agent::SpawnedBy>(fork));
    EXPECT_FALSE(t.world().has<agent::ActiveTurn>(fork));

    // The fork's log: a header, the copied lines and its own saved values; no reset.
    t.saving.app.update();
    const auto types = t.saving.stored_types(fork_id);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(std::count(types.begin(), types.end(), "reset"), 0);
    // The source goes on, on its own: its log holds everything, and despawning it leaves the fork.
    EXPECT_EQ(t.texts(source).size(), 6u);
    t.world().despawn(source);
    EXPECT_TRUE(t.world().contains(fork));
  }
}

TEST(Fork, without_a_source_connection_the_fork_has_none) {
  Forking t;
  const ecs::Entity source = t.talkative("source");
  t.saving.app.update();
  t.world().trigger(ForkAgent{source, std::nullopt});
  ASSERT_EQ(t.announced.size(), 1u);
  EXPECT_FALSE(t.world().has<model::Connection>(t.announced[0].fork));
}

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
  ASSERT_TRUE(
      std::ranges::any_of(source_states, [](const auto& line) { return line.key == sealed_key; }));

  t.world().trigger(ForkAgent{source, std::nullopt});
  ASSERT_EQ(t.announced.size(), 1u);
  const ecs::Entity fork = t.announced[0].fork;
  EXPECT_FALSE(t.world().has<testing::Sealed>(fork));
  t.saving.app.update();

  const std::string fork_id = t.world().get<agent::AgentId>(fork)->value;
  const auto states = t.saving.stored_states(fork_id);
  const auto last_sealed = std::find_if(states.rbegin(), states.rend(),
                                        [](const auto& line) { return line.key == sealed_key; });
  ASSERT_NE(last_sealed, states.rend());
  EXPECT_TRUE(last_sealed->value.is_null());
}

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
    Forking t(c.setup == Setup::not_logged ? SavingWorld::Store::none : SavingWorld::Store::on);
    ecs::Entity source = t.talkative("source");
    std::optional<MessageId> at;
    switch (c.setup) {
      case Setup::no_agent:
        source = t.world().spawn(ecs::Name{"not an agent"}).id();
        break;
      case Setup::gone:
        t.world().despawn(source);
        break;
      case Setup::no_registry:
        t.world().remove_resource<ecs::AppTypeRegistry>();
        break;
      case Setup::no_message:
        source = t.saving.spawn_agent("quiet");
        break;
      case Setup::no_such_message:
        at = MessageId{42};
        break;
      case Setup::not_logged:
        break;
    }
    t.saving.take<agent::Notice>();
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

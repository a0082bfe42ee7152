// Forking agents: the fork's identity, conversation, saved components, cache key and connection,
// and its own log (fork_refusal_tests.cpp has the saved value left out and the refusals).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fork_fixture.h"
#include "gantry/core/catalog/model_spec.h"
#include "gantry/ecs/fork/fork.h"
#include "gantry/ecs/model/models.h"

namespace gantry_ecs {
namespace {

using fork::ForkAgent;
using fork::MessageId;
using testing::Forking;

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

}  // namespace
}  // namespace gantry_ecs

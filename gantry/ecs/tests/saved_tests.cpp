// Saved components: every change of a saved component on an agent (or of a saved resource) becomes
// one state record at the end of its frame, removals become null, equal values and unsaved types
// write nothing, and a new agent's first values wait for its log's next write.
#include <gtest/gtest.h>

#include <functional>

#include "saving_fixture.h"

namespace gantry_ecs {
namespace testing {

// A saved component whose serialiser fails for a broken value.
struct Fragile {
  // This string turns up twice below: inside the error event's text, and as the record's key when
  // the value can be written.
  static constexpr std::string_view type_path = "gantry_ecs::testing::Fragile";
  bool broken = false;
};

}  // namespace testing
}  // namespace gantry_ecs

// The project's namespaces are closed first because a specialisation may only be declared in a
// namespace that encloses the template's own.
template <>
struct ecs::Reflect<gantry_ecs::testing::Fragile> {
  static void describe(TypeBuilder<gantry_ecs::testing::Fragile>& type) {
    using gantry_ecs::testing::Fragile;
    type.opaque()
        .component()
        .serialize(
            [](const Fragile& value) {
              // The text thrown here comes back as the end of the error event that the last but
              // one test expects. A value that isn't broken becomes an empty object.
              if (value.broken) throw std::runtime_error("the value is broken");
              return json::Value::object();
            },
            [](const json::Value&) { return Fragile{}; })
        .data(gantry_ecs::session_log::saved_component<Fragile>());
  }
};

namespace gantry_ecs {
namespace {

using testing::SavingWorld;
using testing::StateLine;

// A record's key is the full path of the component's type, unless the saved keys table gives that
// type another one.
constexpr std::string_view tool_access = "gantry_ecs::agent::ToolAccess";
constexpr std::string_view system_prompt = "gantry_ecs::agent::SystemPrompt";
constexpr std::string_view context_stale = "gantry_ecs::agent::ContextStale";
constexpr std::string_view last_usage = "gantry_ecs::agent::LastUsage";

// A world with one agent whose log was written once already.
struct SettledAgent {
  // The message has to come before the update: it makes the log write, which carries the first
  // values to the store. Counting afterwards leaves the tool access line out of what new_states()
  // returns.
  SettledAgent() {
    agent = saving.spawn_agent("agent");
    saving.say(agent, "hello");
    saving.app.update();
    written = saving.stored_states("agent").size();
  }
  // The state lines the store received since the last call.
  std::vector<StateLine> new_states() {
    auto states = saving.stored_states("agent");
    // The store is read from its start each time, so the first `written` lines are skipped. This
    // relies on the log only growing: a shorter list would put the start past the end.
    std::vector<StateLine> out(states.begin() + static_cast<std::ptrdiff_t>(written), states.end());
    written = states.size();
    return out;
  }
  SavingWorld saving;
  ecs::Entity agent;
  std::size_t written = 0;
};

TEST(SavedComponents, a_new_agents_first_values_wait_for_its_logs_next_write) {
  SavingWorld saving;
  const ecs::Entity agent = saving.spawn_agent("agent");
  saving.app.update();
  // Only tool access: no cache key yet, no last usage, an empty system prompt and no reasoning
  // setting are nothing to write.
  const std::vector<StateLine> first = {{std::string(tool_access), json::Value("All")}};
  // This check shows that the value was captured. The next one alone would not, since
  // stored_states() is also empty for a log that can't be read.
  EXPECT_EQ(saving.pending_states("agent"), first);
  EXPECT_TRUE(saving.stored_states("agent").empty());

  // The message is what gets the log written. The held line goes out with it, once and unchanged.
  saving.say(agent, "hello");
  saving.app.update();
  EXPECT_EQ(saving.stored_states("agent"), first);
}

TEST(SavedComponents, the_value_that_opened_a_log_is_removed_like_any_other) {
  SavingWorld saving;
  const ecs::Entity agent =
      saving.world().spawn(agent::Agent{}, agent::AgentId{"agent"}, agent::ContextStale{}).id();
  saving.app.update();
  // The first value is still pending at this point. The removal must not cancel it: both records
  // are expected, in the order they happened.
  saving.world().remove<agent::ContextStale>(agent);
  saving.say(agent, "hello");
  saving.app.update();
  std::vector<StateLine> stale;
  for (const auto& state : saving.stored_states("agent")) {
    if (state.key == context_stale) stale.push_back(state);
  }
  // An empty object records that the component is there, and a null value records its removal.
  EXPECT_EQ(stale, (std::vector<StateLine>{{std::string(context_stale), json::Value::object()},
                                           {std::string(context_stale), json::Value()}}));
}

TEST(SavedComponents, each_change_of_an_existing_agent_is_written_in_its_frame) {
  using agent::ContextStale;
  using agent::SystemPrompt;
  using agent::ToolAccess;
  // One change, the exact state lines its frame must add, and a label printed on failure. An empty
  // list means the frame adds none.
  struct Step {
    const char* what;
    std::function<void(ecs::World&, ecs::Entity)> change;
    std::vector<StateLine> written;
  };
  // No cost is set, so the expected record holds just the token counts and `through`.
  gantry_core::completion::Anchor anchor;
  anchor.usage.input_tokens = 120;
  anchor.usage.output_tokens = 8;
  anchor.through = 3;
  // The steps share one agent and build on each other, so their order matters. For example, the
  // repeated tool access writes nothing only because the step before it wrote the same value. The
  // despawn has to stay last, as it ends the agent the others change.
  const Step steps[] = {
      {"only two tools",
       [](ecs::World& w, ecs::Entity a) {
         w.insert(a, ToolAccess::only_these({"read", "grep"}));
       },
       {{std::string(tool_access), json::Value{{"Only", {"read", "grep"}}}}}},
      {"the same access again",
       [](ecs::World& w, ecs::Entity a) {
         w.insert(a, ToolAccess::only_these({"read", "grep"}));
       },
       {}},
      {"a system prompt",
       [](ecs::World& w, ecs::Entity a) { w.insert(a, SystemPrompt{"brief"}); },
       {{std::string(system_prompt), json::Value("brief")}}},
      {"the prompt emptied",
       [](ecs::World& w, ecs::Entity a) { w.insert(a, SystemPrompt{}); },
       {{std::string(system_prompt), json::Value()}}},
      {"emptied again", [](ecs::World& w, ecs::Entity a) { w.insert(a, SystemPrompt{}); }, {}},
      {"stale",
       [](ecs::World& w, ecs::Entity a) { w.insert(a, ContextStale{}); },
       {{std::string(context_stale), json::Value::object()}}},
      {"no longer stale",
       [](ecs::World& w, ecs::Entity a) { w.remove<ContextStale>(a); },
       {{std::string(context_stale), json::Value()}}},
      {"stale again",
       [](ecs::World& w, ecs::Entity a) { w.insert(a, ContextStale{}); },
       {{std::string(context_stale), json::Value::object()}}},
      {"removed and put back before the run",
       [](ecs::World& w, ecs::Entity a) {
         // Both changes fall in one frame, so only the value at its end counts: one record with
         // "back" and no null before it.
         w.remove<SystemPrompt>(a);
         w.insert(a, SystemPrompt{"back"});
       },
       {{std::string(system_prompt), json::Value("back")}}},
      {"a usage without cost",
       [anchor](ecs::World& w, ecs::Entity a) { w.insert(a, agent::LastUsage{anchor}); },
       {{std::string(last_usage),
         json::Value{{"usage", {{"input_tokens", 120}, {"output_tokens", 8}}}, {"through", 3}}}}},
      {"an unsaved component",
       [](ecs::World& w, ecs::Entity a) {
         w.insert(a, agent::Partial{"text", ""});
       },
       {}},
      {"the agent despawned", [](ecs::World& w, ecs::Entity a) { w.despawn(a); }, {}},
  };
  SettledAgent settled;
  for (const Step& step : steps) {
    step.change(settled.saving.world(), settled.agent);
    settled.saving.app.update();
    // Reading the new lines also moves the count on, so a step that fails does not shift what the
    // next one sees.
    EXPECT_EQ(settled.new_states(), step.written) << step.what;
  }
}

TEST(SavedComponents, changes_made_while_the_log_takes_no_writes_are_not_written_later) {
  SavingWorld saving(SavingWorld::Store::off);
  const ecs::Entity agent = saving.spawn_agent("agent");
  saving.world().insert(agent, agent::SystemPrompt{"unsaved"});
  // This frame passes with saving off, which uses up the change: switching on afterwards does not
  // bring it back.
  saving.app.update();
  saving.log().switch_on();
  saving.say(agent, "hello");
  saving.app.update();
  // The tool access from the spawn is missing too, so first values are not caught up on either.
  EXPECT_TRUE(saving.stored_states("agent").empty());

  saving.world().insert(agent, agent::SystemPrompt{"saved"});
  saving.app.update();
  EXPECT_EQ(saving.stored_states("agent"),
            (std::vector<StateLine>{{std::string(system_prompt), json::Value("saved")}}));
}

TEST(SavedComponents, the_saved_keys_table_renames_a_types_key) {
  SettledAgent settled;
  // The entry is added after the agent has settled, so the table must take effect on a running
  // world.
  settled.saving.world().resource_mut<restore::SavedKeys>()->key_of_type.emplace(
      "gantry_ecs::agent::CacheKey", "cache");
  settled.saving.world().insert(settled.agent, agent::CacheKey{"shared"});
  settled.saving.app.update();
  EXPECT_EQ(settled.new_states(), (std::vector<StateLine>{{"cache", json::Value("shared")}}));
}

TEST(SavedComponents, a_saved_resource_goes_to_the_session_log_and_is_never_removed) {
  SettledAgent settled;
  ecs::World& world = settled.saving.world();
  world.insert_resource(agent::SystemPrompt{"for everyone"});
  // Setting the resource is not enough to get the session log written, so an agent's message goes
  // with it.
  settled.saving.say(settled.agent, "the session log is written with the agent's");
  settled.saving.app.update();
  const std::vector<StateLine> written = {
      {std::string(system_prompt), json::Value("for everyone")}};
  EXPECT_EQ(settled.saving.stored_states("session"), written);

  world.remove_resource<agent::SystemPrompt>();
  // A second write gives a null record its chance to appear. The list staying at one line shows
  // that none was made.
  settled.saving.say(settled.agent, "again");
  settled.saving.app.update();
  EXPECT_EQ(settled.saving.stored_states("session"), written);
}

TEST(SavedComponents, a_value_that_cannot_be_serialised_is_skipped_with_an_error_event) {
  // The type is registered through the hook that runs before the app is finished, and in this
  // world alone, so the logger list in the last test does not include it.
  SavingWorld saving(SavingWorld::Store::on,
                     [](ecs::App& app) { app.register_type<testing::Fragile>(); });
  const ecs::Entity broken = saving.spawn_agent("broken");
  const ecs::Entity fine = saving.spawn_agent("fine");
  saving.world().insert(broken, testing::Fragile{true});
  saving.world().insert(fine, testing::Fragile{false});
  saving.say(broken, "hello");
  saving.say(fine, "hello");
  saving.app.update();

  // The capture takes errors from every target and all events of the session log, so this also
  // proves that the healthy agent caused none.
  EXPECT_EQ(saving.events.take(),
            std::vector<std::string>{
                "gantry_ecs::session_log: not logging gantry_ecs::testing::Fragile: the value is "
                "broken"});
  auto keys = [&](std::string_view log) {
    std::vector<std::string> out;
    for (const auto& state : saving.stored_states(log))
      out.push_back(state.key);
    return out;
  };
  // Only the failing component is left out: the same agent's tool access is still written, and so
  // is the other agent's value.
  EXPECT_EQ(keys("broken"), std::vector<std::string>{std::string(tool_access)});
  EXPECT_EQ(keys("fine"),
            (std::vector<std::string>{std::string(tool_access), "gantry_ecs::testing::Fragile"}));

  // The next change is tried again.
  saving.world().insert(broken, testing::Fragile{false});
  saving.app.update();
  EXPECT_EQ(keys("broken").back(), "gantry_ecs::testing::Fragile");
}

TEST(SavedComponents, each_saved_type_gets_one_logger_in_the_saving_set) {
  SavingWorld saving;
  std::vector<std::string> loggers;
  ecs::Schedule* last = saving.world().schedules().get(ecs::Last{});
  ASSERT_NE(last, nullptr);
  // The schedule is built before its systems are listed, and a failed build ends the test here.
  ASSERT_TRUE(last->build(saving.world()).has_value());
  for (const ecs::System* system : last->systems_in_order()) {
    if (system->name().starts_with("gantry_ecs::session_log::log_changed<")) {
      loggers.push_back(system->name());
    }
  }
  // Sorting keeps the check independent of run order. A type with two loggers would still show up
  // as a repeated name.
  std::sort(loggers.begin(), loggers.end());
  EXPECT_EQ(loggers, (std::vector<std::string>{
                         "gantry_ecs::session_log::log_changed<gantry_ecs::agent::CacheKey>",
                         "gantry_ecs::session_log::log_changed<gantry_ecs::agent::ContextStale>",
                         "gantry_ecs::session_log::log_changed<gantry_ecs::agent::LastUsage>",
                         "gantry_ecs::session_log::log_changed<gantry_ecs::agent::SystemPrompt>",
                         "gantry_ecs::session_log::log_changed<gantry_ecs::agent::ToolAccess>",
                         "gantry_ecs::session_log::log_changed<gantry_ecs::model::ModelChoice>",
                         "gantry_ecs::session_log::log_changed<gantry_ecs::model::"
                         "ReasoningSetting>"}));
}

}  // namespace
}  // namespace gantry_ecs

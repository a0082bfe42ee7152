// The session records and the "spent" and "ctx" resume labels.
#include <gtest/gtest.h>

#include <limits>

#include "gantry/basics/sessions/agents.h"
#include "gantry/basics/sessions/sessions.h"
#include "gantry/basics/telemetry/resume.h"
#include "gantry/ecs/saved/saved.h"
#include "gantry/ecs/session/session_log.h"

namespace {

using namespace gantry_basics;
using namespace gantry_basics::telemetry;
namespace agent = gantry_ecs::agent;
using gantry_core::completion::Usage;
using sessions::ResumeLabel;

// Short name for an absent token figure in the tables below.
std::optional<std::uint64_t> none = std::nullopt;

TEST(ResumeLabels, SpentText) {
  struct Case {
    std::uint64_t calls, unpriced;
    double cost;
    std::optional<std::uint64_t> input, output;
    const char* text;
  };
  // No calls give no text. With 2 of 10 calls unpriced the cost gets a plus sign, as it is only a
  // lower bound. With all calls unpriced the tokens stand in: 12,000 and 345 make 12,345, shown as
  // 12k.
  const Case cases[] = {
      {0, 0, 0, none, none, ""},
      {10, 0, 0.0421, none, none, "$0.042 spent"},
      {10, 2, 12.5, none, none, "$12.50+ spent"},
      {10, 0, 1.0, none, none, "$1.00 spent"},
      {3, 3, 0, 12'000, 345, "12k tokens spent"},
      {3, 3, 0, none, 800, "800 tokens spent"},
  };
  for (const Case& c : cases) {
    usage::UsageTotals total;
    total.calls = c.calls;
    total.unpriced = c.unpriced;
    total.cost = c.cost;
    total.tokens.input_tokens = c.input;
    total.tokens.output_tokens = c.output;
    EXPECT_EQ(resume::spent_text(total), c.text) << c.text;
  }
}

TEST(ResumeLabels, ContextText) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::optional<std::uint64_t> total, input, output;
    bool stale;
    const char* text;
  };
  // A reported total wins over the parts, so 45,200 is shown and not 1 + 1. Without it input and
  // output are added, 9,000 + 500 giving 9.5k. A missing output counts as 0, but a missing input
  // leaves the text empty. Stale usage reads "?" whatever the figures.
  const Case cases[] = {
      {45'200, 1, 1, false, "ctx 45k"},
      {none, 9'000, 500, false, "ctx 9.5k"},
      {none, 9'000, none, false, "ctx 9.0k"},
      {none, none, 500, false, ""},
      {45'200, none, none, true, "ctx ?"},
      {none, max, 10, false, "ctx "},  // completed below: saturates at the largest count
  };
  for (const Case& c : cases) {
    Usage u;
    u.total_tokens = c.total;
    u.input_tokens = c.input;
    u.output_tokens = c.output;
    std::string expected = c.text;
    // The sum of the largest count and 10 must stay at the largest count. Its long text is built
    // by the formatter instead of being written out in the table.
    if (c.input == max) expected += usage::format_token_count(max);
    EXPECT_EQ(resume::context_text(&u, c.stale), expected) << c.text;
  }
  EXPECT_EQ(resume::context_text(nullptr, false), "");
  // Staleness is decided before the usage is looked at, so it shows even when there is none.
  EXPECT_EQ(resume::context_text(nullptr, true), "ctx ?");
}

// One label of each sort with the systems that fill them, and a count of label changes that shows
// whether a text was written without need.
struct Labels {
  ecs::App app;
  ecs::Entity spent, context;
  std::shared_ptr<int> changes = std::make_shared<int>(0);
  Labels() {
    sessions::register_session_types(app);
    app.insert_resource(usage::SessionUsage{});
    spent = app.world().spawn(ResumeLabel{"spent", ""}, resume::Spent{}).id();
    context = app.world().spawn(ResumeLabel{"ctx", ""}, resume::Context{}).id();
    // The spent label is only worked out again when the session usage is marked changed, while the
    // context system has no such condition and runs in each update.
    app.add_systems(ecs::PostUpdate{},
                    ECS_SYSTEM(gantry_basics::telemetry::resume::label_usage)
                        .run_if(ecs::resource_changed<usage::SessionUsage>()),
                    ECS_SYSTEM(gantry_basics::telemetry::resume::label_context));
    // Last comes after PostUpdate, so a label written in an update is counted in that same update.
    app.add_systems(ecs::Last{},
                    ecs::system(
                        [changes = changes](ecs::Query<ecs::Entity, ecs::Changed<ResumeLabel>> q) {
                          *changes += static_cast<int>(q.count());
                        },
                        "count_label_changes"));
  }
  ecs::Entity agent(std::string id, std::optional<std::uint64_t> total, bool spawned = false) {
    Usage u;
    u.total_tokens = total;
    auto e = app.world().spawn(agent::Agent{}, agent::AgentId{std::move(id)},
                               agent::LastUsage{gantry_core::completion::Anchor{u, 0}});
    // The agent is named as its own spawner, because for these tests only the presence of the
    // component matters.
    if (spawned) e.insert(agent::SpawnedBy{e.id()});
    return e.id();
  }
  // Runs one update before reading, so each call also advances the change counter's frame.
  std::string text(ecs::Entity label) {
    app.update();
    return app.world().get<ResumeLabel>(label)->text;
  }
};

TEST(ResumeLabels, ContextFollowsTheMainAgentOnly) {
  Labels l;
  EXPECT_EQ(l.text(l.context), "");
  l.agent("b-child", 900'000, true);
  EXPECT_EQ(l.text(l.context), "ctx 900k");  // every agent spawned: the smallest id
  l.agent("m-main", 45'200);
  // Neither of these two was spawned by another agent, so both go before b-child although its id
  // is smaller. Between them m-main wins by the order of ids.
  l.agent("z-other", 1'000);
  EXPECT_EQ(l.text(l.context), "ctx 45k");
  // A smaller id takes over from the agent shown so far; the choice is not fixed once made.
  const ecs::Entity first = l.agent("a-first", 2'000);
  EXPECT_EQ(l.text(l.context), "ctx 2.0k");
  l.app.world().insert(first, agent::ContextStale{});
  EXPECT_EQ(l.text(l.context), "ctx ?");
  l.app.world().insert(first, agent::LastUsage{});
  // The stale mark has to go as well, since it would otherwise keep the text at "?" and hide the
  // missing usage.
  l.app.world().remove<agent::ContextStale>(first);
  EXPECT_EQ(l.text(l.context), "");
  EXPECT_EQ(l.app.world().get<ResumeLabel>(l.context)->tag, "ctx");
}

TEST(ResumeLabels, UnchangedTextsAreNotRewritten) {
  Labels l;
  l.agent("main", 45'200);
  EXPECT_EQ(l.text(l.context), "ctx 45k");
  EXPECT_EQ(*l.changes, 2);  // both labels were new to the counter
  {
    // The block ends the mutable access before the next update runs the systems that use the same
    // resource.
    auto session = l.app.world().resource_mut<usage::SessionUsage>();
    session->usage.total.calls = 10;
    session->usage.total.cost = 0.0421;
  }
  EXPECT_EQ(l.text(l.spent), "$0.042 spent");
  // Only the spent label changed; the context system ran as well but found its text unchanged.
  EXPECT_EQ(*l.changes, 3);
  // Marks the resource without altering it, so the spent system runs again and arrives at the same
  // text, which must not count as a change.
  l.app.world().resource_mut<usage::SessionUsage>().set_changed();
  l.text(l.spent);
  l.text(l.spent);
  EXPECT_EQ(*l.changes, 3);
}

TEST(SessionRecords, RelationshipReflectionAndSavedForm) {
  ecs::App app;
  sessions::register_session_types(app);
  // Called twice on purpose: registering the same types again must be harmless.
  sessions::register_session_types(app);
  ecs::World& world = app.world();
  using namespace sessions::agents;
  const ecs::Entity a = world.spawn().id();
  const ecs::Entity b = world.spawn().id();
  const ecs::Entity column = world.spawn(AgentColumn{"spent", "$1.00"}, ColumnOf{a}).id();
  // Carries out queued commands, so that the list on the other side of the relationship is up to
  // date before it is read.
  world.flush();
  EXPECT_EQ(world.get<AgentColumns>(a)->entities, std::vector{column});
  // Inserting the component again moves the column: it must leave the list of a as well as join
  // that of b.
  world.insert(column, ColumnOf{b});
  world.flush();
  // Accepts both outcomes for a list that has lost its last member, the component removed or left
  // empty.
  EXPECT_FALSE(world.get<AgentColumns>(a) && !world.get<AgentColumns>(a)->entities.empty());
  EXPECT_EQ(world.get<AgentColumns>(b)->entities, std::vector{column});

  auto registry = world.resource<ecs::AppTypeRegistry>().read();
  // ColumnOf changes only by a whole insertion.
  const auto* column_of = registry->get<ColumnOf>()->data<ecs::ReflectComponent>();
  ASSERT_NE(column_of, nullptr);
  EXPECT_FALSE(column_of->apply);
  // A label from a reflected value with only its text gets an empty tag.
  auto label = registry->get<ResumeLabel>()->data<ecs::ReflectFromReflect>()->from(
      *json::parse(R"({"text": "ctx 1k"})"));
  ASSERT_TRUE(label);
  EXPECT_EQ(*label->get<ResumeLabel>(), (ResumeLabel{"", "ctx 1k"}));
  EXPECT_NE(sessions::SessionTitle{}, (sessions::SessionTitle{"", ""}));
  // The shown agent is saved as a JSON string.
  const auto* serialize = registry->get<ShownId>();
  ASSERT_NE(serialize, nullptr);
  EXPECT_TRUE(serialize->has<gantry_ecs::session_log::SavedComponent>());
  const ShownId shown{"abc"};
  // The plain string, not an object with a field, is the form that saved sessions contain.
  EXPECT_EQ(ecs::to_json(*serialize, &shown).value(), json::Value("abc"));
  auto read = ecs::from_json(*serialize, json::Value(""));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read->get<ShownId>(), ShownId{});
  // ... and read back so by a resumed session.
  auto restored =
      gantry_ecs::session_log::read_saved_value(serialize->path(), json::Value("abc"), *registry);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(*restored->get<ShownId>(), shown);

  // A reflected switch request reaches the observers of the event.
  auto asked = std::make_shared<std::vector<std::optional<std::string>>>();
  app.add_observer([asked](ecs::On<sessions::SwitchSession> on) { asked->push_back(on->session); });
  const auto* event = registry->get<sessions::SwitchSession>()->data<ecs::ReflectEvent>();
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(event->trigger(world, *json::parse(R"({"session": "fix-tests"})")));
  // A null session must arrive as an empty optional, distinct from any name.
  ASSERT_TRUE(event->trigger(world, *json::parse(R"({"session": null})")));
  // No update runs in between, so the observers are called within trigger() itself.
  EXPECT_EQ(*asked, (std::vector<std::optional<std::string>>{"fix-tests", std::nullopt}));

  // Despawning the target of the relationship takes its columns along, so none is left pointing at
  // a dead entity.
  app.world().despawn(b);
  world.flush();
  EXPECT_FALSE(world.contains(column));
}

}  // namespace

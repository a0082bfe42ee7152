// Agent activity: the derived status and tool list for the states an agent's work can be in.
#include "gantry/basics/activity/activity.h"

#include <gtest/gtest.h>

#include <functional>

#include "ecs/ecs.h"

namespace {

using namespace gantry_basics::activity;
using namespace std::chrono_literals;
namespace agent = gantry_ecs::agent;
namespace stage = gantry_ecs::stage;
using gantry_harness::ask::Ask;
using gantry_harness::progress::ToolProgress;

// One agent with a running turn or none; helpers build its work by hand, as the stages would.
struct Fixture {
  ecs::App app;
  ecs::Entity agent;
  std::optional<ecs::Entity> turn;
  // Full lists of the entities made so far. Each helper adds to its list and inserts the whole of
  // it again, because inserting a component replaces the earlier value.
  std::vector<ecs::Entity> calls;
  std::vector<ecs::Entity> work;

  // No Activity is inserted here by hand, although run() reads one from the agent.
  Fixture() {
    app.add_plugins(ActivityPlugin{});
    agent = world().spawn(agent::Agent{}).id();
  }
  ecs::World& world() { return app.world(); }

  // Must come before call() and tool(), which dereference the turn. Cases that never call it
  // describe an agent between turns.
  void start_turn() {
    turn = world().spawn(ecs::Name("turn")).id();
    world().insert(agent, agent::ActiveTurn{*turn});
  }
  // Spawns an effect and lists it among the turn's calls. The list keeps the order of creation,
  // which decides between several backed-off calls and sets the order of the tool rows.
  ecs::Entity call(auto&&... components) {
    const ecs::Entity e = world().spawn(stage::Effect{}, components...).id();
    calls.push_back(e);
    world().insert(*turn, agent::Calls{calls});
    return e;
  }
  // The request with its function name is what makes the effect a tool call; further components
  // such as Waiting or Settled put it in a particular state.
  ecs::Entity tool(std::string name, auto&&... components) {
    gantry_ecs::tools::ToolRequest request;
    request.call.function.name = std::move(name);
    return call(std::move(request), components...);
  }
  // Like call(), but the effect is listed on the agent instead of the turn, so it needs no running
  // turn and still counts after one ends.
  ecs::Entity worked(auto&&... components) {
    const ecs::Entity e = world().spawn(stage::Effect{}, components...).id();
    work.push_back(e);
    world().insert(agent, stage::AgentWork{work});
    return e;
  }
  // Replaces the whole hold list of the entity, so all of its holds must be given in one call.
  void hold(ecs::Entity held, std::vector<ecs::Entity> holds) {
    world().insert(held, stage::Holds{std::move(holds)});
  }
  // One update is enough to derive the activity. The result is a copy, so it stays valid when
  // later steps change the world.
  Activity run() {
    app.update();
    return *world().get<Activity>(agent);
  }
};

// An ask that is not inline shows at once, while an inline one is left out as long as a turn runs.
Ask question(std::string title, bool is_inline = false) {
  Ask ask;
  ask.title = std::move(title);
  ask.inline_ = is_inline;
  return ask;
}

ToolActivity tool_row(std::string name, bool waiting = false, std::vector<std::string> held = {},
                      std::optional<std::string> progress = {}) {
  return ToolActivity{std::move(name), waiting, std::move(held), std::move(progress)};
}

// The setup runs on a fresh fixture, followed by a single update; both the status and the full
// tool list must then match.
struct Case {
  const char* name;
  std::function<void(Fixture&)> setup;
  ActivityStatus status;
  std::vector<ToolActivity> tools;
};

TEST(Activity, StatusAndToolsFollowTheAgentsWork) {
  // Far enough ahead that no wait based on it can run out during the test. The cases capture it by
  // value.
  const auto far = std::chrono::steady_clock::now() + 1h;
  const Case cases[] = {
      {"new agent", [](Fixture&) {}, status::Idle{}, {}},
      {"turn without calls", [](Fixture& f) { f.start_turn(); }, status::Thinking{}, {}},
      {"turn entity gone",
       [](Fixture& f) {
         f.start_turn();
         // The despawned turn has no calls left to look at, yet the agent is expected to be
         // Thinking and not Idle.
         f.world().despawn(*f.turn);
       },
       status::Thinking{},
       {}},
      {"only white space streamed",
       [](Fixture& f) {
         f.start_turn();
         // The no-break space and the ideographic space lie outside ASCII, so a test for ASCII
         // blanks alone would report Writing here.
         f.call(agent::Partial{" \n\t\u00a0\u3000", ""});
       },
       status::Thinking{},
       {}},
      {"reasoning alone",
       [](Fixture& f) {
         f.start_turn();
         // The second field is the reasoning text; it does not count as writing however much of it
         // has arrived.
         f.call(agent::Partial{"", "let me think"});
       },
       status::Thinking{},
       {}},
      {"visible text",
       [](Fixture& f) {
         f.start_turn();
         // One visible character after the white space is enough for Writing.
         f.call(agent::Partial{"\n H", ""});
       },
       status::Writing{},
       {}},
      {"settled or superseded partial does not write",
       [](Fixture& f) {
         f.start_turn();
         f.call(agent::Partial{"done", ""}, stage::Settled{});
         // The agent only serves as an existing entity to point at; the mark itself takes the
         // partial out of account.
         f.call(agent::Partial{"old", ""}, stage::SupersededBy{f.agent});
       },
       status::Thinking{},
       {}},
      {"tool call beside streaming text",
       [](Fixture& f) {
         f.start_turn();
         f.call(agent::Partial{"text", ""});
         // A running tool outranks streamed text, and its progress text is carried into the row.
         f.tool("read", ToolProgress{"3 of 9"});
       },
       status::RunningTools{},
       {tool_row("read", false, {}, "3 of 9")}},
      {"tool with an outcome still runs but is not listed",
       [](Fixture& f) {
         f.start_turn();
         // An outcome without Settled is an in-between state: the row disappears at once, but the
         // status stays RunningTools until the effect settles.
         f.tool("read", stage::Outcome::text("ok"));
       },
       status::RunningTools{},
       {}},
      {"settled tool neither runs nor is listed",
       [](Fixture& f) {
         f.start_turn();
         f.tool("read", stage::Settled{});
       },
       status::Thinking{},
       {}},
      {"second tool waits behind named, empty-named and unnamed holds",
       [](Fixture& f) {
         f.start_turn();
         f.tool("write");
         // Waiting sets the row's waiting flag; the texts of what it waits for come from the holds
         // given below.
         const ecs::Entity second = f.tool("edit", stage::Waiting{});
         const ecs::Entity named = f.world().spawn(ecs::Name("approval")).id();
         // An empty name is still a name and is shown as "", unlike a hold that has no Name at
         // all.
         const ecs::Entity empty = f.world().spawn(ecs::Name("")).id();
         const ecs::Entity unnamed = f.world().spawn(stage::Waiting{}).id();
         const ecs::Entity gone = f.world().spawn(stage::Waiting{}).id();
         // The dead entity stays in the hold list and must not be skipped: it gets the same
         // "unnamed hold" text as a live one without a name, so four holds give four texts.
         f.world().despawn(gone);
         f.hold(second, {named, empty, unnamed, gone});
       },
       status::RunningTools{},
       {tool_row("write"),
        tool_row("edit", true, {"approval", "", "unnamed hold", "unnamed hold"})}},
      {"plugin effect of the turn beats tools",
       [](Fixture& f) {
         f.start_turn();
         f.tool("read");
         // A call with a name but no tool request counts as a plugin effect. It decides the status
         // while the tool row is still listed.
         f.call(ecs::Name("summary"));
       },
       status::Busy{"summary"},
       {tool_row("read")}},
      {"plugin effect with an empty name",
       [](Fixture& f) {
         f.start_turn();
         // Having a Name is what counts, even an empty one; the case further down without any Name
         // stays Idle.
         f.call(ecs::Name(""));
       },
       status::Busy{""},
       {}},
      {"messages, turn calls and settled effects are no plugin effects",
       [](Fixture& f) {
         f.start_turn();
         // All three effects have names, so only their other components can keep the status from
         // becoming Busy.
         f.call(ecs::Name("message"), gantry_ecs::inbox::Incoming{});
         f.call(ecs::Name("turn call"), gantry_ecs::turn::TurnCall{});
         f.call(ecs::Name("done"), stage::Settled{});
       },
       status::Thinking{},
       {}},
      {"the first backed-off call decides",
       [far](Fixture& f) {
         f.start_turn();
         const ecs::Entity first = f.call(gantry_ecs::turn::TurnCall{});
         const ecs::Entity second = f.call(gantry_ecs::turn::TurnCall{});
         // The second call gets its hold before the first, so a result that followed the order of
         // insertion of holds would give attempt 1.
         f.hold(second, {f.world().spawn(gantry_ecs::turn::Backoff{1, far}).id()});
         // The backoff stands behind an ordinary hold, so the search must go through all holds of
         // a call. Its end is one hour less 1800 seconds from the start, and rounding up gives
         // 1800.
         f.hold(first, {f.world().spawn(ecs::Name("other")).id(),
                        f.world().spawn(gantry_ecs::turn::Backoff{2, far - 1800s}).id()});
         // Would give Busy by itself; here it shows that a retry outranks a plugin effect.
         f.call(ecs::Name("summary"));
       },
       status::Retrying{2, 1800},
       {}},
      {"a passed wait reads 0",
       [](Fixture& f) {
         f.start_turn();
         const ecs::Entity call = f.call(gantry_ecs::turn::TurnCall{});
         // The wait ended five seconds ago. The figure stops at 0 instead of going negative or
         // wrapping, and the status remains Retrying while the hold exists.
         f.hold(call,
                {f.world()
                     .spawn(gantry_ecs::turn::Backoff{3, std::chrono::steady_clock::now() - 5s})
                     .id()});
       },
       status::Retrying{3, 0},
       {}},
      {"a question that is not inline beats the retry, tools still listed",
       [far](Fixture& f) {
         f.start_turn();
         const ecs::Entity call = f.call(gantry_ecs::turn::TurnCall{});
         f.hold(call, {f.world().spawn(gantry_ecs::turn::Backoff{1, far}).id()});
         f.tool("bash");
         // The question sits in the agent's work and the backoff in the turn's calls, so this case
         // also ranks the two sources against each other.
         f.worked(question("Allow bash?"));
       },
       status::Asking{"Allow bash?"},
       {tool_row("bash")}},
      {"an inline question waits for the turn's end",
       [](Fixture& f) {
         f.start_turn();
         f.worked(question("Pick one", true));
       },
       status::Thinking{},
       {}},
      {"an inline question shows once no turn runs",
       [](Fixture& f) { f.worked(question("Pick one", true)); },
       status::Asking{"Pick one"},
       {}},
      {"answered and settled questions are ignored",
       [](Fixture& f) {
         // An outcome alone is enough to retire a question; it need not be settled as well.
         f.worked(question("a"), stage::Outcome::text("yes"));
         f.worked(question("b"), stage::Settled{});
       },
       status::Idle{},
       {}},
      {"after the turn a named plugin effect keeps the agent busy",
       [](Fixture& f) {
         f.worked(ecs::Name("message"), gantry_ecs::inbox::Incoming{});
         // The message before it has a name too, but it is passed over because it carries
         // Incoming.
         f.worked(ecs::Name("notes"));
       },
       status::Busy{"notes"},
       {}},
      {"a plugin effect without a name leaves the agent idle",
       [](Fixture& f) { f.worked(stage::Waiting{}); },
       status::Idle{},
       {}},
      {"without a turn the turn's calls do not count",
       [](Fixture& f) {
         f.start_turn();
         f.call(ecs::Name("summary"));
         // The turn entity and its calls still exist; only the link from the agent is gone, and
         // that is enough to leave them out.
         f.world().remove<agent::ActiveTurn>(f.agent);
       },
       status::Idle{},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app for every case, so entities left by one setup cannot affect the next.
    Fixture f;
    c.setup(f);
    const Activity activity = f.run();
    EXPECT_EQ(activity.status, c.status);
    EXPECT_EQ(activity.tools, c.tools);
  }
}

TEST(Activity, SecondsLeftRoundUp) {
  const auto now = std::chrono::steady_clock::now();
  // Any started second counts whole: 2300 ms gives 3 and 1 ns gives 1, while exactly 2 s stays 2.
  // Zero and negative times give 0.
  const std::pair<std::chrono::nanoseconds, std::uint64_t> cases[] = {
      {2300ms, 3}, {2s, 2}, {1ns, 1}, {0ns, 0}, {-1s, 0}, {59999ms, 60}};
  for (const auto& [left, seconds] : cases)
    EXPECT_EQ(seconds_left(now + left, now), seconds) << left.count();
}

TEST(Activity, UnchangedActivityIsNotMarkedChanged) {
  Fixture f;
  f.start_turn();
  f.tool("read");
  auto changes = std::make_shared<int>(0);
  // The counter runs in Last, after the activity has been derived in the same update, so each
  // run() shows its own changes at once.
  f.app.add_systems(ecs::Last{},
                    ecs::system(
                        [changes](ecs::Query<ecs::Entity, ecs::Changed<Activity>> changed) {
                          *changes += static_cast<int>(changed.count());
                        },
                        "count_activity_changes"));
  f.run();
  // The new component counts as changed in its first update. The query counts entities, so adding
  // and filling it within one frame is still one change.
  EXPECT_EQ(*changes, 1);
  f.run();
  f.run();
  // Two updates with the same work must leave the change mark alone, or every system that filters
  // on Changed<Activity> would run its work each frame.
  EXPECT_EQ(*changes, 1);
  // The new tool and its progress both arrive before the next update, so they add one change
  // together.
  f.world().insert(f.tool("write"), ToolProgress{"1 of 2"});
  f.run();
  EXPECT_EQ(*changes, 2);
}

TEST(Activity, StatusIsRebuiltFromItsReflectedForm) {
  ecs::App app;
  app.add_plugins(ActivityPlugin{});
  auto registry = app.world().resource<ecs::AppTypeRegistry>().read();
  const auto* registration = registry->get<ActivityStatus>();
  ASSERT_NE(registration, nullptr);
  const auto* from = registration->data<ecs::ReflectFromReflect>();
  ASSERT_NE(from, nullptr);
  // Variants without data are plain strings, the others objects with one key. A missing field, a
  // wrong type or an unknown variant must give no value. 4294967296 is 2^32, one more than 32
  // unsigned bits hold, and must be refused instead of wrapping to 0.
  const std::pair<const char*, std::optional<ActivityStatus>> cases[] = {
      {R"("Idle")", status::Idle{}},
      {R"("RunningTools")", status::RunningTools{}},
      {R"({"Busy": "summary"})", status::Busy{"summary"}},
      {R"({"Asking": "Allow?"})", status::Asking{"Allow?"}},
      {R"({"Retrying": {"attempt": 2, "seconds": 7}})", status::Retrying{2, 7}},
      {R"({"Retrying": {"attempt": 2}})", std::nullopt},
      {R"({"Retrying": {"attempt": "2", "seconds": 7}})", std::nullopt},
      {R"({"Retrying": {"attempt": 4294967296, "seconds": 7}})", std::nullopt},
      {R"({"Busy": 3})", std::nullopt},
      {R"("Sleeping")", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto value = from->from(*json::parse(text));
    // An assertion rather than an expectation, because the value is dereferenced below whenever
    // one is expected.
    ASSERT_EQ(value.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(*value->get<ActivityStatus>(), *expected);
    }
  }
  for (const char* path :
       {"gantry_basics::activity::Activity", "gantry_basics::activity::ToolActivity",
        "gantry_basics::activity::ActivityStatus"})
    EXPECT_NE(registry->get_by_path(path), nullptr) << path;
}

}  // namespace

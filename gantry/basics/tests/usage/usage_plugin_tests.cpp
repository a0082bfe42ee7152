// The usage plugin in an agent world: what it installs, how settled calls are recorded, and the
// whole `/usage` report.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/basics/sessions/sessions.h"
#include "gantry/basics/telemetry/usage.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/harness/commands/commands.h"

namespace gantry_basics::telemetry::usage {
namespace {

namespace agent = gantry_ecs::agent;
namespace stage = gantry_ecs::stage;
namespace turn = gantry_ecs::turn;
namespace catalog = gantry_core::catalog;
using gantry_ecs::model::Connection;
using Count = std::optional<std::uint64_t>;

// Limits are optional: one left out stays unset in the spec, while a given 0 would be stored as 0,
// because the check is for presence. Both are narrowed to 32 bits, so a test must pass values
// below 2^32. The middle member is null because the tests here settle calls by hand and send
// nothing through the connection.
Connection connection(std::string provider, std::string model, Count context = {},
                      Count input = {}) {
  auto spec = std::make_shared<catalog::ModelSpec>();
  spec->id = std::move(model);
  spec->provider.kind = catalog::Declared{std::move(provider)};
  if (context) spec->context_window = static_cast<std::uint32_t>(*context);
  if (input) spec->max_input_tokens = static_cast<std::uint32_t>(*input);
  return Connection{std::move(spec), nullptr, std::make_shared<const std::string>("model:test")};
}

// Leaves `total_tokens` unset, so any total in a report has to come from input plus output: two
// calls of `used(4'000, 350)` are expected as 8.7k tokens. A count passed as `{}` means "not
// reported", which the records keep apart from 0.
Usage used(Count in, Count out, std::optional<double> cost = {}, Count cached = {},
           Count reasoning = {}) {
  Usage usage;
  usage.input_tokens = in;
  usage.output_tokens = out;
  usage.cached_input_tokens = cached;
  usage.reasoning_tokens = reasoning;
  // Without a cost argument `usage.cost` stays absent and the call counts as unpriced, which is
  // what puts the `+` after a cost or gives "cost unknown" in the reports.
  if (cost) {
    usage.cost = CallCost{};
    usage.cost->total = *cost;
  }
  return usage;
}

// The fixed origin shows up as the key `origin/model` only for calls with neither a `sent_to`
// connection nor an agent that has one. Seeing that key in a test therefore proves the last
// fallback was taken.
std::shared_ptr<const gantry_core::completion::CompletionReply> reply(Usage usage) {
  auto out = std::make_shared<gantry_core::completion::CompletionReply>();
  out->usage = std::move(usage);
  out->origin.provider = "origin";
  out->origin.model = "model";
  return out;
}

// An app with the agent and usage plugins, ready once constructed. Tests drive it by hand:
// `settle` records a call without a frame, and `app.update()` is needed only where a test checks
// what the per-frame systems do, such as the label text.
struct UsageWorld {
  ecs::App app;

  // `before` runs on the app before the usage plugin is added.
  explicit UsageWorld(const std::function<void(ecs::App&)>& before = {}) {
    // Each update advances the clock by a fixed 16 ms, so results do not depend on the speed of
    // the machine.
    app.insert_resource(ecs::TimeUpdateStrategy{
        ecs::TimeUpdateStrategy::ManualDuration{std::chrono::milliseconds(16)}});
    app.add_plugins(ecs::TimePlugin{}, gantry_ecs::AgentPlugin{});
    // The hook has to sit between the two `add_plugins` calls: the agent plugin is already there
    // for it to build on, and what it registers exists before the usage plugin looks for an
    // earlier `/usage`.
    if (before) before(app);
    app.add_plugins(UsagePlugin{});
    app.finish();
    app.cleanup();
  }
  ecs::World& world() { return app.world(); }

  // Without a connection the agent has no model of its own, so its calls are keyed by where they
  // were sent or by the reply's origin.
  ecs::Entity spawn_agent(std::optional<Connection> to = {}) {
    auto spawned = world().spawn(agent::Agent{});
    if (to) spawned.insert(std::move(*to));
    return spawned.id();
  }
  // Starting a turn does not end the previous one. A test that wants a second turn for the same
  // agent despawns the first beforehand, as `WholeReport` does.
  ecs::Entity start_turn(ecs::Entity of) {
    const ecs::Entity id = world().spawn(agent::TurnOf{of}, stage::ForAgent{of}).id();
    world().flush();  // the agent names it as its `ActiveTurn`
    return id;
  }

  // Describes one finished call. Every field left out keeps the matching component off the entity,
  // so a test names just what its case depends on; with `reply` absent the outcome is a failure,
  // which can still carry usage through `call_usage`.
  struct Call {
    std::optional<ecs::Entity> agent;
    std::optional<ecs::Entity> turn;
    bool turn_call = false;
    std::optional<std::string> purpose;
    std::optional<Usage> reply;       // none: a failed call
    std::optional<Usage> call_usage;  // put on the call by a plugin
    std::optional<Connection> sent_to;
  };
  // Spawns a finished model call and settles it.
  void settle(const Call& call) {
    stage::Effect effect;
    // The label is the key in the per-purpose map. With no purpose the call still counts in the
    // totals and per model, but adds no purpose entry.
    effect.label = call.purpose;
    auto spawned = world().spawn(turn::ModelRequest{}, std::move(effect));
    if (call.agent) spawned.insert(stage::ForAgent{*call.agent});
    if (call.turn) spawned.insert(agent::CallOf{*call.turn});
    if (call.turn_call) spawned.insert(turn::TurnCall{});
    if (call.sent_to) spawned.insert(turn::SentTo{*call.sent_to});
    if (call.call_usage) spawned.insert(CallUsage{*call.call_usage});
    spawned.insert(call.reply ? stage::Outcome::completion(reply(*call.reply))
                              : stage::Outcome::failure(0, "failed"));
    const ecs::Entity id = spawned.id();
    // The marker goes on last, after the outcome, the links and the connection, so whatever reacts
    // to it finds the complete call. Inserting it earlier could record a call without its usage or
    // its agent.
    world().entity(id).insert(stage::Settled{});
    // Applies queued work now, because the tests read the records right after `settle` without
    // running a frame.
    world().flush();
  }

  // Runs `/usage` for the agent and gives the notices it wrote.
  std::vector<agent::Notice> report(ecs::Entity of, std::string line = "usage") {
    // The line is given without its slash and may carry arguments, as in "usage anything".
    gantry_harness::commands::run_command_by_name(world(), of, line,
                                                  gantry_ecs::inbox::DeliveryMode::Steer);
    std::vector<agent::Notice> out;
    // Callers take element 0 as the answer to this very run, even after earlier reports in the
    // same world, so notices that were read before must not come back here. Those read are copied
    // into `out` and outlive the system run.
    world().run_system_cached([&out](ecs::MessageReader<agent::Notice> notices) {
      for (const agent::Notice& notice : notices.read())
        out.push_back(notice);
    });
    return out;
  }
};

TEST(UsagePlugin, BuildInstallsRecordsCommandAndLabels) {
  UsageWorld w;
  ecs::World& world = w.world();
  // The session record exists, empty, before any call, so readers can take the resource without
  // checking for it.
  EXPECT_EQ(world.resource<SessionUsage>(), SessionUsage{});
  auto command = gantry_harness::commands::find_slash_command(world, "/usage");
  ASSERT_TRUE(command);
  EXPECT_EQ(world.get<gantry_harness::commands::SlashCommand>(*command)->help, command_help);

  std::vector<sessions::ResumeLabel> labels;
  ecs::QueryState<const ecs::Name&, const sessions::ResumeLabel&> query(world);
  // Query order is not relied on: each name is checked against both allowed ones, and the count is
  // checked after the loop.
  for (const auto& [name, label] : query.query(world)) {
    labels.push_back(label);
    EXPECT_TRUE(name.as_str() == "resume label: spent" || name.as_str() == "resume label: context");
  }
  EXPECT_EQ(labels.size(), 2u);

  // Neither record is inserted by the test. Spawning an agent or a turn is enough to give it an
  // empty one, so later code can add to it directly.
  const ecs::Entity a = w.spawn_agent();
  EXPECT_EQ(*world.get<AgentUsage>(a), AgentUsage{});
  const ecs::Entity t = w.start_turn(a);
  EXPECT_EQ(*world.get<TurnUsage>(t), TurnUsage{});
}

TEST(UsagePlugin, LabelsFollowTheSessionAndAnEarlierUsageCommandStays) {
  std::optional<ecs::Entity> earlier;
  UsageWorld w([&earlier](ecs::App& app) {
    // Keeps the entity of the command registered first, to compare with what the lookup finds once
    // the usage plugin has been added.
    earlier = gantry_harness::commands::add_slash_command(
        app, "usage", "someone else's", [](ecs::In<gantry_harness::commands::CommandArgs>) {});
  });
  ecs::World& world = w.world();
  ASSERT_TRUE(earlier);
  // The same entity must still answer to `/usage`; an equal help text alone would not show that
  // the plugin left the command in place.
  EXPECT_EQ(gantry_harness::commands::find_slash_command(world, "/usage"), earlier);

  auto spent = [&world] {
    ecs::QueryState<const sessions::ResumeLabel&, ecs::With<resume::Spent>> query(world);
    return query.query(world).single();
  };
  ASSERT_TRUE(spent());
  const ecs::Entity a = w.spawn_agent(connection("p", "m"));
  // A frame with no recorded call must leave the label text empty rather than show a zero cost.
  w.app.update();
  EXPECT_EQ((*spent()).text, "");
  // Recording and labelling happen at different moments: the session count is already 1 straight
  // after `settle`, while the label text is checked only after the next update.
  w.settle({.agent = a, .reply = used(10, 2, 0.5)});
  EXPECT_EQ(world.resource<SessionUsage>().usage.total.calls, 1u);
  w.app.update();
  EXPECT_EQ((*spent()).tag, "spent");
  EXPECT_NE((*spent()).text, "");
}

TEST(UsagePlugin, RecordingCalls) {
  UsageWorld w;
  ecs::World& world = w.world();
  // The context window is 200,000 and the input maximum 100,000, so a recorded limit of 100,000
  // shows that the smaller one was chosen.
  const ecs::Entity a = w.spawn_agent(connection("p", "m", 200'000, 100'000));
  const ecs::Entity t = w.start_turn(a);

  // A turn call that reports tokens and a cost: turn, agent and session grow alike; the limit is
  // the smaller one.
  w.settle({.agent = a,
            .turn = t,
            .turn_call = true,
            .purpose = "turn",
            .reply = used(1000, 200, 0.01)});
  for (const UsageTotals* totals :
       {&world.get<TurnUsage>(t)->totals, &world.get<AgentUsage>(a)->total,
        &world.resource<SessionUsage>().usage.total}) {
    EXPECT_EQ(totals->calls, 1u);
    EXPECT_EQ(totals->tokens.input_tokens, Count(1000));
    EXPECT_DOUBLE_EQ(totals->cost, 0.01);
  }
  EXPECT_EQ(world.get<AgentUsage>(a)->models.at("p/m").calls, 1u);
  ASSERT_TRUE(world.get<InputLimit>(a));
  EXPECT_EQ(world.get<InputLimit>(a)->tokens, std::optional<std::uint32_t>(100'000));

  // A named side call through another connection: keyed by where it was sent, limit untouched.
  w.settle({.agent = a,
            .purpose = "compacting",
            .reply = used(500, 50),
            .sent_to = connection("q", "n", 128'000)});
  EXPECT_EQ(world.get<AgentUsage>(a)->models.at("q/n").calls, 1u);
  EXPECT_EQ(world.get<AgentUsage>(a)->purposes.at("compacting").calls, 1u);
  EXPECT_EQ(world.get<InputLimit>(a)->tokens, std::optional<std::uint32_t>(100'000));
  // The side call named no turn, so the turn stays at 1 call while the agent has reached 2.
  EXPECT_EQ(world.get<TurnUsage>(t)->totals.calls, 1u);

  // A failed call without usage changes nothing; one with a plugin's usage counts, without a
  // limit; a turn call reporting only output leaves the limit alone.
  w.settle({.agent = a, .turn = t, .turn_call = true});
  EXPECT_EQ(world.get<AgentUsage>(a)->total.calls, 2u);
  w.settle({.agent = a, .turn = t, .turn_call = true, .call_usage = used(7, 1)});
  EXPECT_EQ(world.get<AgentUsage>(a)->total.calls, 3u);
  // The first turn call and the failed one with plugin usage both fall back to the agent's own
  // connection, giving 2 under `p/m`; the side call went under `q/n`.
  EXPECT_EQ(world.get<AgentUsage>(a)->models.at("p/m").calls, 2u);
  // The connection it was sent to has a limit of 1, so if this call did set the limit, the 100,000
  // expected below would have become 1.
  w.settle({.agent = a,
            .turn = t,
            .turn_call = true,
            .reply = used({}, 5),
            .sent_to = connection("p", "m", 1)});
  EXPECT_EQ(world.get<InputLimit>(a)->tokens, std::optional<std::uint32_t>(100'000));

  // A call for nobody counts in the session only, keyed by the reply's origin.
  w.settle({.reply = used(1, 1)});
  // The agent's 4 calls are the first turn call, the side call, the failed call with usage and the
  // output-only call. The session has those plus the one for nobody, which makes 5.
  EXPECT_EQ(world.get<AgentUsage>(a)->total.calls, 4u);
  EXPECT_EQ(world.resource<SessionUsage>().usage.total.calls, 5u);
  EXPECT_EQ(world.resource<SessionUsage>().usage.models.at("origin/model").calls, 1u);

  // A turn call on a model the catalog gives no limit: an empty limit; choosing a model again
  // forgets it.
  world.entity(a).insert(connection("p", "bare"));
  world.flush();
  // Inserting a connection removes the limit at once, since it belonged to the former model. An
  // absent `InputLimit` means none is recorded yet; one present with empty `tokens` means a call
  // was recorded but the catalog had no figure.
  EXPECT_FALSE(world.get<InputLimit>(a));
  w.settle({.agent = a, .turn = t, .turn_call = true, .reply = used(3, 3)});
  ASSERT_TRUE(world.get<InputLimit>(a));
  EXPECT_FALSE(world.get<InputLimit>(a)->tokens);
  world.entity(a).insert(connection("p", "bare"));
  world.flush();
  EXPECT_FALSE(world.get<InputLimit>(a));
}

// Input is shown without the cached part: the agent's calls add up to 20,000 + 17,000 + 15,000 +
// 30,000 = 82,000 input, less 40,000 read from cache, hence "42k in". The costs 0.02 + 0.0169 +
// 0.0052 + 0.03 make 0.0721, shown as $0.072.
TEST(UsagePlugin, WholeReport) {
  UsageWorld w;
  ecs::World& world = w.world();
  const ecs::Entity a = w.spawn_agent(connection("vendor-a", "model-1", 200'000));
  const ecs::Entity earlier = w.start_turn(a);
  w.settle({.agent = a,
            .turn = earlier,
            .turn_call = true,
            .purpose = "turn",
            .reply = used(20'000, 800, 0.02, 15'000, 300)});
  w.settle({.agent = a,
            .turn = earlier,
            .turn_call = true,
            .purpose = "turn",
            .reply = used(17'000, 600, 0.0169, 13'000, 300)});
  // The agent's record must keep the two calls of the ended turn, while "This turn" covers the
  // running one alone.
  world.entity(earlier).despawn();  // that turn ended
  world.flush();
  const ecs::Entity running = w.start_turn(a);
  w.settle({.agent = a,
            .turn = running,
            .turn_call = true,
            .purpose = "turn",
            .reply = used(15'000, 400, 0.0052, 12'000)});
  // Counts for the agent and the session but not for the running turn, which stays at 1 call.
  w.settle({.agent = a, .purpose = "compacting", .reply = used(30'000, 900, 0.03)});

  // A subagent keeps its own record: its calls appear in its own line and in the session's 6, not
  // in the 4 of the agent that spawned it.
  const ecs::Entity reviewer = world
                                   .spawn(agent::Agent{}, agent::SpawnedBy{a},
                                          ecs::Name("reviewer"), connection("local", "model-2"))
                                   .id();
  world.flush();
  for (int i = 0; i < 2; ++i) {
    // These calls have no cost, which gives the `+` on the session and on the `turn` purpose (3
    // priced and 2 unpriced calls) and the closing "2 of 6 calls" note.
    w.settle({.agent = reviewer, .turn_call = true, .purpose = "turn", .reply = used(4'000, 350)});
  }
  // The context line comes from the last reported usage, not from the sums: 58,300 of 200,000 is
  // 29.15%, shown as 29%.
  Usage last;
  last.total_tokens = 58'300;
  world.entity(a).insert(agent::LastUsage{gantry_core::completion::Anchor{last, 0}});
  world.flush();

  ASSERT_TRUE(world.get<agent::ActiveTurn>(a));
  EXPECT_EQ(world.get<agent::ActiveTurn>(a)->turn, running);
  EXPECT_EQ(world.get<TurnUsage>(running)->totals.calls, 1u);
  const auto notices = w.report(a, "usage anything");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].agent, a);
  EXPECT_EQ(notices[0].level, agent::NoticeLevel::Info);
  EXPECT_EQ(notices[0].text,
            "This agent: 4 model calls: 42k in, 40k cache read, 2.7k out (600 reasoning); $0.072.\n"
            "This turn: 1 model call: 3.0k in, 12k cache read, 400 out; $0.005.\n"
            "Context: 58k/200k (29%) tokens.\n"
            "Its subagents:\n"
            "  reviewer: 8.7k tokens, 2 calls\n"
            "Session: 6 model calls: 50k in, 40k cache read, 3.4k out (600 reasoning); $0.072+.\n"
            "Per model:\n"
            "  local/model-2: 8.7k tokens, 2 calls\n"
            "  vendor-a/model-1: $0.072, 4 calls\n"
            "Per purpose:\n"
            "  compacting: $0.030, 1 call\n"
            "  turn: $0.042+, 5 calls\n"
            "Costs use provider-reported amounts when available, otherwise API list-price "
            "estimates, not subscription charges or verified invoices.\n"
            "2 of 6 calls had no complete cost: rates or usage details were missing, or the model "
            "is local or billed by subscription.");
}

TEST(UsagePlugin, ReportEdges) {
  UsageWorld w;
  ecs::World& world = w.world();
  const ecs::Entity a = w.spawn_agent(connection("p", "m"));
  // With nothing recorded in the whole session the report is this one sentence, without sections
  // or cost notes.
  EXPECT_EQ(w.report(a)[0].text, "No model call yet.");

  world.entity(a).insert(agent::ContextStale{});
  // Rows are spawned out of order to show that the report sorts them by tag. The row tagged "0"
  // would come first, but its empty text keeps it out.
  world.spawn(UsageRow{"b", "row b"});
  world.spawn(UsageRow{"a", "row a"});
  world.spawn(UsageRow{"0", ""});
  world.flush();
  EXPECT_EQ(w.report(a)[0].text,
            "No model call yet.\nContext: unknown until the next reply.\nrow a\nrow b");
  world.entity(a).remove<agent::ContextStale>();

  // Subagents: A spawned B then C, B spawned D; B has no calls of its own.
  auto child = [&](ecs::Entity parent, const char* name) {
    const ecs::Entity id =
        world.spawn(agent::Agent{}, agent::SpawnedBy{parent}, ecs::Name(name)).id();
    world.flush();
    return id;
  };
  const ecs::Entity b = child(a, "B");
  const ecs::Entity c = child(a, "C");
  const ecs::Entity d = child(b, "D");
  // C and D have no connection, so both calls fall under `origin/model`. B made no call and gets
  // no line, yet D below it is still listed, so the walk goes on through agents without usage.
  for (ecs::Entity who : {c, d})
    w.settle({.agent = who, .reply = used(1, 1)});
  // Only output is reported, so input prints as 0 and, with no last usage on the agent, the
  // context line says the provider did not report it.
  w.settle({.agent = a, .turn_call = true, .reply = used({}, 2)});
  EXPECT_EQ(w.report(a)[0].text,
            "This agent: 1 model call: 0 in, 2 out; cost unknown.\n"
            "Context: not reported by the provider.\n"
            "Its subagents:\n"
            "  C: 2 tokens, 1 call\n"
            "  D: 2 tokens, 1 call\n"
            "Session: 3 model calls: 2 in, 4 out; cost unknown.\n"
            "Per model:\n"
            "  origin/model: 4 tokens, 2 calls\n"
            "  p/m: 2 tokens, 1 call\n"
            "3 of 3 calls had no complete cost: rates or usage details were missing, or the model "
            "is local or billed by subscription.\n"
            "row a\nrow b");
  // The session has calls by now, so an agent without any gets this sentence as the first line of
  // a longer report. The 31 characters are that line with its line break.
  EXPECT_EQ(w.report(b)[0].text.substr(0, 31), "This agent: no model call yet.\n");

  // An agent whose input limit is empty: the catalog note even though the catalog has a limit.
  world.entity(a).insert(connection("p", "m", 1'000), InputLimit{});
  // No total is given here, so the context figure has to be 400 + 100 = 500.
  Usage last;
  last.input_tokens = 400;
  last.output_tokens = 100;
  world.entity(a).insert(agent::LastUsage{gantry_core::completion::Anchor{last, 0}});
  world.flush();
  world.entity(a).insert(InputLimit{});  // the connection's insertion forgot it
  world.flush();
  const std::string text = w.report(a)[0].text;
  EXPECT_NE(text.find("Context: 500 tokens, the model's input limit is not in the catalog.\n"),
            std::string::npos)
      << text;

  // Without a recorded limit the connected model's catalog entry gives the smaller one.
  const ecs::Entity e = w.spawn_agent(connection("p", "m", 1'000, 800));
  // The reverse case: only a total is given and it is used as it is. With limits 1,000 and 800 the
  // smaller applies, and 400/800 gives 50%.
  Usage total_only;
  total_only.total_tokens = 400;
  world.entity(e).insert(agent::LastUsage{gantry_core::completion::Anchor{total_only, 0}});
  world.flush();
  EXPECT_EQ(w.report(e)[0].text.substr(0, 62),
            "This agent: no model call yet.\nContext: 400/800 (50%) tokens.\n");

  // Not an agent: no answer.
  EXPECT_TRUE(w.report(world.spawn(ecs::Name("x")).id()).empty());
}

}  // namespace
}  // namespace gantry_basics::telemetry::usage

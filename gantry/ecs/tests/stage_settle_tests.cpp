// Decisions and settling: outcomes in effect id order, the first decision standing, ready effects
// settled in id order, and the records and labels made from an effect's entity and request.
#include <gtest/gtest.h>

#include <functional>

#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/components.h"
#include "stage_fixture.h"

namespace gantry_ecs::testing {
namespace {

namespace serve = gantry_core::serve;
using stage::Effect;
using stage::Outcome;

// Three effects are decided in the order 2, 1, 0 and an observer logs the id of each effect as its
// Outcome is inserted. Two more cover the edges: `own` already has an outcome when its decision is
// made, and `undecided` has its decision touched but never filled in.
TEST(Decisions, outcomes_arrive_in_effect_id_order_and_the_first_decision_stands) {
  StageApp t;
  ecs::World& world = t.world();
  // Shared with the observer, which keeps its own pointer, so the test can clear and read the same
  // list.
  auto order = std::make_shared<std::vector<std::uint64_t>>();
  t.app.add_observer(ecs::observer(
      [order](ecs::On<ecs::Insert, Outcome> on, ecs::Query<const Effect&> effects) {
        if (auto effect = effects.get(on.entity())) order->push_back(effect->id);
      },
      "test::outcome_order"));
  std::vector<ecs::Entity> effects;
  for (int i = 0; i < 3; ++i)
    effects.push_back(world.spawn(named("decided")).id());
  const ecs::Entity own = world.spawn(named("own")).id();
  const ecs::Entity undecided = world.spawn(named("undecided")).id();
  t.update();  // admitted
  // This outcome is put on directly, without going through the Decision component, so the later
  // decision for `own` meets an effect that is already answered.
  world.insert(own, Outcome::text("mine"));
  // Drops whatever the direct insert above logged, so the first three entries can come only from
  // outcomes inserted after this point.
  order->clear();

  // Decided in reverse order; the second write to one decision changes nothing.
  world.get_mut<stage::Decision>(effects[2])->decide(Outcome::text("c"), "gantry-acp");
  world.get_mut<stage::Decision>(effects[1])->decide(Outcome::text("b"));
  world.get_mut<stage::Decision>(effects[0])->decide(Outcome::text("a"), "gantry-harness");
  // `decide` returns false once a decision is made, and neither its text "z" nor its name "late"
  // may replace what the first call stored; the checks on effects[0] below expect "a" and
  // "gantry-harness".
  EXPECT_FALSE(world.get_mut<stage::Decision>(effects[0])->decide(Outcome::text("z"), "late"));
  // The outcome already on the entity wins: "mine" must survive, and `decided_by` must keep its
  // default because this decision did not supply the answer.
  world.get_mut<stage::Decision>(own)->decide(Outcome::text("ignored"));
  world.get_mut<stage::Decision>(undecided);  // touched, still undecided
  t.update();

  const std::uint64_t first_id = world.get<Effect>(effects[0])->id;
  // The comparison below takes begin() + 3, which is valid only with three entries or more, so the
  // test has to stop here otherwise. Entries past the third are not checked.
  ASSERT_GE(order->size(), 3u);
  // The three effects were spawned back to back, so their ids are consecutive. The decisions were
  // made for first_id + 2, then first_id + 1, then first_id, yet the log must read upwards.
  EXPECT_EQ((std::vector<std::uint64_t>(order->begin(), order->begin() + 3)),
            (std::vector<std::uint64_t>{first_id, first_id + 1, first_id + 2}));
  EXPECT_EQ(*world.get<Outcome>(effects[0]), Outcome::text("a"));
  EXPECT_EQ(world.get<Effect>(effects[0])->decided_by,
            stage::DecidedBy(std::optional<std::string>("gantry-harness")));
  // A decision made without a name is expected as a DecidedBy built from an empty optional, while
  // the effects that no decision answered, `own` and `undecided`, are compared with a default
  // DecidedBy.
  EXPECT_EQ(world.get<Effect>(effects[1])->decided_by,
            stage::DecidedBy(std::optional<std::string>()));
  EXPECT_EQ(world.get<Effect>(effects[0])->ending, std::optional<std::uint8_t>(1));
  EXPECT_EQ(*world.get<Outcome>(own), Outcome::text("mine"));
  EXPECT_EQ(world.get<Effect>(own)->decided_by, stage::DecidedBy());
  // Mutable access alone must not count as a decision, so no outcome appears.
  EXPECT_FALSE(world.has<Outcome>(undecided));
  EXPECT_EQ(world.get<Effect>(undecided)->decided_by, stage::DecidedBy());
}

// Runs two rounds on the same log. In the first, effects 2 and 0 get outcomes while effect 1 stays
// open with a buffered record; in the second, effect 1 is answered and its buffered record has to
// be used up.
TEST(Settling, ready_effects_settle_in_id_order_and_closed_buffer_records_follow) {
  StageApp t;
  ecs::World& world = t.world();
  std::vector<ecs::Entity> effects;
  for (int i = 0; i < 3; ++i)
    effects.push_back(world.spawn(named("e")).id());
  t.update();
  // The result is thrown away on purpose: it empties the collector, so the next take returns only
  // what the coming update produced.
  t.records.take(world);
  // A closed record of an effect still unsettled stays; one of no live effect is released.
  const auto& log = world.resource<effects::Effects>().log;
  const std::uint64_t unsettled_id = world.get<Effect>(effects[1])->id;
  // One key belongs to a live effect without an outcome, the other to no effect of this test. Both
  // records are closed by `set_outcome`, so only the state of the effect tells them apart.
  for (const std::uint64_t key : {unsettled_id, std::uint64_t(900)}) {
    log->begin_record(key, nullptr, serve::ServedRequest::tool_call("read", "{}"), {});
    log->set_outcome(key, serve::ReadyOutcome::failure(stage::failure_of_kind(17, "x")));
  }
  // The higher id is answered first, so insertion order and id order disagree.
  world.insert(effects[2], Outcome::text("late"));
  world.insert(effects[0], Outcome::text("early"));
  t.update();
  std::vector<std::uint64_t> ids;
  for (const auto& message : t.records.take(world))
    ids.push_back(message.record.id);
  const std::uint64_t first = world.get<Effect>(effects[0])->id;
  // With a first id of 1 the list is 1, 3, 900: effect 2 is missing because it has no outcome yet,
  // and the record without an effect comes after the settled ones.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{first, first + 2, 900}));
  EXPECT_TRUE(log->has_record(unsettled_id));
  EXPECT_FALSE(log->has_record(900));

  // A buffered record is taken and completed when its effect settles.
  world.insert(effects[1], stage::Started::now(), Outcome::text("answered"));
  t.update();
  const auto records = t.records.take(world);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].record.id, unsettled_id);
  EXPECT_EQ(*records[0].record.name, "e");
  // Ending 0: the outcome the dispatch recorded stands.
  EXPECT_EQ(records[0].record.ending, 0);
  ASSERT_NE(records[0].record.outcome.as_failure(), nullptr);
  EXPECT_EQ(records[0].record.outcome.as_failure()->message, "x");
  EXPECT_NE(records[0].record.details, nullptr);
  EXPECT_FALSE(log->has_record(unsettled_id));
}

// No update runs between the despawns and the take, so these records are made by the despawn
// itself from the components still on the entity.
TEST(Records, a_record_made_from_the_entity_names_its_agent_turn_and_request) {
  namespace message = gantry_core::completion::message;
  StageApp t;
  ecs::World& world = t.world();
  const ecs::Entity agent = world.spawn(agent::AgentId{"agent-7"}).id();
  const ecs::Entity turn = world.spawn(agent::Turn{.index = 5}).id();
  // Each component feeds one part of the record: the tool request gives the name, ForAgent the
  // agent, CallOf the turn, the effect's label the purpose and Started the start time.
  const ecs::Entity call =
      world
          .spawn(Effect{.label = "turn"},
                 tools::ToolRequest{message::ToolCall{
                     message::CallId::provider("c1"), message::ToolFunction{"read", {}, {}}, {}}},
                 stage::ForAgent{agent}, agent::CallOf{turn},
                 stage::Started{std::chrono::system_clock::time_point(-1s)})
          .id();
  inbox::Incoming note;
  // An attachment sits between two texts to show that it adds neither text nor an empty line: the
  // record's text is a and b joined by one newline.
  note.parts = {inbox::MessagePart{inbox::MessagePart::Text{"a"}},
                inbox::MessagePart{inbox::MessagePart::Attachment{"pic", message::Text{"x"}}},
                inbox::MessagePart{inbox::MessagePart::Text{"b"}}};
  note.author.kind = message::AuthorKind::of_plugin("undo");
  note.mode = inbox::DeliveryMode::Inform;
  const ecs::Entity incoming = world.spawn(Effect{}, std::move(note)).id();
  const ecs::Entity bare = world.spawn(Effect{}).id();
  for (const ecs::Entity e : {call, incoming, bare})
    world.despawn(e);

  const auto records = t.records.take(world);
  ASSERT_EQ(records.size(), 2u) << "an effect without a request component has no record";
  const stage::EffectRecord& tool = records[0].record;
  EXPECT_EQ(*tool.name, "tool:read");
  EXPECT_EQ(tool.agent, std::optional<std::string>("agent-7"));
  EXPECT_EQ(tool.turn, std::optional<std::uint64_t>(5));
  EXPECT_EQ(tool.purpose, std::optional<std::string>("turn"));
  // The start time lies one second before the clock's epoch; the record holds 0 and not a negative
  // number.
  EXPECT_EQ(tool.started_at, std::optional<std::int64_t>(0));
  EXPECT_EQ(tool.ending, 4);
  const stage::EffectRecord& sent = records[1].record;
  EXPECT_EQ(*sent.name, "message");
  // An incoming message has no request kind of its own here: it is recorded as a Custom request
  // with a JSON payload, in which the mode Inform is written as "note".
  const auto* custom = std::get_if<serve::ServedRequest::Custom>(&sent.request.value);
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->payload.dump(),
            R"({"text":"a\nb","author":{"kind":{"plugin":"undo"}},"mode":"note"})");
}

// A call that ran has its request in its buffered record: the record keeps that request, and
// takes only its name from the effect's own request component.
TEST(Records, a_buffered_record_keeps_its_request_and_takes_its_name_from_the_effect) {
  namespace message = gantry_core::completion::message;
  const message::ToolCall read_call{
      message::CallId::provider("c1"),
      message::ToolFunction{"read", json::Value{{"path", "C:\\a"}}, {}},
      {}};
  // `spawn` is a function because each case puts a different set of component types on its entity,
  // and each needs a world of its own.
  struct Case {
    std::string what;
    std::function<ecs::EntityWorldMut(ecs::World&)> spawn;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"a tool call",
       [&](ecs::World& w) { return w.spawn(Effect{}, tools::ToolRequest{read_call}); },
       "tool:read"},
      {"a tool call with its own handler",
       [&](ecs::World& w) {
         // The handler's own name takes precedence over the one derived from the call: the same
         // `read_call` gives "tool:read" without it and "tool:own" with it.
         tools::CallHandler handler;
         handler.name = std::make_shared<const std::string>("tool:own");
         return w.spawn(Effect{}, tools::ToolRequest{read_call}, std::move(handler));
       },
       "tool:own"},
      {"a model call", [](ecs::World& w) { return w.spawn(Effect{}, turn::ModelRequest{}); },
       "completion"},
      {"no request component", [](ecs::World& w) { return w.spawn(Effect{}); }, "embed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StageApp t;
    ecs::World& world = t.world();
    const ecs::Entity effect = c.spawn(world).id();
    const std::uint64_t id = world.get<Effect>(effect)->id;
    const auto& log = world.resource<effects::Effects>().log;
    // An Embedding matches none of the request components in the cases, so a record whose request
    // had been rebuilt from the entity would fail the comparison with `sent`. It also explains the
    // last case, where the name "embed" can come only from the buffered request.
    const serve::ServedRequest sent{serve::ServedRequest::Embedding{}};
    log->begin_record(id, nullptr, sent, {});
    log->set_outcome(id, serve::ReadyOutcome::failure(stage::failure_of_kind(17, "x")));
    world.insert(effect, stage::Started::now(), Outcome::text("answered"));
    t.update();
    const auto records = t.records.take(world);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(*records[0].record.name, c.name);
    EXPECT_EQ(records[0].record.request, sent);
    EXPECT_NE(records[0].record.details, nullptr);
  }
}

TEST(EffectRequests, labels_by_kind) {
  struct Case {
    serve::ServedRequest request;
    std::string label;
  };
  // A tool call's label carries the tool's name after a prefix, the model service kinds have fixed
  // words, and the request made by `named` is labelled with the name it was given.
  const std::vector<Case> cases = {
      {serve::ServedRequest::tool_call("read", "{}"), "tool:read"},
      {serve::ServedRequest{serve::ServedRequest::Embedding{}}, "embed"},
      {serve::ServedRequest{serve::ServedRequest::Reranking{}}, "rerank"},
      {serve::ServedRequest{serve::ServedRequest::Retrieval{}}, "retrieve"},
      {serve::ServedRequest{serve::ServedRequest::Completion{}}, "completion"},
      {named("exit").request, "exit"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stage::request_label(c.request), c.label);
}

}  // namespace
}  // namespace gantry_ecs::testing

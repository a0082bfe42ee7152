// Effects, their markers and records, holds and supersession, decisions and settling.
#include <gtest/gtest.h>

#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/tools/tools.h"
#include "stage_fixture.h"

namespace gantry_ecs::testing {
namespace {

namespace serve = gantry_core::serve;
using stage::Effect;
using stage::Outcome;

stage::EffectRequest named(std::string name) {
  return stage::EffectRequest{serve::ServedRequest{serve::ServedRequest::Custom{
      json::Value::object(), std::make_shared<const std::string>(std::move(name))}}};
}

TEST(Effects, ids_count_from_one_and_parents_come_from_the_parent_effect) {
  StageApp t;
  ecs::World& world = t.world();
  const ecs::Entity first = world.spawn(named("a")).id();
  const ecs::Entity second = world.spawn(Effect{}).id();
  const ecs::Entity child = world.spawn(ecs::ChildOf{first}, named("b")).id();
  const ecs::Entity named_parent = world.spawn(ecs::ChildOf{first}, Effect{.parent = 40}).id();
  EXPECT_EQ(world.get<Effect>(first)->id, 1u);
  EXPECT_EQ(world.get<Effect>(second)->id, 2u);
  EXPECT_EQ(world.get<Effect>(child)->parent, std::optional<std::uint64_t>(1));
  EXPECT_EQ(world.get<Effect>(named_parent)->parent, std::optional<std::uint64_t>(40));
  EXPECT_EQ(world.get<Effect>(second)->parent, std::nullopt);
  // A request component brings an effect and an undecided decision.
  ASSERT_NE(world.get<stage::Decision>(first), nullptr);
  EXPECT_FALSE(world.get<stage::Decision>(first)->is_decided());
}

TEST(Effects, ending_codes_follow_the_first_outcome_only) {
  StageApp t;
  ecs::World& world = t.world();
  tasks::Wake wake;
  struct Case {
    bool started;
    bool running;
    std::uint8_t code;
  };
  for (const Case c : {Case{false, false, 1}, Case{true, true, 2}, Case{true, false, 0}}) {
    const ecs::Entity e = world.spawn(Effect{}).id();
    if (c.started) world.insert(e, stage::Started::now());
    if (c.running) {
      world.insert(e, tasks::complete_from_outside<int>(wake, [](ecs::EntityWorldMut&, int) {})
                          .running);
    }
    world.insert(e, Outcome::text("first"));
    world.remove<tasks::Running>(e);
    world.insert(e, Outcome::text("second"));
    const Effect* effect = world.get<Effect>(e);
    EXPECT_EQ(effect->ending, std::optional<std::uint8_t>(c.code));
    EXPECT_EQ(effect->first_outcome, Outcome::text("first"));
  }
}

TEST(Effects, each_effect_is_recorded_once_with_its_ending) {
  StageApp t;
  ecs::World& world = t.world();
  // Despawned unsettled, without an outcome.
  const ecs::Entity dropped = world.spawn(named("dropped")).id();
  world.despawn(dropped);
  // Superseded, no outcome: settles at the next Commit as superseded.
  const ecs::Entity winner = world.spawn(named("winner")).id();
  const ecs::Entity loser = world.spawn(named("loser"), stage::SupersededBy{winner}).id();
  // Answered and settled, then despawned by the next frame: one record only.
  const ecs::Entity answered = world.spawn(named("answered"), Outcome::text("yes")).id();
  // Messages live two frames: read after each.
  std::vector<stage::EffectRecorded> messages = t.records.take(world);
  for (int frame = 0; frame < 2; ++frame) {
    t.update();
    for (auto& message : t.records.take(world)) messages.push_back(std::move(message));
  }
  EXPECT_FALSE(world.contains(loser));
  EXPECT_FALSE(world.contains(answered));
  EXPECT_TRUE(world.has<stage::Supersedes>(winner) == false);

  struct Seen {
    std::string name;
    std::uint8_t ending;
    std::string failure;
  };
  std::vector<Seen> seen;
  for (const auto& message : messages) {
    const serve::ServeFailure* failure = message.record.outcome.as_failure();
    seen.push_back({*message.record.name, message.record.ending, failure ? failure->message : ""});
    if (failure) {
      EXPECT_EQ(stage::failure_kind_number(*failure), stage::kind_made_up);
    }
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].name, "dropped");
  EXPECT_EQ(seen[0].ending, 4);
  EXPECT_EQ(seen[0].failure, "the consumer cancelled the dispatch before it was answered");
  EXPECT_EQ(seen[1].name, "loser");
  EXPECT_EQ(seen[1].ending, 3);
  EXPECT_EQ(seen[1].failure, "superseded before it was answered");
  EXPECT_EQ(seen[2].name, "answered");
  EXPECT_EQ(seen[2].ending, 1);
  EXPECT_EQ(seen[2].failure, "");
}

TEST(Effects, despawning_an_agent_takes_its_work_and_records_the_unsettled) {
  StageApp t;
  ecs::World& world = t.world();
  const ecs::Entity agent = world.spawn().id();
  const ecs::Entity a = world.spawn(named("a"), stage::ForAgent{agent}).id();
  const ecs::Entity b = world.spawn(named("b"), stage::ForAgent{agent}).id();
  ASSERT_NE(world.get<stage::AgentWork>(agent), nullptr);
  EXPECT_EQ(world.get<stage::AgentWork>(agent)->entities, (std::vector{a, b}));
  world.remove<stage::ForAgent>(a);
  world.flush();
  world.despawn(agent);
  EXPECT_TRUE(world.contains(a));
  EXPECT_FALSE(world.contains(b));
  const auto records = t.records.take(world);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(*records[0].record.name, "b");

  // A relation naming itself is refused; the last member leaving removes the list.
  const ecs::Entity other = world.spawn().id();
  const ecs::Entity self = world.spawn(Effect{}).id();
  world.insert(self, stage::ForAgent{self});
  world.flush();
  EXPECT_FALSE(world.has<stage::ForAgent>(self));
  world.insert(self, stage::ForAgent{other});
  world.flush();
  world.remove<stage::ForAgent>(self);
  world.flush();
  EXPECT_FALSE(world.has<stage::AgentWork>(other));
}

TEST(Holds, a_held_effect_settles_only_when_its_last_hold_goes) {
  StageApp t;
  ecs::World& world = t.world();
  const ecs::Entity effect = world.spawn(named("held")).id();
  const ecs::Entity first = world.spawn(stage::HoldOf{effect}, ecs::Name("retry wait")).id();
  const ecs::Entity second = world.spawn(stage::HoldOf{effect}).id();
  world.flush();
  EXPECT_EQ(stage::hold_names(world, effect),
            (std::vector<std::string>{"retry wait", "unnamed hold"}));
  world.insert(effect, Outcome::text("done"));
  t.update(2);
  EXPECT_FALSE(world.has<stage::Settled>(effect));

  world.despawn(first);
  t.update();
  EXPECT_FALSE(world.has<stage::Settled>(effect));
  const std::uint64_t moved = t.passes().moved;
  world.remove<stage::HoldOf>(second);
  world.flush();
  EXPECT_GT(t.passes().moved, moved) << "a release wakes the loop";
  EXPECT_FALSE(world.has<stage::Holds>(effect));
  t.update();
  EXPECT_TRUE(world.has<stage::Settled>(effect));
}

TEST(Holds, despawning_a_held_effect_despawns_its_holds_and_a_superseded_held_one_settles) {
  StageApp t;
  ecs::World& world = t.world();
  const ecs::Entity held = world.spawn(named("held")).id();
  const ecs::Entity hold = world.spawn(stage::HoldOf{held}).id();
  world.flush();
  world.despawn(held);
  EXPECT_FALSE(world.contains(hold));

  const ecs::Entity retry = world.spawn(named("retry")).id();
  std::vector<ecs::Entity> failed;
  for (int i = 0; i < 3; ++i) {
    failed.push_back(world.spawn(named("failed"), stage::SupersededBy{retry}).id());
  }
  world.spawn(stage::HoldOf{failed[0]});
  world.flush();
  EXPECT_EQ(world.get<stage::Supersedes>(retry)->entities, failed);
  t.records.take(world);
  t.update();
  for (const ecs::Entity e : failed) EXPECT_TRUE(world.has<stage::Settled>(e));
  EXPECT_FALSE(world.has<stage::Settled>(retry));
  for (const auto& message : t.records.take(world)) EXPECT_EQ(message.record.ending, 3);

  // Despawning the successor first frees what remains of the superseded.
  const ecs::Entity next = world.spawn(named("next")).id();
  const ecs::Entity old = world.spawn(named("old"), stage::SupersededBy{next}).id();
  world.flush();
  world.despawn(next);
  world.flush();
  EXPECT_FALSE(world.has<stage::SupersededBy>(old));
}

TEST(Decisions, outcomes_arrive_in_effect_id_order_and_the_first_decision_stands) {
  StageApp t;
  ecs::World& world = t.world();
  auto order = std::make_shared<std::vector<std::uint64_t>>();
  t.app.add_observer(ecs::observer(
      [order](ecs::On<ecs::Insert, Outcome> on, ecs::Query<const Effect&> effects) {
        if (auto effect = effects.get(on.entity())) order->push_back(effect->id);
      },
      "test::outcome_order"));
  std::vector<ecs::Entity> effects;
  for (int i = 0; i < 3; ++i) effects.push_back(world.spawn(named("decided")).id());
  const ecs::Entity own = world.spawn(named("own")).id();
  const ecs::Entity undecided = world.spawn(named("undecided")).id();
  t.update();  // admitted
  world.insert(own, Outcome::text("mine"));
  order->clear();

  // Decided in reverse order; the second write to one decision changes nothing.
  world.get_mut<stage::Decision>(effects[2])->decide(Outcome::text("c"), "gantry-acp");
  world.get_mut<stage::Decision>(effects[1])->decide(Outcome::text("b"));
  world.get_mut<stage::Decision>(effects[0])->decide(Outcome::text("a"), "gantry-harness");
  EXPECT_FALSE(world.get_mut<stage::Decision>(effects[0])->decide(Outcome::text("z"), "late"));
  world.get_mut<stage::Decision>(own)->decide(Outcome::text("ignored"));
  world.get_mut<stage::Decision>(undecided);  // touched, still undecided
  t.update();

  const std::uint64_t first_id = world.get<Effect>(effects[0])->id;
  ASSERT_GE(order->size(), 3u);
  EXPECT_EQ((std::vector<std::uint64_t>(order->begin(), order->begin() + 3)),
            (std::vector<std::uint64_t>{first_id, first_id + 1, first_id + 2}));
  EXPECT_EQ(*world.get<Outcome>(effects[0]), Outcome::text("a"));
  EXPECT_EQ(world.get<Effect>(effects[0])->decided_by,
            stage::DecidedBy(std::optional<std::string>("gantry-harness")));
  EXPECT_EQ(world.get<Effect>(effects[1])->decided_by,
            stage::DecidedBy(std::optional<std::string>()));
  EXPECT_EQ(world.get<Effect>(effects[0])->ending, std::optional<std::uint8_t>(1));
  EXPECT_EQ(*world.get<Outcome>(own), Outcome::text("mine"));
  EXPECT_EQ(world.get<Effect>(own)->decided_by, stage::DecidedBy());
  EXPECT_FALSE(world.has<Outcome>(undecided));
  EXPECT_EQ(world.get<Effect>(undecided)->decided_by, stage::DecidedBy());
}

TEST(Settling, ready_effects_settle_in_id_order_and_closed_buffer_records_follow) {
  StageApp t;
  ecs::World& world = t.world();
  std::vector<ecs::Entity> effects;
  for (int i = 0; i < 3; ++i) effects.push_back(world.spawn(named("e")).id());
  t.update();
  t.records.take(world);
  // A closed record of an effect still unsettled stays; one of no live effect is released.
  const auto& log = world.resource<effects::Effects>().log;
  const std::uint64_t unsettled_id = world.get<Effect>(effects[1])->id;
  for (const std::uint64_t key : {unsettled_id, std::uint64_t(900)}) {
    log->begin_record(key, nullptr, serve::ServedRequest::tool_call("read", "{}"), {});
    log->set_outcome(key, serve::ReadyOutcome::failure(stage::failure_of_kind(17, "x")));
  }
  world.insert(effects[2], Outcome::text("late"));
  world.insert(effects[0], Outcome::text("early"));
  t.update();
  std::vector<std::uint64_t> ids;
  for (const auto& message : t.records.take(world)) ids.push_back(message.record.id);
  const std::uint64_t first = world.get<Effect>(effects[0])->id;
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

TEST(Records, a_record_made_from_the_entity_names_its_agent_turn_and_request) {
  namespace message = gantry_core::completion::message;
  StageApp t;
  ecs::World& world = t.world();
  const ecs::Entity agent = world.spawn(agent::AgentId{"agent-7"}).id();
  const ecs::Entity turn = world.spawn(agent::Turn{.index = 5}).id();
  const ecs::Entity call =
      world
          .spawn(Effect{.label = "turn"},
                 tools::ToolRequest{message::ToolCall{message::CallId::provider("c1"),
                                                      message::ToolFunction{"read", {}, {}}, {}}},
                 stage::ForAgent{agent}, agent::CallOf{turn},
                 stage::Started{std::chrono::system_clock::time_point(-1s)})
          .id();
  inbox::Incoming note;
  note.parts = {inbox::MessagePart{inbox::MessagePart::Text{"a"}},
                inbox::MessagePart{inbox::MessagePart::Attachment{"pic", message::Text{"x"}}},
                inbox::MessagePart{inbox::MessagePart::Text{"b"}}};
  note.author.kind = message::AuthorKind::of_plugin("undo");
  note.mode = inbox::DeliveryMode::Inform;
  const ecs::Entity incoming = world.spawn(Effect{}, std::move(note)).id();
  const ecs::Entity bare = world.spawn(Effect{}).id();
  for (const ecs::Entity e : {call, incoming, bare}) world.despawn(e);

  const auto records = t.records.take(world);
  ASSERT_EQ(records.size(), 2u) << "an effect without a request component has no record";
  const stage::EffectRecord& tool = records[0].record;
  EXPECT_EQ(*tool.name, "tool:read");
  EXPECT_EQ(tool.agent, std::optional<std::string>("agent-7"));
  EXPECT_EQ(tool.turn, std::optional<std::uint64_t>(5));
  EXPECT_EQ(tool.purpose, std::optional<std::string>("turn"));
  EXPECT_EQ(tool.started_at, std::optional<std::int64_t>(0));
  EXPECT_EQ(tool.ending, 4);
  const stage::EffectRecord& sent = records[1].record;
  EXPECT_EQ(*sent.name, "message");
  const auto* custom = std::get_if<serve::ServedRequest::Custom>(&sent.request.value);
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->payload.dump(),
            R"({"text":"a\nb","author":{"kind":{"plugin":"undo"}},"mode":"note"})");
}

TEST(EffectRequests, labels_by_kind) {
  struct Case {
    serve::ServedRequest request;
    std::string label;
  };
  const std::vector<Case> cases = {
      {serve::ServedRequest::tool_call("read", "{}"), "tool:read"},
      {serve::ServedRequest{serve::ServedRequest::Embedding{}}, "embed"},
      {serve::ServedRequest{serve::ServedRequest::Reranking{}}, "rerank"},
      {serve::ServedRequest{serve::ServedRequest::Retrieval{}}, "retrieve"},
      {serve::ServedRequest{serve::ServedRequest::Completion{}}, "completion"},
      {named("exit").request, "exit"},
  };
  for (const Case& c : cases) EXPECT_EQ(stage::request_label(c.request), c.label);
}

}  // namespace
}  // namespace gantry_ecs::testing

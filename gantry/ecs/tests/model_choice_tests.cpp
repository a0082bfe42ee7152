// Choosing an agent's model: the answers to `SetModel`, connecting every inserted choice,
// reconnecting after a change of `Models`, and the choice's saved form.
#include <gtest/gtest.h>

#include <algorithm>

#include "gantry/ecs/model/choice.h"
#include "model_test_support.h"

namespace gantry_ecs::testing {
namespace {

using agent::Notice;
using agent::NoticeLevel;
using model::Connection;
using model::ModelChoice;
using model::ModelRefused;
using model::SetModel;

constexpr std::string_view no_key =
    "no key for `locked`: set `LOCKED_API_KEY` or pass one with `ConnectOptions::api_key`";

struct ModelChoiceTest : ::testing::Test {
  ModelChoiceTest() { world().insert_resource(fixture.models()); }

  ecs::World& world() { return app.world(); }

  // Every notice written since the last call.
  std::vector<Notice> written() {
    std::vector<Notice> out;
    const auto& messages = world().resource<ecs::Messages<Notice>>();
    for (std::uint64_t s = std::max(read_up_to, messages.oldest_sequence());
         s < messages.next_sequence(); ++s) {
      if (const Notice* notice = messages.at(s)) out.push_back(*notice);
    }
    read_up_to = messages.next_sequence();
    return out;
  }

  ecs::Entity agent_on(std::optional<std::string> reference) {
    auto agent = world().spawn(agent::Agent{});
    if (reference) agent.insert(ModelChoice{*reference});
    written();
    return agent.id();
  }

  std::string choice(ecs::Entity agent) {
    const auto* chosen = world().get<ModelChoice>(agent);
    return chosen ? chosen->reference : "(none)";
  }
  std::string connected(ecs::Entity agent) {
    const auto* connection = world().get<Connection>(agent);
    return connection ? connection->reference() : "(none)";
  }
  std::string refused(ecs::Entity agent) {
    const auto* refusal = world().get<ModelRefused>(agent);
    return refusal ? refusal->text : "(none)";
  }

  ModelFixture fixture;
  AgentApp app;
  std::uint64_t read_up_to = 0;
};

TEST_F(ModelChoiceTest, answers_each_choice_with_its_state_and_notices) {
  struct Case {
    std::string_view name;
    std::optional<std::string> on;  // the choice the agent starts with
    bool busy;
    std::string asked;
    std::string choice, connected, refused;
    std::vector<Notice> notices;  // agent left out: always the agent asked for
  };
  const std::string still_alpha = " Still on test/alpha.";
  const Case cases[] = {
      {"first pick", std::nullopt, false, "test/alpha", "test/alpha", "test/alpha", "(none)", {}},
      {"switch", "test/alpha", false, "test/beta", "test/beta", "test/beta", "(none)",
       {{"Model: Beta (test/beta).", {}, NoticeLevel::Info}}},
      {"the same model again", "test/alpha", false, "test/alpha", "test/alpha", "test/alpha",
       "(none)", {}},
      {"a dated id finds the entry, stored as the entry names itself", std::nullopt, false,
       "test/alpha-20250101", "test/alpha", "test/alpha", "(none)", {}},
      {"a turn is running", "test/alpha", true, "test/beta", "test/alpha", "test/alpha", "(none)",
       {{"A turn is running; stop it first.", {}, NoticeLevel::Info}}},
      {"unknown, no suggestion, no model yet", std::nullopt, false, "nobody/zzzzzzzzzzzzzzzz",
       "(none)", "(none)", "(none)",
       {{"Not picked: the catalog lists no model `nobody/zzzzzzzzzzzzzzzz`.", {},
         NoticeLevel::Error}}},
      {"unknown, no suggestion, on a model", "test/alpha", false, "nobody/zzzzzzzzzzzzzzzz",
       "test/alpha", "test/alpha", "(none)",
       {{"Not picked: the catalog lists no model `nobody/zzzzzzzzzzzzzzzz`." + still_alpha, {},
         NoticeLevel::Error}}},
      {"no slash, with a suggestion", "test/alpha", false, "beta", "test/alpha", "test/alpha",
       "(none)",
       {{"Not picked: the catalog lists no model `beta`; did you mean `test/beta`?" + still_alpha,
         {}, NoticeLevel::Error}}},
      {"connection fails: the old connection goes", "test/alpha", false, "locked/gamma",
       "locked/gamma", "(none)", "Cannot use locked/gamma: " + std::string(no_key) + ".",
       {{"Cannot use locked/gamma: " + std::string(no_key) + ".", {}, NoticeLevel::Error}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ecs::Entity agent = agent_on(c.on);
    if (c.busy) world().spawn(agent::TurnOf{agent});
    const int connects = *fixture.connects;
    world().trigger(SetModel{agent, c.asked});
    EXPECT_EQ(choice(agent), c.choice);
    EXPECT_EQ(connected(agent), c.connected);
    EXPECT_EQ(refused(agent), c.refused);
    std::vector<Notice> expected = c.notices;
    for (Notice& notice : expected) notice.agent = agent;
    EXPECT_EQ(written(), expected);
    if (c.connected == c.on.value_or("")) {
      EXPECT_EQ(*fixture.connects, connects) << "a standing connection is kept, not rebuilt";
    }
  }
}

TEST_F(ModelChoiceTest, an_agent_left_without_a_model_keeps_no_refusal) {
  const ecs::Entity agent = agent_on("locked/gamma");
  ASSERT_NE(refused(agent), "(none)");
  world().insert(agent, ModelChoice{"locked/gamma"});  // replaced, not removed: still refused
  EXPECT_NE(refused(agent), "(none)");
  world().remove<ModelChoice>(agent);
  world().remove<Connection>(agent);
  EXPECT_EQ(refused(agent), "(none)");
}

TEST_F(ModelChoiceTest, a_set_model_for_an_entity_that_is_no_agent_is_ignored) {
  const ecs::Entity other = world().spawn(ecs::Name("not an agent")).id();
  world().trigger(SetModel{other, "test/alpha"});
  EXPECT_FALSE(world().has<ModelChoice>(other));
  EXPECT_TRUE(written().empty());
}

TEST_F(ModelChoiceTest, a_refused_choice_is_connected_silently_once_models_change) {
  const ecs::Entity refused_agent = agent_on("locked/gamma");
  const ecs::Entity connected_agent = agent_on("test/alpha");
  // Not an agent: `connect` tries it, `reconnect` never does.
  const ecs::Entity stray = world().spawn(ModelChoice{"locked/gamma"}).id();
  // A setting the newly connected model does not take is reset when the connection arrives.
  world().insert(refused_agent,
                 model::ReasoningSetting{gantry_core::completion::Reasoning::budget(4096)});
  const std::string refusal = "Cannot use locked/gamma: " + std::string(no_key) + ".";
  EXPECT_EQ(refused(refused_agent), refusal);
  const auto* before = world().get<Connection>(connected_agent)->handler.get();
  written();

  app.app.update();  // `Models` changed before the first frame: still refused, nothing said
  EXPECT_EQ(connected(refused_agent), "(none)");
  EXPECT_EQ(refused(refused_agent), refusal);
  EXPECT_TRUE(written().empty());

  *world().resource_mut<model::Models>() = fixture.unlocked();
  const int connects = *fixture.connects;
  app.app.update();
  EXPECT_EQ(connected(refused_agent), "locked/gamma");
  EXPECT_EQ(refused(refused_agent), "(none)");
  EXPECT_FALSE(world().get<model::ReasoningSetting>(refused_agent)->value.has_value());
  EXPECT_EQ(written(), (std::vector<Notice>{
                           {"Reasoning reset to default: `reasoning` is not supported by locked "
                            "model `gamma`: the model takes an effort level, not a reasoning "
                            "budget.",
                            refused_agent, NoticeLevel::Info}}));
  EXPECT_EQ(world().get<Connection>(connected_agent)->handler.get(), before);
  EXPECT_EQ(*fixture.connects, connects) << "connected agents are not connected again";
  EXPECT_FALSE(world().has<Connection>(stray));
}

TEST_F(ModelChoiceTest, reconnect_runs_only_in_frames_after_models_changed) {
  app.app.update();
  const ecs::Entity agent = agent_on("locked/gamma");
  // A change of `Models` is looked at in the next frame; without one, nothing is looked for.
  world().resource_mut<model::Models>()->registry.register_connector(
      "locked", [](const catalog::ModelSpec&, const catalog::CatalogRef&,
                   std::span<const catalog::HttpWrapper>) { return wire_client(); });
  app.app.update();
  EXPECT_EQ(connected(agent), "locked/gamma");

  world().remove<Connection>(agent);
  app.app.update();
  app.app.update();
  EXPECT_EQ(connected(agent), "(none)");
}

TEST_F(ModelChoiceTest, model_calls_go_to_the_handler_the_choice_connected) {
  const ecs::Entity agent = agent_on(std::nullopt);
  world().trigger(SetModel{agent, "test/alpha"});
  app.say(agent, "hi");
  app.start_turn(agent);
  ASSERT_TRUE(app.frames_until([&] { return !fixture.handler->requests().empty(); }));
  EXPECT_EQ(fixture.handler->requests().size(), 1u);
}

// The agent plugin adds `reconnect` to the pre-update schedule and the four observers last, in
// their order.
TEST_F(ModelChoiceTest, the_plugin_reconnects_before_the_update_and_observes_in_order) {
  ecs::Schedule* pre_update = world().schedules().get(ecs::PreUpdate{});
  ASSERT_NE(pre_update, nullptr);
  ASSERT_TRUE(pre_update->build(world()).has_value());
  std::vector<std::string> systems;
  for (const ecs::System* system : pre_update->systems_in_order()) systems.push_back(system->name());
  EXPECT_NE(std::find(systems.begin(), systems.end(), "gantry_ecs::model::reconnect"),
            systems.end());

  std::vector<std::string> observers;
  const ecs::QueryState<const ecs::Observer&, ecs::With<ecs::Internal>> query(world());
  for (const ecs::Observer& observer : query.query(world())) observers.push_back(observer.name());
  ASSERT_GE(observers.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(observers.end() - 4, observers.end()),
            (std::vector<std::string>{"gantry_ecs::model::on_set_model", "gantry_ecs::model::connect",
                                      "gantry_ecs::model::check_effort",
                                      "gantry_ecs::model::on_set_reasoning"}));
}

TEST(ModelServing, a_connection_without_a_client_is_refused_by_the_default_step) {
  const auto spec = model_spec("acme", "m1", "M1", levels_only());
  EXPECT_EQ(model::serve_wire_client(spec, nullptr).error(), model::no_serving_text);
}

TEST(ModelChoiceSaved, is_the_bare_reference_under_gantry_model) {
  ecs::App app;
  model::register_model_types(app);
  const auto& registry = *app.world().resource<ecs::AppTypeRegistry>().read();
  const ecs::TypeRegistration& r = *registry.get<ModelChoice>();
  EXPECT_EQ(registry.get_by_path("gantry::model"), &r);
  EXPECT_EQ(r.info().short_name, "model");
  EXPECT_EQ(r.info().module_path, "gantry");
  EXPECT_EQ(r.info().shape, ecs::Shape::TupleStruct);
  ASSERT_TRUE(r.has<ecs::ReflectComponent>());
  EXPECT_FALSE(r.data<ecs::ReflectComponent>()->apply);  // replaced, never changed in place

  const ModelChoice choice{"openai/gpt-5"};
  auto written = ecs::to_json(r, &choice);
  ASSERT_TRUE(written);
  EXPECT_EQ(json::write(*written), R"("openai/gpt-5")");
  auto read = ecs::from_json(r, *written);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read->get<ModelChoice>(), choice);
  EXPECT_FALSE(ecs::from_json(r, json::Value::parse(R"({"reference":"openai/gpt-5"})")));

  for (const auto path : {"gantry_ecs::model::Connection", "gantry_ecs::model::SetModel",
                          "gantry_ecs::model::SetReasoning", "gantry_ecs::model::ReasoningSetting"}) {
    EXPECT_NE(registry.get_by_path(path), nullptr) << path;
  }
  EXPECT_TRUE(registry.get_by_path("gantry_ecs::model::SetModel")->has<ecs::ReflectEvent>());
}

}  // namespace
}  // namespace gantry_ecs::testing

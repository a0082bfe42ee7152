// Choosing an agent's model: the answers to `SetModel`, the default serving step, and the
// choice's saved form (reconnecting is in model_reconnect_tests.cpp).
#include <gtest/gtest.h>

#include "model_choice_fixture.h"

namespace gantry_ecs::testing {
namespace {

using agent::Notice;
using agent::NoticeLevel;
using model::Connection;
using model::ModelChoice;
using model::ModelRefused;
using model::SetModel;

// Each row asks for a model through `SetModel` on a fresh agent in one shared world and reads the
// outcome right after the trigger, with no frame run between. A request turned down leaves choice
// and connection as they were; a model that is listed but fails to connect is still stored as the
// choice, with its refusal beside it.
TEST_F(ModelChoiceTest, answers_each_choice_with_its_state_and_notices) {
  struct Case {
    std::string_view name;
    std::optional<std::string> on;  // the choice the agent starts with
    bool busy;
    std::string asked;
    std::string choice, connected, refused;
    std::vector<Notice> notices;  // agent left out: always the agent asked for
  };
  // The leading space joins it to the sentence before. A "Not picked" notice ends with it when the
  // agent already has a model, as the two `nobody` rows show.
  const std::string still_alpha = " Still on test/alpha.";
  const Case cases[] = {
      {"first pick", std::nullopt, false, "test/alpha", "test/alpha", "test/alpha", "(none)", {}},
      {"switch",
       "test/alpha",
       false,
       "test/beta",
       "test/beta",
       "test/beta",
       "(none)",
       {{"Model: Beta (test/beta).", {}, NoticeLevel::Info}}},
      {"the same model again",
       "test/alpha",
       false,
       "test/alpha",
       "test/alpha",
       "test/alpha",
       "(none)",
       {}},
      {"a dated id finds the entry, stored as the entry names itself",
       std::nullopt,
       false,
       "test/alpha-20250101",
       "test/alpha",
       "test/alpha",
       "(none)",
       {}},
      {"a turn is running",
       "test/alpha",
       true,
       "test/beta",
       "test/alpha",
       "test/alpha",
       "(none)",
       {{"A turn is running; stop it first.", {}, NoticeLevel::Info}}},
      {"unknown, no suggestion, no model yet",
       std::nullopt,
       false,
       "nobody/zzzzzzzzzzzzzzzz",
       "(none)",
       "(none)",
       "(none)",
       {{"Not picked: the catalog lists no model `nobody/zzzzzzzzzzzzzzzz`.",
         {},
         NoticeLevel::Error}}},
      {"unknown, no suggestion, on a model",
       "test/alpha",
       false,
       "nobody/zzzzzzzzzzzzzzzz",
       "test/alpha",
       "test/alpha",
       "(none)",
       {{"Not picked: the catalog lists no model `nobody/zzzzzzzzzzzzzzzz`." + still_alpha,
         {},
         NoticeLevel::Error}}},
      {"no slash, with a suggestion",
       "test/alpha",
       false,
       "beta",
       "test/alpha",
       "test/alpha",
       "(none)",
       {{"Not picked: the catalog lists no model `beta`; did you mean `test/beta`?" + still_alpha,
         {},
         NoticeLevel::Error}}},
      {"connection fails: the old connection goes",
       "test/alpha",
       false,
       "locked/gamma",
       "locked/gamma",
       "(none)",
       "Cannot use locked/gamma: " + std::string(no_key) + ".",
       {{"Cannot use locked/gamma: " + std::string(no_key) + ".", {}, NoticeLevel::Error}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ecs::Entity agent = agent_on(c.on);
    // Spawned after `agent_on`, so the starting model is connected before the agent counts as
    // busy. The turn outlives its row but ties up this row's agent alone.
    if (c.busy) world().spawn(agent::TurnOf{agent});
    // Taken after `agent_on`, so a connect made for the starting choice is already in the count.
    const int connects = *fixture.connects;
    world().trigger(SetModel{agent, c.asked});
    EXPECT_EQ(choice(agent), c.choice);
    EXPECT_EQ(connected(agent), c.connected);
    EXPECT_EQ(refused(agent), c.refused);
    std::vector<Notice> expected = c.notices;
    // The table is built before the agents are spawned, so the entity can be filled in only here.
    for (Notice& notice : expected)
      notice.agent = agent;
    EXPECT_EQ(written(), expected);
    // Holds for rows that end on the model they began with, such as "the same model again" and "a
    // turn is running". "switch" goes from test/alpha to test/beta and needs a new connect, so its
    // count is not checked.
    if (c.connected == c.on.value_or("")) {
      EXPECT_EQ(*fixture.connects, connects) << "a standing connection is kept, not rebuilt";
    }
  }
}

// A choice the catalog does not list (a restored one) is refused in one sentence: a reason that
// asks a question already ends with its question mark.
TEST_F(ModelChoiceTest, a_choice_the_catalog_does_not_list_is_refused_in_one_sentence) {
  // These choices are inserted straight on the agent, without `SetModel`, so the refusal comes
  // from connecting the stored choice. The first reason ends in "?" and gets no full stop after
  // it; the second has no mark of its own and gets one.
  const struct Case {
    std::string_view choice;
    std::string refused;
  } cases[] = {
      {"beta", "Cannot use beta: the catalog lists no model `beta`; did you mean `test/beta`?"},
      {"nobody/zzzzzzzzzzzzzzzz",
       "Cannot use nobody/zzzzzzzzzzzzzzzz: the catalog lists no model "
       "`nobody/zzzzzzzzzzzzzzzz`."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    EXPECT_EQ(refused(agent_on(std::string(c.choice))), c.refused);
  }
}

// A refusal lasts as long as the agent has a choice that cannot be connected: inserting the same
// choice again must not lose it, and taking the choice away must clear it.
TEST_F(ModelChoiceTest, an_agent_left_without_a_model_keeps_no_refusal) {
  const ecs::Entity agent = agent_on("locked/gamma");
  ASSERT_NE(refused(agent), "(none)");
  world().insert(agent, ModelChoice{"locked/gamma"});  // replaced, not removed: still refused
  EXPECT_NE(refused(agent), "(none)");
  // The refusal is read after both removals, so the test does not say which of the two clears it.
  world().remove<ModelChoice>(agent);
  world().remove<Connection>(agent);
  EXPECT_EQ(refused(agent), "(none)");
}

TEST_F(ModelChoiceTest, a_model_put_in_place_after_the_turn_is_chosen_and_connected_when_it_ends) {
  // A session saved on a model the list has dropped, reopened while its restored turn runs.
  const ecs::Entity agent = agent_on("locked/gamma");
  // The turn has to exist before `ModelAfterTurn` goes in, since the test is about a change that
  // waits for a running turn.
  const ecs::Entity turn = world().spawn(agent::TurnOf{agent}).id();
  world().insert(agent, model::ModelAfterTurn{"test/beta"});
  (void)written();
  EXPECT_EQ(choice(agent), "locked/gamma") << "the running turn keeps its model";
  // Despawning the turn is what ends it. The waiting model is chosen and connected within this
  // call, so the checks below need no frame.
  world().despawn(turn);
  EXPECT_EQ(choice(agent), "test/beta");
  EXPECT_EQ(connected(agent), "test/beta");
  EXPECT_EQ(refused(agent), "(none)");
  // The waiting model is used up when applied; left in place, it would be applied again at the end
  // of a later turn.
  EXPECT_FALSE(world().has<model::ModelAfterTurn>(agent));
  // Unlike a switch asked for with `SetModel`, this one writes no notice.
  EXPECT_TRUE(written().empty());

  // The next turn's end leaves the choice alone.
  const ecs::Entity next = world().spawn(agent::TurnOf{agent}).id();
  // Asked for while a turn runs, this is turned down and not kept for later: after the despawn the
  // choice is still test/beta, not test/alpha.
  world().trigger(SetModel{agent, "test/alpha"});
  world().despawn(next);
  EXPECT_EQ(choice(agent), "test/beta");
}

TEST_F(ModelChoiceTest, a_set_model_for_an_entity_that_is_no_agent_is_ignored) {
  // The entity has a name but no `Agent`, so the request must leave neither a choice on it nor a
  // notice about it.
  const ecs::Entity other = world().spawn(ecs::Name("not an agent")).id();
  world().trigger(SetModel{other, "test/alpha"});
  EXPECT_FALSE(world().has<ModelChoice>(other));
  EXPECT_TRUE(written().empty());
}

TEST(ModelServing, a_connection_without_a_client_is_refused_by_the_default_step) {
  // The spec is an ordinary one with reasoning levels, which leaves the null second argument as
  // the reason for the error.
  const auto spec = model_spec("acme", "m1", "M1", levels_only());
  EXPECT_EQ(model::serve_wire_client(spec, nullptr).error(), model::no_serving_text);
}

TEST(ModelChoiceSaved, is_the_bare_reference_under_gantry_model) {
  // A bare app with just the model types registered: the saved form must not depend on the agent
  // plugin or on a catalog.
  ecs::App app;
  model::register_model_types(app);
  const auto& registry = *app.world().resource<ecs::AppTypeRegistry>().read();
  const ecs::TypeRegistration& r = *registry.get<ModelChoice>();
  // Looking up by path and by type must reach the same registration, because saved data names the
  // type by its path.
  EXPECT_EQ(registry.get_by_path("gantry::model"), &r);
  EXPECT_EQ(r.info().short_name, "model");
  EXPECT_EQ(r.info().module_path, "gantry");
  EXPECT_EQ(r.info().shape, ecs::Shape::TupleStruct);
  ASSERT_TRUE(r.has<ecs::ReflectComponent>());
  EXPECT_FALSE(r.data<ecs::ReflectComponent>()->apply);  // replaced, never changed in place

  const ModelChoice choice{"openai/gpt-5"};
  auto written = ecs::to_json(r, &choice);
  ASSERT_TRUE(written);
  // The one field is written as a plain JSON string, with no object around it.
  EXPECT_EQ(json::write(*written), R"("openai/gpt-5")");
  auto read = ecs::from_json(r, *written);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read->get<ModelChoice>(), choice);
  // Reading is as strict as writing: an object that names the field is rejected, so the bare
  // string is the form that loads.
  EXPECT_FALSE(ecs::from_json(r, json::Value::parse(R"({"reference":"openai/gpt-5"})")));

  // These keep the full namespace in their paths, unlike `ModelChoice`, which is registered under
  // the shorter `gantry::model`.
  for (const auto path :
       {"gantry_ecs::model::Connection", "gantry_ecs::model::SetModel",
        "gantry_ecs::model::SetReasoning", "gantry_ecs::model::ReasoningSetting"}) {
    EXPECT_NE(registry.get_by_path(path), nullptr) << path;
  }
  EXPECT_TRUE(registry.get_by_path("gantry_ecs::model::SetModel")->has<ecs::ReflectEvent>());
}

}  // namespace
}  // namespace gantry_ecs::testing

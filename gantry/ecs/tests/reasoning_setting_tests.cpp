// An agent's reasoning setting saved and restored through the reflection registry.
#include <gtest/gtest.h>

#include "ecs/ecs.h"
#include "gantry/ecs/model/reasoning_setting.h"

namespace gantry_ecs::model {
namespace {

using gantry_core::completion::Effort;
using gantry_core::completion::Reasoning;

// The app gets this one type registration and no plugin, so what the tests see comes from the
// type's reflection data and not from any system or observer.
class SavedReasoning : public ::testing::Test {
 protected:
  SavedReasoning() { app.register_type<ReasoningSetting>(); }

  // Looks the registration up anew on each call. The pointer is followed unchecked, which relies
  // on the constructor having registered the type.
  const ecs::TypeRegistration& registration() {
    return *app.world().resource<ecs::AppTypeRegistry>().read()->get<ReasoningSetting>();
  }

  ecs::App app;
};

TEST_F(SavedReasoning, is_an_immutable_component_saved_under_its_type_path) {
  const ecs::TypeRegistration& r = registration();
  EXPECT_EQ(r.path(), "gantry_ecs::model::ReasoningSetting");
  EXPECT_EQ(r.info().short_name, "ReasoningSetting");
  EXPECT_FALSE(r.info().doc.empty());
  // Asserted, not just expected, because the next line follows the pointer to this data.
  ASSERT_TRUE(r.has<ecs::ReflectComponent>());
  EXPECT_FALSE(r.data<ecs::ReflectComponent>()->apply);  // changes only by insertion
  ASSERT_TRUE(r.has<ecs::ReflectDefault>());
  // The default setting is written as `null`, so a saved `null` and a fresh component mean the
  // same.
  EXPECT_EQ(json::write(r.data<ecs::ReflectDefault>()->make_dynamic()), "null");
}

// The component is written as its bare value, with no object around it naming the field. The four
// rows are the forms that value takes: nothing chosen, a plain string, and two objects keyed by
// the variant.
TEST_F(SavedReasoning, writes_the_setting_alone_and_reads_it_back_equal) {
  const std::pair<ReasoningSetting, std::string_view> forms[] = {
      {ReasoningSetting{}, "null"},
      {ReasoningSetting{Reasoning::off()}, R"("off")"},
      {ReasoningSetting{Reasoning::with_effort(Effort::medium)}, R"({"effort":"medium"})"},
      {ReasoningSetting{Reasoning::budget(2048)}, R"({"budget":{"tokens":2048}})"},
  };
  for (const auto& [setting, text] : forms) {
    auto written = ecs::to_json(registration(), &setting);
    ASSERT_TRUE(written);
    EXPECT_EQ(json::write(*written), text);
    // The value just written is read back, so the round trip doesn't depend on the text form,
    // which is compared separately above.
    auto boxed = ecs::from_json(registration(), *written);
    ASSERT_TRUE(boxed) << text;
    ASSERT_NE(boxed->get<ReasoningSetting>(), nullptr);
    EXPECT_EQ(*boxed->get<ReasoningSetting>(), setting) << text;
  }
}

TEST_F(SavedReasoning, a_failed_read_is_handed_back_unchanged) {
  // Each row fails for a different reason: variant names are case-sensitive, `effort` needs a
  // level with it, 4294967296 is one more than 32 bits hold and must not wrap round to 0, and a
  // list is no form of the setting at all.
  const std::pair<std::string_view, std::string_view> refusals[] = {
      {R"("Off")", "unknown variant `Off`, expected one of `off`, `effort`, `budget`"},
      {R"("effort")", "invalid type: unit variant, expected newtype variant"},
      {R"({"budget":{"tokens":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"(["off"])", "invalid type: sequence, expected enum Reasoning"},
  };
  for (const auto& [text, error] : refusals) {
    auto boxed = ecs::from_json(registration(), json::Value::parse(text));
    // Stops the test if the read succeeded, since there would then be no error to look at below.
    ASSERT_FALSE(boxed) << text;
    EXPECT_EQ(boxed.error().message, error);
  }
}

TEST_F(SavedReasoning, restores_onto_an_agent_and_replaces_only_with_a_valid_setting) {
  ecs::World& world = app.world();
  // The agent starts at `off`, so the first insertion has something to replace and its effect can
  // be seen.
  const ecs::Entity agent = world.spawn(ReasoningSetting{Reasoning::off()}).id();
  const auto& component = *registration().data<ecs::ReflectComponent>();

  ASSERT_TRUE(component.insert(world, agent, json::Value::parse(R"({"effort":"high"})")));
  EXPECT_EQ(world.get<ReasoningSetting>(agent)->value, Reasoning::with_effort(Effort::high));

  // The value has to be read in full before the component is touched: the unknown level gives an
  // error, and the agent keeps `high`.
  auto refused = component.insert(world, agent, json::Value::parse(R"({"effort":"extreme"})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "unknown variant `extreme`, expected one of `minimal`, `low`, `medium`, `high`, "
            "`xhigh`, `max`");
  EXPECT_EQ(world.get<ReasoningSetting>(agent)->value, Reasoning::with_effort(Effort::high));
  EXPECT_EQ(json::write(*component.read(world, agent)), R"({"effort":"high"})");
}

// The event that chooses an agent's setting: a structure of `entity` and `effort`, built from
// data only when both fields hold values of their types, and triggered for its observers.
TEST(SetReasoningEvent, is_a_reflected_structure_of_entity_and_effort_that_triggers) {
  ecs::App app;
  app.register_type<SetReasoning>();
  const ecs::TypeRegistration& r =
      *app.world().resource<ecs::AppTypeRegistry>().read()->get<SetReasoning>();
  EXPECT_EQ(r.path(), "gantry_ecs::model::SetReasoning");
  EXPECT_EQ(r.info().shape, ecs::Shape::Struct);
  EXPECT_FALSE(r.info().doc.empty());
  // The size is asserted first because the lines below index both fields.
  ASSERT_EQ(r.info().fields.size(), 2u);
  EXPECT_EQ(r.info().fields[0].name, "entity");
  EXPECT_EQ(r.info().fields[0].type_path, "ecs::Entity");
  EXPECT_EQ(r.info().fields[1].name, "effort");
  EXPECT_EQ(r.info().fields[1].type_path, "gantry_ecs::model::ReasoningSetting");
  ASSERT_TRUE(r.has<ecs::ReflectEvent>());
  // Without a default there is nothing to fill a missing field from, in keeping with the refusals
  // further down.
  EXPECT_FALSE(r.has<ecs::ReflectDefault>());

  ecs::World& world = app.world();
  const ecs::Entity agent = world.spawn().id();
  const SetReasoning high{agent, ReasoningSetting{Reasoning::with_effort(Effort::high)}};
  // An entity is saved as the plain number of its bits, so the expected text is built from the
  // live entity and not written out.
  const std::string entity = std::to_string(agent.to_bits());
  auto written = ecs::to_json(r, &high);
  ASSERT_TRUE(written);
  // The two `effort` keys are different things: the outer one is the event's field, the inner one
  // the variant of the setting.
  EXPECT_EQ(json::write(*written), R"({"entity":)" + entity + R"(,"effort":{"effort":"high"}})");

  const auto& from_reflect = *r.data<ecs::ReflectFromReflect>();
  auto built = from_reflect.from(*written);
  ASSERT_TRUE(built);
  EXPECT_EQ(*built->get<SetReasoning>(), high);
  // The fields come in reverse order here, and `null` counts as a given value, the provider's
  // default. Leaving `effort` out is refused instead.
  auto provider_default =
      from_reflect.from(json::Value::parse(R"({"effort":null,"entity":)" + entity + "}"));
  ASSERT_TRUE(provider_default);
  EXPECT_EQ(*provider_default->get<SetReasoning>(), (SetReasoning{agent, ReasoningSetting{}}));
  // In order: no effort, no entity, an entity that isn't a number, an unknown level inside an
  // otherwise complete event, and a list in place of a structure.
  for (std::string_view refused :
       {R"({"entity":1})", R"({"effort":"off"})", R"({"entity":"a","effort":"off"})",
        R"({"entity":1,"effort":{"effort":"extreme"}})", R"(["off"])"}) {
    EXPECT_FALSE(from_reflect.from(json::Value::parse(refused))) << refused;
  }

  std::vector<SetReasoning> seen;
  // The observer holds `seen` by reference and records the events that really arrive. It also
  // checks that the event's target is the entity named in its data.
  world.spawn(ecs::observer([&](ecs::On<SetReasoning> set) {
    EXPECT_EQ(set.entity(), set->entity);
    seen.push_back(set.event());
  }));
  ASSERT_TRUE(r.data<ecs::ReflectEvent>()->trigger(world, *written));
  // Data that can't be built into an event must fail before any observer runs. The single entry in
  // `seen` confirms it.
  EXPECT_FALSE(r.data<ecs::ReflectEvent>()->trigger(world, json::Value::parse(R"({"entity":1})")));
  EXPECT_EQ(seen, std::vector<SetReasoning>{high});
}

}  // namespace
}  // namespace gantry_ecs::model

// The reflected types of the agent world: every type of the table is registered once the agent
// plugin is built, with its path, shape, field names and type data; only the saved components
// carry the saved-component datum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecs/ecs.h"
#include "ecs/reflect.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/prompt/prompt.h"
#include "gantry/ecs/saved/saved.h"

namespace gantry_ecs {
namespace {

// Bits that describe a type's registered data, combined in Row::data and computed again by
// data_of. A model choice, for example, is Component | Saved | Immutable, 1 + 16 + 32 = 49.
// NoFromReflect is the one bit that marks something absent, so only a row without that datum has
// to name it.
enum Data : unsigned {
  Component = 1,
  Default = 2,
  Serialise = 4,
  Event = 8,
  Saved = 16,
  Immutable = 32,  // component data without an in-place change
  NoFromReflect = 64,
};

// What one registered type is expected to look like. The path is the key by which the test looks
// it up in the registry.
struct Row {
  std::string path;
  ecs::Shape shape;
  std::vector<std::string> fields;  // struct field names in order; empty for other shapes
  unsigned data;
};

// The table of reflected types. Types of parts not built yet join it with their parts.
const std::vector<Row>& table() {
  using enum ecs::Shape;
  // Built on the first call and shared afterwards, so the returned reference stays valid. A type
  // that is registered but has no row goes unnoticed by the table test, because that test walks
  // the rows and not the registry.
  static const std::vector<Row> rows = {
      {"gantry_ecs::agent::Agent", Struct, {}, Component},
      {"gantry_ecs::agent::AgentId", TupleStruct, {}, Component | Immutable},
      {"gantry_ecs::agent::CacheKey", TupleStruct, {}, Component | Default | Saved},
      {"gantry_ecs::agent::Conversation", Opaque, {}, Component | Default | Serialise},
      {"gantry_ecs::agent::LastUsage", Opaque, {}, Component | Default | Saved | Serialise},
      {"gantry_ecs::agent::ContextStale", Opaque, {}, Component | Default | Saved | Serialise},
      {"gantry_ecs::agent::SystemPrompt", Opaque, {}, Component | Default | Saved | Serialise},
      {"gantry_ecs::agent::ToolAccess", Opaque, {}, Component | Default | Saved | Serialise},
      {"gantry_ecs::agent::EffectParent", Opaque, {}, Component | Serialise},
      {"gantry_ecs::agent::SpawnedBy", TupleStruct, {}, Component | Immutable},
      {"gantry_ecs::agent::Spawned", TupleStruct, {}, Component},
      {"gantry_ecs::agent::Turn", Struct, {"index"}, Component | Default},
      {"gantry_ecs::agent::TurnOf", TupleStruct, {}, Component | Immutable},
      {"gantry_ecs::agent::ActiveTurn", TupleStruct, {}, Component},
      {"gantry_ecs::agent::CallOf", TupleStruct, {}, Component | Immutable},
      {"gantry_ecs::agent::Calls", TupleStruct, {}, Component},
      {"gantry_ecs::agent::Partial", Struct, {"text", "reasoning"}, Component | Default},
      {"gantry_ecs::agent::StopTurn", Struct, {"entity", "reason"}, Event},
      {"gantry_ecs::agent::NoticeLevel", Enum, {}, 0},
      {"gantry_ecs::turn::ModelRequest", Opaque, {}, Component},
      {"gantry_ecs::turn::TurnCall", Struct, {}, Component | Default},
      {"gantry_ecs::turn::SideCall", TupleStruct, {}, Component},
      {"gantry_ecs::turn::Backoff", Struct, {"attempt"}, Component | NoFromReflect},
      {"gantry_ecs::turn::Recovery", Struct, {"retries"}, Component | Default},
      {"gantry::model", TupleStruct, {}, Component | Saved | Immutable},
      {"gantry_ecs::model::Connection", Opaque, {}, Component},
      {"gantry_ecs::model::ReasoningSetting",
       Opaque,
       {},
       Component | Default | Saved | Serialise | Immutable},
      {"gantry_ecs::model::SetModel", Struct, {"entity", "model"}, Event},
      {"gantry_ecs::model::SetReasoning", Struct, {"entity", "effort"}, Event},
      {"gantry_ecs::stage::ForAgent", TupleStruct, {}, Component | Immutable},
      {"gantry_ecs::stage::AgentWork", TupleStruct, {}, Component},
      {"gantry_ecs::stage::Admitted", Struct, {}, Component | Default},
      {"gantry_ecs::stage::HoldOf", TupleStruct, {}, Component | Immutable},
      {"gantry_ecs::stage::Holds", TupleStruct, {}, Component},
      {"gantry_ecs::stage::SupersededBy", TupleStruct, {}, Component | Immutable},
      {"gantry_ecs::stage::Supersedes", TupleStruct, {}, Component},
      {"gantry_ecs::stage::Settled", Struct, {}, Component | Default},
      {"gantry_ecs::stage::Waiting", Struct, {}, Component | Default},
      {"gantry_ecs::tools::ToolDef", Opaque, {}, Component | Serialise},
      // Written and read through its own form, like every other opaque type.
      {"gantry_ecs::tools::Footprint", Opaque, {}, Component | Default | Serialise},
      {"gantry_ecs::prompt::PromptSection", Struct, {"order", "tag", "text"}, Component | Default},
      {"gantry_ecs::prompt::AgentSections", TupleStruct, {}, Component},
      {"gantry_ecs::prompt::SectionOf", TupleStruct, {}, Component | Immutable},
      {"gantry_ecs::restore::Restored", Struct, {}, Component | Default},
      {"gantry_ecs::inbox::Incoming", Struct, {"parts", "mode", "literal"}, Component},
      {"gantry_ecs::inbox::MessagePart", Opaque, {}, Serialise},
      {"gantry_ecs::inbox::Attachment", Opaque, {}, Serialise},
      {"gantry_ecs::inbox::DeliveryMode", Enum, {}, Default},
      {"gantry_ecs::inbox::Deliver", Struct, {"entity", "message"}, Event},
      {"gantry_ecs::inbox::DeliveredIn", TupleStruct, {}, Component},
  };
  return rows;
}

// Translates a registration into the Data bits, so that a row can be compared with one number
// instead of a check per datum.
unsigned data_of(const ecs::TypeRegistration& registration) {
  unsigned out = 0;
  if (const auto* component = registration.data<ecs::ReflectComponent>()) {
    out |= Component;
    // A component registered without an apply function cannot be changed in place. The check sits
    // inside the component branch, so Immutable never appears without Component.
    if (!component->apply) out |= Immutable;
  }
  if (registration.has<ecs::ReflectDefault>()) out |= Default;
  if (registration.has<ecs::ReflectSerialize>()) out |= Serialise;
  if (registration.has<ecs::ReflectEvent>()) out |= Event;
  if (registration.has<session_log::SavedComponent>()) out |= Saved;
  // Inverted on purpose of the table: the bit is set when the datum is missing, as expected for
  // Backoff.
  if (!registration.has<ecs::ReflectFromReflect>()) out |= NoFromReflect;
  return out;
}

// Gives each test its own app with just the agent plugin added. The registry read by the tests is
// therefore filled while plugins are added, without an update or a startup schedule having run.
class Reflected : public ::testing::Test {
 protected:
  void SetUp() override { app.add_plugins(AgentPlugin{}); }
  ecs::App app;
};

// Goes through the table row by row and compares the registration found under each path.
TEST_F(Reflected, every_type_of_the_table_has_its_shape_fields_and_type_data) {
  auto read = app.world().resource<ecs::AppTypeRegistry>().read();
  for (const Row& row : table()) {
    SCOPED_TRACE(row.path);
    const ecs::TypeRegistration* registration = read->get_by_path(row.path);
    // A missing path ends the whole test here, as the lines below dereference the pointer. The
    // trace above names the row that was not found.
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->info().shape, row.shape);
    std::vector<std::string> fields;
    // Names are collected for structs only. For other shapes the list stays empty and has to match
    // the empty list of the row, even if their registration describes fields.
    if (row.shape == ecs::Shape::Struct) {
      for (const auto& field : registration->info().fields)
        fields.push_back(field.name);
    }
    EXPECT_EQ(fields, row.fields);
    // Immutable is masked out here and compared separately below, so a wrong mutability fails on
    // its own line. For AgentId, 1 | 32, this line compares 1 with 1 and the next check 32 with
    // 32.
    EXPECT_EQ(data_of(*registration) & ~Immutable, row.data & ~Immutable);
    if (row.data & Component) {
      EXPECT_EQ(data_of(*registration) & Immutable, row.data & Immutable);
    }
  }
}

// Walks the whole registry rather than the table, so a component that newly gains the saved datum
// fails this test even when nobody added a row for it.
TEST_F(Reflected, only_the_seven_saved_components_carry_the_saved_datum) {
  std::vector<std::string> saved;
  auto read = app.world().resource<ecs::AppTypeRegistry>().read();
  for (const auto& registration : read->registrations()) {
    if (registration->has<session_log::SavedComponent>()) saved.push_back(registration->path());
  }
  // Sorting makes the result independent of the registry's order. "gantry::model" comes first
  // because ':' sorts before '_', so a new path must be put into the expected list in byte order.
  std::sort(saved.begin(), saved.end());
  EXPECT_EQ(saved,
            (std::vector<std::string>{
                "gantry::model", "gantry_ecs::agent::CacheKey", "gantry_ecs::agent::ContextStale",
                "gantry_ecs::agent::LastUsage", "gantry_ecs::agent::SystemPrompt",
                "gantry_ecs::agent::ToolAccess", "gantry_ecs::model::ReasoningSetting"}));
}

// The registered path is not the C++ name of the type, model::ModelChoice. Its parts are derived
// from the path: "model" after the separator and "gantry" before it, which is both module path and
// root as there is only one separator.
TEST_F(Reflected, the_model_choice_reflects_under_its_stable_path) {
  auto read = app.world().resource<ecs::AppTypeRegistry>().read();
  const ecs::TypeRegistration* registration = read->get_by_path("gantry::model");
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ(registration->info().short_name, "model");
  EXPECT_EQ(registration->info().module_path, "gantry");
  EXPECT_EQ(registration->info().root, "gantry");
}

// Builds a section from a JSON object that has only a tag. The order and the text must come from
// the type's default instead of making the conversion fail.
TEST_F(Reflected, a_struct_with_a_default_keeps_it_for_missing_fields) {
  auto read = app.world().resource<ecs::AppTypeRegistry>().read();
  const auto* registration = read->get<prompt::PromptSection>();
  ASSERT_NE(registration, nullptr);
  // The nested braces make an object with the single field "tag", not an array. The bare string
  // further down is the counterexample that yields no value.
  auto built = registration->data<ecs::ReflectFromReflect>()->from(json::Value{{"tag", "rules"}});
  ASSERT_TRUE(built.has_value());
  const auto* section = built->get<prompt::PromptSection>();
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->order, 0);
  EXPECT_EQ(section->tag, "rules");
  EXPECT_EQ(section->text, "");
  // Another shape builds nothing.
  EXPECT_FALSE(
      registration->data<ecs::ReflectFromReflect>()->from(json::Value("rules")).has_value());
}

// Shows the way to change a component that has no apply: insert through reflection puts a whole
// new value in place of the old one.
TEST_F(Reflected, an_immutable_component_is_replaced_by_inserting_a_new_value) {
  ecs::World& world = app.world();
  const ecs::Entity first = world.spawn(agent::Agent{}).id();
  const ecs::Entity second = world.spawn(agent::Agent{}).id();
  // The section starts out linked to the first agent, so finding the second one at the end proves
  // that the insert replaced the link.
  const ecs::Entity section = world.spawn(prompt::PromptSection{}, prompt::SectionOf{first}).id();
  auto read = world.resource<ecs::AppTypeRegistry>().read();
  const auto* component = read->get<prompt::SectionOf>()->data<ecs::ReflectComponent>();
  ASSERT_NE(component, nullptr);
  // An empty apply is what the table calls Immutable; calling it instead of insert is not an
  // option for this type.
  EXPECT_FALSE(component->apply);
  // A tuple struct with one field is read from the bare field value, here the entity as its bits,
  // without an array or object around it.
  ASSERT_TRUE(component->insert(world, section, json::Value(second.to_bits())).has_value());
  EXPECT_EQ(world.get<prompt::SectionOf>(section)->agent, second);
}

}  // namespace
}  // namespace gantry_ecs

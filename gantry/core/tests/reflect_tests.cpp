// Reasoning settings and tool definitions saved and restored through the reflection registry:
// the registry's serializer writes the documented forms, its deserializer boxes what the readers
// return and hands their failure texts back unchanged.
#include "gantry/core/completion/reflect.h"

#include "test_support.h"

namespace gantry_core::completion {
namespace {

using message::testing::Case;
using message::testing::tree;

// Gives each test its own registry holding the three types, and runs JSON through it in both
// directions. GoogleTest builds a new fixture object for every test, so nothing registered in one
// can reach another.
class RegistryForms : public ::testing::Test {
 protected:
  // Registration comes before any test body, since lookups by type or by path find only what was
  // registered.
  RegistryForms() {
    registry.register_type<Effort>();
    registry.register_type<Reasoning>();
    registry.register_type<ToolDefinition>();
  }

  // What the registry makes of `input`: the form it writes for the value it read, or the
  // failure text.
  template <class T>
  std::string through_registry(std::string_view input) {
    const ecs::TypeRegistration* registration = registry.get<T>();
    if (registration == nullptr) return "not registered";
    // from_json sees nothing but the parsed tree, so the rows that expect a "duplicate field" text
    // also rely on tree() keeping both entries of a repeated key.
    auto boxed = ecs::from_json(*registration, tree(input));
    // Failure texts come back through the same string as written JSON, so one expected column
    // serves accepted and refused inputs alike.
    if (!boxed) return boxed.error().message;
    // The box is typed: asking for a type it does not hold yields null, which would mean that the
    // deserializer was registered for the wrong type.
    const T* value = boxed->get<T>();
    if (value == nullptr) return "boxed as another type";
    auto written = ecs::to_json(*registration, value);
    if (!written) return written.error().message;
    return json::write(*written);
  }

  // T cannot be deduced from the cases, so callers must name it. EXPECT_EQ lets the remaining rows
  // run after a mismatch, and the input is printed to identify the row.
  template <class T>
  void expect_table(std::span<const Case> cases) {
    for (const Case& c : cases)
      EXPECT_EQ(through_registry<T>(c.input), c.expected) << c.input;
  }

  ecs::TypeRegistry registry;
};

// Checks what a caller who knows only a path string can find: the registration, both JSON
// operations and the variant names.
TEST_F(RegistryForms, types_are_registered_under_their_paths_with_both_json_operations) {
  for (const char* path : {"gantry_core::completion::Effort", "gantry_core::completion::Reasoning",
                           "gantry_core::completion::ToolDefinition"}) {
    const ecs::TypeRegistration* registration = registry.get_by_path(path);
    // Stops the test before the null pointer would be used by the checks below.
    ASSERT_NE(registration, nullptr) << path;
    EXPECT_TRUE(registration->has<ecs::ReflectSerialize>()) << path;
    EXPECT_TRUE(registration->has<ecs::ReflectDeserialize>()) << path;
  }
  const auto& effort = registry.get<Effort>()->info();
  // The size is asserted before indexing. Counting from zero through minimal, low, medium, high,
  // xhigh, max, index 4 is "xhigh".
  ASSERT_EQ(effort.variants.size(), 6u);
  EXPECT_EQ(effort.variants[4].name, "xhigh");
}

TEST_F(RegistryForms, reasoning_reads_every_accepted_shape_and_refuses_with_the_reader_texts) {
  // The three ways to write "off" all come out as the plain string. A budget may be an object or a
  // one-element array, and [512] is written back as {"tokens":512}. Unknown keys such as "note"
  // are skipped with everything nested in them. Zero tokens are accepted, and 4294967295 is the
  // largest u32, so one more is refused. "effort" alone names a real variant but lacks its value,
  // hence a text other than the one for an unknown name.
  const Case cases[] = {
      {R"("off")", R"("off")"},
      {R"({"off":null})", R"("off")"},
      {R"({"off":{}})", R"("off")"},
      {R"({"effort":"xhigh"})", R"({"effort":"xhigh"})"},
      {R"({"effort":"minimal"})", R"({"effort":"minimal"})"},
      {R"({"budget":{"tokens":0}})", R"({"budget":{"tokens":0}})"},
      {R"({"budget":{"tokens":2048}})", R"({"budget":{"tokens":2048}})"},
      {R"({"budget":{"note":[1,{"a":2}],"tokens":7}})", R"({"budget":{"tokens":7}})"},
      {R"({"budget":[512]})", R"({"budget":{"tokens":512}})"},
      {R"({"budget":{"tokens":4294967295}})", R"({"budget":{"tokens":4294967295}})"},
      {R"("Off")", "unknown variant `Off`, expected one of `off`, `effort`, `budget`"},
      {R"({"effort":"ultra"})",
       "unknown variant `ultra`, expected one of `minimal`, `low`, `medium`, `high`, `xhigh`, "
       "`max`"},
      {R"("effort")", "invalid type: unit variant, expected newtype variant"},
      {R"({"budget":{}})", "missing field `tokens`"},
      {R"({"budget":{"tokens":1,"tokens":2}})", "duplicate field `tokens`"},
      {R"({"budget":{"tokens":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"budget":{"tokens":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"budget":{"tokens":1.5}})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"budget":[]})",
       "invalid length 0, expected struct variant Reasoning::Budget with 1 element"},
      {R"({"budget":"all"})",
       "invalid type: string \"all\", expected struct variant Reasoning::Budget"},
      // A JSON source never presents a setting as a sequence.
      {R"(["off"])", "invalid type: sequence, expected enum Reasoning"},
      {"5", "invalid type: integer `5`, expected enum Reasoning"},
      {R"({"off":null,"effort":"low"})", "invalid value: map, expected map with a single key"},
  };
  expect_table<Reasoning>(cases);
}

TEST_F(RegistryForms, effort_is_one_of_six_exact_names) {
  // Names match by exact case, and a number is not read as a position in the list: 3 is refused
  // although there are six variants.
  const Case cases[] = {
      {R"("max")", R"("max")"},
      {R"("medium")", R"("medium")"},
      {R"("High")",
       "unknown variant `High`, expected one of `minimal`, `low`, `medium`, `high`, `xhigh`, "
       "`max`"},
      {"3", "invalid type: integer `3`, expected enum Effort"},
  };
  expect_table<Effort>(cases);
}

TEST_F(RegistryForms, tool_definitions_keep_annotations_only_when_set) {
  // Output keys follow a fixed order whatever the input order, and the unknown "version" is
  // dropped. Empty and null annotations both vanish, while null `parameters` is kept, because that
  // field must be present but may hold null. In array form the fourth element may be left out:
  // three elements are read, two are refused with their count. When several fields are missing,
  // the first in field order is named, so {"description":"d"} reports `name`.
  const Case cases[] = {
      {R"({"name":"search","description":"finds","parameters":{"type":"object"}})",
       R"({"name":"search","description":"finds","parameters":{"type":"object"}})"},
      {R"({"annotations":{"readOnlyHint":true},"parameters":{},"description":"d","name":"n"})",
       R"({"name":"n","description":"d","parameters":{},"annotations":{"readOnlyHint":true}})"},
      {R"({"name":"n","description":"d","parameters":{},"annotations":{}})",
       R"({"name":"n","description":"d","parameters":{}})"},
      {R"({"name":"n","description":"d","parameters":{},"annotations":null,"version":2})",
       R"({"name":"n","description":"d","parameters":{}})"},
      {R"({"name":"n","description":"d","parameters":null})",
       R"({"name":"n","description":"d","parameters":null})"},
      {R"(["n","d",{"type":"object"}])",
       R"({"name":"n","description":"d","parameters":{"type":"object"}})"},
      {R"(["n","d",{},{"title":"T","openWorldHint":false}])",
       R"({"name":"n","description":"d","parameters":{},"annotations":{"title":"T","openWorldHint":false}})"},
      {R"({"name":"n","parameters":{}})", "missing field `description`"},
      {R"({"description":"d"})", "missing field `name`"},
      {R"({"name":"n","description":"d"})", "missing field `parameters`"},
      {R"({"name":"n","name":"m","description":"d","parameters":{}})", "duplicate field `name`"},
      {R"({"name":"n","description":"d","parameters":{},"annotations":{"readOnlyHint":true,"readOnlyHint":false}})",
       "duplicate field `readOnlyHint`"},
      {R"({"name":"n","description":"d","parameters":{},"annotations":{"title":3}})",
       "invalid type: integer `3`, expected a string"},
      {"[]", "invalid length 0, expected struct ToolDefinition with 4 elements"},
      {R"(["n"])", "invalid length 1, expected struct ToolDefinition with 4 elements"},
      {R"(["n","d"])", "invalid length 2, expected struct ToolDefinition with 4 elements"},
      {R"("search")", "invalid type: string \"search\", expected struct ToolDefinition"},
  };
  expect_table<ToolDefinition>(cases);
}

// Compares the values themselves rather than their JSON, so a field lost on the way would show
// even if both texts looked right.
TEST_F(RegistryForms, a_boxed_value_equals_the_value_that_was_saved) {
  const ecs::TypeRegistration& registration = *registry.get<Reasoning>();
  const Reasoning saved = Reasoning::budget(2048);
  auto written = ecs::to_json(registration, &saved);
  ASSERT_TRUE(written);
  auto boxed = ecs::from_json(registration, *written);
  ASSERT_TRUE(boxed);
  // The box holds a Reasoning, so asking it for another registered type must give null and not a
  // reinterpreted value.
  EXPECT_EQ(boxed->get<Effort>(), nullptr);
  ASSERT_NE(boxed->get<Reasoning>(), nullptr);
  EXPECT_EQ(*boxed->get<Reasoning>(), saved);

  ToolDefinition tool{
      "edit", "changes a file", tree(R"({"type":"object","required":["path"]})"), {}};
  // One annotation has to be set, because empty annotations are not written and the trip would
  // then leave them untested.
  tool.annotations.destructive_hint = true;
  const ecs::TypeRegistration& tools = *registry.get<ToolDefinition>();
  auto back = ecs::from_json(tools, *ecs::to_json(tools, &tool));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back->get<ToolDefinition>(), tool);
}

}  // namespace
}  // namespace gantry_core::completion

// Reflection: registration and lookup, type data, JSON round trips, from-reflect defaults.
#include <gtest/gtest.h>

#include "test_support.h"

namespace demo {

struct Marker {
  static constexpr std::string_view type_path = "demo::Marker";
};

struct PromptSection {
  static constexpr std::string_view type_path = "gantry_ecs::prompt::PromptSection";
  std::int32_t order = 0;
  std::string tag;
  std::string text;
};

struct ModelChoice {
  static constexpr bool immutable = true;
  static constexpr std::string_view type_path = "gantry_ecs::model::ModelChoice";
  std::string model;
};

struct Backoff {
  static constexpr std::string_view type_path = "gantry_ecs::turn::Backoff";
  std::uint32_t attempt = 0;
};

struct Agent {
  static constexpr std::string_view type_path = "gantry_ecs::agent::Agent";
};

enum class NoticeLevel { Info, Warn, Error };

// Holds no data, so this alternative is written in JSON as its bare name, while the list
// alternative becomes an object with one member.
struct All {};
using ToolAccess = std::variant<All, std::vector<std::string>>;

struct StopTurn {
  static constexpr std::string_view type_path = "gantry_ecs::agent::StopTurn";
  ecs::Entity entity;
  std::optional<std::string> reason;
};

struct Notice {
  static constexpr std::string_view type_path = "gantry_ecs::agent::Notice";
  NoticeLevel level = NoticeLevel::Info;
  std::vector<std::string> lines;
};

// A user type datum, as the session log defines one.
struct SavedComponentData {
  std::string key;
};

}  // namespace demo

// An enum and an alias of std::variant cannot be given a static type_path member, so their paths
// are declared from outside.
ECS_TYPE_PATH(demo::NoticeLevel);
ECS_TYPE_PATH(demo::ToolAccess);

// An explicit specialization must be declared before anything instantiates Reflect for the type,
// so the descriptions come ahead of the fixture that registers the types. The order of the field
// calls is the order of the reflected fields; default_value lets from-reflect start from a default
// and keep it where the input has nothing usable.
template <>
struct ecs::Reflect<demo::PromptSection> {
  static void describe(TypeBuilder<demo::PromptSection>& type) {
    type.doc("a part of the system prompt")
        .field("order", &demo::PromptSection::order, "lower first")
        .field("tag", &demo::PromptSection::tag)
        .field("text", &demo::PromptSection::text)
        .component()
        .default_value();
  }
};
template <>
struct ecs::Reflect<demo::ModelChoice> {
  static void describe(TypeBuilder<demo::ModelChoice>& type) {
    // path replaces the path declared in the struct instead of adding a second one. element
    // describes a wrapper around one value, which makes the shape a tuple struct and its JSON the
    // bare string. data attaches the user's own datum, found later by its C++ type.
    type.path("gantry::model")
        .element(&demo::ModelChoice::model)
        .component()
        .data(demo::SavedComponentData{"gantry::model"});
  }
};
template <>
struct ecs::Reflect<demo::Backoff> {
  static void describe(TypeBuilder<demo::Backoff>& type) {
    // Opts out of the from-reflect data that the other types in the type data test get without
    // asking.
    type.field("attempt", &demo::Backoff::attempt).component().no_from_reflect();
  }
};
template <>
struct ecs::Reflect<demo::Marker> {
  static void describe(TypeBuilder<demo::Marker>& type) { type.no_fields().component(); }
};
template <>
struct ecs::Reflect<demo::Agent> {
  static void describe(TypeBuilder<demo::Agent>& type) { type.doc("marks an agent").component(); }
};
template <>
struct ecs::Reflect<demo::NoticeLevel> {
  static void describe(TypeBuilder<demo::NoticeLevel>& type) {
    type.variant("Info", demo::NoticeLevel::Info)
        .variant("Warn", demo::NoticeLevel::Warn)
        .variant("Error", demo::NoticeLevel::Error);
  }
};
template <>
struct ecs::Reflect<demo::ToolAccess> {
  static void describe(TypeBuilder<demo::ToolAccess>& type) {
    // The indices follow the order of the alternatives in the std::variant, so reordering
    // ToolAccess means changing them too. The name given here is the JSON tag:
    // {"Only":["read","write"]} reads into the vector.
    type.alternative<0>("All").alternative<1>("Only");
  }
};
template <>
struct ecs::Reflect<demo::StopTurn> {
  static void describe(TypeBuilder<demo::StopTurn>& type) {
    type.field("entity", &demo::StopTurn::entity).field("reason", &demo::StopTurn::reason).event();
  }
};
template <>
struct ecs::Reflect<demo::Notice> {
  static void describe(TypeBuilder<demo::Notice>& type) {
    type.field("level", &demo::Notice::level).field("lines", &demo::Notice::lines);
  }
};

namespace ecs {
namespace {

// gtest builds a fresh fixture for each test, so each one has its own App and registry.
// NoticeLevel is not in the list: registering Notice brings it in through its level field.
struct EcsRegistry : ::testing::Test {
  EcsRegistry() {
    app.register_type<demo::PromptSection>()
        .register_type<demo::ModelChoice>()
        .register_type<demo::Backoff>()
        .register_type<demo::Agent>()
        .register_type<demo::ToolAccess>()
        .register_type<demo::StopTurn>()
        .register_type<demo::Notice>();
  }
  const TypeRegistration& get(std::string_view path) {
    const TypeRegistration* registration = registry()->get_by_path(path);
    EXPECT_NE(registration, nullptr) << path;
    return *registration;
  }
  AppTypeRegistry::Read registry() { return app.world().resource<AppTypeRegistry>().read(); }
  App app;
};

TEST_F(EcsRegistry, finds_types_by_identity_and_by_path_including_overrides) {
  const TypeRegistration& model = get("gantry::model");
  EXPECT_EQ(model.type(), typeid(demo::ModelChoice));
  // The name parts come from the overridden path gantry::model: the last segment is the short
  // name, what precedes it is the module path, and the first segment is the root.
  EXPECT_EQ(model.info().short_name, "model");
  EXPECT_EQ(model.info().module_path, "gantry");
  EXPECT_EQ(model.info().root, "gantry");
  EXPECT_EQ(model.info().shape, Shape::TupleStruct);
  EXPECT_EQ(registry()->get<demo::ModelChoice>(), &model);
  // The path declared in the struct is no alias; once overridden it finds nothing.
  EXPECT_EQ(registry()->get_by_path("gantry_ecs::model::ModelChoice"), nullptr);
  EXPECT_EQ(model.data<demo::SavedComponentData>()->key, "gantry::model");

  const TypeInfo& section = get("gantry_ecs::prompt::PromptSection").info();
  EXPECT_EQ(section.root, "gantry_ecs");
  std::vector<std::string> names;
  for (const FieldInfo& field : section.fields)
    names.push_back(field.name + ":" + field.type_path);
  EXPECT_EQ(names, (std::vector<std::string>{"order:i32", "tag:std::string", "text:std::string"}));
  // Field types are registered with the type that uses them.
  EXPECT_NE(registry()->get<std::string>(), nullptr);
  EXPECT_NE(registry()->get<demo::NoticeLevel>(), nullptr);
}

TEST_F(EcsRegistry, type_data_is_present_exactly_where_described) {
  struct Expect {
    const char* path;
    bool component, default_value, from_reflect, event;
  };
  // PromptSection is the one row with a default because only its description asks for it;
  // ModelChoice could be default-constructed too, yet has no ReflectDefault. Only Backoff lacks
  // from-reflect, and only StopTurn is an event.
  for (const Expect& e :
       std::vector<Expect>{{"gantry_ecs::prompt::PromptSection", true, true, true, false},
                           {"gantry::model", true, false, true, false},
                           {"gantry_ecs::turn::Backoff", true, false, false, false},
                           {"gantry_ecs::agent::Agent", true, false, true, false},
                           {"gantry_ecs::agent::StopTurn", false, false, true, true}}) {
    const TypeRegistration& r = get(e.path);
    EXPECT_EQ(r.has<ReflectComponent>(), e.component) << e.path;
    EXPECT_EQ(r.has<ReflectDefault>(), e.default_value) << e.path;
    EXPECT_EQ(r.has<ReflectFromReflect>(), e.from_reflect) << e.path;
    EXPECT_EQ(r.has<ReflectEvent>(), e.event) << e.path;
    EXPECT_TRUE(r.has<ReflectFromPtr>()) << e.path;
  }
  // apply is a callable that can be empty, so code that goes through the reflected data must test
  // it before calling.
  EXPECT_FALSE(get("gantry::model").data<ReflectComponent>()->apply);  // immutable
  EXPECT_TRUE(get("gantry_ecs::prompt::PromptSection").data<ReflectComponent>()->apply);
}

TEST_F(EcsRegistry, values_round_trip_through_json) {
  struct Case {
    const char* path;
    const char* json;
  };
  // The cases cover a negative number, a single-value wrapper, both forms of a variant, an enum by
  // name, a list and an empty optional, which is written as null.
  for (const Case& c : std::vector<Case>{
           {"gantry_ecs::prompt::PromptSection", R"({"order":-5,"tag":"env","text":"cwd"})"},
           {"gantry::model", R"("openai/gpt-5")"},
           {"demo::ToolAccess", R"("All")"},
           {"demo::ToolAccess", R"({"Only":["read","write"]})"},
           {"gantry_ecs::agent::Notice", R"({"level":"Warn","lines":["a","b"]})"},
           {"gantry_ecs::agent::StopTurn", R"({"entity":4294967296,"reason":null})"}}) {
    const TypeRegistration& r = get(c.path);
    const json::Value input = json::Value::parse(c.json);
    auto value = from_json(r, input);
    ASSERT_TRUE(value) << c.path << ": " << value.error().message;
    // get needs the C++ type at compile time, so the runtime type picks the matching line. A type
    // added to the cases needs a line here too, or raw stays null and to_json is given no value.
    const void* raw = nullptr;
    if (r.type() == typeid(demo::PromptSection)) raw = value->get<demo::PromptSection>();
    if (r.type() == typeid(demo::ModelChoice)) raw = value->get<demo::ModelChoice>();
    if (r.type() == typeid(demo::ToolAccess)) raw = value->get<demo::ToolAccess>();
    if (r.type() == typeid(demo::Notice)) raw = value->get<demo::Notice>();
    if (r.type() == typeid(demo::StopTurn)) raw = value->get<demo::StopTurn>();
    auto output = to_json(r, raw);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->dump(), input.dump()) << c.path;
  }
}

TEST_F(EcsRegistry, from_reflect_fills_defaults_only_for_types_that_have_one) {
  const auto& section = *get("gantry_ecs::prompt::PromptSection").data<ReflectFromReflect>();
  // Starts from a default PromptSection: tag is taken, a string cannot fill the integer order, so
  // that keeps 0, and the missing text stays empty. The call succeeds even though one member had
  // the wrong type.
  auto built = section.from(json::Value::parse(R"({"tag":"skills","order":"not a number"})"));
  ASSERT_TRUE(built);
  const auto& value = *built->get<demo::PromptSection>();
  EXPECT_EQ(value.order, 0);
  EXPECT_EQ(value.tag, "skills");
  EXPECT_EQ(value.text, "");
  EXPECT_FALSE(section.from(json::Value::parse("[1]")));  // another shape

  const auto& notice = *get("gantry_ecs::agent::Notice").data<ReflectFromReflect>();
  EXPECT_FALSE(notice.from(json::Value::parse(R"({"level":"Warn"})")));  // no default: every field
  EXPECT_FALSE(notice.from(json::Value::parse(R"({"level":"Loud","lines":[]})")));
}

TEST_F(EcsRegistry, component_data_reads_inserts_applies_and_copies) {
  World& world = app.world();
  const Entity source =
      world.spawn(demo::PromptSection{3, "env", "cwd"}, demo::ModelChoice{"a/b"}).id();
  const Entity target = world.spawn().id();
  const auto& section = *get("gantry_ecs::prompt::PromptSection").data<ReflectComponent>();
  const auto& model = *get("gantry::model").data<ReflectComponent>();

  EXPECT_EQ(section.read(world, source)->dump(), R"({"order":3,"tag":"env","text":"cwd"})");
  // apply changes just the members named in the JSON: text becomes home while tag stays env.
  EXPECT_TRUE(section.apply(world, source, json::Value::parse(R"({"text":"home"})")));
  EXPECT_EQ(world.get<demo::PromptSection>(source)->text, "home");
  EXPECT_EQ(world.get<demo::PromptSection>(source)->tag, "env");

  EXPECT_TRUE(model.copy(world, source, target));
  EXPECT_EQ(world.get<demo::ModelChoice>(target)->model, "a/b");
  // An immutable component has no apply, so insert is the way to give it a new value, here turning
  // a/b into c/d.
  EXPECT_TRUE(model.insert(world, target, json::Value("c/d")));
  EXPECT_EQ(world.get<demo::ModelChoice>(target)->model, "c/d");
  EXPECT_FALSE(model.insert(world, target, json::Value(5)));
  model.remove(world, target);
  EXPECT_FALSE(model.contains(world, target));
}

TEST_F(EcsRegistry, events_trigger_from_json_and_values_compare_without_member_order) {
  World& world = app.world();
  std::vector<std::string> reasons;
  world.spawn(
      observer([&](On<demo::StopTurn> stop) { reasons.push_back(stop->reason.value_or("none")); }));
  const auto& event = *get("gantry_ecs::agent::StopTurn").data<ReflectEvent>();
  EXPECT_TRUE(event.trigger(world, json::Value::parse(R"({"entity":4294967296,"reason":"exit"})")));
  EXPECT_EQ(reasons, std::vector<std::string>{"exit"});

  // Member order is ignored at each level, here also inside an object within an array, while array
  // order counts.
  EXPECT_TRUE(same_value(json::Value::parse(R"({"a":1,"b":[{"x":1,"y":2}]})"),
                         json::Value::parse(R"({"b":[{"y":2,"x":1}],"a":1})")));
  EXPECT_FALSE(
      same_value(json::Value::parse(R"({"a":[1,2]})"), json::Value::parse(R"({"a":[2,1]})")));
  // An integer and a floating-point number are different values here even when they are
  // numerically equal.
  EXPECT_FALSE(same_value(json::Value::parse("1"), json::Value::parse("1.0")));
}

TEST(Reflect, a_struct_without_fields_is_written_as_an_empty_object) {
  TypeRegistry registry;
  registry.register_type<demo::Marker>();
  const TypeRegistration& marker = *registry.get<demo::Marker>();
  EXPECT_EQ(marker.info().shape, Shape::Struct);
  const demo::Marker value;
  EXPECT_EQ(marker.data<ReflectFromPtr>()->to_dynamic(&value), json::Value::object());
  EXPECT_TRUE(marker.data<ReflectFromReflect>()->from(json::Value::object()).has_value());
  // An empty object is enough to build a Marker, but a default-constructed JSON value is not: the
  // shape is checked even when there are no fields to read.
  EXPECT_FALSE(marker.data<ReflectFromReflect>()->from(json::Value()).has_value());
}

}  // namespace
}  // namespace ecs

// Tool entities: registration, duplicates, footprints, and the argument check.
#include "gantry/ecs/tools/tools.h"

#include <gtest/gtest.h>

#include "gantry/ecs/stage/hooks.h"
#include "plugin_test_support.h"

namespace gantry_ecs::tools {
namespace {

using testing::Scripted;
using testing::tool_answer;

struct ToolWorld : ::testing::Test {
  ecs::App app;
  std::vector<std::string> warnings;
  ecs::LogSink previous;

  ToolWorld() {
    stage::register_stage_components(app);
    install_tool_components(app.world());
    // The sink is not owned by `app` and the lambda holds `this`, so it must not outlive the
    // fixture. `set_log_sink` hands back the sink it replaces, and the destructor puts that one in
    // again.
    previous = ecs::set_log_sink([this](const ecs::LogRecord& record) {
      if (record.level == ecs::LogLevel::Warn) {
        warnings.push_back(std::string(record.target) + ": " + std::string(record.message));
      }
    });
  }
  ~ToolWorld() override { ecs::set_log_sink(previous); }

  ToolHandler handler(std::string name) {
    return ToolHandler::of(std::make_shared<Scripted>([](const gantry_core::serve::ServedRequest&) {
                             return tool_answer("ok");
                           }),
                           "tool:" + name);
  }
  // `declared` wins when it is given; the last argument, reading anything, is the footprint for a
  // tool that declares none. The result is empty when the name is already taken.
  std::optional<ecs::Entity> add(std::string name, std::optional<Touches> declared = std::nullopt) {
    return register_tool(app.world(), ToolDefinition{name, "d", json::Value::object(), {}},
                         handler(name), std::move(declared), Touches::reads(Reach::anything()));
  }
  // Counts the definitions a plain query reaches. A disabled entity is passed over, so the count
  // can be lower than the number of tool entities that exist.
  std::size_t visible() {
    const ecs::QueryState<const ToolDef&> tools(app.world());
    return tools.query(app.world()).count();
  }
};

TEST_F(ToolWorld, a_second_registration_of_a_name_is_refused_until_the_first_is_disabled) {
  const auto first = add("web_search");
  ASSERT_TRUE(first);
  EXPECT_EQ(app.world().get<ecs::Name>(*first)->value, "tool:web_search");
  EXPECT_EQ(add("web_search"), std::nullopt);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "gantry_ecs::tools: tool not registered: `web_search` exists; insert "
                          "`Disabled` on it to replace it"}));
  EXPECT_EQ(visible(), 1u);

  // `Disabled` frees the name without removing the entity: afterwards two entities carry
  // `web_search`, one of them visible, and the first one still exists.
  app.world().insert(*first, ecs::Disabled{});
  const auto second = add("web_search");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_EQ(visible(), 1u);
  EXPECT_TRUE(app.world().contains(*first));
}

TEST_F(ToolWorld, footprints_are_declared_or_defaulted) {
  const auto declared = add("write", Touches::writes(Reach::of_paths({"a.txt"})));
  const auto defaulted = add("read");
  // Both tools end up with a `Footprint`, so that component alone does not tell where it came
  // from; `DeclaredFootprint` is present just on the tool that stated its own.
  EXPECT_EQ(app.world().get<Footprint>(*declared)->touches,
            Touches::writes(Reach::of_paths({"a.txt"})));
  EXPECT_TRUE(app.world().has<DeclaredFootprint>(*declared));
  EXPECT_EQ(app.world().get<Footprint>(*defaulted)->touches, Touches::reads(Reach::anything()));
  EXPECT_FALSE(app.world().has<DeclaredFootprint>(*defaulted));
  // A definition alone brings the default footprint, which may change anything.
  const ecs::Entity bare = app.world()
                               .spawn(ToolDef{std::make_shared<const ToolDefinition>(
                                   ToolDefinition{"bare", "", json::Value::object(), {}})})
                               .id();
  EXPECT_EQ(app.world().get<Footprint>(bare)->touches, Touches::writes(Reach::anything()));
}

TEST(ToolArguments, are_checked_against_the_declared_parameters) {
  const ToolDefinition tool{
      "edit",
      "",
      {{"type", "object"},
       {"properties", {{"path", {{"type", "string"}}}, {"count", {{"type", "integer"}}}}},
       {"required", {"path"}}},
      {}};
  // 205 characters against a limit of 200 quoted ones leave 5 for the note about the rest.
  const std::string long_text(205, 'x');
  struct Case {
    std::string name;
    json::Value arguments;
    std::optional<std::string> raw;
    std::optional<std::string> refusal;
  };
  // `raw` outweighs the parsed arguments: those rows hold an empty object that lacks the required
  // `path`, yet the text speaks of the raw input. Undeclared names come in the order of the call,
  // `zeta` before `alpha`, and the tool's own in the order of its schema. Schema errors are
  // gathered, so a wrong `count` and a missing `path` are told in one answer.
  const std::vector<Case> cases = {
      {"fitting", {{"path", "a"}, {"count", 2}}, std::nullopt, std::nullopt},
      {"not an object", json::Value::object(), "[1, 2]",
       "The arguments for tool `edit` are not a JSON object: [1, 2]. Call the tool again with a "
       "JSON object as its arguments."},
      {"a long raw text is cut", json::Value::object(), long_text,
       "The arguments for tool `edit` are not a JSON object: " + std::string(200, 'x') +
           "… (5 more characters). Call the tool again with a JSON object as its arguments."},
      {"undeclared names",
       {{"zeta", 1}, {"path", "a"}, {"alpha", 2}},
       std::nullopt,
       "`edit` has no argument `zeta`, `alpha`. Its arguments are: `path`, `count`. Call it again "
       "with only those."},
      {"schema errors",
       {{"count", "two"}},
       std::nullopt,
       "`edit`'s arguments do not fit its schema: /count: expected an integer, got a string; "
       "/path: missing. Call it again with arguments that fit."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    gantry_core::completion::message::ToolFunction call{"edit", test.arguments, test.raw};
    EXPECT_EQ(check_arguments(tool, call), test.refusal);
  }
  // A schema open to other members takes any name.
  const ToolDefinition open{"open",
                            "",
                            {{"type", "object"},
                             {"properties", {{"path", {{"type", "string"}}}}},
                             {"additionalProperties", true}},
                            {}};
  // `path` is absent here too, but this schema has no `required` list, so nothing else stands in
  // the way of `other`.
  EXPECT_EQ(check_arguments(open, {"open", {{"other", 1}}, std::nullopt}), std::nullopt);
}

}  // namespace
}  // namespace gantry_ecs::tools

namespace gantry_ecs::tools {
namespace {

template <class T>
json::Value reflected(const T& value) {
  ecs::TypeRegistry registry;
  registry.register_type<T>();
  const auto* serialize = registry.get<T>()->template data<ecs::ReflectSerialize>();
  auto written = serialize->write(&value);
  EXPECT_TRUE(written.has_value());
  // EXPECT_TRUE does not stop the function, so a failed write must still return something; the
  // default value then goes on to the caller's comparison.
  return written ? *written : json::Value();
}

TEST(ToolReflection, definitions_and_footprints_have_their_json_forms) {
  ToolDefinition plain{"read", "Reads.", json::Value::object(), {}};
  EXPECT_EQ(json::write(reflected(ToolDef{std::make_shared<const ToolDefinition>(plain)})),
            R"({"name":"read","description":"Reads.","parameters":{}})");
  // Unset annotations leave the key out altogether, as the text before this shows; one set hint
  // brings the object with that hint only.
  ToolDefinition hinted = plain;
  hinted.annotations.read_only_hint = true;
  EXPECT_EQ(
      json::write(reflected(ToolDef{std::make_shared<const ToolDefinition>(hinted)})),
      R"({"name":"read","description":"Reads.","parameters":{},"annotations":{"readOnlyHint":true}})");
  // A default `Footprint` is the widest one, writing anything, so a tool that nobody described is
  // held to conflict with other calls rather than slipping past them.
  EXPECT_EQ(json::write(reflected(Footprint{})), R"({"Writes":"Anything"})");
  EXPECT_EQ(json::write(reflected(Footprint{Touches::reads(Reach::of_paths({"a", "b"}))})),
            R"({"Reads":{"Paths":["a","b"]}})");
}

}  // namespace
}  // namespace gantry_ecs::tools

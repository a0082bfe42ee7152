// Tool entities: registration, the argument check and the tool components' reflection.
#include "gantry/ecs/tools/tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

#include "gantry/core/completion/history/parts.h"
#include "gantry/core/completion/message_json.h"
#include "gantry/core/providers/argument_check.h"
#include "gantry/ecs/stage/markers.h"
#include "json/utf8.h"

namespace gantry_ecs::tools {

namespace message = gantry_core::completion::message;

std::string ToolRequest::call_id() const {
  return gantry_core::completion::history::call_id_text(call.id);
}

std::string ToolRequest::arguments_text() const {
  if (call.function.invalid_arguments) return *call.function.invalid_arguments;
  return json::write(call.function.arguments);
}

std::optional<ecs::Entity> register_tool(ecs::World& world, ToolDefinition definition,
                                         ToolHandler handler, std::optional<Touches> declared,
                                         Touches default_footprint) {
  const ecs::QueryState<const ToolDef&> tools(world);
  for (const ToolDef& existing : tools.query(world)) {
    if (existing.definition && existing.name() == definition.name) {
      ecs::log(
          ecs::LogLevel::Warn, "gantry_ecs::tools",
          fmt::format("tool not registered: `{}` exists; insert `Disabled` on it to replace it",
                      definition.name));
      return std::nullopt;
    }
  }
  const bool is_declared = declared.has_value();
  Footprint footprint{is_declared ? std::move(*declared) : std::move(default_footprint)};
  std::string entity_name = "tool:" + definition.name;
  auto shared = std::make_shared<const ToolDefinition>(std::move(definition));
  Serves serves;
  static_cast<ToolHandler&>(serves) = std::move(handler);
  ecs::EntityWorldMut tool =
      world.spawn(ecs::Name(std::move(entity_name)), ToolDef{std::move(shared)},
                  std::move(footprint), std::move(serves));
  if (is_declared) tool.insert(DeclaredFootprint{});
  return tool.id();
}

std::optional<std::string> check_arguments(const ToolDefinition& tool,
                                           const message::ToolFunction& call) {
  return gantry_core::providers::check_tool_arguments(tool.parameters, call);
}

bool CheckedArguments::passed(ecs::Entity call, ecs::Tick request_changed,
                              const std::shared_ptr<const ToolDefinition>& definition) const {
  return std::ranges::any_of(entries, [&](const Entry& entry) {
    return entry.call == call && entry.request_changed == request_changed &&
           entry.definition == definition;
  });
}

void install_tool_components(ecs::World& world) {
  world.component<ToolDef>().require<Footprint>();
  world.component<ToolRequest>().require<stage::Effect>();
}

}  // namespace gantry_ecs::tools

void ecs::Reflect<gantry_ecs::tools::ToolDef>::describe(
    TypeBuilder<gantry_ecs::tools::ToolDef>& type) {
  using gantry_ecs::tools::ToolDef;
  type.doc(
          "what the model is told about a tool; a call naming an argument its parameters do not "
          "declare is refused before the tool runs")
      .opaque()
      .component()
      .serialize(
          [](const ToolDef& tool) -> json::Value {
            if (!tool.definition) return json::Value();
            return gantry_core::completion::tool_definition_to_json(*tool.definition);
          },
          [](const json::Value& value) -> std::expected<ToolDef, ecs::Error> {
            auto read = gantry_core::completion::read_tool_definition(value);
            if (!read) return std::unexpected(ecs::Error{read.error().text()});
            return ToolDef{
                std::make_shared<const gantry_core::completion::ToolDefinition>(std::move(*read))};
          });
}

namespace {

json::Value reach_value(const gantry_core::serve::Reach& reach) {
  if (const auto* paths = std::get_if<gantry_core::serve::Reach::Paths>(&reach.value)) {
    json::Value list = json::Value::array();
    for (const std::string& path : paths->paths)
      list.push_back(path);
    return json::Value{{"Paths", std::move(list)}};
  }
  return json::Value("Anything");
}

gantry_core::serve::Reach read_reach(const json::Value& value) {
  if (value == json::Value("Anything")) return gantry_core::serve::Reach::anything();
  if (value.is_object() && value.size() == 1 && value.contains("Paths") &&
      value["Paths"].is_array()) {
    std::vector<std::string> paths;
    for (const auto& path : value["Paths"])
      paths.push_back(path.get<std::string>());
    return gantry_core::serve::Reach::of_paths(std::move(paths));
  }
  throw std::invalid_argument("expected \"Anything\" or {\"Paths\": [...]}");
}

}  // namespace

void ecs::Reflect<gantry_ecs::tools::Footprint>::describe(
    TypeBuilder<gantry_ecs::tools::Footprint>& type) {
  using gantry_core::serve::Touches;
  using gantry_ecs::tools::Footprint;
  type.doc(
          "what a tool call may read and change, so that the calls of one reply that touch "
          "different things run side by side; on a tool entity what its calls touch when they "
          "cannot say more, on a call what it touches as Gate sees it")
      .opaque()
      .component()
      .default_value()
      .serialize(
          [](const Footprint& footprint) -> json::Value {
            const auto& touches = footprint.touches.value;
            if (const auto* reads = std::get_if<Touches::Reads>(&touches)) {
              return json::Value{{"Reads", reach_value(reads->reach)}};
            }
            if (const auto* writes = std::get_if<Touches::Writes>(&touches)) {
              return json::Value{{"Writes", reach_value(writes->reach)}};
            }
            return json::Value("Independent");
          },
          [](const json::Value& value) -> Footprint {
            if (value == json::Value("Independent")) return Footprint{Touches::independent()};
            if (value.is_object() && value.size() == 1) {
              if (value.contains("Reads"))
                return Footprint{Touches::reads(read_reach(value["Reads"]))};
              if (value.contains("Writes")) {
                return Footprint{Touches::writes(read_reach(value["Writes"]))};
              }
            }
            throw std::invalid_argument(
                "expected \"Independent\", {\"Reads\": ...} or {\"Writes\": ...}");
          });
}

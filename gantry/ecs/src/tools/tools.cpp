// Tool entities: registration, the argument check and the tool components' reflection.
#include "gantry/ecs/tools/tools.h"

#include <fmt/format.h>

#include <set>
#include <stdexcept>
#include <utility>

#include "gantry/core/completion/history/parts.h"
#include "gantry/core/completion/message_json.h"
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
      ecs::log(ecs::LogLevel::Warn, "gantry_ecs::tools",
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
  ecs::EntityWorldMut tool = world.spawn(ecs::Name(std::move(entity_name)), ToolDef{std::move(shared)},
                                         std::move(footprint), std::move(serves));
  if (is_declared) tool.insert(DeclaredFootprint{});
  return tool.id();
}

namespace {

// The first `limit` characters of `text`, and how many more it has.
std::pair<std::string_view, std::size_t> cut_characters(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  std::size_t cut = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (count == limit) cut = i;
    ++count;
  }
  if (count <= limit) return {text, 0};
  return {text.substr(0, cut), count - limit};
}

std::string backquoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += fmt::format("`{}`", name);
  }
  return out;
}

// The type names of the schema's "type" member that `value` fits.
bool fits_type(const json::Value& value, std::string_view type) {
  if (type == "string") return value.is_string();
  if (type == "number") return value.is_number();
  if (type == "integer") {
    if (value.is_number_integer()) return true;
    if (value.is_number_float()) {
      const double number = value.get<double>();
      return number == static_cast<double>(static_cast<long long>(number));
    }
    return false;
  }
  if (type == "boolean") return value.is_boolean();
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "null") return value.is_null();
  return true;
}

// The schema's errors for `value` at `path`: required members, types and enumerations, through
// object properties and array items.
void validate(const json::Value& schema, const json::Value& value, const std::string& path,
              std::vector<std::string>& errors) {
  if (!schema.is_object()) return;
  auto error = [&](std::string text) {
    errors.push_back(path.empty() ? std::move(text) : path + ": " + std::move(text));
  };
  if (auto type = schema.find("type"); type != schema.end()) {
    bool fits = false;
    std::vector<std::string> names;
    if (type->is_string()) {
      names.push_back(type->get<std::string>());
    } else if (type->is_array()) {
      for (const auto& name : *type) {
        if (name.is_string()) names.push_back(name.get<std::string>());
      }
    }
    for (const std::string& name : names) fits = fits || fits_type(value, name);
    if (!names.empty() && !fits) {
      std::string wanted;
      for (const std::string& name : names) {
        if (!wanted.empty()) wanted += " or ";
        wanted += name;
      }
      error(fmt::format("{} is not of type {}", message::describe_json_value(value), wanted));
      return;
    }
  }
  if (auto options = schema.find("enum"); options != schema.end() && options->is_array()) {
    bool found = false;
    for (const auto& option : *options) found = found || option == value;
    if (!found) error(fmt::format("{} is not one of the allowed values",
                                  message::describe_json_value(value)));
  }
  if (value.is_object()) {
    if (auto required = schema.find("required"); required != schema.end() && required->is_array()) {
      for (const auto& name : *required) {
        if (name.is_string() && !value.contains(name.get<std::string>())) {
          error(fmt::format("`{}` is required", name.get<std::string>()));
        }
      }
    }
    if (auto properties = schema.find("properties");
        properties != schema.end() && properties->is_object()) {
      for (const auto& [key, member] : value.items()) {
        if (auto property = properties->find(key); property != properties->end()) {
          validate(*property, member, path + "/" + key, errors);
        }
      }
    }
  }
  if (value.is_array()) {
    if (auto items = schema.find("items"); items != schema.end() && items->is_object()) {
      std::size_t index = 0;
      for (const auto& item : value) {
        validate(*items, item, path + "/" + std::to_string(index++), errors);
      }
    }
  }
}

}  // namespace

std::optional<std::string> check_arguments(const ToolDefinition& tool,
                                           const message::ToolFunction& call) {
  if (call.invalid_arguments) {
    auto [head, more] = cut_characters(*call.invalid_arguments, 200);
    std::string shown(head);
    if (more > 0) shown += fmt::format("… ({} more characters)", more);
    return fmt::format(
        "The arguments for tool `{}` are not a JSON object: {}. Call the tool again with a JSON "
        "object as its arguments.",
        tool.name, shown);
  }
  const json::Value& schema = tool.parameters;
  if (schema.is_object()) {
    auto properties = schema.find("properties");
    auto additional = schema.find("additionalProperties");
    const bool closed = additional == schema.end() ||
                        (additional->is_boolean() && !additional->get<bool>());
    if (properties != schema.end() && properties->is_object() && closed &&
        !schema.contains("patternProperties") && call.arguments.is_object()) {
      std::vector<std::string> undeclared;
      for (const auto& [key, value] : call.arguments.items()) {
        if (!properties->contains(key)) undeclared.push_back(key);
      }
      if (!undeclared.empty()) {
        std::vector<std::string> declared;
        for (const auto& [key, value] : properties->items()) declared.push_back(key);
        return fmt::format("`{}` has no argument {}. Its arguments are: {}. Call it again with "
                           "only those.",
                           tool.name, backquoted_list(undeclared),
                           declared.empty() ? std::string("none") : backquoted_list(declared));
      }
    }
  }
  std::vector<std::string> errors;
  validate(schema, call.arguments, "", errors);
  if (errors.empty()) return std::nullopt;
  std::string listed;
  for (std::size_t i = 0; i < errors.size() && i < 5; ++i) {
    if (!listed.empty()) listed += "; ";
    listed += errors[i];
  }
  if (errors.size() > 5) listed += fmt::format("; and {} more", errors.size() - 5);
  return fmt::format("`{}`'s arguments do not fit its schema: {}. Call it again with arguments "
                     "that fit.",
                     tool.name, listed);
}

void install_tool_components(ecs::World& world) {
  world.component<ToolDef>().require<Footprint>();
  world.component<ToolRequest>().require<stage::Effect>();
}

}  // namespace gantry_ecs::tools

void ecs::Reflect<gantry_ecs::tools::ToolDef>::describe(
    TypeBuilder<gantry_ecs::tools::ToolDef>& type) {
  using gantry_ecs::tools::ToolDef;
  type.doc("what the model is told about a tool; a call naming an argument its parameters do not "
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
            return ToolDef{std::make_shared<const gantry_core::completion::ToolDefinition>(
                std::move(*read))};
          });
}

namespace {

json::Value reach_value(const gantry_core::serve::Reach& reach) {
  if (const auto* paths = std::get_if<gantry_core::serve::Reach::Paths>(&reach.value)) {
    json::Value list = json::Value::array();
    for (const std::string& path : paths->paths) list.push_back(path);
    return json::Value{{"Paths", std::move(list)}};
  }
  return json::Value("Anything");
}

gantry_core::serve::Reach read_reach(const json::Value& value) {
  if (value == json::Value("Anything")) return gantry_core::serve::Reach::anything();
  if (value.is_object() && value.size() == 1 && value.contains("Paths") &&
      value["Paths"].is_array()) {
    std::vector<std::string> paths;
    for (const auto& path : value["Paths"]) paths.push_back(path.get<std::string>());
    return gantry_core::serve::Reach::of_paths(std::move(paths));
  }
  throw std::invalid_argument("expected \"Anything\" or {\"Paths\": [...]}");
}

}  // namespace

void ecs::Reflect<gantry_ecs::tools::Footprint>::describe(
    TypeBuilder<gantry_ecs::tools::Footprint>& type) {
  using gantry_ecs::tools::Footprint;
  using gantry_core::serve::Touches;
  type.doc("what a tool call may read and change, so that the calls of one reply that touch "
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
              if (value.contains("Reads")) return Footprint{Touches::reads(read_reach(value["Reads"]))};
              if (value.contains("Writes")) {
                return Footprint{Touches::writes(read_reach(value["Writes"]))};
              }
            }
            throw std::invalid_argument("expected \"Independent\", {\"Reads\": ...} or {\"Writes\": ...}");
          });
}

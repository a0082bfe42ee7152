#include "corvella/web/tools.h"

#include "corvella/web/strict_schema.h"
#include "gantry/core/catalog/connect.h"

namespace corvella_gantry::corvella::web {

namespace serve = gantry_core::serve;
namespace message = gantry_core::completion::message;

namespace {

constexpr std::string_view query_description =
    "What to search for, said as the page you hope to find, not keywords.";
constexpr std::string_view url_description = "The page's address, with https://.";
constexpr std::string_view draft_2020_12 = "https://json-schema.org/draft/2020-12/schema";
constexpr std::string_view failed_to_parse = " failed to parse tool arguments: ";

// The root schema as the generator gives it for a record of one required string field.
json::Value generated_schema(std::string_view title, std::string_view field,
                             std::string_view description) {
  json::Value property = json::Value::object();
  property["type"] = "string";
  property["description"] = description;
  json::Value schema = json::Value::object();
  schema["type"] = "object";
  schema["properties"] = json::Value::object();
  schema["properties"][std::string(field)] = std::move(property);
  schema["required"] = json::Value::array({std::string(field)});
  schema["$schema"] = draft_2020_12;
  schema["title"] = title;
  return schema;
}

// The one string field of an arguments object; unknown members are passed over.
std::expected<std::string, std::string> string_field(std::string_view arguments,
                                                     std::string_view field) {
  auto parsed = json::parse(arguments);
  if (!parsed) return std::unexpected(std::string(failed_to_parse) + parsed.error().text());
  const json::Value& value = *parsed;
  if (!value.is_object()) {
    return std::unexpected(std::string(failed_to_parse) +
                           json::errors::invalid_type(value, "a JSON object").text());
  }
  const auto found = value.find(field);
  if (found == value.end()) {
    return std::unexpected(std::string(failed_to_parse) +
                           json::errors::missing_field(field).text());
  }
  if (!found->is_string()) {
    return std::unexpected(std::string(failed_to_parse) +
                           json::errors::invalid_type(*found, "a string").text());
  }
  return found->get<std::string>();
}

serve::ServedOutcome tool_error(std::string_view text) {
  message::ToolExecutionError error;
  error.kind = message::ToolErrorKind::other;
  error.message = std::string(text);
  error.model_output.push_back(message::Text{std::string(text), std::nullopt, std::nullopt});
  serve::ServedAnswer answer{serve::ServedAnswer::ToolCall{
      message::ToolDisposition{message::ToolDisposition::Error{std::move(error)}}}};
  return serve::ServedOutcome{std::move(answer)};
}

}  // namespace

std::string_view tool_name(WebTool tool) {
  return tool == WebTool::search ? web_search_name : web_fetch_name;
}

std::string_view tool_description(WebTool tool) {
  return tool == WebTool::search ? web_search_description : web_fetch_description;
}

json::Value tool_schema(WebTool tool) {
  json::Value schema = tool == WebTool::search
                           ? generated_schema("SearchArgs", "query", query_description)
                           : generated_schema("FetchArgs", "url", url_description);
  ::corvella::web::make_strict_tree(schema);
  schema.erase("description");
  return schema;
}

gantry_core::completion::ToolDefinition web_tool_definition(WebTool tool) {
  gantry_core::completion::ToolDefinition definition;
  definition.name = std::string(tool_name(tool));
  definition.description = std::string(tool_description(tool));
  definition.parameters = tool_schema(tool);
  return definition;
}

serve::Touches web_footprint() {
  return serve::Touches::independent();
}

std::expected<SearchArgs, std::string> parse_search_arguments(std::string_view arguments) {
  auto query = string_field(arguments, "query");
  if (!query) return std::unexpected(std::move(query.error()));
  return SearchArgs{std::move(*query)};
}

std::expected<FetchArgs, std::string> parse_fetch_arguments(std::string_view arguments) {
  auto url = string_field(arguments, "url");
  if (!url) return std::unexpected(std::move(url.error()));
  return FetchArgs{std::move(*url)};
}

std::string without_trailing_slashes(std::string_view address) {
  while (!address.empty() && address.back() == '/')
    address.remove_suffix(1);
  return std::string(address);
}

GatewayClient GatewayClient::make(std::string_view address, std::string key) {
  return GatewayClient{without_trailing_slashes(address), std::move(key),
                       gantry_core::catalog::wrapped_http_client(std::nullopt, {})};
}

serve::HandlerDefinition WebToolHandler::describe() const {
  const std::string name(tool_name(tool_));
  return serve::HandlerDefinition{
      {},
      serve::HandlerDefinition::Tool{name, std::string(tool_description(tool_)), extra_,
                                     tool_schema(tool_)},
      std::make_shared<const std::string>("tool:" + name)};
}

serve::BoxFuture<serve::ServedOutcome> WebToolHandler::call(serve::ServedRequest request,
                                                            serve::CallContext context) const {
  if (tool_ == WebTool::search)
    return run_web_search(*this, std::move(request), std::move(context));
  return run_web_fetch(*this, std::move(request), std::move(context));
}

std::optional<serve::Touches> WebToolHandler::footprint(const serve::ServedRequest& request) const {
  const auto* call = std::get_if<serve::ServedRequest::ToolCall>(&request.value);
  if (!call || call->name != tool_name(tool_)) return std::nullopt;
  const bool reads = tool_ == WebTool::search ? parse_search_arguments(call->arguments).has_value()
                                              : parse_fetch_arguments(call->arguments).has_value();
  if (!reads) return std::nullopt;
  return web_footprint();
}

serve::BoxFuture<serve::ServedOutcome> run_web_search(const WebToolHandler&,
                                                      serve::ServedRequest request,
                                                      serve::CallContext) {
  if (request.kind() != serve::EffectKind::tool_call) {
    return serve::ready_future(
        serve::ServedOutcome{serve::handler_unavailable(serve::EffectKind::tool_call, request)});
  }
  return serve::ready_future(tool_error(web_tools_unavailable_text));
}

serve::BoxFuture<serve::ServedOutcome> run_web_fetch(const WebToolHandler& handler,
                                                     serve::ServedRequest request,
                                                     serve::CallContext context) {
  return run_web_search(handler, std::move(request), std::move(context));
}

}  // namespace corvella_gantry::corvella::web

/*
 * Describes the web search and web fetch tools and runs their calls through a gateway.
 * WebToolHandler::call hands the request to a WebCall, which does nothing until it is polled. The
 * first poll checks the request step by step and either ends with an answer or spawns
 * gateway_exchange on a runtime. That coroutine and the WebCall share a GatewayGate: the coroutine
 * leaves its result there and wakes the caller, and a later poll turns the result into the tool's
 * outcome.
 */
#include "corvella/web/tools.h"

#include <mutex>

#include <asio/any_io_executor.hpp>

#include "async/runtime.h"
#include "async/task.h"
#include "corvella/web/chat_folder.h"
#include "corvella/web/gateway.h"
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

// Wraps a disposition in the layers a served tool call needs; failed_call and answered_call both
// go through here.
serve::ServedOutcome tool_outcome(message::ToolDisposition disposition) {
  return serve::ServedOutcome{
      serve::ServedAnswer{serve::ServedAnswer::ToolCall{std::move(disposition)}}};
}

serve::ServedOutcome failed_call(message::ToolExecutionError error) {
  return tool_outcome(message::ToolDisposition{message::ToolDisposition::Error{std::move(error)}});
}

serve::ServedOutcome answered_call(std::string text) {
  return tool_outcome(message::ToolDisposition{message::ToolDisposition::Success{
      {message::Text{std::move(text), std::nullopt, std::nullopt}}}});
}

// Where the gateway request's result waits for the call's next poll.
struct GatewayGate {
  std::mutex mutex;
  std::optional<GatewayResult> result;
  serve::Waker waker;

  // Stores the result and takes the waker under one lock. If no poll has left a waker yet, nobody
  // is woken, and the poll finds the result by itself.
  void finish(GatewayResult value) {
    serve::Waker wake;
    {
      std::lock_guard lock(mutex);
      result = std::move(value);
      wake = std::move(waker);
    }
    // Called after the lock is released, because the waker is foreign code and may lead straight
    // to another poll, which locks the same mutex.
    if (wake) wake();
  }
};

// Takes everything by value, so the coroutine frame holds its own share of the client and the gate
// and doesn't depend on the WebCall that spawned it.
asio::awaitable<void> gateway_exchange(std::shared_ptr<const GatewayClient> client,
                                       std::string tool, json::Value arguments,
                                       std::shared_ptr<GatewayGate> gate) {
  auto call = call_gateway(std::move(client), std::move(tool), std::move(arguments));
  gate->finish(co_await std::move(call));
}

// One web tool call: steps up to the request in the first poll, then the request's result.
class WebCall final : public serve::Future<serve::ServedOutcome> {
 public:
  WebCall(WebTool tool, std::shared_ptr<const GatewayClient> client, serve::ServedRequest request)
      : tool_(tool), client_(std::move(client)), request_(std::move(request)) {}

  std::optional<serve::ServedOutcome> poll(const serve::Waker& wake) override {
    if (!started_) {
      // Set before start() runs, so the checks and the spawn happen once, however often the call
      // is polled.
      started_ = true;
      if (auto ended = start()) return ended;
    }
    // The first poll also comes through here once the request is spawned: it must leave its waker,
    // or nothing would ask for the result.
    std::optional<GatewayResult> result;
    {
      // Looking for the result and storing the waker happen under the same lock that finish()
      // takes. Otherwise a result could arrive between the two steps and its wake would be lost.
      std::lock_guard lock(gate_->mutex);
      if (!gate_->result) {
        // Replaced on each pending poll, so the latest caller is the one woken.
        gate_->waker = wake;
        return std::nullopt;
      }
      result = std::move(gate_->result);
    }
    // The result is already in hand, so the task's handle is let go without waiting for it.
    task_.detach();
    // Two layers: the optional says that a result came, the inner value whether it is text or an
    // error.
    if (!*result) return failed_call(std::move(result->error()));
    return answered_call(std::move(**result));
  }

 private:
  // The outcome when the call ends before any request; none once the request runs.
  std::optional<serve::ServedOutcome> start() {
    // A request that is no tool call, or names another tool, is answered as an unavailable handler
    // and not as a failed call.
    const auto* call = std::get_if<serve::ServedRequest::ToolCall>(&request_.value);
    if (!call || call->name != tool_name(tool_))
      return serve::ServedOutcome{
          serve::handler_unavailable(serve::EffectKind::tool_call, request_)};
    // Holds the query or the address, so the steps after parsing are the same for both tools.
    std::string field;
    if (tool_ == WebTool::search) {
      auto args = parse_search_arguments(call->arguments);
      if (!args) return failed_call(std::move(args.error()));
      field = std::move(args->query);
    } else {
      auto args = parse_fetch_arguments(call->arguments);
      if (!args) return failed_call(std::move(args.error()));
      field = std::move(args->url);
    }
    // The switch is asked before the field is looked at: with the web off an empty query
    // answers the switch.
    if (!web_turned_on())
      return failed_call(gantry_core::serve::tool_output_from_text(
          message::ToolErrorKind::permission_denied, web_off_text));
    // The checked text, not the raw field, is used from here on: "  news  " goes to the gateway as
    // "news".
    auto text = gantry_core::serve::require_text_argument(
        field, tool_ == WebTool::search ? "query" : "url");
    if (!text) return failed_call(std::move(text.error()));
    // Only the web: a file, data or any other address never reaches the gateway.
    if (tool_ == WebTool::fetch && !fetchable_address(*text))
      return failed_call(gantry_core::serve::tool_output_from_text(
          message::ToolErrorKind::invalid_args, web_fetch_scheme_text));
    // Checked this late so that bad arguments or a web that is switched off are reported first,
    // even with no client.
    if (!client_) {
      return failed_call(gantry_core::serve::tool_error_from_message(
          message::ToolErrorKind::network,
          std::string(gateway_unreachable_text) + "the gateway is not connected"));
    }
    auto runtime = async::current_or_fallback_runtime();
    if (!runtime) {
      return failed_call(gantry_core::serve::tool_error_from_message(
          message::ToolErrorKind::network,
          std::string(gateway_unreachable_text) + runtime.error()));
    }
    const std::string_view gateway_tool =
        tool_ == WebTool::search ? gateway_search_tool : gateway_fetch_tool;
    // The gate is shared with the coroutine, not moved, because later polls read it. The runtime
    // that supplies the executor is passed along to the spawn.
    task_ = async::spawn<void>(asio::any_io_executor((*runtime)->executor()),
                               gateway_exchange(client_, std::string(gateway_tool),
                                                gateway_arguments(tool_, *text), gate_),
                               {}, *runtime);
    return std::nullopt;
  }

  WebTool tool_;
  std::shared_ptr<const GatewayClient> client_;
  serve::ServedRequest request_;
  bool started_ = false;
  std::shared_ptr<GatewayGate> gate_ = std::make_shared<GatewayGate>();
  async::Task<void> task_;
};

}  // namespace

bool fetchable_address(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || !address.substr(colon + 1).starts_with("//")) return false;
  std::string scheme(address.substr(0, colon));
  // Lowers ASCII letters by hand, so the result doesn't depend on the locale.
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return scheme == "http" || scheme == "https";
}

std::string_view tool_name(WebTool tool) {
  return tool == WebTool::search ? web_search_name : web_fetch_name;
}

std::string_view tool_description(WebTool tool) {
  return tool == WebTool::search ? web_search_description : web_fetch_description;
}

// For search this gives an object with one required string "query", its description kept,
// "additionalProperties" set to false and the root title gone. "$schema" stays, as the strict
// rewrite doesn't touch it.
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

// The inner arguments of the gateway's own tool, whose field names differ from those the model
// fills in. A search sends the same text as query and objective; a fetch sends its one address as
// a list.
json::Value gateway_arguments(WebTool tool, const std::string& text) {
  json::Value arguments = json::Value::object();
  if (tool == WebTool::search) {
    arguments["query"] = text;
    arguments["objective"] = text;
    arguments["numResults"] = 5;
  } else {
    arguments["urls"] = json::Value::array({text});
    arguments["maxCharacters"] = 20000;
  }
  return arguments;
}

std::string without_trailing_slashes(std::string_view address) {
  while (!address.empty() && address.back() == '/')
    address.remove_suffix(1);
  return std::string(address);
}

// Names only the address, the key and the HTTP client; other fields, such as the time limit, keep
// their defaults and can be changed before the client is shared.
GatewayClient GatewayClient::make(std::string_view address, std::string key) {
  return GatewayClient{without_trailing_slashes(address), std::move(key),
                       gantry_core::catalog::wrapped_http_client(std::nullopt, {})};
}

// Name, description and schema come from the same helpers as web_tool_definition, so both ways of
// describing a tool agree.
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

// Gives a footprint only for a call this handler would take and whose arguments parse. The parsed
// values are thrown away here; WebCall parses them again when it is polled.
std::optional<serve::Touches> WebToolHandler::footprint(const serve::ServedRequest& request) const {
  const auto* call = std::get_if<serve::ServedRequest::ToolCall>(&request.value);
  if (!call || call->name != tool_name(tool_)) return std::nullopt;
  const bool reads = tool_ == WebTool::search ? parse_search_arguments(call->arguments).has_value()
                                              : parse_fetch_arguments(call->arguments).has_value();
  if (!reads) return std::nullopt;
  return web_footprint();
}

// Only builds the future, with a share of the handler's client; the context is not used. The call
// therefore doesn't need the handler to stay alive.
serve::BoxFuture<serve::ServedOutcome> run_web_search(const WebToolHandler& handler,
                                                      serve::ServedRequest request,
                                                      serve::CallContext) {
  return std::make_unique<WebCall>(WebTool::search, handler.client(), std::move(request));
}

serve::BoxFuture<serve::ServedOutcome> run_web_fetch(const WebToolHandler& handler,
                                                     serve::ServedRequest request,
                                                     serve::CallContext) {
  return std::make_unique<WebCall>(WebTool::fetch, handler.client(), std::move(request));
}

}  // namespace corvella_gantry::corvella::web

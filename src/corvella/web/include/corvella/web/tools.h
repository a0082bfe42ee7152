// The agent process's own web tools, `web_search` and `web_fetch`: what an agent is told about
// them (name, description, argument schema) and the effect handler that serves their calls.
// Both tools go through the product's gateway, reached with the gateway client the product
// plugin makes once and both handlers share.
//
//   auto client = std::make_shared<const GatewayClient>(GatewayClient::make(url, key));
//   register_tool(world, web_tool_definition(WebTool::search),
//                 ToolHandler::of(std::make_shared<WebToolHandler>(WebTool::search, client), ...),
//                 std::nullopt, web_footprint());
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gantry/core/completion/request.h"
#include "gantry/core/serve/call.h"
#include "gantry/http/http.h"
#include "json/json.h"

namespace corvella_gantry::corvella::web {

enum class WebTool : std::uint8_t { search, fetch };

inline constexpr std::string_view web_search_name = "web_search";
inline constexpr std::string_view web_fetch_name = "web_fetch";

inline constexpr std::string_view web_search_description =
    "Search the web for current information: news, facts, figures, companies, people. Returns "
    "the top pages with highlights of their text; cite the URLs you use, and read a page "
    "(web_fetch) when the highlights aren't enough.";
inline constexpr std::string_view web_fetch_description =
    "Read a web page: its text as markdown. For a page a search found, or one the user gave.";

// What a call answers until this build sends the web tools' calls.
inline constexpr std::string_view web_tools_unavailable_text =
    "the web tools are not available in this build";

std::string_view tool_name(WebTool tool);
std::string_view tool_description(WebTool tool);

// The argument schema as the model is given it, built afresh on every call.
json::Value tool_schema(WebTool tool);

// Name, description and schema, as registered.
gantry_core::completion::ToolDefinition web_tool_definition(WebTool tool);

// The one footprint of both tools, at registration and for every call whose arguments read:
// they touch nothing of this machine.
gantry_core::serve::Touches web_footprint();

struct SearchArgs {
  std::string query;
  bool operator==(const SearchArgs&) const = default;
};
struct FetchArgs {
  std::string url;
  bool operator==(const FetchArgs&) const = default;
};

// A call's arguments text as the tool's record; the error is " failed to parse tool arguments: "
// followed by the reader's error.
std::expected<SearchArgs, std::string> parse_search_arguments(std::string_view arguments);
std::expected<FetchArgs, std::string> parse_fetch_arguments(std::string_view arguments);

// The gateway's base address without trailing "/", the gateway key and one HTTP client. Holds no
// mutable state; shared by both handlers.
struct GatewayClient {
  std::string base_url;
  std::string key;
  gantry_http::HttpClient http;

  // Every trailing "/" of `address` goes (an address of slashes only becomes empty).
  static GatewayClient make(std::string_view address, std::string key);
};

// `address` without any of its trailing slashes.
std::string without_trailing_slashes(std::string_view address);

class WebToolHandler final : public gantry_core::serve::EffectHandler {
 public:
  WebToolHandler(WebTool tool, std::shared_ptr<const GatewayClient> client,
                 std::optional<std::pair<std::string, json::Value>> extra = std::nullopt)
      : tool_(tool), client_(std::move(client)), extra_(std::move(extra)) {}

  gantry_core::serve::HandlerDefinition describe() const override;
  gantry_core::serve::BoxFuture<gantry_core::serve::ServedOutcome> call(
      gantry_core::serve::ServedRequest request,
      gantry_core::serve::CallContext context) const override;
  std::optional<gantry_core::serve::Touches> footprint(
      const gantry_core::serve::ServedRequest& request) const override;
  std::vector<gantry_core::serve::ExtraEntry> extras(
      const gantry_core::serve::ServedRequest&) const override {
    return {};
  }

  WebTool tool() const { return tool_; }
  const std::shared_ptr<const GatewayClient>& client() const { return client_; }

 private:
  WebTool tool_;
  std::shared_ptr<const GatewayClient> client_;
  std::optional<std::pair<std::string, json::Value>> extra_;
};

// The calls the handlers box. This build does not send them yet: each answers the tool error
// `web_tools_unavailable_text`.
gantry_core::serve::BoxFuture<gantry_core::serve::ServedOutcome> run_web_search(
    const WebToolHandler& handler, gantry_core::serve::ServedRequest request,
    gantry_core::serve::CallContext context);
gantry_core::serve::BoxFuture<gantry_core::serve::ServedOutcome> run_web_fetch(
    const WebToolHandler& handler, gantry_core::serve::ServedRequest request,
    gantry_core::serve::CallContext context);

}  // namespace corvella_gantry::corvella::web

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

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gantry/core/completion/request.h"
#include "gantry/core/serve/call.h"
#include "gantry/core/serve/tool_errors.h"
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

// The gateway's tools behind them.
inline constexpr std::string_view gateway_search_tool = "exa-web_search_exa";
inline constexpr std::string_view gateway_fetch_tool = "exa-web_fetch_exa";

// What a call answers while the chat's web switch is off.
// web_fetch's answer for an address whose scheme is not http or https, given before the gateway
// is asked.
inline constexpr std::string_view web_fetch_scheme_text =
    "web_fetch fetches http and https addresses only; give the address with https://";

// Whether an address begins with "http://" or "https://" (the scheme in any letter case).
bool fetchable_address(std::string_view address);

inline constexpr std::string_view web_off_text =
    "Web search is off: the user turned it off in the message box's menu.";

std::string_view tool_name(WebTool tool);
std::string_view tool_description(WebTool tool);

// The argument schema as the model is given it, built afresh on every call.
json::Value tool_schema(WebTool tool);

// Name, description and schema, as registered.
gantry_core::completion::ToolDefinition web_tool_definition(WebTool tool);

// The one footprint of both tools, at registration and for every call whose arguments read:
// they touch nothing of this machine.
gantry_core::serve::Touches web_footprint();

// The argument records and their readers are the serve layer's (`SearchArgs`, `FetchArgs`).
using gantry_core::serve::FetchArgs;
using gantry_core::serve::parse_fetch_arguments;
using gantry_core::serve::parse_search_arguments;
using gantry_core::serve::SearchArgs;

// The argument object a call hands the gateway: {"query", "objective", "numResults": 5} for a
// search, {"urls": [url], "maxCharacters": 20000} for a page read.
json::Value gateway_arguments(WebTool tool, const std::string& text);

// The gateway's base address without trailing "/", the gateway key and one HTTP client. Holds no
// mutable state; shared by both handlers.
struct GatewayClient {
  std::string base_url;
  std::string key;
  gantry_http::HttpClient http;
  // The bound of one whole exchange; tests shorten it.
  std::chrono::steady_clock::duration time_limit = std::chrono::seconds(60);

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

// The calls the handlers box: the arguments read, the web switch asked, the field trimmed, then
// one gateway request, whose text or failure is the call's output. Steps up to the request run
// in the first poll; the request runs on the HTTP runtime, and dropping the future drops it.
gantry_core::serve::BoxFuture<gantry_core::serve::ServedOutcome> run_web_search(
    const WebToolHandler& handler, gantry_core::serve::ServedRequest request,
    gantry_core::serve::CallContext context);
gantry_core::serve::BoxFuture<gantry_core::serve::ServedOutcome> run_web_fetch(
    const WebToolHandler& handler, gantry_core::serve::ServedRequest request,
    gantry_core::serve::CallContext context);

}  // namespace corvella_gantry::corvella::web

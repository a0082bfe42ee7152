// The one request the web tools make: a named tool run by the product's gateway. `call_gateway`
// sends it and turns the answer into the text the model sees, or into a tool failure whose
// sentence says what went wrong. One call is one request: nothing is retried or remembered.
//
//   auto text = co_await call_gateway(client, "exa-web_search_exa", std::move(arguments));
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "gantry/core/serve/tool_errors.h"
#include "gantry/http/headers.h"
#include "json/json.h"

namespace corvella_gantry::corvella::web {

struct GatewayClient;

using gantry_core::serve::ToolExecutionError;
using GatewayResult = std::expected<std::string, ToolExecutionError>;

inline constexpr std::string_view gateway_execute_path = "/mcp/tool/execute?format=chat";
inline constexpr std::chrono::seconds gateway_time_limit{60};

inline constexpr std::string_view gateway_unreachable_text = "the gateway couldn't be reached: ";
inline constexpr std::string_view gateway_unreadable_text =
    "the gateway's answer couldn't be read: ";
inline constexpr std::string_view gateway_no_results_text = "the gateway's answer had no results";
inline constexpr std::string_view credits_used_up_text =
    "This month's AI credits are used up, so the web can't be searched or read.";

// The compact request body: {"id":"web","type":"function","function":{"name":...,
// "arguments":"<the argument object as compact JSON text>"}}.
std::string gateway_request_body(std::string_view tool, const json::Value& arguments);

// The most of a gateway's text the model is given: the characters a page read asks for
// (`maxCharacters`); a longer text is cut there with a note of how much was left out.
inline constexpr std::size_t gateway_answer_characters = 20000;

// The answer as the model's text or the call's failure, from its status, its Content-Type (null
// when it has none) and its body's bytes; the text at most `gateway_answer_characters` long.
GatewayResult read_gateway_answer(std::uint16_t status,
                                  const gantry_http::HeaderValue* content_type,
                                  std::string_view body);

// "the gateway answered 502 Bad Gateway: " and the first 300 characters of the body.
std::string gateway_status_text(std::uint16_t status, std::string_view body);

// Sends one tool request; every failure comes back as the result, none is thrown. The whole
// exchange is bounded by the client's time limit (60 s).
asio::awaitable<GatewayResult> call_gateway(std::shared_ptr<const GatewayClient> gateway,
                                            std::string tool, json::Value arguments);

}  // namespace corvella_gantry::corvella::web

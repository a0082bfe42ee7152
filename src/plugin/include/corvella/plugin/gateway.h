// The product's model gateway: an OpenAI-compatible HTTPS service of the maker that speaks the
// Responses wire, reached with the user's gateway key. Its provider description (`corvella`),
// the rule for which addresses may carry the key, and the connector through which agents reach
// its models.
//
//   if (!gateway_refusal(address))
//     models.registry.register_connector("corvella", gateway_connector(address, key));
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/catalog/connect.h"
#include "gantry/core/catalog/dialect.h"

namespace corvella_gantry::plugin {

inline constexpr std::string_view gateway_provider_id = "corvella";
inline constexpr std::string_view gateway_key_env = "CORVELLA_GATEWAY_KEY";
inline constexpr std::string_view gateway_session_header = "x-bf-eh-x-session-id";

// The gateway's provider description: the OpenAI-compatible defaults with the Responses route,
// the session header and a loopback default address that a connection always replaces.
const gantry_core::catalog::openai::Dialect& gateway_dialect();

// Why the key must not go to `address`: the key travels as a bearer token, so only https
// carries it, except to a loopback host (a local gateway or a test). The text names the scheme,
// never the key; none when the address may be used.
std::optional<std::string> gateway_refusal(std::string_view address);

// The connection to one of the gateway's models: the Responses wire of the product gateway at
// `address` (its trailing slashes removed) with `key`, a new HTTP client through the registry's
// wrappers and a stall time-out of 90 seconds (CORVELLA_GATEWAY_IDLE_SECONDS, 1 to 300, for
// tests); a stalled call is not tried again. It does not fail.
gantry_core::catalog::ConnectResult connect_gateway(
    const gantry_core::catalog::ModelSpec& spec, const gantry_core::catalog::CatalogRef& catalog,
    std::span<const gantry_core::catalog::HttpWrapper> wrappers, std::string_view address,
    const std::string& key);

// The connector holding the address and the key, for the registry under `gateway_provider_id`.
gantry_core::catalog::Connector gateway_connector(std::string address, std::string key);

// OpenRouter's API host when it is not "https://openrouter.ai" (a test's loopback stand-in); the
// add-in reads the same variable for the model list.
inline constexpr std::string_view openrouter_host_env = "CORVELLA_OPENROUTER_URL";

// The API base on `host` (its trailing slashes removed, "/api/v1" appended); none when no host is
// given or the key must not go there (`gateway_refusal`), and the provider's own base applies.
std::optional<std::string> openrouter_api_base(std::optional<std::string_view> host);

// The registry's standard connection to the built-in provider `openrouter`, with `key`, on the
// host `CORVELLA_OPENROUTER_URL` names when it names one the key may go to, and the gateway's
// stall rule: 90 s (or CORVELLA_GATEWAY_IDLE_SECONDS) and a stalled call not tried again.
gantry_core::catalog::Connector openrouter_connector(std::string key);

}  // namespace corvella_gantry::plugin

#include "corvella/plugin/gateway.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "corvella/web/tools.h"
#include "gantry/core/driver/operation.h"
#include "gantry/core/providers/openai/responses_api/connection.h"
#include "gantry/core/providers/openai/responses_api/wire.h"

namespace corvella_gantry::plugin {

namespace catalog = gantry_core::catalog;

namespace {

// A streamed reply that sends no byte for this long has stopped: the call ends as timed out, and
// is not tried again (the user sees that the model stopped answering and may retry). The same
// for the gateway's streams and OpenRouter's.
constexpr std::chrono::seconds model_stall_timeout{90};

// The idle time-out of the model streams: CORVELLA_GATEWAY_IDLE_SECONDS (a whole number from 1 to
// 300, for tests that must not wait; it sets OpenRouter's too) or the 90 s.
std::chrono::seconds model_idle_timeout() {
  const char* given = std::getenv("CORVELLA_GATEWAY_IDLE_SECONDS");
  if (given == nullptr || *given == '\0') return model_stall_timeout;
  char* end = nullptr;
  const long seconds = std::strtol(given, &end, 10);
  if (*end != '\0' || seconds < 1 || seconds > 300) return model_stall_timeout;
  return std::chrono::seconds(seconds);
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The host of an absolute address: after "://" and any user part, up to the port, path, query
// or fragment; an IPv6 literal keeps its brackets.
std::string host_of(std::string_view rest) {
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    return lower(
        authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
  }
  return lower(authority.substr(0, authority.find(':')));
}

bool loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal parts.
  if (!host.starts_with("127.")) return false;
  int parts = 2;
  bool digit = false;
  for (char c : host.substr(4)) {
    if (c == '.') {
      if (!digit) return false;
      ++parts;
      digit = false;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  return digit && parts == 4;
}

}  // namespace

const catalog::openai::Dialect& gateway_dialect() {
  static const catalog::openai::Dialect dialect = [] {
    catalog::openai::Dialect d;
    d.name = gateway_provider_id;
    d.base_url = "http://127.0.0.1:8080/v1";
    d.api_key_env = gateway_key_env;
    d.quirks.completion_route = catalog::openai::CompletionRoute::responses;
    d.quirks.session_header = gateway_session_header;
    // The gateway prices its own replies; the catalog holds no prices for its models.
    d.quirks.catalog_priced = false;
    return d;
  }();
  return dialect;
}

std::optional<std::string> gateway_refusal(std::string_view address) {
  const std::size_t separator = address.find("://");
  if (separator == std::string_view::npos || separator == 0) {
    return "the gateway address has no scheme; the gateway is not connected";
  }
  const std::string scheme = lower(address.substr(0, separator));
  if (scheme == "https") return std::nullopt;
  if (scheme == "http" && loopback_host(host_of(address.substr(separator + 3)))) {
    return std::nullopt;
  }
  return "the gateway address uses `" + scheme +
         "`, which would send the key unencrypted; the gateway is not connected";
}

catalog::ConnectResult connect_gateway(const catalog::ModelSpec& spec,
                                       const catalog::CatalogRef& catalog_ref,
                                       std::span<const catalog::HttpWrapper> wrappers,
                                       std::string_view address, const std::string& key) {
  auto copy = std::make_shared<const catalog::ModelSpec>(spec);
  catalog::ModelFacts facts{std::make_shared<const catalog::Bound>(catalog::Bound{copy->id, copy}),
                            catalog_ref};
  catalog::OpenAIConfig config;
  config.api_key = key;
  config.base_url = corvella::web::without_trailing_slashes(address);
  config.dialect = gateway_dialect();
  config.route = catalog::openai::CompletionRoute::responses;

  auto responses = std::make_shared<gantry_core::providers::openai::Responses>();
  responses->provider = config;
  responses->model = copy->id;
  responses->facts = facts;
  responses->strict_tools = config.dialect.quirks.responses.strict_tools_by_default;
  responses->system_instructions = config.dialect.quirks.responses.system_instructions;

  catalog::WireClient client{.config = config,
                             .facts = facts,
                             .http = catalog::wrapped_http_client(std::nullopt, wrappers)};
  const std::chrono::seconds idle = model_idle_timeout();
  client.time_span = idle;
  client.model = std::make_shared<gantry_core::driver::WireConnection>(
      std::make_shared<gantry_core::providers::openai::ResponsesWire>(std::move(responses),
                                                                      /*gateway=*/true),
      gantry_core::driver::ConnectionSettings{
          .client = client.http, .stall_timeout = idle, .stall_retried = false});
  return std::make_shared<const catalog::WireClient>(std::move(client));
}

catalog::Connector gateway_connector(std::string address, std::string key) {
  return [address = std::move(address), key = std::move(key)](
             const catalog::ModelSpec& spec, const catalog::CatalogRef& catalog_ref,
             std::span<const catalog::HttpWrapper> wrappers) {
    return connect_gateway(spec, catalog_ref, wrappers, address, key);
  };
}

std::optional<std::string> openrouter_api_base(std::optional<std::string_view> host) {
  if (!host || host->empty()) return std::nullopt;
  std::string_view address = *host;
  while (address.ends_with('/'))
    address.remove_suffix(1);
  // The key goes there as a bearer token: only https carries it, or a loopback test host.
  if (gateway_refusal(address)) return std::nullopt;
  return std::string(address) + "/api/v1";
}

catalog::Connector openrouter_connector(std::string key) {
  const char* host = std::getenv(std::string(openrouter_host_env).c_str());
  std::optional<std::string> base =
      openrouter_api_base(host ? std::optional<std::string_view>(host) : std::nullopt);
  return [key = std::move(key), base = std::move(base)](
             const catalog::ModelSpec& spec, const catalog::CatalogRef& catalog_ref,
             std::span<const catalog::HttpWrapper> wrappers) {
    catalog::ConnectOptions options;
    options.api_key = key;
    options.base_url = base;
    options.stall_timeout = model_idle_timeout();
    options.stall_retried = false;
    return catalog::registered_connector_call(options, spec, catalog_ref, wrappers);
  };
}

}  // namespace corvella_gantry::plugin

// Connecting a model to a provider client from environment variables and the built-in defaults,
// and the provider registry that every model connection goes through.
//
// `connect_from_env` picks the provider description (honouring a requested wire format), finds
// the key in the options or in the environment (read afresh at every call), works out the base
// URL and the provider's settings, and builds the client of the model's wire format. It never
// touches the network. No error text ever shows a key.
//
// A connection yields a `WireClient` that keeps the configuration, the model's facts, the HTTP
// handle and the time span the client is built with, and the client itself as a `DynModel`:
// the Chat Completions or Responses connection of an `OpenAIConfig`, the Messages connection of
// an `AnthropicConfig`, or the Gemini connection of a `GeminiConfig`.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "gantry/core/catalog/catalog.h"
#include "gantry/core/catalog/errors.h"
#include "gantry/core/catalog/lookup.h"
#include "gantry/http/client.h"

namespace gantry_core::driver {
class DynModel;
}  // namespace gantry_core::driver

namespace gantry_core::catalog {

struct ConnectOptions {
  std::optional<std::string> api_key;     // given: no environment variable is read
  std::optional<std::string> account_id;  // OpenAI-compatible connections only
  std::optional<gantry_http::HttpClient> http;
  std::optional<std::string> base_url;  // replaces the computed base URL at the end
  std::optional<WireFormat> format;     // a specific wire format of the model's provider
  // A streamed reply that sends nothing for this long ends as stalled (the wire's default,
  // 300 s, when not given); with `stall_retried` false the turn layer does not try a stalled
  // call again (driver::ConnectionSettings).
  std::optional<std::chrono::seconds> stall_timeout;
  bool stall_retried = true;
};

// The originator and user agent a connection presents.
struct CallerIdentity {
  std::string originator;
  std::string user_agent;
  bool operator==(const CallerIdentity&) const = default;
};

struct OpenAIConfig {
  std::optional<std::string> api_key;
  std::string base_url;
  openai::Dialect dialect;
  openai::CompletionRoute route = openai::CompletionRoute::chat;
  std::optional<std::string> api_version;
  std::optional<std::string> audio_api_version;
  openai::Auth auth = openai::Auth::bearer;
  std::optional<std::string> sub_route;
  std::optional<std::string> account_id;
  std::optional<std::string> instructions;
  std::optional<CallerIdentity> identity;
  std::optional<std::string> system_instructions;
};

enum class Addressing : std::uint8_t { body, url };

struct AnthropicConfig {
  std::optional<std::string> api_key;
  std::string base_url;  // trimmed
  std::string version;
  std::vector<std::string> betas;
  anthropic::Dialect dialect;
  Addressing addressing = Addressing::body;
};

struct GeminiConfig {
  std::string api_key;
  std::string base_url;
};

using WireConfig = std::variant<OpenAIConfig, AnthropicConfig, GeminiConfig>;

// A client's own small state: a locked record of a map and two lists.
struct ClientState {
  std::mutex lock;
  std::unordered_map<std::string, json::Value> values;
  std::vector<std::string> first;
  std::vector<std::string> second;
};

// What a connection builds: the wire's configuration and everything the client is given.
struct WireClient {
  WireConfig config;
  ModelFacts facts;
  gantry_http::HttpClient http;
  std::chrono::seconds time_span{300};
  std::optional<std::uint64_t> default_max_tokens;  // Messages format only
  std::shared_ptr<ClientState> state = std::make_shared<ClientState>();
  std::shared_ptr<const driver::DynModel> model;  // the wire's connection, where one exists
};

using ModelHandler = std::shared_ptr<const WireClient>;
using ConnectResult = std::expected<ModelHandler, RegistryError>;

ConnectResult connect_from_env(const CatalogRef& catalog, const ModelSpec& spec,
                               ConnectOptions options);

// A Messages-format base URL without its trailing slashes and one trailing "/v1/messages",
// "/messages" or "/v1".
std::string trim_messages_base_url(std::string_view url);

// ---- the registry ----

using HttpWrapper =
    std::shared_ptr<const std::function<gantry_http::HttpClient(gantry_http::HttpClient)>>;
using Connector =
    std::function<ConnectResult(const ModelSpec&, const CatalogRef&, std::span<const HttpWrapper>)>;
// Nullopt declines the model.
using FallbackConnector = std::function<std::optional<ConnectResult>(const ModelSpec&)>;

struct Connection {
  ModelHandler client;
  std::string reference;  // "<provider id>/<model id>"
};

struct Registry {
  std::vector<FallbackConnector> fallbacks;
  std::vector<HttpWrapper> http_wrappers;
  CatalogRef catalog;
  std::unordered_map<std::string, std::shared_ptr<const Connector>> connectors;

  // A registry over the built-in catalog.
  static Registry with_builtin_catalog();

  std::expected<Connection, RegistryError> connect(const ModelSpec& spec) const;
  void register_connector(std::string provider_id, Connector connector);
};

// The default HTTP client passed through the wrappers in order.
gantry_http::HttpClient wrapped_http_client(std::optional<gantry_http::HttpClient> http,
                                            std::span<const HttpWrapper> wrappers);

// The call of a connector registered with complete options: a copy of them, with the default
// HTTP client when they hold none, passed through the registry's wrappers, to connect_from_env.
ConnectResult registered_connector_call(const ConnectOptions& options, const ModelSpec& spec,
                                        const CatalogRef& catalog,
                                        std::span<const HttpWrapper> wrappers);

// Resolves a reference against the registry's catalog and connects it.
std::expected<std::pair<std::shared_ptr<const ModelSpec>, ModelHandler>, RegistryError>
connect_model_spec(const Registry& registry, std::string_view text);

// ---- provider keys and the connection status of the catalog's models ----

// "<id>/<shape>" ("gcp.gemini/gemini"), or the id alone for a key without a shape.
std::string provider_key_text(const ProviderId& provider);
// SipHash-1-3 with the two keys over the id's bytes, 0xFF, then 1 and the shape number, or 0,
// as little-endian 64-bit words.
std::uint64_t provider_key_hash(std::uint64_t k0, std::uint64_t k1, const ProviderId& provider);
// Whether the registry has a connector of its own for the provider.
bool has_connector(const Registry& registry, const ProviderId& provider);

struct ModelStatus {
  enum class Kind : std::uint8_t { ready, missing, not_offered, failed };
  Kind kind = Kind::ready;
  std::vector<std::string> missing;  // the settings a `missing` provider needs
  std::string error;                 // why a `failed` provider did not connect
  bool operator==(const ModelStatus&) const = default;
};
struct ModelAvailability {
  Entry entry;
  ModelStatus status;
};
// Every catalog entry with its provider's status, each provider connected once; entries that do
// not call tools are not offered. Sorted by provider id, then model id.
std::vector<ModelAvailability> model_availability(const Registry& registry);

// The models that can be offered: those that call tools and whose provider connects, providers
// with their own connector or a needed credential first, catalog order within each group.
std::vector<Entry> list_connectable(const Registry& registry);

}  // namespace gantry_core::catalog

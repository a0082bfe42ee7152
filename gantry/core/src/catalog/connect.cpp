// Connection from the environment, the registry, and the listing of connectable models.
#include "gantry/core/catalog/connect.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "gantry/core/catalog/providers.h"
#include "gantry/core/catalog/wires.h"
#include "gantry/http/text.h"
#include "gantry/http_client/tls_client.h"

namespace gantry_core::catalog {

namespace {

// An environment variable: not set, set to a text, or set to bytes that are not UTF-8.
struct EnvValue {
  // A variable set to an empty text counts as `text`, not `unset`; whether empty matters is left
  // to the callers.
  enum class State : std::uint8_t { unset, text, invalid };
  State state = State::unset;
  std::string text;
};

// The name is copied because getenv needs a terminated string, which a view does not promise. The
// value is copied too, since the environment's storage may change later.
EnvValue read_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return {};
  std::string_view bytes(value);
  if (!gantry_http::is_valid_utf8(bytes)) return {EnvValue::State::invalid, {}};
  return {EnvValue::State::text, std::string(bytes)};
}

RegistryError bad_variable(std::string_view name) {
  return RegistryError{RegistryError::BadVariable{std::string(name), std::nullopt}};
}

// The value of a variable when set; an invalid value fails naming it.
std::expected<std::optional<std::string>, RegistryError> env_text(std::string_view name) {
  // Gives an engaged but empty text for a variable set to nothing. Callers differ on that: a base
  // URL accepts it, the identity settings ignore it, and the instructions ignore even a blank one.
  EnvValue value = read_env(name);
  if (value.state == EnvValue::State::invalid) return std::unexpected(bad_variable(name));
  if (value.state == EnvValue::State::unset) return std::optional<std::string>();
  return std::optional<std::string>(std::move(value.text));
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// The description the connection uses: the model spec's own, or the built-in one of a requested
// format.
std::expected<ProviderId, RegistryError> choose_description(
    const ModelSpec& spec, const std::optional<WireFormat>& format) {
  // Without a requested format, or for a provider that is not Registered, the spec's own
  // description passes through unchanged. Catalog-only and declared providers thus reach
  // connect_from_env, which refuses them with a fitting error.
  const ProviderId& provider = spec.provider;
  if (!format || !std::holds_alternative<Registered>(provider.kind)) return provider;
  const std::string id(provider.id());
  // A case that finds no built-in description breaks out to the NoEndpoint error below. Asking for
  // the gemini format of a provider other than Gemini ends there, with the selections that
  // provider does have.
  switch (*format) {
    case WireFormat::gemini:
      if (id == gemini_provider_id) return ProviderId{Registered{Gemini{}}};
      break;
    case WireFormat::anthropic:
      if (auto dialect = builtin_dialects(id)) return ProviderId{Registered{*dialect}};
      break;
    case WireFormat::openai:
      if (auto dialect = builtin_openai_dialect(id)) return ProviderId{Registered{*dialect}};
      break;
  }
  return std::unexpected(
      RegistryError{SelectionError{SelectionError::NoEndpoint{id, *format, selections_of(id)}}});
}

// `from_alternate` travels with the key because openai_settings must then send it in the alternate
// way instead of the dialect's usual one.
struct FoundKey {
  std::optional<std::string> key;
  bool from_alternate = false;
};

// Environment mode: the first key variable set to a non-empty text.
std::expected<FoundKey, RegistryError> key_from_env(std::string_view provider_id,
                                                    const std::vector<std::string_view>& variables,
                                                    bool required) {
  // The order of the variables is their priority. Unset and empty ones are passed over, but one
  // that is not valid UTF-8 fails at once, even if a later variable holds a usable key.
  for (std::size_t i = 0; i < variables.size(); ++i) {
    EnvValue value = read_env(variables[i]);
    if (value.state == EnvValue::State::invalid) return std::unexpected(bad_variable(variables[i]));
    if (value.state == EnvValue::State::unset || value.text.empty()) continue;
    // A position after the first marks the alternate variable. connect_from_env lists a second
    // variable only for dialects with `alternate_auth`, so a new variable in that list would be
    // taken for the alternate one.
    return FoundKey{std::move(value.text), i > 0};
  }
  // A provider whose key is optional goes on without one; a required key becomes a NoKey error
  // listing the variables tried, which model_availability later shows.
  if (!required) return FoundKey{};
  RegistryError::NoKey error{std::string(provider_id), {}};
  for (std::string_view variable : variables)
    error.variables.emplace_back(variable);
  return std::unexpected(RegistryError{std::move(error)});
}

// Builds the settings in layers, later ones replacing earlier ones: dialect defaults, then the
// environment in env mode. connect_from_env adds the explicit base URL and the route afterwards,
// so the result is not complete by itself.
std::expected<OpenAIConfig, RegistryError> openai_settings(const openai::Dialect& dialect,
                                                           const FoundKey& key, bool env_mode,
                                                           const ConnectOptions& options) {
  const openai::Quirks& quirks = dialect.quirks;
  OpenAIConfig config{.api_key = key.key, .dialect = dialect};
  config.auth =
      key.from_alternate && dialect.alternate_auth ? dialect.alternate_auth->auth : quirks.auth;

  std::optional<std::string> endpoint;
  // Some dialects derive their endpoint from the key. The hook gets an empty text when there is no
  // key, and if it gives no endpoint the dialect's fixed base URL is used.
  if (quirks.hooks && quirks.hooks->default_endpoint) {
    endpoint = quirks.hooks->default_endpoint(key.key.value_or(""));
  }
  config.base_url = endpoint ? *endpoint : std::string(dialect.base_url);
  if (env_mode) {
    // The first variable that is set wins and the alias is then not read. Being set is enough, so
    // an empty value also replaces the default.
    for (const auto& variable : {dialect.base_url_env, quirks.base_url_env_alias}) {
      if (!variable) continue;
      auto value = env_text(*variable);
      if (!value) return std::unexpected(value.error());
      if (*value) {
        config.base_url = std::move(**value);
        break;
      }
    }
  }

  // With an explicit key the version is a constant and the environment is not read. In env mode
  // AZURE_API_VERSION is mandatory: being unset is an error just like bad bytes, whereas the audio
  // version has a default.
  if (quirks.routing == openai::Routing::azure_deployment) {
    if (!env_mode) {
      config.api_version = "2024-10-21";
    } else {
      EnvValue version = read_env("AZURE_API_VERSION");
      if (version.state != EnvValue::State::text) {
        return std::unexpected(bad_variable("AZURE_API_VERSION"));
      }
      config.api_version = std::move(version.text);
      auto audio = env_text("AZURE_AUDIO_API_VERSION");
      if (!audio) return std::unexpected(audio.error());
      config.audio_api_version = audio->value_or("2025-04-01-preview");
    }
  }

  if (env_mode && quirks.account_id_env) {
    auto value = env_text(*quirks.account_id_env);
    if (!value) return std::unexpected(value.error());
    config.account_id = std::move(*value);
  }
  // Comes after the environment so that an account id given in the options wins over the variable.
  if (options.account_id) config.account_id = options.account_id;

  if (quirks.default_instructions) config.instructions = std::string(*quirks.default_instructions);
  if (env_mode && quirks.instructions_env) {
    auto value = env_text(*quirks.instructions_env);
    if (!value) return std::unexpected(value.error());
    // A blank variable does not wipe out the dialect's default instructions.
    if (*value && !blank(**value)) config.instructions = std::move(**value);
  }

  if (quirks.identity) {
    std::string originator(quirks.identity->originator);
    std::optional<std::string> user_agent;
    if (env_mode) {
      auto value = env_text(quirks.identity->originator_env);
      if (!value) return std::unexpected(value.error());
      if (*value && !(*value)->empty()) originator = std::move(**value);
      auto agent = env_text(quirks.identity->user_agent_env);
      if (!agent) return std::unexpected(agent.error());
      if (*agent && !(*agent)->empty()) user_agent = std::move(**agent);
    }
    // Built after the originator is settled, so a default user agent carries an originator taken
    // from the environment: with "foo" it ends in "; foo)".
    if (!user_agent) {
      user_agent = fmt::format("gantry/0.46.0 ({} {}; {})", "windows", "x86_64", originator);
    }
    config.identity = CallerIdentity{std::move(originator), std::move(*user_agent)};
  }
  return config;
}

// Decides from the catalog's own entry for the model, not from fields of the spec passed in. An
// explicit shape comes first, and the package name counts only when no shape is given. A shape
// other than the two known ones ignores the package and falls to the dialect's default route.
openai::CompletionRoute route_of(const openai::Dialect& dialect, const ModelFacts& facts,
                                 const ModelSpec& spec) {
  if (dialect.quirks.routes_by_catalog) {
    if (auto found = catalog_entry(facts, spec.provider.id(), spec.id)) {
      if (const auto& override_ = found->details.provider) {
        if (override_->shape == "responses") return openai::CompletionRoute::responses;
        if (override_->shape == "completions") return openai::CompletionRoute::chat;
        if (!override_->shape) {
          if (override_->npm == "@ai-sdk/openai") return openai::CompletionRoute::responses;
          if (override_->npm == "@ai-sdk/openai-compatible") return openai::CompletionRoute::chat;
        }
      }
    }
  }
  return dialect.quirks.completion_route;
}

// The wires are registered before main in every program that links the core; a program linked
// without them is built wrongly, and no connection of it could work.
const WireEntry& registered_wire(WireKind kind) {
  const WireEntry* wire = find_wire(kind);
  if (wire == nullptr) {
    std::fputs("gantry_core: no wire registered; link corvella_gantry_core\n", stderr);
    std::abort();
  }
  return *wire;
}

}  // namespace

// Lets a caller give the bare host or a full endpoint: "host/v1/messages/", "host/messages" and
// "host/v1" all become "host".
std::string trim_messages_base_url(std::string_view url) {
  while (!url.empty() && url.back() == '/')
    url.remove_suffix(1);
  // The order matters because at most one ending is removed. With "/messages" tried first,
  // "host/v1/messages" would stop at "host/v1".
  for (std::string_view ending : {"/v1/messages", "/messages", "/v1"}) {
    if (url.ends_with(ending)) {
      url.remove_suffix(ending.size());
      break;
    }
  }
  return std::string(url);
}

// Runs in a fixed order: settle the description, refuse what cannot be served, find the key, then
// build the settings and hand them to the wire. The first failure is returned, so a provider that
// cannot be served is reported as such and not as missing a key.
ConnectResult connect_from_env(const CatalogRef& catalog, const ModelSpec& spec,
                               ConnectOptions options) {
  // The client's own copy of the model spec and its facts.
  auto copy = std::make_shared<const ModelSpec>(spec);
  // The facts share ownership of the spec copy and of the catalog, so the client does not depend
  // on the caller keeping either alive.
  ModelFacts facts{std::make_shared<const Bound>(Bound{copy->id, copy}), catalog};

  // The description, then what this build cannot serve.
  auto description = choose_description(spec, options.format);
  if (!description) return std::unexpected(description.error());
  if (const auto* only = std::get_if<CatalogOnly>(&description->kind)) {
    return std::unexpected(RegistryError{RegistryError::Unservable{only->vendor, only->home}});
  }
  if (const auto* declared = std::get_if<Declared>(&description->kind)) {
    return std::unexpected(RegistryError{RegistryError::Unservable{
        declared->name, "whoever declared it: provide it with `Connector::provide`"}});
  }

  // The key.
  const bool env_mode = !options.api_key;
  // A key in the options switches off env mode as a whole: the variables for the base URL,
  // account, instructions and identity are then not read either, so explicit settings do not mix
  // with the process environment.
  FoundKey key;
  if (!env_mode) {
    key.key = options.api_key;
  } else {
    std::vector<std::string_view> variables;
    bool required = true;
    if (const auto* dialect = description->openai_dialect()) {
      variables.push_back(dialect->api_key_env);
      if (dialect->alternate_auth) variables.push_back(dialect->alternate_auth->api_key_env);
      // With an optional bearer a missing key is no error; key_from_env then returns an empty
      // FoundKey and the connection goes on without a key.
      required = dialect->quirks.auth != openai::Auth::optional_bearer;
    } else if (const auto* dialect = description->anthropic_dialect()) {
      variables.push_back(dialect->api_key_env);
      required = dialect->quirks.auth != anthropic::MessagesAuth::optional_bearer;
    } else {
      variables.push_back(gemini_key_env);
    }
    auto found = key_from_env(description->id(), variables, required);
    if (!found) return std::unexpected(found.error());
    key = std::move(*found);
  }

  // No wrappers are passed here because Registry::connect and registered_connector_call have
  // already applied theirs; this call only fills in the default client when none was given.
  WireClient client{.facts = facts, .http = wrapped_http_client(std::move(options.http), {})};
  driver::ConnectionSettings settings{.client = client.http,
                                      .stall_retried = options.stall_retried};
  // The timeout is kept in two places, on the client and in the settings moved into the wire, and
  // both must be set to agree.
  if (options.stall_timeout) {
    client.time_span = *options.stall_timeout;
    settings.stall_timeout = *options.stall_timeout;
  }
  if (const auto* dialect = description->openai_dialect()) {
    // OpenAI-compatible settings.
    auto config = openai_settings(*dialect, key, env_mode, options);
    if (!config) return std::unexpected(config.error());
    // Applied last so that an explicit base URL wins over both the dialect's default and the
    // environment.
    if (options.base_url) config->base_url = *options.base_url;
    // The route has to be set before the wire is picked, since it decides between the Responses
    // and the Chat wire and is part of the config that wire receives.
    config->route = route_of(*dialect, facts, spec);
    const WireEntry& wire = registered_wire(
        config->route == openai::CompletionRoute::responses ? WireKind::responses : WireKind::chat);
    // connect takes the config before it is moved into the client on the next line; swapping the
    // two would hand the wire a moved-from config.
    client.model = wire.connect(*config, copy->id, facts, std::move(settings));
    client.config = std::move(*config);
  } else if (const auto* dialect = description->anthropic_dialect()) {
    // Messages-format settings.
    AnthropicConfig config{key.key,      trim_messages_base_url(dialect->base_url),
                           "2023-06-01", {},
                           *dialect,     Addressing::body};
    // The dialect's default, the variable and the option below all pass through
    // trim_messages_base_url, so the wire gets a base of the same form whichever source wins.
    if (env_mode && dialect->base_url_env) {
      auto value = env_text(*dialect->base_url_env);
      if (!value) return std::unexpected(value.error());
      if (*value) config.base_url = trim_messages_base_url(**value);
    }
    if (options.base_url) config.base_url = trim_messages_base_url(*options.base_url);
    const WireEntry& wire = registered_wire(WireKind::messages);
    // Asked once the base URL is final and before the config is moved away, so the wire judges the
    // settings that will really be used.
    client.default_max_tokens = wire.default_max_tokens(config, spec.id, facts);
    client.model = wire.connect(config, copy->id, facts, std::move(settings));
    client.config = std::move(config);
  } else {
    // Gemini.
    GeminiConfig config{key.key.value_or(""), std::string(gemini_base_url)};
    if (options.base_url) config.base_url = *options.base_url;
    client.model =
        registered_wire(WireKind::gemini).connect(config, copy->id, facts, std::move(settings));
    client.config = std::move(config);
  }
  return std::make_shared<const WireClient>(std::move(client));
}

// The wrappers are applied in order, so the last one ends up outermost: [A, B] gives B(A(client)).
// Without a client the default one is created and wrapped in the same way.
gantry_http::HttpClient wrapped_http_client(std::optional<gantry_http::HttpClient> http,
                                            std::span<const HttpWrapper> wrappers) {
  gantry_http::HttpClient client =
      http ? std::move(*http) : gantry_http_client::default_http_client();
  for (const HttpWrapper& wrap : wrappers)
    client = (*wrap)(std::move(client));
  return client;
}

ConnectResult registered_connector_call(const ConnectOptions& options, const ModelSpec& spec,
                                        const CatalogRef& catalog,
                                        std::span<const HttpWrapper> wrappers) {
  // The options are copied because one connector may be called many times with the same ones,
  // while connect_from_env consumes what it is given.
  ConnectOptions copy = options;
  copy.http = wrapped_http_client(std::move(copy.http), wrappers);
  return connect_from_env(catalog, spec, std::move(copy));
}

// The registry shares the process-wide catalog. A later change through catalog_mut copies it
// first, since builtin_catalog keeps a reference of its own, so the change stays with this
// registry.
Registry Registry::with_builtin_catalog() {
  Registry registry;
  registry.catalog = builtin_catalog();
  return registry;
}

// Registering again for the same provider id replaces the earlier connector.
void Registry::register_connector(std::string provider_id, Connector connector) {
  connectors.insert_or_assign(std::move(provider_id),
                              std::make_shared<const Connector>(std::move(connector)));
}

// A connector registered for the provider replaces the environment path entirely; its failure does
// not lead to a second try through the environment. The wrappers reach both paths.
std::expected<Connection, RegistryError> Registry::connect(const ModelSpec& spec) const {
  const std::string provider_id(spec.provider.id());
  ConnectResult result;
  if (auto found = connectors.find(provider_id); found != connectors.end()) {
    result = (*found->second)(spec, catalog, http_wrappers);
  } else {
    ConnectOptions options;
    options.http = wrapped_http_client(std::nullopt, http_wrappers);
    result = connect_from_env(catalog, spec, std::move(options));
  }
  // Fallbacks are asked only when the key is missing; other errors are returned as they are. The
  // first fallback that offers something ends the search, even if its offer is itself an error.
  if (!result && result.error().is_no_key()) {
    for (const FallbackConnector& fallback : fallbacks) {
      if (auto offered = fallback(spec)) {
        result = std::move(*offered);
        break;
      }
    }
  }
  if (!result) return std::unexpected(std::move(result.error()));
  // The label joins provider and model id, giving "PROVIDER/MODEL".
  return Connection{std::move(*result), provider_id + "/" + spec.id};
}

std::expected<std::pair<std::shared_ptr<const ModelSpec>, ModelHandler>, RegistryError>
connect_model_spec(const Registry& registry, std::string_view text) {
  CatalogRef catalog = registry.catalog ? registry.catalog : builtin_catalog();
  auto resolved = resolve_model_name(*catalog, text);
  if (!resolved) return std::unexpected(RegistryError{std::move(resolved.error())});
  // Sharing the spec keeps it alive after the local catalog reference and the resolved entry are
  // gone.
  std::shared_ptr<const ModelSpec> spec = resolved->entry.spec;
  auto connection = registry.connect(*spec);
  if (!connection) return std::unexpected(std::move(connection.error()));
  return std::pair{std::move(spec), std::move(connection->client)};
}

// Lists the tool-capable models of providers that connect, best-ranked first. Each distinct
// provider is tried once, with its first such model in catalog order, and the outcome stands for
// its other models.
std::vector<Entry> list_connectable(const Registry& registry) {
  CatalogRef catalog = registry.catalog ? registry.catalog : builtin_catalog();
  struct Status {
    // Points into the catalog's entries, which the local `catalog` reference keeps alive until the
    // function returns.
    const ProviderId* provider;
    bool connected;
  };
  std::vector<Status> providers;  // one per distinct provider, in the order met
  struct Candidate {
    int key;
    const Entry* entry;
  };
  std::vector<Candidate> candidates;
  for (const Entry& entry : catalog->entries) {
    if (!entry.spec->tools) continue;
    const ProviderId& provider = entry.spec->provider;
    auto known = std::find_if(providers.begin(), providers.end(), [&](const Status& s) {
      return same_provider(*s.provider, provider);
    });
    if (known == providers.end()) {
      bool connected = registry.connect(*entry.spec).has_value();
      providers.push_back({&provider, connected});
      // push_back may move the list and invalidate `known`, so it is set again to the new last
      // element.
      known = providers.end() - 1;
    }
    // The rank: 2 is not connected and dropped at the end, 0 comes first, 1 after it. A provider
    // that takes no key ranks 1, because connecting to it shows less than finding a key does; a
    // connector of its own lifts it to 0.
    int key = 2;
    if (known->connected) {
      if (registry.connectors.contains(std::string(entry.provider_id()))) {
        key = 0;
      } else if (std::holds_alternative<CatalogOnly>(provider.kind)) {
        key = std::get<CatalogOnly>(provider.kind).credential ? 0 : 1;
      } else {
        key = provider.takes_no_key() ? 1 : 0;
      }
    }
    candidates.push_back({key, &entry});
  }
  // The stable sort keeps the catalog's order of provider and model within a rank.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
  std::vector<Entry> out;
  for (const Candidate& candidate : candidates) {
    if (candidate.key != 2) out.push_back(*candidate.entry);
  }
  return out;
}

// ---- provider keys and the connection status of the catalog's models ----

namespace {

// `b` must lie between 1 and 63, since a shift by 64 is undefined; the rounds below use fixed
// amounts within that range.
std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

// SipHash with one compression round and three finalization rounds.
class SipHash13 {
 public:
  SipHash13(std::uint64_t k0, std::uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  // Bytes may arrive in pieces of whatever size: the state depends on their sequence, not on how
  // the calls divide it. No length or separator is added, so callers must mark where a field ends.
  void write(std::string_view bytes) {
    for (unsigned char c : bytes)
      push(c);
  }
  void write_u64(std::uint64_t value) {
    // Sends the low byte first whatever the machine's byte order: the value 1 goes in as one 01
    // byte followed by seven 00 bytes.
    for (int i = 0; i < 8; ++i)
      push(static_cast<unsigned char>(value >> (8 * i)));
  }
  std::uint64_t finish() {
    // The tail holds at most seven leftover bytes, so the top byte is free for the length modulo
    // 256. The steps below change the state, so finish ends the use of the object and a second
    // call would give a different value.
    const std::uint64_t b = (static_cast<std::uint64_t>(length_ & 0xff) << 56) | tail_;
    v3_ ^= b;
    round();
    v0_ ^= b;
    v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i)
      round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void push(unsigned char c) {
    // Places the byte at its position in the 64-bit block, lowest first: the third byte of a block
    // is shifted by 16 bits. A full block is mixed in at once and the tail cleared, which the next
    // |= relies on.
    tail_ |= static_cast<std::uint64_t>(c) << (8 * (length_ % 8));
    ++length_;
    if (length_ % 8 == 0) {
      v3_ ^= tail_;
      round();
      v0_ ^= tail_;
      tail_ = 0;
    }
  }
  // The order of the additions, rotations and xors defines the hash; moving a step changes the
  // results.
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  // Counts the bytes written. Its value modulo 8 gives the place in the tail, and its low byte
  // goes into the final block.
  std::uint64_t length_ = 0;
};

// Indexed by the numeric value of the key shape, so the order must match that enumeration, and a
// new shape needs a name here.
constexpr std::string_view shape_names[] = {"openai", "anthropic", "gemini"};

}  // namespace

// A provider without a shape gives its bare id; with the shape at index 1 the id "x" gives
// "x/anthropic".
std::string provider_key_text(const ProviderId& provider) {
  std::string out(provider.id());
  if (auto shape = provider_key_shape(provider)) {
    out += '/';
    out += shape_names[static_cast<std::size_t>(*shape)];
  }
  return out;
}

// Hashes the same parts that provider_key_text prints, the id and the optional shape, under the
// two key words, so equal results need the same k0 and k1.
std::uint64_t provider_key_hash(std::uint64_t k0, std::uint64_t k1, const ProviderId& provider) {
  SipHash13 hash(k0, k1);
  hash.write(provider.id());
  // Ends the id with a byte that does not occur in UTF-8 text, so the id's bytes cannot run into
  // the shape's. The 1 or 0 written next separates "shape with value 0" from "no shape".
  hash.write(std::string_view("\xff", 1));
  if (auto shape = provider_key_shape(provider)) {
    hash.write_u64(1);
    hash.write_u64(static_cast<std::uint64_t>(*shape));
  } else {
    hash.write_u64(0);
  }
  return hash.finish();
}

bool has_connector(const Registry& registry, const ProviderId& provider) {
  // The check for an empty map avoids building a string for the lookup when no connector is
  // registered.
  return !registry.connectors.empty() && registry.connectors.contains(std::string(provider.id()));
}

// Unlike list_connectable, this keeps every catalog entry and gives it a status. A provider is
// tried once, with its first tool-capable model, and the others copy that status.
std::vector<ModelAvailability> model_availability(const Registry& registry) {
  CatalogRef catalog = registry.catalog ? registry.catalog : builtin_catalog();
  struct Known {
    const ProviderId* provider;
    ModelStatus status;
  };
  std::vector<Known> known;  // one per provider key, in the order met
  std::vector<ModelAvailability> out;
  for (const Entry& entry : catalog->entries) {
    // A model without tools is marked as not offered without a connection try, and it does not
    // count as its provider's first model.
    if (!entry.spec->tools) {
      out.push_back({entry, {ModelStatus::Kind::not_offered, {}, {}}});
      continue;
    }
    const ProviderId& provider = entry.spec->provider;
    auto found = std::find_if(known.begin(), known.end(),
                              [&](const Known& k) { return same_provider(*k.provider, provider); });
    if (found == known.end()) {
      // Left at its defaults when the connection succeeds, whether by key, connector or fallback.
      // A missing key gives the variables that could supply it, and another failure gives its
      // error text.
      ModelStatus status;
      auto connected = registry.connect(*entry.spec);
      if (!connected) {
        if (const auto* no_key = std::get_if<RegistryError::NoKey>(&connected.error().value)) {
          status = {ModelStatus::Kind::missing, no_key->variables, {}};
        } else {
          status = {ModelStatus::Kind::failed, {}, connected.error().text()};
        }
      }
      known.push_back({&provider, std::move(status)});
      // Set again because push_back may have invalidated the iterator.
      found = known.end() - 1;
    }
    out.push_back({entry, found->status});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ModelAvailability& a, const ModelAvailability& b) {
                     // Compares the provider id first and the model id on a tie, the same order
                     // that compare_pair gives the catalog.
                     return std::pair(a.entry.provider_id(), a.entry.model_id()) <
                            std::pair(b.entry.provider_id(), b.entry.model_id());
                   });
  return out;
}

}  // namespace gantry_core::catalog

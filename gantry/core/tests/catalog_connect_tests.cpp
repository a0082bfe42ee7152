// Connection from the environment over a scoped environment, the registry's connect, and the
// registry errors' texts.
#include <functional>

#include <gtest/gtest.h>

#include "catalog_test_support.h"
#include "gantry/core/catalog/connect.h"
#include "gantry/core/catalog/providers.h"
#include "gantry/core/catalog/wires.h"
#include "gantry/core/driver/operation.h"

namespace gantry_core::catalog {
namespace {

using testing_support::ScopedEnv;

// The provider must be one that provider_defaults knows, because the id is dereferenced even after
// a failed expectation. The spec sets no output cap and the model need not be listed in a catalog.
ModelSpec spec_of(std::string_view provider, std::string_view model) {
  auto id = provider_defaults(provider);
  EXPECT_TRUE(id) << provider;
  return ModelSpec{.id = std::string(model), .provider = *id, .display_name = std::string(model)};
}

gantry_http::HttpClient test_http() {
  return gantry_http::HttpClient({}, nullptr);
}

// std::get throws if the client holds another family's config, so reading the config also checks
// which family was chosen.
const OpenAIConfig& openai_config(const ModelHandler& client) {
  return std::get<OpenAIConfig>(client->config);
}
const AnthropicConfig& messages_config(const ModelHandler& client) {
  return std::get<AnthropicConfig>(client->config);
}

// One row of the connection table. A non-empty error means the connection must fail with exactly
// that text, and check is not run. With an empty error the connection must succeed and check must
// be set, since calling an empty std::function throws.
struct Case {
  std::string name;
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  ModelSpec spec;
  ConnectOptions options;
  // Either the error's text or a check of the built client.
  std::string error;
  std::function<void(const ModelHandler&)> check;
};

ConnectOptions with_key(std::string key) {
  ConnectOptions options;
  options.api_key = std::move(key);
  return options;
}

ConnectOptions with_format(WireFormat format) {
  ConnectOptions options;
  options.format = format;
  return options;
}

// Four rows that vary the package name and the shape: "c" has a compatible package, "n" has no
// provider data, "r" adds the responses shape and "o" names the OpenAI package. The load result is
// dereferenced unchecked, so the JSON must stay loadable.
CatalogRef opencode_catalog() {
  auto loaded = load_builtin_catalog(R"({"opencode": {"models": {
    "c": {"provider": {"npm": "@ai-sdk/openai-compatible"}},
    "n": {},
    "r": {"provider": {"npm": "@ai-sdk/openai-compatible", "shape": "responses"}},
    "o": {"provider": {"npm": "@ai-sdk/openai"}}}}})");
  return std::make_shared<Catalog>(std::move(loaded->catalog));
}

TEST(catalog_connect, connections_follow_the_environment_table) {
  // The bytes 0xFF and 0xFE never occur in UTF-8, so this is not valid text. A variable holding it
  // is reported by name: a bad AZURE_API_KEY is an error even though AZURE_TOKEN is set and could
  // have served.
  const std::string invalid = "\xff\xfe";
  // Takes the first listed Anthropic model that has an output cap, so the row using it does not
  // depend on a particular model name staying in the catalog.
  const auto anthropic_listed = [] {
    for (const Entry& entry : builtin_catalog()->entries) {
      if (entry.provider_id() == "anthropic" && entry.spec->max_output_tokens) return entry.spec;
    }
    return std::shared_ptr<const ModelSpec>();
  }();
  // The table below dereferences this pointer while it is being built, so the test has to stop
  // here if no such model exists.
  ASSERT_TRUE(anthropic_listed);

  std::vector<Case> cases = {
      {"openai without a key",
       {},
       spec_of("openai", "gpt-5"),
       {},
       "no key for `openai`: set `OPENAI_API_KEY` or pass one with `ConnectOptions::api_key`",
       {}},
      {"an empty key is unset",
       {{"OPENAI_API_KEY", ""}},
       spec_of("openai", "gpt-5"),
       {},
       "no key for `openai`: set `OPENAI_API_KEY` or pass one with `ConnectOptions::api_key`",
       {}},
      {"openai from the environment",
       {{"OPENAI_API_KEY", " k "}, {"OPENAI_BASE_URL", "http://127.0.0.1:9/v1"}},
       spec_of("openai", "gpt-5"),
       {},
       "",
       [](const ModelHandler& c) {
         // The key keeps its surrounding spaces, while an empty value counts as unset, as the row
         // before shows. The expected responses route, bearer auth and 300 second time span come
         // without any option or variable asking for them.
         const auto& config = openai_config(c);
         EXPECT_EQ(config.api_key, " k ");
         EXPECT_EQ(config.base_url, "http://127.0.0.1:9/v1");
         EXPECT_EQ(config.route, openai::CompletionRoute::responses);
         EXPECT_EQ(config.auth, openai::Auth::bearer);
         EXPECT_FALSE(config.api_version);
         EXPECT_EQ(c->time_span, std::chrono::seconds(300));
         EXPECT_EQ(c->facts.bound->id, "gpt-5");
       }},
      {"azure takes the API-key variable first",
       {{"AZURE_API_KEY", "a"},
        {"AZURE_TOKEN", "t"},
        {"AZURE_ENDPOINT", "https://r.example/"},
        {"AZURE_API_VERSION", "2025-01-01"}},
       spec_of("azure.openai", "d"),
       {},
       "",
       [](const ModelHandler& c) {
         // Key and token are both set, and the key wins. The variable that supplied the secret
         // also decides how it is sent: AZURE_API_KEY gives the key header, AZURE_TOKEN gives
         // bearer. The audio version gets a default because its variable is unset.
         const auto& config = openai_config(c);
         EXPECT_EQ(config.api_key, "a");
         EXPECT_EQ(config.auth, openai::Auth::api_key_header);
         EXPECT_EQ(config.base_url, "https://r.example/");
         EXPECT_EQ(config.api_version, "2025-01-01");
         EXPECT_EQ(config.audio_api_version, "2025-04-01-preview");
       }},
      {"azure token as bearer",
       {{"AZURE_TOKEN", "t"}, {"AZURE_API_VERSION", "v"}, {"AZURE_AUDIO_API_VERSION", "av"}},
       spec_of("azure.openai", "d"),
       {},
       "",
       [](const ModelHandler& c) {
         // Without the key variable the token is used. A missing AZURE_ENDPOINT is not an error at
         // this point and leaves the base URL empty, whereas a missing AZURE_API_VERSION refuses
         // the connection in the next row.
         EXPECT_EQ(openai_config(c).api_key, "t");
         EXPECT_EQ(openai_config(c).auth, openai::Auth::bearer);
         EXPECT_EQ(openai_config(c).audio_api_version, "av");
         EXPECT_EQ(openai_config(c).base_url, "");
       }},
      {"azure needs its API version",
       {{"AZURE_API_KEY", "a"}, {"AZURE_ENDPOINT", "https://r"}},
       spec_of("azure.openai", "d"),
       {},
       "environment variable `AZURE_API_VERSION` is not set or is invalid",
       {}},
      {"azure with an explicit key reads nothing",
       {{"AZURE_API_VERSION", invalid}, {"AZURE_ENDPOINT", "https://r"}},
       spec_of("azure.openai", "d"),
       with_key("k"),
       "",
       [](const ModelHandler& c) {
         // An explicit key turns the environment off altogether. The invalid AZURE_API_VERSION
         // therefore raises no error and the built-in version applies, AZURE_ENDPOINT is ignored,
         // and the audio version stays unset instead of getting the default of the environment
         // path.
         EXPECT_EQ(openai_config(c).api_version, "2024-10-21");
         EXPECT_FALSE(openai_config(c).audio_api_version);
         EXPECT_EQ(openai_config(c).base_url, "");
         EXPECT_EQ(openai_config(c).auth, openai::Auth::api_key_header);
       }},
      {"azure lists both key variables",
       {},
       spec_of("azure.openai", "d"),
       {},
       "no key for `azure.openai`: set `AZURE_API_KEY` or `AZURE_TOKEN` or pass one with "
       "`ConnectOptions::api_key`",
       {}},
      {"an invalid key variable stops the search",
       {{"AZURE_API_KEY", invalid}, {"AZURE_TOKEN", "t"}},
       spec_of("azure.openai", "d"),
       {},
       "environment variable `AZURE_API_KEY` is not set or is invalid",
       {}},
      {"ollama needs no key",
       {},
       spec_of("ollama", "llama3:8b"),
       {},
       "",
       [](const ModelHandler& c) {
         // No key is stored, and the auth kind is the optional bearer, which fits a provider that
         // may run with or without one.
         EXPECT_FALSE(openai_config(c).api_key);
         EXPECT_EQ(openai_config(c).auth, openai::Auth::optional_bearer);
       }},
      {"llamacpp needs no key",
       {{"LLAMACPP_API_BASE_URL", ""}},
       spec_of("llamacpp", "m"),
       {},
       "",
       [](const ModelHandler& c) { EXPECT_EQ(openai_config(c).base_url, ""); }},
      {"chatgpt's second base variable and its identity",
       {{"CHATGPT_ACCESS_TOKEN", "t"},
        {"OPENAI_CHATGPT_API_BASE", "https://b2"},
        {"CHATGPT_DEFAULT_INSTRUCTIONS", "  \t"},
        {"CHATGPT_ORIGINATOR", "x"},
        {"CHATGPT_ACCOUNT_ID", "acct"}},
       spec_of("chatgpt", "gpt-5"),
       {},
       "",
       [](const ModelHandler& c) {
         // The second base variable is used because CHATGPT_API_BASE is unset. Instructions made
         // only of spaces and tabs count as blank and give way to the default text. The originator
         // "x" appears twice in the identity: by itself and inside the generated user agent.
         const auto& config = openai_config(c);
         EXPECT_EQ(config.base_url, "https://b2");
         EXPECT_EQ(config.instructions, "You are ChatGPT, a helpful AI assistant.");
         EXPECT_EQ(config.identity, (CallerIdentity{"x", "gantry/0.46.0 (windows x86_64; x)"}));
         EXPECT_EQ(config.account_id, "acct");
       }},
      {"chatgpt's first base variable and its own user agent",
       {{"CHATGPT_ACCESS_TOKEN", "t"},
        {"CHATGPT_API_BASE", "https://b1"},
        {"OPENAI_CHATGPT_API_BASE", "https://b2"},
        {"CHATGPT_DEFAULT_INSTRUCTIONS", "Be brief."},
        {"CHATGPT_ORIGINATOR", "x"},
        {"CHATGPT_USER_AGENT", "agent/1"}},
       spec_of("chatgpt", "gpt-5"),
       {},
       "",
       [](const ModelHandler& c) {
         // Both base variables are set and CHATGPT_API_BASE wins. CHATGPT_USER_AGENT replaces the
         // generated agent as a whole, while the originator is still kept.
         EXPECT_EQ(openai_config(c).base_url, "https://b1");
         EXPECT_EQ(openai_config(c).instructions, "Be brief.");
         EXPECT_EQ(openai_config(c).identity, (CallerIdentity{"x", "agent/1"}));
       }},
      {"chatgpt with an explicit key",
       {{"CHATGPT_ORIGINATOR", "x"},
        {"CHATGPT_ACCOUNT_ID", "env"},
        {"CHATGPT_API_BASE", "https://b1"}},
       spec_of("chatgpt", "gpt-5"),
       [] {
         // The account is passed next to the key, so that the value "env" in CHATGPT_ACCOUNT_ID
         // would show up if the environment were read.
         ConnectOptions options = with_key("k");
         options.account_id = "given";
         return options;
       }(),
       "",
       [](const ModelHandler& c) {
         // As with Azure, an explicit key keeps the other variables out: base URL and originator
         // fall back to the built-in values although both variables are set.
         EXPECT_EQ(openai_config(c).account_id, "given");
         EXPECT_EQ(openai_config(c).base_url, "https://chatgpt.com/backend-api/codex");
         EXPECT_EQ(openai_config(c).identity,
                   (CallerIdentity{"gantry", "gantry/0.46.0 (windows x86_64; gantry)"}));
       }},
      {"messages base URLs are trimmed",
       {{"ANTHROPIC_API_KEY", "k"}, {"ANTHROPIC_BASE_URL", "http://127.0.0.1:9/v1/messages/"}},
       spec_of("anthropic", "claude-sonnet-4-99"),
       {},
       "",
       [](const ModelHandler& c) {
         // The trailing slash and then "/v1/messages" are cut from the base URL. The 64000 cap
         // cannot come from the spec, because spec_of leaves max_output_tokens unset.
         const auto& config = messages_config(c);
         EXPECT_EQ(config.base_url, "http://127.0.0.1:9");
         EXPECT_EQ(config.version, "2023-06-01");
         EXPECT_TRUE(config.betas.empty());
         EXPECT_EQ(config.addressing, Addressing::body);
         EXPECT_EQ(c->default_max_tokens, 64000u);
       }},
      {"an unknown newer model has no default cap",
       {{"ANTHROPIC_API_KEY", "k"}},
       spec_of("anthropic", "claude-opus-5-99"),
       [] {
         // Only the base URL is given as an option. Unlike an explicit key, it does not stop the
         // key from being read out of the environment.
         ConnectOptions options;
         options.base_url = "https://proxy.example/v1//";
         return options;
       }(),
       "",
       [](const ModelHandler& c) {
         // Both trailing slashes go first and then "/v1", so the option is trimmed like the
         // variable. No cap is made up for this model; the field stays empty.
         EXPECT_FALSE(c->default_max_tokens);
         EXPECT_EQ(messages_config(c).base_url, "https://proxy.example");
       }},
      {"a listed model's cap",
       {{"ANTHROPIC_API_KEY", "k"}},
       *anthropic_listed,
       {},
       "",
       [&](const ModelHandler& c) {
         // Here the spec carries its own cap, and that number becomes the default as it is.
         EXPECT_EQ(c->default_max_tokens, *anthropic_listed->max_output_tokens);
       }},
      {"a fixed cap",
       {{"OLLAMA_API_BASE_URL", "http://127.0.0.1:1/v1"}},
       spec_of("ollama", "claude-sonnet-4-5"),
       with_format(WireFormat::anthropic),
       "",
       [](const ModelHandler& c) {
         // The model has a Claude name, yet the cap is 4096: over this provider the name does not
         // raise it. The provider's usual base variable still applies but is trimmed for the
         // Messages format, and the key remains optional.
         EXPECT_EQ(c->default_max_tokens, 4096u);
         EXPECT_EQ(messages_config(c).base_url, "http://127.0.0.1:1");
         EXPECT_FALSE(messages_config(c).api_key);
       }},
      {"the openai base URL option is used unchanged",
       {{"OPENAI_API_KEY", "k"}},
       spec_of("openai", "gpt-5"),
       [] {
         // The trailing slash must survive: trimming belongs to the Messages format, and OpenAI
         // base URLs are passed on exactly as given.
         ConnectOptions options;
         options.base_url = "https://x/v1/";
         return options;
       }(),
       "",
       [](const ModelHandler& c) { EXPECT_EQ(openai_config(c).base_url, "https://x/v1/"); }},
      {"gemini is no endpoint of zai",
       {{"ZAI_API_KEY", "k"}},
       spec_of("zai", "glm"),
       with_format(WireFormat::gemini),
       "`zai` speaks no gemini endpoint in this build (it speaks zai/openai, zai/anthropic)",
       {}},
      {"anthropic is no endpoint of openai",
       {},
       spec_of("openai", "gpt-5"),
       with_format(WireFormat::anthropic),
       "`openai` speaks no anthropic endpoint in this build (it speaks openai/openai)",
       {}},
      {"zai's Messages dialect reads its own base variable",
       {{"ZAI_API_KEY", "k"},
        {"ZAI_API_BASE", "https://wrong"},
        {"ZAI_ANTHROPIC_API_BASE", "https://right/"}},
       spec_of("zai", "glm"),
       with_format(WireFormat::anthropic),
       "",
       [](const ModelHandler& c) {
         EXPECT_EQ(messages_config(c).dialect.name, "zai");
         EXPECT_EQ(messages_config(c).base_url, "https://right");
         EXPECT_EQ(c->default_max_tokens, 4096u);
       }},
      {"gemini",
       {{"GEMINI_API_KEY", "g"}},
       spec_of("gcp.gemini", "gemini-x"),
       {},
       "",
       [](const ModelHandler& c) {
         const auto& config = std::get<GeminiConfig>(c->config);
         EXPECT_EQ(config.api_key, "g");
         EXPECT_EQ(config.base_url, gemini_base_url);
         // The model pointer is dereferenced next. In a lambda this assertion leaves only the
         // lambda, not the whole test.
         ASSERT_TRUE(c->model);
         const driver::WireContext context = c->model->wire_context();
         EXPECT_EQ(context.provider_id, "gcp.gemini");
         EXPECT_EQ(context.model_id, "gemini-x");
       }},
      {"a catalog-only provider before any key",
       {},
       spec_of("voyageai", "voyage-3"),
       {},
       "the registry cannot connect to `voyageai`: its models are served by the module "
       "`gantry_core::providers::voyageai` of the framework's core package, which serves "
       "embeddings and reranking only",
       {}},
      {"a declared provider",
       {},
       ModelSpec{.id = "m", .provider = ProviderId{Declared{"corvella"}}, .display_name = "m"},
       {},
       "the registry cannot connect to `corvella`: its models are served by whoever declared it: "
       "provide it with `Connector::provide`",
       {}},
      {"copilot's endpoint comes from its key",
       {{"GITHUB_COPILOT_API_KEY", "tid=1;proxy-ep=proxy.individual.example.com;exp=2"}},
       spec_of("copilot", "gpt-5"),
       {},
       "",
       [](const ModelHandler& c) {
         EXPECT_EQ(openai_config(c).base_url, "https://api.individual.example.com");
       }},
      {"copilot's base variable wins",
       {{"GITHUB_COPILOT_API_KEY", "proxy-ep=proxy.x.example.com"},
        {"COPILOT_BASE_URL", "https://alias"}},
       spec_of("copilot", "gpt-5"),
       {},
       "",
       [](const ModelHandler& c) { EXPECT_EQ(openai_config(c).base_url, "https://alias"); }},
      {"copilot with a key naming a path",
       {{"GITHUB_COPILOT_API_KEY", "proxy-ep=h.example/x"}},
       spec_of("copilot", "gpt-5"),
       {},
       "",
       [](const ModelHandler& c) {
         // The field's value holds a slash, so it is not taken as a host and the default endpoint
         // is used. The connection still succeeds.
         EXPECT_EQ(openai_config(c).base_url, "https://api.githubcopilot.com");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for every row, so one row's variables do not carry over to the next. Rows with
    // an empty environment also depend on keys set on the host staying out of sight.
    ScopedEnv env;
    for (const auto& [name, value] : c.env)
      env.set(name, value);
    // The row is const and the options are moved into the call, so a copy is needed. A row that
    // brings no HTTP client gets the test one.
    ConnectOptions options = c.options;
    if (!options.http) options.http = test_http();
    auto client = connect_from_env(builtin_catalog(), c.spec, std::move(options));
    if (!c.error.empty()) {
      ASSERT_FALSE(client);
      // The texts also fix the order of the checks. The openai row with the anthropic format and
      // the voyageai row set no key, yet they report the endpoint and the provider, so those are
      // judged before the key is looked up.
      EXPECT_EQ(client.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(client) << client.error().text();
    c.check(*client);
  }
}

TEST(catalog_connect, opencode_routes_by_its_catalog_rows) {
  ScopedEnv env;
  env.set("OPENCODE_API_KEY", "k");
  const CatalogRef catalog = opencode_catalog();
  auto route = [&](std::string_view model) {
    ConnectOptions options;
    options.http = test_http();
    // A listed model connects with the spec from its catalog row; "unlisted" has none and gets a
    // bare spec instead.
    auto found = find_catalog_entry(*catalog, "opencode", model);
    ModelSpec spec = found ? *found->entry.spec : spec_of("opencode", model);
    auto client = connect_from_env(catalog, spec, std::move(options));
    // The ASSERT macros need a function returning void, and this lambda returns the route. That is
    // why the checks only record failures and the model pointer is tested by hand before it is
    // used.
    EXPECT_TRUE(client);
    // The client is the connection over the route's wire, for this model.
    const openai::CompletionRoute taken = openai_config(*client).route;
    EXPECT_TRUE((*client)->model);
    if (!(*client)->model) return taken;
    const driver::WireContext context = (*client)->model->wire_context();
    // The route in the config and the wire behind the model must agree; checking one alone would
    // miss a client built over the other wire.
    EXPECT_EQ(context.wire->wire_name(),
              taken == openai::CompletionRoute::responses ? "openai.responses" : "openai.chat");
    EXPECT_EQ(context.model_id, model);
    EXPECT_EQ(context.provider_id, "opencode");
    return taken;
  };
  // "r" has the same package as "c", so its shape alone moves it to responses, and "o" gets there
  // by its package alone. Without provider data, or without a row, the route is chat.
  EXPECT_EQ(route("r"), openai::CompletionRoute::responses);
  EXPECT_EQ(route("o"), openai::CompletionRoute::responses);
  EXPECT_EQ(route("c"), openai::CompletionRoute::chat);
  EXPECT_EQ(route("n"), openai::CompletionRoute::chat);
  EXPECT_EQ(route("unlisted"), openai::CompletionRoute::chat);
}

// A program that links the core has every wire registered, each kind under its own wire: the
// connection code finds them there and names none of them.
TEST(catalog_connect, every_wire_is_found_in_the_wire_registry) {
  struct WireCase {
    WireKind kind;
    std::string_view provider;
    std::string_view wire_name;
  };
  // The first two rows use the same provider and model, so their configs are alike. The expected
  // wire names can differ only through the entry that find_wire returns.
  const WireCase cases[] = {
      {WireKind::chat, "openai", "openai.chat"},
      {WireKind::responses, "openai", "openai.responses"},
      {WireKind::messages, "anthropic", "anthropic.messages"},
      {WireKind::gemini, "gcp.gemini", "gemini.generate_content"},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.wire_name);
    const WireEntry* wire = find_wire(c.kind);
    ASSERT_NE(wire, nullptr);
    ConnectOptions options = with_key("k");
    options.http = test_http();
    auto client = connect_from_env(builtin_catalog(), spec_of(c.provider, "m"), std::move(options));
    ASSERT_TRUE(client);
    // Connects through the registry entry itself, borrowing config and facts from a client built
    // the normal way. The expected wire name is thus tied to the kind that was looked up, not to
    // the route in the config.
    auto model = wire->connect((*client)->config, "m", (*client)->facts,
                               driver::ConnectionSettings{test_http()});
    ASSERT_TRUE(model);
    const driver::WireContext context = model->wire_context();
    ASSERT_NE(context.wire, nullptr);
    EXPECT_EQ(context.wire->wire_name(), c.wire_name);
    EXPECT_EQ(context.model_id, "m");
  }
}

TEST(catalog_connect, the_registry_uses_connectors_fallbacks_and_wrappers) {
  ScopedEnv env;
  Registry registry;
  registry.catalog = opencode_catalog();
  std::vector<std::string> order;
  // Each wrapper notes its name when it runs and hands the client back unchanged, so the recorded
  // list shows the order of application. The name is captured by copy because the function
  // outlives this call; the list is captured by reference and must outlive the registry's use of
  // it.
  auto wrapper = [&](std::string name) {
    return std::make_shared<const std::function<gantry_http::HttpClient(gantry_http::HttpClient)>>(
        [&order, name](gantry_http::HttpClient client) {
          order.push_back(name);
          return client;
        });
  };
  registry.http_wrappers = {wrapper("first"), wrapper("second")};
  // An empty optional means that this fallback declines, and the next one is asked.
  registry.fallbacks.push_back([](const ModelSpec&) { return std::optional<ConnectResult>(); });
  // This one takes any spec. It connects without a catalog and with its own key, which is how the
  // test recognises its work.
  registry.fallbacks.push_back([](const ModelSpec& spec) {
    return std::optional<ConnectResult>(connect_from_env(nullptr, spec, [] {
      ConnectOptions options = with_key("fallback");
      options.http = test_http();
      return options;
    }()));
  });

  // No connector is registered for openai and the environment sets no key, so the connection has
  // to come from a fallback. The reference is put together from provider and model id.
  auto connection = registry.connect(spec_of("openai", "gpt-5"));
  ASSERT_TRUE(connection) << connection.error().text();
  EXPECT_EQ(connection->reference, "openai/gpt-5");
  EXPECT_EQ(openai_config(connection->client).api_key, "fallback");
  // Each wrapper ran exactly once, in list order.
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));

  // Other errors are not offered to the fallbacks.
  auto refused = registry.connect(spec_of("vertexai", "m"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::holds_alternative<RegistryError::Unservable>(refused.error().value));

  // The connector captures these options by value, since the registry keeps it and calls it later.
  // They hold a key but no HTTP client.
  ConnectOptions captured = with_key("captured");
  registry.register_connector("openrouter",
                              [captured](const ModelSpec& spec, const CatalogRef& catalog,
                                         std::span<const HttpWrapper> wrappers) {
                                return registered_connector_call(captured, spec, catalog, wrappers);
                              });
  // Cleared so that the next comparison sees only the wrappers run for the second connection.
  order.clear();
  auto routed = registry.connect(spec_of("openrouter", "a/b"));
  ASSERT_TRUE(routed);
  // The key is the connector's and not "fallback", so a registered connector comes before the
  // fallbacks. The wrappers reach it through its span argument.
  EXPECT_EQ(openai_config(routed->client).api_key, "captured");
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));

  // A name close to no listed model gives UnknownModel, even though a fallback that accepts any
  // spec is registered.
  auto unknown = connect_model_spec(registry, "opencode/zzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(std::holds_alternative<UnknownModel>(unknown.error().value));
  // The catalog lists "c" but no dated variant. The lookup still finds "c" for "c-2025-01-01" and
  // returns the listed spec, not the name that was asked for.
  auto resolved = connect_model_spec(registry, "opencode/c-2025-01-01");
  ASSERT_TRUE(resolved) << resolved.error().text();
  EXPECT_EQ(resolved->first->id, "c");
}

TEST(catalog_connect, registry_errors_read_as_their_texts) {
  using E = RegistryError;
  // The three UnknownModel rows cover the endings for no suggestion, one suggestion and several.
  // The UnknownModel and SelectionError values are wrapped as they are, so the registry error has
  // to pass on their own texts.
  const std::pair<RegistryError, std::string_view> cases[] = {
      {E{E::NoModel{"x"}}, "`x` names no model: expected `vendor/model`"},
      {E{UnknownModel{"m", {}}}, "the catalog lists no model `m`"},
      {E{UnknownModel{"m", {"a"}}}, "the catalog lists no model `m`; did you mean `a`?"},
      {E{UnknownModel{"m", {"a", "b"}}},
       "the catalog lists no model `m`; did you mean one of `a`, `b`?"},
      {E{E::Other{"as is"}}, "as is"},
      {E{E::BadVariable{"V", "too long"}}, "environment variable `V` is invalid: too long"},
      {E{E::NoHttpClient{}}, "no HTTP client: pass one with `ConnectOptions::http`"},
      {E{SelectionError{SelectionError::UnknownProvider{"p"}}},
       "no registered provider is named `p`"},
      {E{SelectionError{SelectionError::Ambiguous{"z", {"z/openai", "z/anthropic"}}}},
       "`z` names more than one registered selection: name one of z/openai, z/anthropic"},
      {E{SelectionError{SelectionError::NotAFormat{"claude"}}},
       "`claude` is not a protocol family (openai, anthropic, gemini)"},
      {E{SelectionError{SelectionError::NotASelection{"a/b/c"}}},
       "`a/b/c` is not a provider selection: expected `vendor` or `vendor/format`"},
  };
  for (const auto& [error, text] : cases)
    EXPECT_EQ(error.text(), text);
}

TEST(catalog_connect, messages_base_urls_lose_one_known_ending) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://h/v1/messages/", "https://h"}, {"https://h/messages", "https://h"},
      {"https://h/v1", "https://h"},           {"/v1", ""},
      {"https://h//v1", "https://h/"},         {"https://h/v1/v1", "https://h/v1"},
      {"https://h/api///", "https://h/api"},
  };
  for (const auto& [url, trimmed] : cases)
    EXPECT_EQ(trim_messages_base_url(url), trimmed) << url;
}

}  // namespace
}  // namespace gantry_core::catalog

namespace gantry_core::catalog {
namespace {

using testing_support::ScopedEnv;

TEST(catalog_connect, provider_keys_by_id_and_shape) {
  // Both ids read "gcp.gemini", but one is the built-in provider and the other was declared by
  // name. The key text tells them apart: the built-in one adds its format, as in
  // "gcp.gemini/gemini", and the declared one is the bare id.
  const ProviderId gemini = *provider_defaults("gcp.gemini");
  const ProviderId named{Declared{"gcp.gemini"}};
  const ProviderId openai = *provider_defaults("openai");
  EXPECT_EQ(provider_key_text(gemini), "gcp.gemini/gemini");
  EXPECT_EQ(provider_key_text(named), "gcp.gemini");
  EXPECT_EQ(provider_key_text(openai), "openai/openai");
  EXPECT_EQ(provider_key_text(*provider_defaults("anthropic")), "anthropic/anthropic");
  EXPECT_FALSE(same_provider(gemini, named));
  // Declared and catalog-only ids with the same text count as the same provider, even though they
  // are different kinds. Only the built-in one is kept apart from them.
  EXPECT_TRUE(same_provider(named, ProviderId{CatalogOnly{"gcp.gemini", "", false}}));
  // The second id is obtained by a fresh lookup, so the hash must depend on the value and not on
  // the object. The next two lines check that the provider's kind and the first number take part
  // in it.
  EXPECT_EQ(provider_key_hash(1, 2, openai), provider_key_hash(1, 2, *provider_defaults("openai")));
  EXPECT_NE(provider_key_hash(1, 2, gemini), provider_key_hash(1, 2, named));
  EXPECT_NE(provider_key_hash(1, 2, openai), provider_key_hash(3, 2, openai));

  Registry registry;
  EXPECT_FALSE(has_connector(registry, openai));
  // This connector refuses every call, yet has_connector reports it: being registered is what
  // counts. It answers for its own id only, so gemini stays without one.
  registry.register_connector(
      "openai",
      [](const ModelSpec&, const CatalogRef&, std::span<const HttpWrapper>) -> ConnectResult {
        return std::unexpected(RegistryError{RegistryError::Other{"no"}});
      });
  EXPECT_TRUE(has_connector(registry, openai));
  EXPECT_FALSE(has_connector(registry, gemini));
}

TEST(catalog_connect, model_availability_connects_each_provider_once) {
  // Keeps keys from the host out of the result; the deepseek line below expects its variable to be
  // missing.
  ScopedEnv env;
  // "b" stands before "a" here, so the sorted result cannot simply be the order of the text.
  // "quiet" is the one model without tool_call.
  auto loaded = load_builtin_catalog(R"({
    "openai": {"models": {"b": {"tool_call": true}, "a": {"tool_call": true}, "quiet": {}}},
    "deepseek": {"models": {"d": {"tool_call": true}}},
    "openrouter": {"models": {"r": {"tool_call": true}}}})");
  ASSERT_TRUE(loaded);
  Registry registry;
  registry.catalog = std::make_shared<Catalog>(std::move(loaded->catalog));
  int openai_calls = 0;
  // Counts its calls through a captured reference. A successful connection needs no network here,
  // as the options bring a key and the test HTTP client.
  registry.register_connector("openai", [&](const ModelSpec& spec, const CatalogRef& catalog,
                                            std::span<const HttpWrapper> wrappers) {
    ++openai_calls;
    ConnectOptions options = with_key("k");
    options.http = test_http();
    return registered_connector_call(options, spec, catalog, wrappers);
  });
  // Fails on purpose, so that the error of one provider can be seen to end up in its own line
  // without stopping the others.
  registry.register_connector(
      "openrouter",
      [](const ModelSpec&, const CatalogRef&, std::span<const HttpWrapper>) -> ConnectResult {
        return std::unexpected(RegistryError{RegistryError::Other{"router down"}});
      });
  std::vector<std::string> lines;
  for (const auto& [entry, status] : model_availability(registry)) {
    // Each entry becomes "provider/model kind", followed by the missing variables and the error if
    // there are any. The kind is printed as its number, so reordering that enum changes the
    // expected lines.
    std::string line = std::string(entry.provider_id()) + "/" + std::string(entry.model_id()) +
                       " " + std::to_string(static_cast<int>(status.kind));
    for (const auto& name : status.missing)
      line += " " + name;
    if (!status.error.empty()) line += " " + status.error;
    lines.push_back(line);
  }
  // Three models belong to openai, but its connector runs once; the outcome is shared by the
  // provider's models.
  EXPECT_EQ(openai_calls, 1);
  // Sorted by provider and then by model. The numbers read: 0 for connected, 1 for a missing key
  // variable, 2 for the model without tool_call even though its provider connects, and 3 for a
  // connector that failed, with its text.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"deepseek/d 1 DEEPSEEK_API_KEY", "openai/a 0", "openai/b 0",
                                      "openai/quiet 2", "openrouter/r 3 router down"}));
}

}  // namespace
}  // namespace gantry_core::catalog

/*
 * Checks what the product plugin builds from process variables, secrets and the chat folder. The
 * first tests call the parts directly: the model list parser, the rule for addresses that may
 * receive a key, and the connectors. The later ones load the whole plugin into an agent world and
 * look at the resources, systems and tools it leaves there. In those, the folder and the variables
 * must be set up before load_product, because the plugin takes its settings while it loads.
 */
#include <stdlib.h>

#include <algorithm>

#include "corvella/openrouter/metadata.h"
#include "corvella/plugin/gateway.h"
#include "corvella/plugin/listed_models.h"
#include "corvella/plugin/plugin.h"
#include "gantry/core/catalog/providers.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/tools/tools.h"
#include "plugin_test_support.h"

namespace {

using namespace corvella_gantry::plugin;
using corvella_test::ChatFolder;
using corvella_test::ScopedEnv;
namespace catalog = gantry_core::catalog;
using Effort = gantry_core::completion::Effort;

bool has(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> tool_names(ecs::World& world) {
  std::vector<std::string> names;
  const ecs::QueryState<const gantry_ecs::tools::ToolDef&> tools(world);
  for (const auto& def : tools.query(world))
    names.push_back(def.name());
  return names;
}

// Reading is all or nothing: one bad entry empties the whole result, even when a good entry stands
// before it.
TEST(ListedModels, reads_objects_and_short_arrays_or_nothing) {
  struct Case {
    std::string text;
    std::vector<ListedModel> expected;
  };
  // The window must be a whole number that fits 32 bits, so 4294967295 is read and 4294967296 is
  // refused. A row in array form needs at least id, name and window, where the window may be null.
  // Unknown keys are passed over, but a key given twice in one object spoils the list. Two models
  // with the same id are both kept.
  const Case cases[] = {
      {R"([{"id":"m1"}])", {{"m1", "", std::nullopt, false, {}}}},
      {R"( [{"id":"m1","name":"One","window":4294967295,"images":true,"efforts":["low","max"],)"
       R"("other":1}] )",
       {{"m1", "One", 4294967295u, true, {Effort::low, Effort::max}}}},
      {R"([["m2","Two",null]])", {{"m2", "Two", std::nullopt, false, {}}}},
      {R"([["m2","Two",5,true,["xhigh"]],{"id":"m2"}])",
       {{"m2", "Two", 5u, true, {Effort::xhigh}}, {"m2", "", std::nullopt, false, {}}}},
      {R"([["m2","Two"]])", {}},
      {R"([{"id":"a"},{"id":"b","efforts":["turbo"]}])", {}},
      {R"([{"id":"a","window":4294967296}])", {}},
      {R"([{"id":"a","window":-1}])", {}},
      {R"([{"id":"a","window":2.5}])", {}},
      {R"([{"id":"a","id":"b"}])", {}},
      {R"([{"name":"no id"}])", {}},
      {R"([{"id":"a"}] x)", {}},
      {R"({"id":"a"})", {}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_listed_models(c.text), c.expected) << c.text;
}

TEST(ListedModels, what_is_wrong_with_a_list_is_said) {
  // Positions count from one, so the entry without an id, second in its list, is reported as 2.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id":"a"})", "is not a JSON array of models"},
      {R"([{"id":"a"},{"name":"no id"}])",
       R"(holds something that is no model at 2 (a model is {"id", "name", "window", "images", )"
       R"("efforts"} or [id, name, window, images?, efforts?]))"},
  };
  for (const auto& [text, reason] : cases) {
    const auto parsed = parse_listed_models(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), reason);
  }
  // Only the start of the message is compared, because the rest is the JSON parser's own wording.
  const auto broken = parse_listed_models("[{");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("is not JSON (")) << broken.error();
  // An empty array is a valid list with no models, not an error. That it lists nothing is reported
  // elsewhere, as a setup problem of the plugin.
  EXPECT_EQ(parse_listed_models("[]").value(), std::vector<ListedModel>{});
}

// A refused gateway address and a list that cannot be read were only logged: the editor heard
// "no model can be reached" and nothing of why. They are the world's model setup problems.
TEST(CorvellaPlugin, a_refused_address_or_an_unreadable_list_is_a_model_setup_problem) {
  struct Case {
    std::string url;
    std::string models;
    std::vector<std::string> problems;
  };
  // An empty `models` string stands for an unset variable, which has a different message from a
  // list that is set but empty.
  const Case cases[] = {
      {"https://g.example/v1", R"([{"id":"m1"}])", {}},
      {"http://g.example/v1",
       R"([{"id":"m1"}])",
       {"CORVELLA_GATEWAY_URL `http://g.example/v1`: the gateway address uses `http`, which "
        "would send the key unencrypted; the gateway is not connected"}},
      {"https://g.example/v1",
       R"({"id":"m1"})",
       {"CORVELLA_MODELS is not a JSON array of models, so no model is listed"}},
      // A key and no model listed read as "the agent has no provider key".
      {"https://g.example/v1", "[]", {"CORVELLA_MODELS lists no model"}},
      {"https://g.example/v1", "", {"CORVELLA_MODELS is not set, so no model is listed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.models);
    ChatFolder folder;
    // Declared before the app, so the variables are restored only after the app is gone.
    ScopedEnv env{{"CORVELLA_PROVIDER", std::nullopt},
                  {"CORVELLA_GATEWAY_URL", c.url},
                  {"CORVELLA_MODELS",
                   c.models.empty() ? std::nullopt : std::optional<std::string>(c.models)}};
    ecs::App app;
    corvella_test::add_agent_world(app, {{"GANTRY_SECRET_GATEWAY_KEY", "g-key"}});
    corvella_test::load_product(app);
    const auto* problems = app.world().get_resource<gantry_ecs::model::ModelSetupProblems>();
    // A world without the resource counts as one without problems, so the first case passes either
    // way.
    EXPECT_EQ(problems ? problems->texts : std::vector<std::string>{}, c.problems);
  }
}

TEST(ListedModels, row_shows_the_id_when_the_name_is_empty) {
  const catalog::ProviderId provider{catalog::Declared{"corvella"}};
  const auto plain = listed_row(provider, {"m1", "", std::nullopt, false, {}});
  EXPECT_EQ(plain.display_name, "m1");
  EXPECT_EQ(plain.context_window, std::nullopt);
  EXPECT_FALSE(plain.input.image);
  const auto full = listed_row(provider, {"m1", "One", 1000u, true, {Effort::high}});
  EXPECT_EQ(full.display_name, "One");
  EXPECT_EQ(full.context_window, 1000u);
  EXPECT_TRUE(full.input.image);
  // The efforts of a listed model become the reasoning levels of its catalog row; get_if gives
  // null if the row holds another kind of reasoning.
  const auto* listed = std::get_if<catalog::ReasoningSpec::Listed>(&full.reasoning.value);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->levels, std::vector<Effort>{Effort::high});
}

// Only https carries the key, except to a loopback host; the refusal names the scheme only.
TEST(Gateway, key_never_goes_out_in_the_clear) {
  const std::pair<std::string, bool> cases[] = {
      {"https://gateway.example/v1", true},
      {"HTTPS://gateway.example", true},
      {"http://127.0.0.1:8080/v1", true},
      {"http://127.1.2.3/v1", true},
      {"http://localhost:9000", true},
      {"http://[::1]:9000/v1", true},
      {"http://gateway.example/v1", false},
      {"http://127.0.0.1.evil.example/v1", false},
      {"http://localhost.evil.example", false},
      {"http://user@gateway.example", false},
      {"ftp://gateway.example", false},
      {"gateway.example", false},
      {"", false},
      {"///", false},
  };
  for (const auto& [address, allowed] : cases) {
    const auto refusal = gateway_refusal(address);
    // The function returns a reason when it refuses and nothing when it allows, hence the
    // negation.
    EXPECT_EQ(!refusal.has_value(), allowed) << address;
  }
  EXPECT_EQ(*gateway_refusal("http://gateway.example/v1"),
            "the gateway address uses `http`, which would send the key unencrypted; the gateway "
            "is not connected");
}

// OpenRouter's host of the environment, under the gateway's rule for where a key may go.
TEST(Gateway, openrouter_host_takes_the_key_only_where_it_is_safe) {
  const std::pair<std::optional<std::string_view>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"https://or.example/", "https://or.example/api/v1"},
      {"http://127.0.0.1:4000//", "http://127.0.0.1:4000/api/v1"},
      {"http://or.example", std::nullopt},
  };
  for (const auto& [host, base] : cases) {
    EXPECT_EQ(openrouter_api_base(host), base) << host.value_or("(none)");
  }
}

TEST(Gateway, connection_uses_the_responses_wire_at_the_trimmed_address) {
  catalog::ModelSpec spec;
  spec.id = "m1";
  spec.provider = catalog::ProviderId{catalog::Declared{"corvella"}};
  // The connector holds the address and the key; it is then called with a model spec for each
  // client it makes.
  auto connector = gateway_connector("https://gateway.example/v1//", "secret-key");
  auto client = connector(spec, std::make_shared<const catalog::Catalog>(), {});
  ASSERT_TRUE(client);
  // std::get throws if the client has another kind of configuration, so this line also checks that
  // the gateway is treated as an OpenAI service.
  const auto& config = std::get<catalog::OpenAIConfig>((*client)->config);
  EXPECT_EQ(config.base_url, "https://gateway.example/v1");
  EXPECT_EQ(config.api_key, "secret-key");
  EXPECT_EQ(config.route, catalog::openai::CompletionRoute::responses);
  EXPECT_EQ(config.dialect.quirks.session_header, "x-bf-eh-x-session-id");
  // A stream idle for 90 s has stopped; tests may set the time-out from 1 to 300 s.
  EXPECT_EQ((*client)->time_span, std::chrono::seconds(90));
  ::setenv("CORVELLA_GATEWAY_IDLE_SECONDS", "2", 1);
  // The same connector now gives another time-out, which shows that the variable is read on each
  // connection and not when the connector is made.
  auto quick = connector(spec, std::make_shared<const catalog::Catalog>(), {});
  ::setenv("CORVELLA_GATEWAY_IDLE_SECONDS", "301", 1);
  // One second past the range: the value is not cut down to 300 but ignored, and the default of 90
  // applies.
  auto beyond = connector(spec, std::make_shared<const catalog::Catalog>(), {});
  ::unsetenv("CORVELLA_GATEWAY_IDLE_SECONDS");
  // The variable is unset before this check, because a failed ASSERT returns at once and would
  // leave it set for the tests that follow.
  ASSERT_TRUE(quick && beyond);
  EXPECT_EQ((*quick)->time_span, std::chrono::seconds(2));
  EXPECT_EQ((*beyond)->time_span, std::chrono::seconds(90));
  ASSERT_NE((*client)->model, nullptr);
}

// OpenRouter's streams have the gateway's idle time-out, set the same way.
TEST(Gateway, openrouter_connection_has_the_gateway_idle_timeout) {
  catalog::ModelSpec spec;
  spec.id = "m1";
  spec.provider = *catalog::provider_defaults("openrouter");
  auto connector = openrouter_connector("secret-key");
  auto client = connector(spec, std::make_shared<const catalog::Catalog>(), {});
  ::setenv("CORVELLA_GATEWAY_IDLE_SECONDS", "2", 1);
  // As with the gateway, the variable is set after the connector was made and still takes effect.
  auto quick = connector(spec, std::make_shared<const catalog::Catalog>(), {});
  ::unsetenv("CORVELLA_GATEWAY_IDLE_SECONDS");
  ASSERT_TRUE(client && quick);
  EXPECT_EQ((*client)->time_span, std::chrono::seconds(90));
  EXPECT_EQ((*quick)->time_span, std::chrono::seconds(2));
  ASSERT_NE((*client)->model, nullptr);
}

// One setup of the environment and what the loaded plugin must then contain. An empty optional
// leaves the variable unset.
struct ServiceCase {
  std::optional<std::string> provider;
  std::map<std::string, std::string, std::less<>> secrets;
  std::optional<std::string> url;
  // Whether a connector is registered and the listed models reach the catalog; if not, both must
  // be empty.
  bool connected;
  std::vector<std::string> systems;  // beyond the four every setup has
  // Systems that must not be there. A setup names only those worth checking, so a system in
  // neither list is not tested.
  std::vector<std::string> absent;
  // Whether the plugin's own `web_search` and `web_fetch` tools are both present.
  bool tools;
};

// The systems, connector, catalog and tools each service gets.
TEST(CorvellaPlugin, each_service_gets_its_systems_connector_and_tools) {
  const std::map<std::string, std::string, std::less<>> gateway_key{
      {"GANTRY_SECRET_GATEWAY_KEY", "g-key"}};
  const std::map<std::string, std::string, std::less<>> openrouter_key{
      {"GANTRY_SECRET_OPENROUTER_KEY", "o-key"}};
  const std::string effort = "corvella_gantry::corvella::effort";
  const std::string hide = "corvella_gantry::corvella::web::hide_when_off";
  const std::string offer = "corvella_gantry::openrouter::offer_web";
  const std::string back = "corvella_gantry::openrouter::searched_back";
  // The provider name is matched exactly: `OpenRouter` with capitals or ` openrouter` with a
  // leading space selects the gateway service. On that service the effort system is added even
  // when nothing is connected, while hide_when_off and the web tools need a connection. OpenRouter
  // needs its own key and no gateway address; with only the gateway key it stays unconnected and
  // gets none of the systems tested for it.
  const ServiceCase setups[] = {
      {std::nullopt,
       gateway_key,
       "https://g.example/v1",
       true,
       {effort, hide},
       {offer, back},
       true},
      {"Corvella", gateway_key, "https://g.example/v1", true, {effort, hide}, {offer}, true},
      {"OpenRouter", gateway_key, "https://g.example/v1", true, {effort, hide}, {offer}, true},
      {" openrouter", gateway_key, std::nullopt, false, {effort}, {hide, offer}, false},
      {std::nullopt, {}, "https://g.example/v1", false, {effort}, {hide}, false},
      {std::nullopt, gateway_key, "http://g.example/v1", false, {effort}, {hide}, false},
      {"openrouter", openrouter_key, std::nullopt, true, {offer, back}, {effort, hide}, false},
      {"openrouter", gateway_key, "https://g.example/v1", false, {}, {effort, offer}, false},
  };
  for (const ServiceCase& setup : setups) {
    SCOPED_TRACE(setup.provider.value_or("(unset)") + " " + setup.url.value_or("(no url)"));
    ChatFolder folder;
    // Both forms of a list entry are used, an object and an array, so a connected setup has two
    // models.
    ScopedEnv env{{"CORVELLA_PROVIDER", setup.provider},
                  {"CORVELLA_GATEWAY_URL", setup.url},
                  {"CORVELLA_MODELS", R"([{"id":"m1"},["m2","Two",null]])"}};
    ecs::App app;
    corvella_test::add_agent_world(app, setup.secrets);
    corvella_test::load_product(app);
    ecs::World& world = app.world();
    const auto systems = corvella_test::product_systems(world);
    for (const char* always :
         {"corvella_gantry::plugin::our_prompt", "corvella_gantry::plugin::compact_at",
          "corvella_gantry::plugin::no_output_limit", "corvella_gantry::plugin::step_limit"}) {
      EXPECT_TRUE(has(systems, always)) << always;
    }
    for (const auto& name : setup.systems)
      EXPECT_TRUE(has(systems, name)) << name;
    for (const auto& name : setup.absent)
      EXPECT_FALSE(has(systems, name)) << name;

    const auto& models = world.resource<gantry_ecs::model::Models>();
    // The catalog must exist even when the service is not connected; it is then empty, not null.
    ASSERT_NE(models.registry.catalog, nullptr);
    EXPECT_EQ(models.registry.catalog->entries.size(), setup.connected ? 2u : 0u);
    EXPECT_EQ(models.registry.connectors.size(), setup.connected ? 1u : 0u);
    // The store of past searches belongs to a connected OpenRouter alone. An unset provider
    // compares unequal to the name, so it counts as the gateway.
    EXPECT_EQ(world.contains_resource<corvella_gantry::openrouter::Searches>(),
              setup.connected && setup.provider == "openrouter");
    const auto tools = tool_names(world);
    // Where no tools are expected, this holds as soon as one of the two is missing.
    EXPECT_EQ(has(tools, "web_search") && has(tools, "web_fetch"), setup.tools);
    EXPECT_TRUE(world.contains_resource<Prompt>());
    EXPECT_TRUE(world.contains_resource<Steps>());
    EXPECT_TRUE(world.contains_resource<CompactAt>());
  }
}

TEST(CorvellaPlugin, gateway_models_connect_through_the_gateway_connector) {
  ChatFolder folder;
  // The address is plain http, accepted because the host is loopback, and its extra slashes must
  // not stop the connection.
  ScopedEnv env{{"CORVELLA_PROVIDER", std::nullopt},
                {"CORVELLA_GATEWAY_URL", "http://127.0.0.1:9/v1///"},
                {"CORVELLA_MODELS", R"([{"id":"m1","name":"One"}])"}};
  ecs::App app;
  corvella_test::add_agent_world(app, {{"GANTRY_SECRET_GATEWAY_KEY", "g-key"}});
  corvella_test::load_product(app);
  const auto& models = app.world().resource<gantry_ecs::model::Models>();
  // A reference is the provider and the model id joined by a slash, and the connection's name adds
  // the prefix `model:` to it.
  const auto connection = gantry_ecs::model::connect_reference(models, "corvella/m1");
  ASSERT_TRUE(connection) << connection.error();
  EXPECT_EQ(connection->entry->display_name, "One");
  EXPECT_EQ(*connection->name, "model:corvella/m1");
  // The secret was declared for the harness to list.
  bool declared = false;
  // The declared secret is an entity, found here by its name among the named entities of the
  // world.
  const ecs::QueryState<const ecs::Name&> names(app.world());
  for (const auto& name : names.query(app.world()))
    declared |= name.value == "secret:gateway-key";
  EXPECT_TRUE(declared);
}

TEST(CorvellaPlugin, product_prompt_is_the_whole_file_unless_only_white_space) {
  ChatFolder folder;
  // The file does not exist yet, and that reads as no prompt rather than as a failure.
  EXPECT_EQ(read_product_prompt(folder.path()), "");
  folder.write("system.md", "  \n\t\n");
  EXPECT_EQ(read_product_prompt(folder.path()), "");
  // White space is looked at only to decide whether the file is blank; the leading spaces and the
  // final line break stay in the prompt.
  folder.write("system.md", "  Be brief.\n");
  EXPECT_EQ(read_product_prompt(folder.path()), "  Be brief.\n");
  // These two bytes are not valid UTF-8, and such a file gives no prompt at all, not a repaired
  // one.
  folder.write("system.md", "\xff\xfe");
  EXPECT_EQ(read_product_prompt(folder.path()), "");
}

TEST(CorvellaPlugin, openrouter_loads_the_kept_searches) {
  ChatFolder folder;
  // Of the three lines one survives. The first ends in a carriage return and line feed and must
  // still be read, the second is not JSON, and the third is well formed but has no results. A bad
  // line does not stop the reading of the file.
  folder.write("searches.jsonl",
               "{\"key\":\"text:a\",\"reply\":\"r1\",\"results\":[{\"url\":\"https://a\"}]}\r\n"
               "not a search\n"
               "{\"key\":\"text:b\",\"reply\":\"r2\",\"results\":[]}\n");
  // With the model list unset the connector must still be registered, as the last check shows.
  ScopedEnv env{{"CORVELLA_PROVIDER", "openrouter"}, {"CORVELLA_MODELS", std::nullopt}};
  ecs::App app;
  corvella_test::add_agent_world(app, {{"GANTRY_SECRET_OPENROUTER_KEY", "o-key"}});
  corvella_test::load_product(app);
  const auto& searches = app.world().resource<corvella_gantry::openrouter::Searches>();
  // An ASSERT, because the next line reads the first element and must not run on an empty list.
  ASSERT_EQ(searches.kept.size(), 1u);
  EXPECT_EQ(searches.kept[0].key, "text:a");
  EXPECT_EQ(
      app.world().resource<gantry_ecs::model::Models>().registry.connectors.count("openrouter"),
      1u);
}

}  // namespace

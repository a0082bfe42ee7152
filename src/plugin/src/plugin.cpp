// The product plugin's build: configuration, the chosen service's catalog and connector, the web
// tools or the OpenRouter systems, and the request systems, in that fixed order.
#include "corvella/plugin/plugin.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "corvella/openrouter/metadata.h"
#include "corvella/openrouter/systems.h"
#include "corvella/plugin/gateway.h"
#include "corvella/plugin/listed_models.h"
#include "corvella/plugin/requests.h"
#include "corvella/web/tools.h"
#include "gantry/acp/session/plugin_updates.h"
#include "gantry/core/catalog/providers.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/prompt/prompt.h"
#include "gantry/ecs/stage/schedule.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/secrets/secrets.h"
#include "json/utf8.h"
#include "system/file_read.h"
#include "trace/subscriber.h"

namespace corvella_gantry::plugin {

namespace catalog = gantry_core::catalog;
namespace stage = gantry_ecs::stage;
namespace web = corvella_gantry::corvella::web;

namespace {

constexpr std::string_view openrouter_id = "openrouter";

// A variable that is unset or not UTF-8 counts as unset.
std::optional<std::string> env_text(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  std::string text(value);
  if (!json::utf8::is_valid(text)) return std::nullopt;
  return text;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  auto text = corvella_system::read_file(path);
  if (!text || !json::utf8::is_valid(*text)) return std::nullopt;
  return std::move(*text);
}

std::filesystem::path current_folder() {
  std::error_code error;
  auto folder = std::filesystem::current_path(error);
  return error ? std::filesystem::path() : folder;
}

gantry_ecs::model::Models& models_of(ecs::World& world) {
  if (!world.contains_resource<gantry_ecs::model::Models>()) {
    world.insert_resource(gantry_ecs::model::Models{});
  }
  return *world.resource_mut<gantry_ecs::model::Models>();
}

// A model setup problem: logged, and told to the editor with "no model can be reached".
void tell_setup_problem(ecs::World& world, std::string problem) {
  trace::event(trace::Level::warn, "corvella_gantry::plugin", problem);
  gantry_ecs::model::add_model_setup_problem(world, std::move(problem));
}

// The service's key as the plugin declared it, or none (also when it is empty): a key that holds a
// control character (a line break inside it, a tab) cannot go in a request's header, so the
// service is left unconnected and the editor is told which variable holds it.
std::optional<std::string> declare_key(ecs::App& app, std::string name, std::string description) {
  const std::string variable = gantry_harness::secrets::secret_variable(name);
  auto key =
      gantry_harness::host::cli::declare_secret(app, std::move(name), std::move(description));
  // An empty key is none: "Bearer" alone would be sent, and refused as a wrong key.
  if (!key || key->empty()) return std::nullopt;
  const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
  if (std::none_of(key->begin(), key->end(), control)) return key;
  tell_setup_problem(app.world(),
                     fmt::format("{} holds a line break or another control character inside "
                                 "the key: give the key alone, on one line",
                                 variable));
  return std::nullopt;
}

void add_listed(gantry_ecs::model::Models& models, const catalog::ProviderId& provider,
                const std::vector<ListedModel>& listed) {
  for (const ListedModel& model : listed)
    catalog::insert_spec(models.registry.catalog, listed_row(provider, model));
}

// Whether the service is connected (its key given), in both builds.
bool build_openrouter(ecs::App& app, const std::vector<ListedModel>& listed) {
  auto key = declare_key(app, "openrouter-key", "Your OpenRouter API key");
  const auto defaults = catalog::provider_defaults(openrouter_id);
  if (!key || !defaults) return false;
  auto& models = models_of(app.world());
  add_listed(models, *defaults, listed);
  models.registry.register_connector(std::string(openrouter_id), openrouter_connector(*key));

  const std::filesystem::path folder = current_folder();
  std::vector<openrouter::KeptSearch> kept;
  if (!folder.empty()) kept = openrouter::load_kept_searches_in(folder);
  app.world().insert_resource(openrouter::Searches{std::move(kept)});
  app.add_message<gantry_acp::session::PluginUpdate>();
  app.add_systems(
      stage::AgentPass{},
      ECS_SYSTEM(corvella_gantry::openrouter::offer_web).in_set(stage::PreparePhase::Edit));
  app.add_systems(
      stage::AgentPass{},
      ECS_SYSTEM(corvella_gantry::openrouter::searched_back).in_set(stage::PreparePhase::Edit));
  app.add_observer(ECS_OBSERVER(corvella_gantry::openrouter::replied));
  return true;
}

void register_web_tool(ecs::World& world, web::WebTool tool,
                       const std::shared_ptr<const web::GatewayClient>& client) {
  const std::string name(web::tool_name(tool));
  gantry_ecs::tools::register_tool(
      world, web::web_tool_definition(tool),
      gantry_ecs::tools::ToolHandler::of(std::make_shared<const web::WebToolHandler>(tool, client),
                                         "tool:" + name),
      std::nullopt, web::web_footprint());
}

bool build_gateway(ecs::App& app, const std::vector<ListedModel>& listed) {
  app.add_systems(stage::AgentPass{},
                  ECS_SYSTEM(corvella_gantry::corvella::effort).in_set(stage::PreparePhase::Edit));
  auto key = declare_key(app, "gateway-key", "Your key on Corvella's gateway");
  auto address = env_text(gateway_url_env);
  auto provider = catalog::provider_defaults(gateway_provider_id);
  if (!provider) {
    catalog::declare_provider(gateway_provider_id);
    provider = catalog::ProviderId{catalog::Declared{std::string(gateway_provider_id)}};
  }
  if (!key || !address) return false;
  // The key travels as a bearer token: an address that would carry it in the clear leaves the
  // gateway unconnected, as a missing one does.
  if (auto refusal = gateway_refusal(*address)) {
    trace::event(trace::Level::warn, "corvella_gantry::plugin", *refusal);
    gantry_ecs::model::add_model_setup_problem(
        app.world(), fmt::format("{} `{}`: {}", gateway_url_env, *address, *refusal));
    return false;
  }
  auto& models = models_of(app.world());
  add_listed(models, *provider, listed);
  models.registry.register_connector(std::string(gateway_provider_id),
                                     gateway_connector(*address, *key));
  auto client =
      std::make_shared<const web::GatewayClient>(web::GatewayClient::make(*address, *key));
  register_web_tool(app.world(), web::WebTool::search, client);
  register_web_tool(app.world(), web::WebTool::fetch, client);
  app.add_systems(
      stage::AgentPass{},
      ECS_SYSTEM(corvella_gantry::corvella::web::hide_when_off).in_set(stage::PreparePhase::Edit));
  return true;
}

}  // namespace

std::string read_product_prompt(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  auto text = read_text_file(folder / ".corvella" / "system.md");
  if (!text || gantry_ecs::prompt::trim_white_space(*text).empty()) return {};
  return std::move(*text);
}

void CorvellaPlugin::build(ecs::App& app) {
  // The listed models.
  std::vector<ListedModel> listed;
  // Why none is listed, for a service connected without models (a list that cannot be read
  // tells its own reason at once).
  std::optional<std::string> none_listed =
      fmt::format("{} is not set, so no model is listed", models_env);
  if (auto text = env_text(models_env)) {
    if (auto parsed = parse_listed_models(*text)) {
      listed = std::move(*parsed);
      none_listed = fmt::format("{} lists no model", models_env);
    } else {
      // No model is listed; the editor is told why, not only that none can be reached.
      tell_setup_problem(app.world(),
                         fmt::format("{} {}, so no model is listed", models_env, parsed.error()));
      none_listed.reset();
    }
  }
  // An empty catalog: it holds only what this build adds.
  models_of(app.world()).registry.catalog = std::make_shared<const catalog::Catalog>();
  // The service.
  const bool connected = env_text(provider_env) == openrouter_id ? build_openrouter(app, listed)
                                                                 : build_gateway(app, listed);
  // The key is there: the list is what is missing, not the key.
  if (connected && listed.empty() && none_listed) {
    tell_setup_problem(app.world(), std::move(*none_listed));
  }
  // The plugin's resources.
  app.world().insert_resource(Prompt{read_product_prompt(current_folder())});
  app.world().insert_resource(CompactAt{});
  if (!app.world().contains_resource<Steps>()) app.world().insert_resource(Steps{});
  // The request systems.
  app.add_systems(
      stage::AgentPass{},
      ECS_SYSTEM(corvella_gantry::plugin::our_prompt).in_set(stage::PreparePhase::Compose));
  app.add_systems(stage::AgentPass{}, ECS_SYSTEM(corvella_gantry::plugin::compact_at)
                                          .in_set(stage::Stage::Prepare)
                                          .after(stage::PreparePhase::AdaptOutermost)
                                          .before(stage::PreparePhase::Fit));
  app.add_systems(stage::AgentPass{}, ECS_SYSTEM(corvella_gantry::plugin::no_output_limit)
                                          .in_set(stage::Stage::Prepare)
                                          .after(stage::PreparePhase::Fit));
  app.add_systems(
      stage::AgentPass{},
      ECS_SYSTEM(corvella_gantry::plugin::step_limit).in_set(stage::PreparePhase::Input));
}

}  // namespace corvella_gantry::plugin

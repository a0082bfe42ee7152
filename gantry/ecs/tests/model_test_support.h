// A small catalog and registry for the model-choice tests: provider "test" connects through a
// connector that counts its calls, provider "locked" fails for want of a key until a connector
// is registered for it, and every connected client is served by one scripted handler.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gantry/core/catalog/catalog.h"
#include "gantry/core/catalog/connect.h"
#include "gantry/ecs/model/models.h"
#include "plugin_test_support.h"

namespace gantry_ecs::testing {

namespace catalog = gantry_core::catalog;
using gantry_core::completion::Effort;

inline catalog::ModelSpec model_spec(std::string provider, std::string id, std::string name,
                                     catalog::ReasoningSpec reasoning) {
  catalog::ModelSpec spec;
  spec.id = std::move(id);
  spec.provider.kind = catalog::Declared{std::move(provider)};
  spec.display_name = std::move(name);
  spec.tools = true;
  spec.reasoning = std::move(reasoning);
  return spec;
}

// Levels low, medium and high, and reasoning can be turned off.
inline catalog::ReasoningSpec levels_only() {
  return {catalog::ReasoningSpec::Listed{
      {Effort::low, Effort::medium, Effort::high}, std::nullopt, true, std::nullopt}};
}
// A budget of 1024 to 32000 tokens, no levels, and reasoning cannot be turned off.
inline catalog::ReasoningSpec budget_only() {
  return {catalog::ReasoningSpec::Listed{
      {}, catalog::ReasoningSpec::Budget{1024, 32000}, false, std::nullopt}};
}

inline catalog::ConnectResult wire_client() {
  return std::make_shared<const catalog::WireClient>(catalog::WireClient{
      .config = catalog::GeminiConfig{}, .http = gantry_http::HttpClient({}, nullptr)});
}

struct ModelFixture {
  std::shared_ptr<Scripted> handler = scripted_model({reply_of({text_part("hello")})});
  std::shared_ptr<int> connects = std::make_shared<int>(0);

  // test/alpha (levels), test/beta (budget), test/plain (no reasoning), locked/gamma.
  model::Models models() const {
    catalog::CatalogRef listed = std::make_shared<const catalog::Catalog>();
    catalog::insert_spec(listed, model_spec("test", "alpha", "Alpha", levels_only()));
    catalog::insert_spec(listed, model_spec("test", "beta", "Beta", budget_only()));
    catalog::insert_spec(listed,
                         model_spec("test", "plain", "Plain", {catalog::ReasoningSpec::None{}}));
    catalog::insert_spec(listed, model_spec("locked", "gamma", "Gamma", levels_only()));
    model::Models out;
    out.registry.catalog = std::move(listed);
    out.registry.register_connector(
        "test", [connects = connects](const catalog::ModelSpec&, const catalog::CatalogRef&,
                                      std::span<const catalog::HttpWrapper>) {
          ++*connects;
          return wire_client();
        });
    out.registry.register_connector(
        "locked",
        [](const catalog::ModelSpec&, const catalog::CatalogRef&,
           std::span<const catalog::HttpWrapper>) -> catalog::ConnectResult {
          return std::unexpected(
              catalog::RegistryError{catalog::RegistryError::NoKey{"locked", {"LOCKED_API_KEY"}}});
        });
    out.serve = [handler = handler](const catalog::ModelSpec&, const catalog::ModelHandler&)
        -> std::expected<std::shared_ptr<const serve::EffectHandler>, std::string> {
      return handler;
    };
    return out;
  }

  // The same, with a connector for "locked" that connects.
  model::Models unlocked() const {
    model::Models out = models();
    out.registry.register_connector(
        "locked", [](const catalog::ModelSpec&, const catalog::CatalogRef&,
                     std::span<const catalog::HttpWrapper>) { return wire_client(); });
    return out;
  }
};

}  // namespace gantry_ecs::testing

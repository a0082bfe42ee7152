// The product's plugin of the agent process. Its build configures the process from the add-in's
// environment (`CORVELLA_MODELS`, `CORVELLA_PROVIDER`, `CORVELLA_GATEWAY_URL` and the service's
// key as a declared secret), fills the model catalog with exactly the listed models of the chosen
// service and registers its connector, registers the web tools for the gateway or the OpenRouter
// systems for OpenRouter, and schedules the systems that adjust every model request.
//
//   gantry_harness::load::load(app, CorvellaPlugin{}, "corvella-gantry", "path crates/gantry");
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ecs/ecs.h"

namespace corvella_gantry::plugin {

inline constexpr std::string_view provider_env = "CORVELLA_PROVIDER";
inline constexpr std::string_view models_env = "CORVELLA_MODELS";
inline constexpr std::string_view gateway_url_env = "CORVELLA_GATEWAY_URL";

// The product's system prompt, from ".corvella/system.md" at start; empty when there is none.
struct Prompt {
  static constexpr std::string_view type_path = "corvella_gantry::plugin::Prompt";
  std::string text;
  bool operator==(const Prompt&) const = default;
};

// Counted model calls per turn entity, while a step limit is in force.
struct Steps {
  static constexpr std::string_view type_path = "corvella_gantry::plugin::Steps";
  std::map<ecs::Entity, std::uint64_t> counts;
  bool operator==(const Steps&) const = default;
};

// The compaction margin as it stood before this plugin first changed it.
struct CompactAt {
  static constexpr std::string_view type_path = "corvella_gantry::plugin::CompactAt";
  std::optional<std::uint64_t> base;
  bool operator==(const CompactAt&) const = default;
};

class CorvellaPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  std::string name() const override { return "corvella_gantry::plugin::CorvellaPlugin"; }
};

// ".corvella/system.md" in `folder`, whole; empty when it cannot be read, is not UTF-8 or holds
// only white space.
std::string read_product_prompt(const std::filesystem::path& folder);

}  // namespace corvella_gantry::plugin

// Fuzz entry for the [mcp] section of settings.toml: any bytes give either the section's values or
// the three defaults with exactly one more problem, and values that were taken are those written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/harness/settings/settings.h"
#include "gantry/mcp_client/plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using gantry_mcp_client::McpSettings;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto settings = gantry_harness::settings::settings_from_text("settings.toml", bytes);
  const json::Value table = settings.table;
  const std::size_t problems_before = settings.problems.size();
  ecs::World world;
  world.insert_resource(std::move(settings));
  const McpSettings read = gantry_harness::settings::settings_section<McpSettings>(
      world, gantry_mcp_client::settings_section_name,
      gantry_harness::settings::SectionReader<McpSettings>(&gantry_mcp_client::read_mcp_settings));
  const std::size_t added =
      world.resource<gantry_harness::settings::Settings>().problems.size() - problems_before;
  if (added > 1) std::abort();
  if (added == 1 && read != McpSettings{}) std::abort();
  if (added == 0 && table.contains("mcp") && table["mcp"].is_object()) {
    const json::Value& section = table["mcp"];
    for (const auto& [key, value] : section.items()) {
      if (key == "first_retry_secs" && value != json::Value(read.first_retry_secs)) std::abort();
      if (key == "connect_timeout_secs" && value != json::Value(read.connect_timeout_secs)) {
        std::abort();
      }
      if (key == "trust_read_only" && value != json::Value(read.trust_read_only)) std::abort();
    }
  }
  return 0;
}

// Fuzz entry for the settings file: any bytes give settings with at most one problem and a table
// of sections, and every section reads into a record or its defaults with one more problem.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/harness/settings/settings.h"

namespace {

// The record type the fuzzer reads each section into. Every known field accepts any JSON value, so
// the input decides which kinds of value get through.
struct AnyRecord {
  json::Value value;
  static json::Result<AnyRecord> read(json::Reader& reader) {
    static constexpr std::string_view fields[] = {"a", "b", "c"};
    AnyRecord out;
    auto read = json::read_record(reader, json::RecordShape{"AnyRecord", fields, 0, true},
                                  [&](std::size_t) -> json::Result<void> {
                                    // The field index is ignored, so when several fields are
                                    // present the value read last is the one kept.
                                    auto value = reader.read_value();
                                    if (!value) return std::unexpected(value.error());
                                    out.value = std::move(*value);
                                    return {};
                                  });
    if (!read) return std::unexpected(read.error());
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto settings = gantry_harness::settings::settings_from_text("settings.toml", bytes);
  if (!settings.table.is_object() || settings.problems.size() > 1) std::abort();
  // A problem while loading must leave the table empty, so a file is never half accepted.
  if (!settings.problems.empty() && !settings.table.empty()) std::abort();
  // The names are copied out because settings is moved into the world below, and each section is
  // then looked up there by name.
  std::vector<std::string> sections;
  for (const auto& [name, value] : settings.table.items())
    sections.push_back(name);
  const std::size_t loader_problems = settings.problems.size();
  ecs::World world;
  world.insert_resource(std::move(settings));
  for (const std::string& section : sections) {
    (void)gantry_harness::settings::settings_section<AnyRecord>(world, section);
  }
  const auto& after = world.resource<gantry_harness::settings::Settings>();
  // Each section read may add at most one problem: three sections from a clean load allow three.
  // After a loading problem there are no sections, so the limit is one.
  if (after.problems.size() > loader_problems + sections.size()) std::abort();
  return 0;
}

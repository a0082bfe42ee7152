// A look's sample for a wanted count, and the template's style values.
#include "agent/library/sizes.h"

namespace corvella::agent {

namespace {

// The position of a name in `names` is the enumerator's value, so the array and the enum must keep
// the same order: "md" is at index 2, which is `SizeStep::md`. Names are compared with their case
// intact.
template <class Enum, std::size_t N>
json::Result<Enum> read_plain_variant(const json::Value& value,
                                      const std::array<std::string_view, N>& names) {
  const auto by_name = [&](std::string_view name) -> json::Result<Enum> {
    for (std::size_t i = 0; i < N; ++i)
      if (names[i] == name) return static_cast<Enum>(i);
    return std::unexpected(json::errors::unknown_variant(name, names));
  };
  if (value.is_string()) return by_name(value.get_ref<const std::string&>());
  if (value.is_object()) {
    // The size is checked before `begin()` is read, since an empty object has no first entry.
    if (value.size() != 1)
      return std::unexpected(json::errors::invalid_length(value.size(), "map with a single key"));
    const auto entry = value.begin();
    if (!entry.value().is_null())
      return std::unexpected(json::errors::invalid_type(entry.value(), "unit variant"));
    return by_name(entry.key());
  }
  return std::unexpected(json::errors::invalid_type(value, "string or map"));
}

}  // namespace

// With sizes of 2, 4 and 6 and 5 wanted, the distances are 3, 1 and 1, and the size of 4 is
// chosen. The result refers into `look`, so `look` must outlive it.
const LibrarySize& nearest_library_size(const LibraryLook& look,
                                        std::optional<std::uint64_t> wanted) {
  const std::optional<std::uint64_t> target = wanted ? wanted : look.count;
  const LibrarySize* best = &look.sizes.front();
  if (!target) return *best;
  std::optional<std::uint64_t> best_distance;
  for (const LibrarySize& size : look.sizes) {
    if (!size.count) continue;
    // The smaller count is taken from the larger, because an unsigned difference the other way
    // round would wrap to a huge distance.
    const std::uint64_t distance =
        *size.count > *target ? *size.count - *target : *target - *size.count;
    // The strict comparison keeps the earlier of two equally near sizes.
    if (!best_distance || distance < *best_distance) {
      best = &size;
      best_distance = distance;
    }
  }
  return *best;
}

json::Result<SizeStep> read_size_step(const json::Value& value) {
  return read_plain_variant<SizeStep>(value, size_step_names);
}

json::Result<FillStyle> read_fill_style(const json::Value& value) {
  return read_plain_variant<FillStyle>(value, fill_style_names);
}

// A missing or malformed part leads to fewer swatches, never to an error, so the result can be
// shorter than `roles` or empty. Callers should read each swatch's `role` rather than rely on its
// position.
std::vector<RoleSwatch> role_swatches(const json::Value& description,
                                      std::span<const StyleRole> roles) {
  std::vector<RoleSwatch> swatches;
  if (!description.is_object()) return swatches;
  const auto found = description.find("roles");
  if (found == description.end() || !found->is_object()) return swatches;
  for (StyleRole role : roles) {
    // The role's value is an index into `style_role_keys`, so that array must keep the order of
    // `StyleRole`.
    const auto entry = found->find(style_role_keys[static_cast<std::size_t>(role)]);
    if (entry == found->end() || !entry->is_object()) continue;
    const auto name = entry->find("name");
    const auto rgb = entry->find("rgb");
    if (name == entry->end() || !name->is_string() || rgb == entry->end() || !rgb->is_string())
      continue;
    const auto colour = core::parse_hex_color(rgb->get_ref<const std::string&>());
    if (!colour) continue;
    swatches.push_back({name->get<std::string>(), role, *colour});
  }
  return swatches;
}

}  // namespace corvella::agent

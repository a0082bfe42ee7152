// Choosing the sample of a look for a wanted item count, and reading the template's style values
// (shadow size step, panel style, colour roles) from the style description that the runner's
// design module gives for the open deck.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/library/catalogue.h"
#include "core/theme_colors.h"
#include "json/json.h"

namespace corvella::agent {

enum class SizeStep : std::uint8_t { none, sm, md, lg };
enum class FillStyle : std::uint8_t { light, filled };
enum class StyleRole : std::uint8_t { primary, secondary, tertiary, text };

inline constexpr std::array<std::string_view, 4> size_step_names{"none", "sm", "md", "lg"};
inline constexpr std::array<std::string_view, 2> fill_style_names{"light", "filled"};
inline constexpr std::array<std::string_view, 4> style_role_keys{"primary", "secondary", "tertiary",
                                                                 "text"};

struct RoleSwatch {
  std::string name;  // the template's own name of the colour ("Accent 1, darker 25%")
  StyleRole role = StyleRole::primary;
  core::Rgb rgb;
  bool operator==(const RoleSwatch&) const = default;
};

// The size whose count is nearest to `wanted` (or to the look's default count), the earlier of
// two equally near; the first size when there is no target or no size has a count. The look must
// have a size.
const LibrarySize& nearest_library_size(const LibraryLook& look,
                                        std::optional<std::uint64_t> wanted);

// A variant as a string ("md") or as an object of one key with a null value ({"md": null}).
json::Result<SizeStep> read_size_step(const json::Value& value);
json::Result<FillStyle> read_fill_style(const json::Value& value);

// The swatches of `roles`, in their order, that the description's `roles` gives completely (a
// `name` text and an `rgb` colour text); the others are left out.
std::vector<RoleSwatch> role_swatches(const json::Value& description,
                                      std::span<const StyleRole> roles);

}  // namespace corvella::agent

// The font action of the chart menus: the font family of the texts a target addresses, shown
// as the theme's body or heading font ("Aptos (Body)") or the font's own name, and its submenu
// of the two theme fonts and the host's fonts, each drawn in its own face.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "chart/host.h"
#include "chart/menu.h"
#include "chart/scatter_menu.h"
#include "chart/styled_chart.h"

namespace chart {

// The tokens that stand for the theme's body and heading fonts.
inline constexpr std::string_view body_font_token = "+mn-lt";
inline constexpr std::string_view heading_font_token = "+mj-lt";

// "Aptos (Body)" for the body token ("Body" when the theme names no body font), likewise
// "(Headings)" for the heading token; any other family as it stands.
std::string font_display_name(const ThemeFonts* fonts, std::string_view family);
// The family of the target's texts; the body token when they set none.
std::string current_font_family(const MenuTarget& target, const StyledChart& chart);
// The action's state: the current family's display name as trailing text.
EntryState font_family_state(const MenuTarget& target, const StyledChart& chart);
// The two theme fonts, then the host's fonts (six common faces when it lists none), each setting
// the family of the target's texts; empty for breaks, gaps and an annotation the chart lacks.
std::vector<ChartMenuItem> font_family_choices(const MenuTarget& target, const StyledChart& chart);

}  // namespace chart

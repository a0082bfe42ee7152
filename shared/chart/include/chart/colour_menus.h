// The colour menus of the chart menu and toolbar: the theme palette their previews use, the
// colour grids of sixty theme choices, the chart's colour schemes and the grids of the fill,
// label, font, label box and conditional colour entries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chart/menu.h"
#include "chart/model.h"
#include "chart/scatter_menu.h"
#include "chart/styled_chart.h"
#include "core/theme_colors.h"

namespace chart {

// A theme choice as the colour menus store it: a slot 1 to 10 (Dark 1, Light 1, Dark 2, Light 2,
// Accent 1 to Accent 6) and a shade step 0 to 5.
struct ThemeChoice {
  std::uint8_t slot = 5;
  std::uint8_t step = 0;
  bool operator==(const ThemeChoice&) const = default;
};

// The ten preview colours of the slots: the fixed colours, the accents taking the resolved
// colours of the chart's first six series with an automatic colour (not for a waterfall chart).
std::array<corvella::core::Rgb, 10> menu_palette(const StyledChart& chart);
// The brightness of a shade step on a preview colour (0 for step 0).
float shade_brightness(corvella::core::Rgb preview, std::uint8_t step);
// "Accent 2", "Accent 2, lighter 80%", "Light 1, darker 5%".
std::string theme_step_name(std::uint8_t slot, std::uint8_t step, corvella::core::Rgb preview);
// The colour of a theme choice as the menus preview it (steps above 5 count as 5).
corvella::core::Rgb theme_step_color(std::uint8_t slot, std::uint8_t step,
                                     const StyledChart& chart);

// The paint of a theme choice and back; a paint that is no theme choice gives none.
Paint theme_choice_paint(ThemeChoice choice);
std::optional<ThemeChoice> paint_theme_choice(const Paint& paint);

// Sixty items, six rows of ten slots at shade steps 0 to 5, checked at `current`; each item's
// action is what `action` gives for its choice.
std::vector<ChartMenuItem> colour_grid(const StyledChart& chart,
                                       const std::optional<ThemeChoice>& current,
                                       const std::function<MenuAction(ThemeChoice)>& action);

// The items of the colour entries.
std::vector<ChartMenuItem> colors_items(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> fill_items(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> label_color_items(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> font_color_items(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> label_box_color_items(const MenuTarget& target,
                                                 const StyledChart& chart);
std::vector<ChartMenuItem> conditional_color_items(const MenuTarget& target,
                                                   const StyledChart& chart);

// The element under which a target's texts are formatted: the labels of a series, an axis, an
// annotation's group, the chart; none for a break, a gap and an annotation past the list.
std::optional<Element> text_element_key(const MenuTarget& target, const StyledChart& chart);

}  // namespace chart

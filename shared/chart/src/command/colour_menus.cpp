// Stub bodies; the real ones follow.
#include "chart/colour_menus.h"

namespace chart {

std::array<corvella::core::Rgb, 10> menu_palette(const StyledChart&) {
  return {};
}

float shade_brightness(corvella::core::Rgb, std::uint8_t) {
  return {};
}

std::string theme_step_name(std::uint8_t, std::uint8_t, corvella::core::Rgb) {
  return {};
}

corvella::core::Rgb theme_step_color(std::uint8_t, std::uint8_t, const StyledChart&) {
  return {};
}

Paint theme_choice_paint(ThemeChoice) {
  return {};
}

std::optional<ThemeChoice> paint_theme_choice(const Paint&) {
  return {};
}

std::vector<ChartMenuItem> colour_grid(const StyledChart&, const std::optional<ThemeChoice>&,
                                       ChartCommand (*)(ThemeChoice, std::uint64_t),
                                       std::uint64_t) {
  return {};
}

std::vector<ChartMenuItem> colors_items(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> fill_items(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> label_color_items(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> font_color_items(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> label_box_color_items(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> conditional_color_items(const MenuTarget&, const StyledChart&) {
  return {};
}

std::optional<Element> text_element_key(const MenuTarget&, const StyledChart&) {
  return {};
}

}  // namespace chart

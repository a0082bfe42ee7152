// The colour menus: theme previews, colour grids, colour schemes and the colour entries' grids.
#include "chart/colour_menus.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "chart/family.h"
#include "chart/label_menu.h"
#include "chart/numbers.h"
#include "entry_support.h"

namespace chart {

namespace {

using corvella::core::Rgb;
using entry_detail::edit_action;
using entry_detail::target_as;

// Offers theme colours as menu rows. A ThemeChoice pairs a slot from 1 to 10 with a step from 0 to
// 5, and theme_choice_paint and paint_theme_choice translate between it and the Paint that the
// style stores. menu_palette gives a preview colour per slot, and shade_brightness derives a
// step's change from that preview. The item builders find the element and its current choice, then
// hand colour_grid a callback that makes the edit command for a cell.
constexpr std::array<std::string_view, 10> slot_names = {
    "Dark 1",   "Light 1",  "Dark 2",   "Light 2",  "Accent 1",
    "Accent 2", "Accent 3", "Accent 4", "Accent 5", "Accent 6"};

// Same order as slot_names. menu_palette may replace entries 4 to 9, the accents, with colours the
// chart is drawn in.
constexpr std::array<Rgb, 10> fixed_previews = {
    Rgb{0x00, 0x00, 0x00}, Rgb{0xFF, 0xFF, 0xFF}, Rgb{0x0E, 0x28, 0x41}, Rgb{0xE8, 0xE8, 0xE8},
    Rgb{0x15, 0x60, 0x82}, Rgb{0xE9, 0x71, 0x32}, Rgb{0x19, 0x6B, 0x24}, Rgb{0x0F, 0x9E, 0xD5},
    Rgb{0xA0, 0x2B, 0x93}, Rgb{0x4E, 0xA7, 0x2E}};

// Slots count from 1, so an array index is the slot less 1: accent_1 is index 4.
constexpr std::uint8_t dark_1 = 1;
constexpr std::uint8_t light_1 = 2;
constexpr std::uint8_t accent_1 = 5;

// In these tables entry i belongs to step i + 1. Positive values lighten and negative ones darken,
// as theme_step_name words them.
constexpr std::array<float, 5> black_steps = {0.50F, 0.35F, 0.25F, 0.15F, 0.05F};
constexpr std::array<float, 5> white_steps = {-0.05F, -0.15F, -0.25F, -0.35F, -0.50F};
constexpr std::array<float, 5> dark_steps = {0.90F, 0.75F, 0.50F, 0.25F, 0.10F};
constexpr std::array<float, 5> light_steps = {-0.10F, -0.25F, -0.50F, -0.75F, -0.90F};
constexpr std::array<float, 5> middle_steps = {0.80F, 0.60F, 0.40F, -0.25F, -0.50F};

// Keeps the slot less 1 a valid index into the ten-entry arrays, whatever slot the caller passes.
std::uint8_t clamp_slot(std::int64_t slot) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(slot, 1, 10));
}

Rgb preview_of(const std::array<Rgb, 10>& palette, ThemeChoice choice) {
  // The shade depends on the previewed colour, not on the slot, so a light accent gets other steps
  // than a dark one.
  const Rgb base = palette[clamp_slot(choice.slot) - 1];
  return corvella::core::apply_brightness(
      base, shade_brightness(base, std::min<std::uint8_t>(choice.step, 5)));
}

// The accent an automatic colour of series i previews.
ThemeChoice automatic_choice(std::uint64_t series) {
  // Six accents repeat: series 7 gives 5 + 1, slot 6, which is Accent 2.
  return ThemeChoice{static_cast<std::uint8_t>(accent_1 + series % 6), 0};
}

// The colour series s has when the chart stores no choice for it.
ThemeChoice default_series_choice(const StyledChart& chart, std::uint64_t series) {
  if (chart.data.kind == ChartKind::waterfall && series == 2) return ThemeChoice{accent_1, 4};
  if (chart.style.other && *chart.style.other == series) {
    const auto layout = family_of(chart.data.kind).value_layout();
    const bool column_or_bar = family_of(chart.data.kind).family() == FamilyKind::column_bar;
    // The series at the Other index turns to a shade of Dark 1 only in column or bar kinds with
    // these layouts. Elsewhere a leftover Other setting has no effect and the accent cycle
    // applies.
    if (column_or_bar && (layout == 1 || layout == 2)) return ThemeChoice{dark_1, 3};
  }
  return automatic_choice(series);
}

std::optional<ThemeChoice> stored_series_choice(const Style& style, std::uint64_t series) {
  // The colour list may be shorter than the series list, so the length is tested before indexing.
  // An unset entry and a paint outside the theme grid both give no choice.
  if (series >= style.colors.size() || !style.colors[series]) return std::nullopt;
  return paint_theme_choice(*style.colors[series]);
}

ChartMenuItem grid_heading(std::string text, std::vector<ChartMenuItem> children) {
  ChartMenuItem item;
  item.text = std::move(text);
  item.children = std::move(children);
  return item;
}

MenuAction series_color_action(std::uint64_t series, ThemeChoice choice) {
  return edit_action(ChartCommand::Color{series, theme_choice_paint(choice)});
}

MenuAction format_action(const Element& element, Format format) {
  return edit_action(ChartCommand::Format{element, std::move(format)});
}

std::optional<ThemeChoice> choice_of(const std::optional<Paint>& paint) {
  return paint ? paint_theme_choice(*paint) : std::nullopt;
}

std::optional<Format> stored_format(const StyledChart& chart, const Element& element) {
  return format_for_element(chart.style.formats, element);
}

// ---- colour schemes ----

using Scheme = std::vector<std::optional<ThemeChoice>>;

// With fewer than six series the strongest step, 5, is left out. Accent 2 with three series gives
// slot 6 at steps 4, 0 and 3; with seven, the steps run 5, 4, 0, 3, 2, 1 and then 5 again.
Scheme shades_scheme(std::uint8_t accent, std::size_t n) {
  static constexpr std::array<std::uint8_t, 5> few = {4, 0, 3, 2, 1};
  static constexpr std::array<std::uint8_t, 6> many = {5, 4, 0, 3, 2, 1};
  Scheme scheme;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t step = n < 6 ? few[i % few.size()] : many[i % many.size()];
    scheme.push_back(ThemeChoice{static_cast<std::uint8_t>(accent_1 + accent - 1), step});
  }
  return scheme;
}

ThemeChoice grey_choice(std::size_t i) {
  static constexpr std::array<ThemeChoice, 6> greys = {
      ThemeChoice{dark_1, 4},  ThemeChoice{dark_1, 2},  ThemeChoice{dark_1, 1},
      ThemeChoice{light_1, 4}, ThemeChoice{light_1, 3}, ThemeChoice{light_1, 2}};
  return greys[i % greys.size()];
}

ChartMenuItem scheme_item(std::string text, const Scheme& scheme, const StyledChart& chart,
                          const std::array<Rgb, 10>& palette) {
  ChartMenuItem item;
  item.text = std::move(text);
  ChartCommand::Colors colors;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    // An unset entry goes into the command as unset, so picking the automatic scheme clears stored
    // colours instead of storing accents.
    colors.colors.push_back(scheme[i] ? std::optional<Paint>(theme_choice_paint(*scheme[i]))
                                      : std::nullopt);
    if (i < 5)
      item.swatch_strip.push_back(preview_of(palette, scheme[i].value_or(automatic_choice(i))));
  }
  const bool automatic = std::all_of(scheme.begin(), scheme.end(),
                                     [](const auto& choice) { return !choice.has_value(); });
  const auto& stored = chart.style.colors;
  if (automatic) {
    // The automatic scheme is checked when no colour at all is stored, which includes an empty
    // list.
    item.checked = std::all_of(stored.begin(), stored.end(),
                               [](const auto& paint) { return !paint.has_value(); });
  } else if (stored.size() >= scheme.size()) {
    item.checked = true;
    // Compares only as many entries as the scheme has; stored colours past that don't matter. A
    // paint outside the theme grid never equals a scheme colour here, because the schemes that
    // reach this branch have every entry set.
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      if (!stored[i] || paint_theme_choice(*stored[i]) != scheme[i]) item.checked = false;
    }
  }
  item.action = edit_action(std::move(colors));
  return item;
}

std::vector<ChartMenuItem> scheme_items(const StyledChart& chart,
                                        const std::array<Rgb, 10>& palette) {
  // A chart without series is treated as having one, so the schemes still have a colour to preview
  // and store.
  const std::size_t n = std::max<std::size_t>(chart.series.size(), 1);
  std::vector<ChartMenuItem> items;
  items.push_back(scheme_item("Accents", Scheme(n), chart, palette));
  for (std::uint8_t k = 1; k <= 6; ++k) {
    items.push_back(
        scheme_item(fmt::format("Shades of Accent {}", k), shades_scheme(k, n), chart, palette));
  }
  Scheme greys;
  Scheme accent_and_greys;
  for (std::size_t i = 0; i < n; ++i) {
    greys.push_back(grey_choice(i));
    // The greys start from their first entry after the accent: three series get Accent 1, then
    // Dark 1 at step 4 and Dark 1 at step 2.
    accent_and_greys.push_back(i == 0 ? ThemeChoice{accent_1, 0} : grey_choice(i - 1));
  }
  items.push_back(scheme_item("Greys", greys, chart, palette));
  items.push_back(scheme_item("Accent 1 and greys", accent_and_greys, chart, palette));
  return items;
}

// The series index the fill menu of a waterfall chart stands for.
std::uint64_t fill_series(const StyledChart& chart, std::uint64_t s) {
  if (chart.data.kind != ChartKind::waterfall) return s;
  const std::uint64_t n = chart.data.series.size() < 2 ? 8 : chart.data.series.size();
  // Indexes from 2 to 2n + 1 pair up. With n = 3, 2 and 3 become 0, 4 and 5 become 1, 6 and 7
  // become 2, while 0, 1 and 8 stay as they are.
  if (s > 1 && s < 2 * n + 2) return (s - 2) / 2;
  return s;
}

}  // namespace

std::array<Rgb, 10> menu_palette(const StyledChart& chart) {
  std::array<Rgb, 10> palette = fixed_previews;
  if (chart.data.kind == ChartKind::waterfall || chart.series.empty()) return palette;
  for (std::size_t i = 0; i < 6 && i < chart.series.size(); ++i) {
    // A series with a stored colour says nothing about its accent, so that slot keeps the fixed
    // preview.
    if (i < chart.style.colors.size() && chart.style.colors[i]) continue;
    palette[accent_1 - 1 + i] = chart.series[i].color;
  }
  return palette;
}

// Returns a signed brightness change: above 0 lightens, below 0 darkens, and 0 leaves the colour
// alone. Steps over 5 count as 5.
float shade_brightness(Rgb preview, std::uint8_t step) {
  if (step == 0) return 0;
  const std::size_t index = std::min<std::size_t>(step, 5) - 1;
  const int largest = std::max({preview.red, preview.green, preview.blue});
  const int smallest = std::min({preview.red, preview.green, preview.blue});
  // Pure black and pure white are tested before the lightness, since they would otherwise fall
  // into the dark and light tables, which hold other values.
  if (largest == 0) return black_steps[index];
  if (smallest == 255) return white_steps[index];
  // Lightness is the midpoint of the largest and smallest channel. For 0E2841 that is (65 + 14) /
  // 2 / 255, about 0.15, so dark_steps applies; for 156082 it is about 0.30, so middle_steps
  // applies.
  const double lightness = (largest + smallest) / 2.0 / 255.0;
  if (lightness < 0.2) return dark_steps[index];
  if (lightness > 0.8) return light_steps[index];
  return middle_steps[index];
}

std::string theme_step_name(std::uint8_t slot, std::uint8_t step, Rgb preview) {
  std::string name(slot_names[clamp_slot(slot) - 1]);
  const float value = shade_brightness(preview, step);
  if (value == 0) return name;
  // Rounds so that a float fraction that isn't exact still gives a whole percentage. With the
  // fixed preview, slot 5 at step 4 reads "Accent 1, darker 25%".
  const long percent = std::lround(std::fabs(value) * 100);
  return name + (value > 0 ? ", lighter " : ", darker ") + std::to_string(percent) + "%";
}

Rgb theme_step_color(std::uint8_t slot, std::uint8_t step, const StyledChart& chart) {
  return preview_of(menu_palette(chart), ThemeChoice{slot, step});
}

Paint theme_choice_paint(ThemeChoice choice) {
  return Paint{choice.slot, choice.step};
}

std::optional<ThemeChoice> paint_theme_choice(const Paint& paint) {
  // Paints outside the ten slots and six steps have no cell in the grid. Checking the range first
  // also lets the cast below keep the value.
  if (paint.theme < 1 || paint.theme > 10 || paint.row > 5) return std::nullopt;
  return ThemeChoice{static_cast<std::uint8_t>(paint.theme), paint.row};
}

std::vector<ChartMenuItem> colour_grid(const StyledChart& chart,
                                       const std::optional<ThemeChoice>& current,
                                       const std::function<MenuAction(ThemeChoice)>& action) {
  const auto palette = menu_palette(chart);
  std::vector<ChartMenuItem> items;
  items.reserve(60);
  // The step is the outer loop, so the grid comes out as six rows of ten, with the unshaded theme
  // colours first.
  for (std::uint8_t step = 0; step < 6; ++step) {
    for (std::uint8_t slot = 1; slot <= 10; ++slot) {
      const ThemeChoice choice{slot, step};
      ChartMenuItem item;
      item.text = theme_step_name(slot, step, palette[slot - 1]);
      item.swatch = preview_of(palette, choice);
      // An empty current matches no cell, so the grid then shows nothing checked.
      item.checked = current == choice;
      // The callback runs here, while the grid is built, and is not kept. That is why the callers'
      // lambdas may capture their local element by reference.
      item.action = action(choice);
      items.push_back(std::move(item));
    }
  }
  return items;
}

std::optional<Element> text_element_key(const MenuTarget& target, const StyledChart& chart) {
  if (const auto s = entry_detail::labels_series_of(target)) return Element{Element::Labels{*s}};
  if (target_as<HitTarget::Category>(target) != nullptr) {
    return Element{Element::Axis{AxisKind::category}};
  }
  if (const auto* axis = target_as<HitTarget::Axis>(target)) {
    return Element{Element::Axis{axis->axis}};
  }
  if (const auto* a = target_as<HitTarget::Annotation>(target)) {
    // The target's index may lie past the end of the annotation list, and then there is no element
    // to format. The key made below holds the annotation's kind, not its index.
    if (a->index >= chart.style.annotations.size()) return std::nullopt;
    return Element{Element::Annotation{annotation_element_kind(chart.style.annotations[a->index])}};
  }
  if (target_as<HitTarget::Break>(target) != nullptr ||
      target_as<HitTarget::Gap>(target) != nullptr) {
    return std::nullopt;
  }
  if (std::holds_alternative<Element::Gridlines>(target)) return std::nullopt;
  // Targets not singled out above use the text of the whole chart.
  return Element{Element::Chart{}};
}

std::vector<ChartMenuItem> colors_items(const MenuTarget& target, const StyledChart& chart) {
  if (target_as<HitTarget::Chart>(target) == nullptr) return {};
  const auto palette = menu_palette(chart);
  std::vector<ChartMenuItem> items;
  ChartMenuItem scheme = grid_heading("Scheme", scheme_items(chart, palette));
  scheme.icon = "chart-colors";
  items.push_back(std::move(scheme));
  for (std::uint64_t s = 0; s < chart.series.size(); ++s) {
    // Unlike the label menus, this one falls back to the default colour, so a cell is checked for
    // a series that stores no colour.
    const auto current =
        stored_series_choice(chart.style, s).value_or(default_series_choice(chart, s));
    ChartMenuItem series = grid_heading(
        chart.series[s].name,
        colour_grid(chart, current, [s](ThemeChoice c) { return series_color_action(s, c); }));
    series.swatch = chart.series[s].color;
    items.push_back(std::move(series));
  }
  return items;
}

std::vector<ChartMenuItem> fill_items(const MenuTarget& target, const StyledChart& chart) {
  const auto* point = target_as<HitTarget::Point>(target);
  const auto* series = target_as<HitTarget::Series>(target);
  if (point == nullptr && series == nullptr) return {};
  const bool area = family_of(chart.data.kind).family() == FamilyKind::area;
  // The early return leaves at least one pointer set, so reading the point is valid when there is
  // no series target.
  const std::uint64_t s = fill_series(chart, series ? series->series : point->series);
  // A point of an area chart is handled as its series. Series go through a Color command on the
  // style's colour list, other points through a Format command on their own element.
  if (series != nullptr || area) {
    const MenuTarget as_series{HitTarget{HitTarget::Series{s}}};
    const auto current =
        choice_of(target_fill_paint(entry_detail::label_context(as_series, chart)));
    return colour_grid(chart, current, [s](ThemeChoice c) { return series_color_action(s, c); });
  }
  const MenuTarget as_point{HitTarget{HitTarget::Point{s, point->category}}};
  const auto current = choice_of(target_fill_paint(entry_detail::label_context(as_point, chart)));
  const Element element{Element::Point{s, point->category}};
  return colour_grid(chart, current, [&element](ThemeChoice c) {
    Format format;
    format.fill = theme_choice_paint(c);
    return format_action(element, std::move(format));
  });
}

std::vector<ChartMenuItem> label_color_items(const MenuTarget& target, const StyledChart& chart) {
  const auto s = entry_detail::labels_series_of(target);
  if (!s) return {};
  const Element labels{Element::Labels{*s}};
  // Reads only what is stored for the labels, so labels with an automatic colour get a grid with
  // no checked cell.
  const auto format = stored_format(chart, labels);
  const auto current =
      format && format->font ? choice_of(format->font->color) : std::optional<ThemeChoice>{};
  return colour_grid(chart, current, [&labels](ThemeChoice c) {
    Format patch;
    patch.font = Font{};
    patch.font->color = theme_choice_paint(c);
    return format_action(labels, std::move(patch));
  });
}

std::vector<ChartMenuItem> font_color_items(const MenuTarget& target, const StyledChart& chart) {
  const auto element = text_element_key(target, chart);
  if (!element) return {};
  // Asks element_font for the colour, where label_color_items looks only at the stored format.
  const auto current = choice_of(element_font(entry_detail::label_context(target, chart)).color);
  return colour_grid(chart, current, [&element](ThemeChoice c) {
    Format patch;
    patch.font = Font{};
    patch.font->color = theme_choice_paint(c);
    return format_action(*element, std::move(patch));
  });
}

std::vector<ChartMenuItem> label_box_color_items(const MenuTarget& target,
                                                 const StyledChart& chart) {
  const auto s = entry_detail::labels_series_of(target);
  if (!s) return {};
  const Element labels{Element::Labels{*s}};
  const auto format = stored_format(chart, labels);
  const auto current = format ? choice_of(format->label_box) : std::optional<ThemeChoice>{};
  return colour_grid(chart, current, [&labels](ThemeChoice c) {
    Format patch;
    patch.label_box = theme_choice_paint(c);
    return format_action(labels, std::move(patch));
  });
}

std::vector<ChartMenuItem> conditional_color_items(const MenuTarget& target,
                                                   const StyledChart& chart) {
  const auto s = entry_detail::series_or_point_of(target);
  if (!s || chart.data.kind == ChartKind::line || chart.data.kind == ChartKind::waterfall) {
    return {};
  }
  const Element element{Element::Series{*s}};
  const auto format = stored_format(chart, element);
  const std::optional<Rule> rule = format ? format->rule : std::nullopt;
  const auto current = rule ? paint_theme_choice(rule->paint) : std::nullopt;
  return colour_grid(chart, current, [&element, &rule](ThemeChoice c) {
    Format patch;
    // Keeps the stored rule's threshold and side and changes just its paint. Without a stored
    // rule, the default Rule supplies them.
    patch.rule = rule.value_or(Rule{});
    patch.rule->paint = theme_choice_paint(c);
    return format_action(element, std::move(patch));
  });
}

}  // namespace chart

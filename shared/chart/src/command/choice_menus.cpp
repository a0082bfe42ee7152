// The chart type, text size, centre title, legend and label content menus.
#include "chart/choice_menus.h"

#include <array>
#include <optional>
#include <string_view>

#include "chart/colour_menus.h"
#include "chart/family.h"
#include "chart/label_menu.h"
#include "chart/numbers.h"
#include "chart/text_fields.h"
#include "entry_support.h"

namespace chart {

namespace {

using entry_detail::choice_item;
using entry_detail::edit_action;

// Turns the chart's style into menu rows. Builders read the value in force, falling back to a
// default worked out from the chart's kind and series when nothing is stored, then pair the
// choices with edit actions that hold a ChartCommand. The chart comes in by const reference and is
// never changed here; a change happens only when a row's action is run. Rows that can do nothing
// carry an empty MenuAction.
constexpr std::array<ChartKind, 13> menu_kinds = {
    ChartKind::stacked,     ChartKind::clustered,     ChartKind::stacked100,
    ChartKind::bar_stacked, ChartKind::bar_clustered, ChartKind::bar_stacked100,
    ChartKind::line,        ChartKind::area,          ChartKind::area100,
    ChartKind::pie,         ChartKind::doughnut,      ChartKind::scatter,
    ChartKind::bubble};

// Must stay in ascending order: font_size_items takes the last step below the size and the first
// step above it. Its ends, 7 and 48, are repeated there as literals.
constexpr std::array<float, 18> size_ladder = {7,  8,  9,  10, 10.5F, 11, 12, 14, 16,
                                               18, 20, 24, 28, 32,    36, 40, 44, 48};

// Pie kinds are not in this list, so pie labels with no stored content fall back to the value, not
// the share.
bool content_hundred_kind(ChartKind kind) {
  return kind == ChartKind::stacked100 || kind == ChartKind::bar_stacked100 ||
         kind == ChartKind::area100;
}

// The kinds a chart of `from` may switch to: pies among pies, scatters among scatters, the rest
// among the rest.
bool may_switch(ChartKind from, ChartKind to) {
  const FamilyKind a = family_of(from).family();
  const FamilyKind b = family_of(to).family();
  // Works in both directions: as soon as one side is a pie, the other has to be one too. Going
  // from pie to line gives a pie and a non-pie family, so the switch is refused.
  if (a == FamilyKind::pie || b == FamilyKind::pie) return a == b;
  if (a == FamilyKind::scatter || b == FamilyKind::scatter) return a == b;
  return true;
}

LegendMode legend_mode_of(LegendPlace place) {
  switch (place) {
    case LegendPlace::top:
      return LegendMode::above;
    case LegendPlace::beside:
      return LegendMode::beside;
    case LegendPlace::hidden:
      return LegendMode::none;
  }
  // Reached only by a value outside the enumerators. With no default label, compilers that check
  // enum coverage can point out a place added later.
  return LegendMode::above;
}

// Inverse of legend_mode_of, so the place a legend row stores reads back as the mode that row
// stands for.
LegendPlace place_of(LegendMode mode) {
  switch (mode) {
    case LegendMode::above:
      return LegendPlace::top;
    case LegendMode::beside:
      return LegendPlace::beside;
    case LegendMode::none:
      return LegendPlace::hidden;
  }
  return LegendPlace::top;
}

std::string_view content_name(LabelContent content) {
  switch (content) {
    case LabelContent::value:
      return "Value";
    case LabelContent::share:
      return "Percentage";
    case LabelContent::value_and_share:
      return "Value and percentage";
    case LabelContent::series:
      return "Series name";
    case LabelContent::category:
      return "Category name";
  }
  return {};
}

ChartMenuItem size_item(std::string text, const Element& element, std::optional<float> size) {
  if (!size) return choice_item(std::move(text), MenuAction{}, false, false);
  Format format;
  // The optional font must hold a value before its size is written through the arrow. The patch
  // names the size and no other font setting.
  format.font = Font{};
  format.font->size = *size;
  return choice_item(std::move(text), edit_action(ChartCommand::Format{element, format}));
}

}  // namespace

std::span<const float> text_size_ladder() {
  return size_ladder;
}

LegendMode effective_legend_mode(const StyledChart& chart) {
  const ChartKind kind = chart.data.kind;
  if (kind == ChartKind::waterfall) return LegendMode::none;
  if (chart.style.legend) {
    const LegendMode stored = legend_mode_of(*chart.style.legend);
    // A stored beside counts as above for kinds that can't show names beside, which matches
    // legend_items leaving that row out for them.
    if (stored == LegendMode::beside && !names_beside_kind(kind)) return LegendMode::above;
    return stored;
  }
  // Tested before the series count, so a pie with a single series still defaults to a legend
  // above.
  if (family_of(kind).family() == FamilyKind::pie) return LegendMode::above;
  if (chart.data.series.size() < 2) return LegendMode::none;
  return names_beside_kind(kind) ? LegendMode::beside : LegendMode::above;
}

std::vector<ChartMenuItem> kind_items(const MenuTarget&, const StyledChart& chart) {
  std::vector<ChartMenuItem> items;
  for (const ChartKind kind : menu_kinds) {
    // Waterfall is not in menu_kinds, so a waterfall chart gets no checked row.
    if (!may_switch(chart.data.kind, kind)) continue;
    const PlotFamily family = family_of(kind);
    ChartMenuItem item =
        choice_item(std::string(family.caption()), edit_action(ChartCommand::Kind{kind}),
                    kind == chart.data.kind);
    item.icon = std::string(family.id());
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<ChartMenuItem> font_size_items(const MenuTarget& target, const StyledChart& chart) {
  const auto element = text_element_key(target, chart);
  if (!element) return {};
  const double size = element_font_size(entry_detail::label_context(target, chart));
  // The margin makes a size within a hundredth of a step count as that step. For 12 the bounds are
  // 11.99 and 12.01, which gives 11 and 14; for 13 they give 12 and 14.
  const double low = size - 0.01;
  const double high = size + 0.01;
  std::optional<float> smaller;
  // Sizes beyond the ladder come back to its end: 60 offers 48 as smaller and nothing larger.
  if (low > 48) {
    smaller = 48;
  } else if (low > 7) {
    // No break here: the steps ascend, so the last assignment is the nearest smaller step.
    for (const float step : size_ladder) {
      if (step < low) smaller = step;
    }
  }
  std::optional<float> larger;
  if (high < 48) {
    for (const float step : size_ladder) {
      if (step > high) {
        larger = step;
        break;
      }
    }
  }
  return {size_item("Smaller", *element, smaller), size_item("Larger", *element, larger)};
}

std::vector<ChartMenuItem> centre_title_items(const MenuTarget&, const StyledChart& chart) {
  const std::string& title = chart.style.pie.title;
  // This row has no action; the new title comes from its edit field, which starts with the current
  // one.
  ChartMenuItem titled = choice_item("Title", MenuAction{});
  titled.field = make_edit_field(EditTarget{EditTarget::CentreTitle{}}, title);
  titled.value = title;
  // A disabled item never runs anything.
  ChartMenuItem untitled = choice_item(
      "No title", title.empty() ? MenuAction{} : edit_action(ChartCommand::CentreTitle{""}), false,
      !title.empty());
  untitled.flag3 = true;
  return {std::move(titled), std::move(untitled)};
}

std::vector<ChartMenuItem> legend_items(const MenuTarget&, const StyledChart& chart) {
  // Uses the mode in force, so a row is checked even when the style stores no legend choice.
  const LegendMode current = effective_legend_mode(chart);
  std::vector<ChartMenuItem> items;
  auto add = [&](std::string text, LegendMode mode) {
    const bool checked = mode == current;
    items.push_back(choice_item(
        std::move(text), checked ? MenuAction{} : edit_action(ChartCommand::Legend{place_of(mode)}),
        checked));
  };
  add("Legend above", LegendMode::above);
  if (names_beside_kind(chart.data.kind)) add("Names beside", LegendMode::beside);
  add("None", LegendMode::none);
  return items;
}

std::vector<ChartMenuItem> label_content_items(const MenuTarget& target, const StyledChart& chart) {
  const auto series = entry_detail::labels_series_of(target);
  if (!series) return {};
  const Element labels{Element::Labels{*series}};
  const LabelContent fallback =
      content_hundred_kind(chart.data.kind) ? LabelContent::share : LabelContent::value;
  const auto format = format_for_element(chart.style.formats, labels);
  const LabelContent current = format && format->content ? *format->content : fallback;
  const bool pie = family_of(chart.data.kind).family() == FamilyKind::pie;
  std::vector<ChartMenuItem> items;
  for (const LabelContent content :
       {LabelContent::value, LabelContent::share, LabelContent::value_and_share,
        LabelContent::series, LabelContent::category}) {
    // If a pie has one of these two contents stored, no row is checked.
    if (pie && (content == LabelContent::value_and_share || content == LabelContent::series)) {
      continue;
    }
    MenuAction action;
    if (content == current) {
      action = MenuAction{};
    } else if (content == fallback) {
      // Choosing the fallback removes the stored content, so the labels follow the kind again
      // after a later switch. In a stacked100 chart storing value, Percentage unsets and Series
      // name stores a patch.
      action = edit_action(ChartCommand::Unset{labels, FormatField::content});
    } else {
      Format patch;
      patch.content = content;
      action = edit_action(ChartCommand::Format{labels, patch});
    }
    items.push_back(
        choice_item(std::string(content_name(content)), std::move(action), content == current));
  }
  return items;
}

}  // namespace chart

// The visible rows of a two-level menu and their row records.
#include "pane_ui/cascade.h"

#include <QColor>

#include <algorithm>

namespace pane_ui {

namespace {

using chart::ChartMenuItem;

// At most this many colours of a swatch strip reach a row, so a strip of 8 fills palette slots 0
// to 4 and the rest is dropped.
constexpr std::size_t strip_slots = 5;
// This height and separator_height place the submenu beside its parent row in submenu_row_offset,
// so they must match the heights the main rows are drawn with.
constexpr double main_row_height = 30;
constexpr double separator_height = 9;

QColor opaque(corvella::core::Rgb colour) {
  return QColor(colour.red, colour.green, colour.blue);
}

// The rows of one list from `first`, `count` of them at most.
std::vector<MenuEntry> rows_of(std::span<const ChartMenuItem> list, std::size_t first,
                               std::size_t count) {
  std::vector<MenuEntry> rows;
  // The test against the list's size comes first, so an offset at or past the end gives no rows,
  // and a short tail gives fewer than `count`.
  for (std::size_t at = first; at < list.size() && at < first + count; ++at)
    rows.push_back(cascade_row(list[at]));
  return rows;
}

}  // namespace

MenuEntry cascade_row(const ChartMenuItem& item) {
  MenuEntry row;
  row.font_family = QString::fromStdString(item.text4);
  row.label = QString::fromStdString(item.text);
  row.value_text = QString::fromStdString(item.value);
  row.icon = QString::fromStdString(item.icon);
  const std::size_t strip = std::min(item.swatch_strip.size(), strip_slots);
  for (std::size_t i = 0; i < strip; ++i)
    row.palette[i] = opaque(item.swatch_strip[i]);
  // Tells the reader of the row how many palette slots were filled; slots beyond it keep their
  // defaults.
  row.palette_count = static_cast<int>(strip);
  if (item.swatch) row.color = opaque(*item.swatch);
  row.current = item.checked;
  row.enabled = item.enabled;
  row.has_value = item.field.has_value();
  row.has_icon = !item.icon.empty();
  // An icon wins over a swatch: an item with both has this flag false, although its color was
  // still filled in above.
  row.has_swatch = item.icon.empty() && item.swatch.has_value();
  row.separator_before = item.separator_before;
  row.has_stepper = item.field && number_field(*item.field);
  row.has_arrow = !item.children.empty();
  row.editable = item.field && text_like_field(*item.field);
  if (item.field) row.unit = QString::fromStdString(item.field->unit);
  return row;
}

std::vector<MenuEntry> cascade_rows(const ChartMenuModel& model, int level) {
  const bool submenu = level != 0;
  // The span only refers to the model's items, while the returned rows hold their own QString
  // copies of the texts.
  const std::span<const ChartMenuItem> list =
      submenu ? open_submenu_items(model) : std::span<const ChartMenuItem>(model.items);
  const std::size_t first = row_offset(model, submenu);
  const std::size_t count = submenu ? visible_submenu_rows(model) : visible_main_rows(model);
  std::vector<MenuEntry> rows = rows_of(list, first, count);
  // A value being typed replaces the stored one only in the list it belongs to and only while its
  // row is in view. Checking typed_row against first before subtracting keeps the unsigned
  // difference from wrapping. With first 3 and 5 rows, typed_row 6 changes rows[3].
  if (model.typed && model.typed_in_submenu == submenu && model.typed_row >= first &&
      model.typed_row - first < rows.size()) {
    MenuEntry& typed = rows[model.typed_row - first];
    typed.value_active = true;
    typed.value_text = QString::fromStdString(*model.typed);
    typed.value_error = model.typed_invalid;
  }
  return rows;
}

SubmenuPart submenu_rows(const ChartMenuModel& model) {
  SubmenuPart part;
  part.rows = cascade_rows(model, 1);
  part.swatch_grid = is_swatch_grid(open_submenu_items(model));
  // The title is the text of the main item whose submenu is open; without a valid open item it
  // stays empty.
  if (model.open_submenu && *model.open_submenu < model.items.size())
    part.title = QString::fromStdString(model.items[*model.open_submenu].text);
  return part;
}

ScrollThumb scroll_thumb(std::size_t count, std::size_t visible, std::size_t first) {
  // A list that fits entirely gets a default thumb, and the empty case also keeps the divisions
  // below from dividing by zero.
  if (count == 0 || visible >= count) return {};
  // Start and size are fractions of the whole list: 20 items with 8 visible from item 5 give 0.25
  // and 0.4.
  return {static_cast<double>(first) / static_cast<double>(count),
          static_cast<double>(visible) / static_cast<double>(count)};
}

SubmenuScroll submenu_scroll_metrics(const ChartMenuModel& model) {
  const std::span<const ChartMenuItem> list = open_submenu_items(model);
  SubmenuScroll metrics;
  if (list.empty()) return metrics;
  const std::size_t first = row_offset(model, true);
  const std::size_t visible = visible_submenu_rows(model);
  metrics.thumb = scroll_thumb(list.size(), visible, first);
  // A highlight scrolled out of view leaves both highlight fields at their defaults; the lower
  // bound is checked first, so the subtraction cannot wrap.
  if (model.sub_highlight && *model.sub_highlight >= first &&
      *model.sub_highlight < first + visible) {
    metrics.highlight_visible = true;
    metrics.relative_highlight = static_cast<int>(*model.sub_highlight - first);
  }
  return metrics;
}

void draw_toolbar_dropdown(ToolbarDropdownView& view, const ChartMenuModel& model) {
  view.popup_rows = cascade_rows(model, 0);
  view.popup_swatch_grid = is_swatch_grid(model.items);
  view.popup_highlight = visible_highlight(model);
  const ScrollThumb thumb =
      scroll_thumb(model.items.size(), visible_main_rows(model), model.scroll);
  view.popup_thumb_start = thumb.start;
  view.popup_thumb_size = thumb.size;
  view.popup_open_row = visible_open_row(model);
  const SubmenuScroll sub = submenu_scroll_metrics(model);
  view.popup_sub_thumb_start = sub.thumb.start;
  view.popup_sub_thumb_size = sub.thumb.size;
  SubmenuPart submenu = submenu_rows(model);
  view.popup_sub_rows = std::move(submenu.rows);
  view.popup_sub_swatch_grid = submenu.swatch_grid;
  view.popup_sub_title = std::move(submenu.title);
  view.popup_sub_offset = submenu_row_offset(model);
}

int visible_highlight(const ChartMenuModel& model) {
  if (!model.highlight || *model.highlight < model.scroll) return -1;
  const std::size_t relative = *model.highlight - model.scroll;
  // The inner min keeps the unsigned subtraction from wrapping when scroll lies past the end. With
  // 12 items, scroll 10 and room for 5, shown is 2, so item 11 gives 1.
  const std::size_t shown = std::min(
      visible_main_rows(model), model.items.size() - std::min(model.scroll, model.items.size()));
  return relative < shown ? static_cast<int>(relative) : -1;
}

int visible_open_row(const ChartMenuModel& model) {
  if (!model.open_submenu || *model.open_submenu < model.scroll) return -1;
  return static_cast<int>(*model.open_submenu - model.scroll);
}

double submenu_row_offset(const ChartMenuModel& model) {
  if (!model.open_submenu || *model.open_submenu < model.scroll) return 0;
  const std::size_t open = *model.open_submenu - model.scroll;
  std::size_t separators = 0;
  // Counting starts at the second visible row, so a separator before the top row adds nothing.
  // With scroll 2, item 5 open and one separator before item 4, the offset is 3 * 30 + 9 = 99.
  for (std::size_t shown = 1; shown <= open; ++shown) {
    const std::size_t at = model.scroll + shown;
    if (at >= model.items.size()) break;
    separators += model.items[at].separator_before;
  }
  return std::max(main_row_height * static_cast<double>(open) +
                      separator_height * static_cast<double>(separators),
                  0.0);
}

}  // namespace pane_ui

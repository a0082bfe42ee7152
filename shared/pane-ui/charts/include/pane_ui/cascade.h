// Drawing a two-level menu (the chart menu, the chart toolbar's drop-downs): which rows of the
// main list and of the open submenu are visible, each item as the menu list's row record, the
// typed text shown on its row, the scroll thumbs and where the submenu opens; and the chart
// actions' icons by id.
#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/menu.h"
#include "pane_ui/chart_menu.h"
#include "pane_ui/menu_entry.hpp"

namespace pane_ui {

// One item as a row of the menu list (`MenuEntry`): caption, trailing text (the typed text on
// the row being typed into), icon id, the first five strip colours, swatch and flags.
MenuEntry cascade_row(const chart::ChartMenuItem& item);
// The visible rows of the main list (level 0) or of the open submenu (level 1).
std::vector<MenuEntry> cascade_rows(const ChartMenuModel& model, int level);

struct SubmenuPart {
  std::vector<MenuEntry> rows;
  bool swatch_grid = false;
  QString title;  // the open row's caption
};
SubmenuPart submenu_rows(const ChartMenuModel& model);

struct ScrollThumb {
  double start = 0;
  double size = 1;
  bool operator==(const ScrollThumb&) const = default;
};
// A list of `count` rows showing `visible` from `first`.
ScrollThumb scroll_thumb(std::size_t count, std::size_t visible, std::size_t first);

struct SubmenuScroll {
  bool highlight_visible = false;
  int relative_highlight = -1;
  ScrollThumb thumb;
  bool operator==(const SubmenuScroll&) const = default;
};
SubmenuScroll submenu_scroll_metrics(const ChartMenuModel& model);

// The visible highlighted main row, -1 when none is visible.
int visible_highlight(const ChartMenuModel& model);
// The open row among the visible main rows, -1 when none is open at or below `scroll`.
int visible_open_row(const ChartMenuModel& model);
// The submenu's offset below the main list's top: 30 a row above the open row and 9 a separator
// among the rows after the first visible one, never below 0.
double submenu_row_offset(const ChartMenuModel& model);

// ---- the chart toolbar's drop-down ----

// What the toolbar window's drop-down shows; the toolbar window binds these to its markup.
struct ToolbarDropdownView {
  std::vector<MenuEntry> popup_rows;
  bool popup_swatch_grid = false;
  int popup_highlight = -1;
  double popup_thumb_start = 0;
  double popup_thumb_size = 1;
  int popup_open_row = -1;
  double popup_sub_thumb_start = 0;
  double popup_sub_thumb_size = 1;
  std::vector<MenuEntry> popup_sub_rows;
  bool popup_sub_swatch_grid = false;
  QString popup_sub_title;
  double popup_sub_offset = 0;
};
// Writes the drop-down's view of `model`; called whenever the toolbar shows or refreshes it.
void draw_toolbar_dropdown(ToolbarDropdownView& view, const ChartMenuModel& model);

// ---- icons ----

// The drawing of an icon id: a chart kind's gallery icon for its stored name, else one of the
// fixed chart-action icons; none for any other id.
std::optional<std::string> chart_icon_svg(std::string_view id);
// Makes every chart icon reachable as `image://icon/<id>` (once a process).
void register_chart_icons();
// The 20 × 20 picture of an icon id, cached per thread (unknown ids too, as the empty image).
QImage icon_image(std::string_view id);
// The address the markup loads an icon from; empty for an empty id.
QString icon_source(std::string_view id);

}  // namespace pane_ui

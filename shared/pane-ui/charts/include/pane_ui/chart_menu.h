// The chart menu's program side: the open menu's state (`ChartMenuModel`) over its items, and
// every input the menu takes, each answering a `MenuOutcome`:
//
//   ChartMenuModel model = fresh_chart_menu_model(std::move(items));
//   chart_menu_navigate(model, MenuKey::down);              // highlight the first enabled row
//   chart_menu_type(model, U'1');                           // a value field starts a typed value
//   MenuOutcome outcome = chart_menu_navigate(model, MenuKey::enter);   // Run(the typed command)
//
// Keys move the highlight through the main list and the open submenu (a swatch grid moves by
// lines of ten), typed characters go into a row's value field or jump to a row by its caption,
// and the wheel scrolls the list under the pointer. No function here draws: the window code
// (chart_menu_window.h) draws after every input. The same model serves the chart toolbar's
// drop-downs (`new_chart_menu_model`), which limit their main list to 14 rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chart/catalog.h"
#include "chart/menu.h"
#include "core/theme_colors.h"

namespace pane_ui {

// The navigation keys the window procedure hands the menu.
enum class MenuKey : std::uint8_t {
  up = 0,
  down = 1,
  left = 2,
  right = 3,
  enter = 4,
  escape = 5,
  backspace = 6
};

// What one input gave: nothing beyond a redraw, an action to run (closing the menu, or keeping
// it open for the stepper arrows), or the menu closed without an action.
struct MenuOutcome {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Run {
    chart::MenuAction action;
    bool operator==(const Run&) const = default;
  };
  struct RunAndStay {
    chart::MenuAction action;
    bool operator==(const RunAndStay&) const = default;
  };
  struct Close {
    bool operator==(const Close&) const = default;
  };
  using Variant = std::variant<None, Run, RunAndStay, Close>;
  Variant outcome = None{};
  bool operator==(const MenuOutcome&) const = default;
};

// The state of an open menu.
struct ChartMenuModel {
  std::optional<std::size_t> open_submenu;  // the main row whose submenu is shown
  std::optional<std::size_t> highlight;
  std::optional<std::size_t> sub_highlight;
  std::vector<chart::ChartMenuItem> items;
  std::optional<std::string> typed;  // the text being typed into a value field
  std::size_t typed_row = 0;
  bool typed_in_submenu = false;  // `typed_row` indexes the open submenu
  bool typed_invalid = false;     // the last typed value was refused
  std::size_t scroll = 0;         // the first visible main row
  std::size_t sub_scroll = 0;     // the first visible submenu row
  bool focus_in_submenu = false;
  // Set for the toolbar's drop-downs: more than 13 main rows show 14 at a time.
  bool limit_rows = false;
  bool operator==(const ChartMenuModel&) const = default;
};

// Rows shown at most at once by a list that scrolls.
inline constexpr std::size_t menu_visible_rows = 14;

// ---- the items' value fields ----

// Fields whose value is a text (titles, number samples, typed texts): typing starts from the
// current text and takes any character.
bool text_like_field(const chart::EditField& field);
// Fields with stepper arrows; their step is `field_step`.
bool number_field(const chart::EditField& field);
double field_step(const chart::EditField& field);
// The action a typed text gives for the field, none when the text is refused.
std::optional<chart::MenuAction> typed_value_action(const chart::EditField& field,
                                                    std::string_view text);

// ---- building ----

// The items of the catalog's chart-menu rows in their order: each row's command, caption, icon,
// trailing text, state and choices; choice rows with nothing to offer left out, and a row whose
// choices have choices of their own spread into one main row per choice ("Colors: Accent").
std::vector<chart::ChartMenuItem> menu_items_from_rows(std::span<const chart::ChartMenuRow> rows,
                                                       const chart::MenuTarget& target,
                                                       const chart::StyledChart& chart);
// The chart menu's items for a target: the catalog's rows as items, with the theme's swatches
// when a theme is given.
std::vector<chart::ChartMenuItem> chart_menu_items_for(
    const chart::MenuTarget& target, const chart::StyledChart& chart,
    const std::optional<corvella::core::ThemePalette>& theme);

// A fresh model over the items of a chart menu: nothing open, highlighted or typed.
ChartMenuModel fresh_chart_menu_model(std::vector<chart::ChartMenuItem> items);
// The model of a chart toolbar drop-down: its main list limited to 14 rows, and typing started
// on its first row when that is an enabled text field.
ChartMenuModel new_chart_menu_model(std::vector<chart::ChartMenuItem> items);
// A deep copy, sub-items included.
std::vector<chart::ChartMenuItem> clone_menu_items(std::span<const chart::ChartMenuItem> items);
// The swatches of the theme's palette: a colour-list item gets the strip of its colours, and a
// list holding exactly as many plain swatches as the palette has colours gets them in order.
void fill_theme_swatches(std::vector<chart::ChartMenuItem>& items,
                         const corvella::core::ThemePalette& theme);
// The colours of a colour list in the theme, for a strip; automatic entries are left out.
std::vector<corvella::core::Rgb> color_swatches(std::span<const std::optional<chart::Paint>> colors,
                                                const corvella::core::ThemePalette& theme);

// ---- the lists ----

// A non-empty list whose items all have a swatch and none has sub-items: laid out ten to a
// line, never scrolled.
bool is_swatch_grid(std::span<const chart::ChartMenuItem> items);
// The open submenu's items; empty when none is open.
std::span<const chart::ChartMenuItem> open_submenu_items(const ChartMenuModel& model);
// How many main rows show at once.
std::size_t visible_main_rows(const ChartMenuModel& model);
// How many rows of the open submenu show at once (a swatch grid: all; none open: 0).
std::size_t visible_submenu_rows(const ChartMenuModel& model);
// The offset a shown row number gets: `scroll` for the main list; for the submenu `sub_scroll`,
// or 0 in a swatch grid.
std::size_t row_offset(const ChartMenuModel& model, bool in_submenu);

// ---- input ----

// One navigation key.
MenuOutcome chart_menu_navigate(ChartMenuModel& model, MenuKey key);
// One typed character (never a control character): into the value field being typed, a value
// field starting to be typed, or a jump to the next row whose caption starts with it.
void chart_menu_type(ChartMenuModel& model, char32_t character);
// Scrolls the submenu (`in_submenu_column`, when one is open) or the main list by `lines` rows.
void scroll_menu_lists(ChartMenuModel& model, bool in_submenu_column, int lines);
// Scrolls both lists to show their highlighted rows; answers the visible submenu row count.
std::size_t chart_menu_ensure_visible(ChartMenuModel& model);

// ---- the model operations behind clicks, typed values and the stepper arrows ----

// A click on main row `index` (an index into `items`).
MenuOutcome activate_row(ChartMenuModel& model, std::size_t index);
// A click on row `index` of the open submenu.
MenuOutcome activate_sub_row(ChartMenuModel& model, std::size_t index);
// The value field of a shown row reports its current text.
void set_typed_text(ChartMenuModel& model, bool in_submenu, std::size_t shown_row,
                    std::string text);
// A stepper arrow of a shown row's number field: one step up or down, never below one step.
MenuOutcome step_row_value(ChartMenuModel& model, bool in_submenu, std::size_t shown_row, bool up);

// Hovering: a main row becomes the highlight and opens its submenu when it has one and is
// enabled; a submenu row becomes the sub-highlight with the focus in the submenu.
void hover_row(ChartMenuModel& model, std::size_t index);
void hover_sub_row(ChartMenuModel& model, std::size_t index);

}  // namespace pane_ui

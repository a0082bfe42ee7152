// The chart menu's window component and the window-side half of the menu: drawing the model into
// the component, sizing and placing it at an anchor on the monitor, and the keys, characters and
// wheel turns the host window procedure hands on.
//
//   auto state = std::make_shared<ChartMenuState>();
//   state->window = *ChartMenuWindow::create();
//   if (chart_menu_model(*state, std::move(items))) {
//     auto at = chart_menu_scale(*state, anchor_x, anchor_y, work_area, scale);  // move it there
//     auto action = chart_menu_apply(*state, MenuKey::down);
//   }
//
// `ChartMenuWindow` holds the markup component of the same name (two `MenuItemList`s, main and
// cascade) rendered into its own surface; its seven callbacks (and the two lists' typed-text
// reports) go to the handlers set on it, which chart_menu_callbacks.h binds.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "chart/menu.h"
#include "pane_ui/cascade.h"
#include "pane_ui/chart_menu.h"
#include "pane_ui/menu_entry.hpp"
#include "pane_ui/window_surface.h"

class QObject;

namespace pane_ui {

class MenuEntryModel;

class ChartMenuWindow {
 public:
  // The component with its constants and bindings; an error when the toolkit cannot build it.
  static std::expected<std::unique_ptr<ChartMenuWindow>, std::string> create();
  ~ChartMenuWindow();
  ChartMenuWindow(const ChartMenuWindow&) = delete;
  ChartMenuWindow& operator=(const ChartMenuWindow&) = delete;

  // The component's window and the surface it renders into, for the host.
  UiWindow& window();
  WindowSurface& surface() { return surface_; }

  // ---- what the program writes ----
  void set_main_rows(std::vector<MenuEntry> rows);  // updated in place when the count holds
  void set_main_highlight(int row);
  void set_open_row(int row);
  void set_cascade_rows(std::vector<MenuEntry> rows);
  void set_cascade_highlight(int row);
  void set_opens_left(bool left);
  void set_cascade_compact(bool compact);
  void set_cascade_visible_fraction(double fraction);
  void set_cascade_scroll_position(double position);
  void set_cascade_title(const QString& title);
  void set_cascade_offset(double offset);
  // The widest the cascade may grow to show its rows' whole texts (it is never below 248).
  void set_cascade_max_width(double width);

  const std::vector<MenuEntry>& main_rows() const;
  const std::vector<MenuEntry>& cascade_rows() const;
  int main_highlight() const;
  int open_row() const;
  int cascade_highlight() const;
  bool opens_left() const;
  bool cascade_compact() const;
  QString cascade_title() const;
  double cascade_offset() const;
  double cascade_max_width() const;
  double cascade_visible_fraction() const;
  double cascade_scroll_position() const;

  // ---- what the window computes (logical pixels) ----
  double window_width() const;
  double window_height() const;
  double main_x() const;
  double main_y() const;
  double main_width() const;
  double main_height() const;
  double cascade_x() const;
  double cascade_y() const;
  double cascade_width() const;
  double cascade_height() const;
  double cascade_step() const;

  // Brings the lists' layout up to date (their heights follow their rows once laid out).
  void lay_out();
  // Sizes the surface to the window's size at `scale` (each side rounded up) and renders it.
  void render(double scale);

  // ---- callbacks ----
  void on_row_activated(std::function<void(int)> handler);
  void on_row_hovered(std::function<void(int)> handler);
  void on_row_stepped(std::function<void(int, bool)> handler);
  void on_cascade_row_activated(std::function<void(int)> handler);
  void on_cascade_row_hovered(std::function<void(int)> handler);
  void on_cascade_row_stepped(std::function<void(int, bool)> handler);
  void on_dismissed(std::function<void()> handler);
  // A value field's text as typed into it (`in_cascade`, shown row, text).
  void on_text_edited(std::function<void(bool, int, const QString&)> handler);

 private:
  ChartMenuWindow();
  QObject* root() const;
  double number(const char* property) const;

  std::unique_ptr<MenuEntryModel> main_model_;
  std::unique_ptr<MenuEntryModel> cascade_model_;
  std::unique_ptr<QObject> receiver_;
  WindowSurface surface_;
};

// A monitor's work area, physical pixels.
struct WorkArea {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const WorkArea&) const = default;
};

// Where the menu was placed; `submenu_left` 2 until it is placed.
struct ChartMenuPlacement {
  WorkArea work_area;
  float scale = 1.0F;
  std::int32_t x = 0;  // the anchor, physical pixels
  std::int32_t y = 0;
  std::uint8_t submenu_left = 2;
  bool operator==(const ChartMenuPlacement&) const = default;
};

// A window position, physical pixels.
struct WindowPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const WindowPosition&) const = default;
};

// What the menu hands its owner: run the action and close (kind 0), run it and stay open
// (kind 1), or the menu closed without an action (kind 2).
struct MenuWindowAction {
  std::uint8_t kind = 2;
  chart::MenuAction action;
  bool operator==(const MenuWindowAction&) const = default;
};

// The chart menu window's state: its component, the open menu and where it stands.
struct ChartMenuState {
  std::unique_ptr<ChartMenuWindow> window;
  ChartMenuModel model;
  bool menu_shown = false;
  ChartMenuPlacement placement;
  std::optional<WindowPosition> last_position;
  // Set while a handler works on the state: input arriving meanwhile is dropped.
  bool in_use = false;
};

// Writes the model into the component: the visible rows, highlights, the open row with its
// cascade, the cascade's scroll thumb and its offset (kept on the work area once placed).
void draw_chart_menu(ChartMenuWindow& window, const ChartMenuModel& model,
                     const ChartMenuPlacement& placement);

// Installs a fresh menu over `items` and draws it; false (the state untouched) for no items.
bool chart_menu_model(ChartMenuState& state, std::vector<chart::ChartMenuItem> items);
// The same for the chart menu of a target, its items built from the catalog (with the theme's
// swatches when a theme is given).
bool chart_menu_model(ChartMenuState& state, const chart::MenuTarget& target,
                      const chart::StyledChart& chart,
                      const std::optional<corvella::core::ThemePalette>& theme);
// Sizes and places the menu for an anchor point inside the work area at the monitor's scale;
// the window's new position, or none when it already stands there.
std::optional<WindowPosition> chart_menu_scale(ChartMenuState& state, std::int32_t x,
                                               std::int32_t y, const WorkArea& work_area,
                                               float scale);
// The position after the content changed, from the stored placement; none when unchanged or
// not placed yet.
std::optional<WindowPosition> chart_menu_place(ChartMenuState& state);
// One navigation key; a window action when the key ran an action or closed the menu.
std::optional<MenuWindowAction> chart_menu_apply(ChartMenuState& state, MenuKey key);
// One typed character.
void chart_menu_key_input(ChartMenuState& state, char32_t character);
// A wheel turn of `lines` rows with the pointer at `x` (logical pixels in the window).
void chart_menu_scroll(ChartMenuState& state, double x, int lines);

}  // namespace pane_ui

// The chart toolbar window: the `ChartToolbarWindow` component rendered into its own surface,
// with a setter for every property the program writes, the values it reads back, the public
// `reset_chart_tools_state` and the twenty callbacks.
//
//   auto window = *ChartToolbarWindow::create();
//   window->handlers().toolbar_button_pressed = [](int group, int button, double x) { ... };
//   window->set_button_groups({{ToolItemData{...}, ...}});
//   window->render(1.5);   // sized to wanted_width × wanted_height
//
// A callback without a handler does nothing; assigning a handler replaces the previous one.
// `hint_timer_fired` is the markup's own: it turns a waiting hint into a shown one.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "pane_ui/annotate_records.hpp"
#include "pane_ui/menu_entry.hpp"
#include "pane_ui/tool_records.hpp"
#include "pane_ui/window_surface.h"

class QObject;
class QQuickItem;

namespace pane_ui {

template <class T>
class RecordListModel;

// The program's handlers of the window's callbacks (rows are shown rows of their list).
struct ToolbarWindowHandlers {
  std::function<void(int group, int button, double x)> toolbar_button_pressed;
  std::function<void(int group, int button, bool second)> toolbar_button_part_pressed;
  std::function<void(int row)> menu_row_activated;
  std::function<void(int row, const QString& value)> menu_row_edited;
  std::function<void(int row)> menu_row_hovered;
  std::function<void(int row, bool up)> menu_row_stepped;
  std::function<void(int row)> submenu_row_activated;
  std::function<void(int row, const QString& value)> submenu_row_edited;
  std::function<void(int row)> submenu_row_hovered;
  std::function<void(int row, bool up)> submenu_row_stepped;
  std::function<void()> dismissed;
  std::function<void(int row)> annotate_choice_clicked;
  std::function<void(int row)> annotate_choice_hovered;
  std::function<void(int row)> annotation_row_hovered;
  std::function<void(int row)> annotation_removed;
  std::function<void(int bar)> preview_bar_clicked;
  std::function<void(int index)> measure_chosen;
  std::function<void(bool on)> same_scale;
  std::function<void()> same_size;
  std::function<void()> align_plots;
};

class ChartToolbarWindow {
 public:
  // The component with its constants and bindings; an error when the toolkit cannot build it.
  static std::expected<std::unique_ptr<ChartToolbarWindow>, std::string> create();
  ~ChartToolbarWindow();
  ChartToolbarWindow(const ChartToolbarWindow&) = delete;
  ChartToolbarWindow& operator=(const ChartToolbarWindow&) = delete;

  UiWindow& window();
  WindowSurface& surface() { return surface_; }
  QQuickItem* root() const;
  ToolbarWindowHandlers& handlers();

  // ---- what the program writes ----
  void set_open_panel(int panel);
  void set_open_group(int group);
  void set_open_button(int button);
  void set_open_button_x(double x);
  void set_menu_serial(int serial);
  void set_menu_title(const QString& title);
  // The first push hands the window its row model; later ones refill that same model.
  void set_menu_rows(std::vector<MenuEntry> rows);
  void set_menu_highlight(int row);
  void set_submenu_row(int row);
  void set_menu_narrow(bool narrow);
  void set_menu_scroll_size(double size);
  void set_menu_scroll_start(double start);
  void set_submenu_rows(std::vector<MenuEntry> rows);
  void set_submenu_narrow(bool narrow);
  void set_submenu_scroll_size(double size);
  void set_submenu_scroll_start(double start);
  void set_submenu_title(const QString& title);
  void set_submenu_offset(double offset);
  // One list object per group, kept while the group exists and refilled in place: a group
  // whose buttons are unchanged is left alone, a changed button gets its new record in its own
  // instance; the list of groups is written only when groups come or go.
  void set_button_groups(const std::vector<std::vector<ToolItemData>>& groups);
  void set_chart_count(int count);
  void set_same_scale_on(bool on);
  void set_same_scale_enabled(bool enabled);
  void set_size_align_enabled(bool enabled);
  void set_chart_shown(int shown);
  void set_value_tools(bool on);
  void set_annotate_title(const QString& title);
  void set_annotate_hint(const QString& hint);
  void set_annotate_card_height(double height);
  // The annotate menu's lists: each model is made on the first push and refilled in place
  // afterwards (only the rows that differ are written while the count holds).
  void set_annotate_choices(std::vector<ToolbarMenuEntry> rows);
  void set_annotations_on_chart(std::vector<OnChartItem> rows);
  void set_measure_choices(std::vector<MeasureChoice> rows);
  void set_measure_index(int index);
  void set_preview_bars(std::vector<PreviewBarData> rows);
  void set_preview_rects(std::vector<PreviewRectData> rows);
  void set_preview_labels(std::vector<PreviewLabelData> rows);
  // Path `layer` 1 to 6; an empty text removes its path.
  void set_preview_path(int layer, const QString& path);
  void set_preview_path_2_color(const QColor& color);
  void set_preview_bars_horizontal(bool horizontal);

  // No panel open, no open button, no hint shown or waiting.
  void reset_chart_tools_state();
  // The annotate menu opened by an action rather than a button: under the column's left edge.
  void open_annotate_menu();

  // ---- what the program reads ----
  int open_panel() const;
  int open_group() const;
  int open_button() const;
  double open_button_x() const;
  int get_menu_serial() const;
  int submenu_row() const;
  int chart_count() const;
  int chart_shown() const;
  bool value_tools() const;
  const std::vector<std::vector<ToolItemData>>& button_groups() const { return groups_; }
  const std::vector<MenuEntry>& menu_rows() const;
  const std::vector<MenuEntry>& submenu_rows() const;
  const std::vector<ToolbarMenuEntry>& annotate_choices() const;
  const std::vector<OnChartItem>& annotations_on_chart() const;
  const std::vector<MeasureChoice>& measure_choices() const;
  const std::vector<PreviewBarData>& preview_bars() const;
  const std::vector<PreviewRectData>& preview_rects() const;
  const std::vector<PreviewLabelData>& preview_labels() const;
  QString text(const char* property) const;
  double wanted_width() const;
  double wanted_height() const;
  double bar_width() const;
  double bar_height() const;
  double bar_margin() const;
  double number(const char* property) const;

  // Creates and drops the conditional children in their fixed order; true when any came or
  // went.
  bool update_children();
  // Brings the children and the layout up to date (two passes: a box's size reaches the
  // bindings that read it on the second).
  void lay_out();
  // Sizes the surface to the wanted size at `scale` and renders it.
  void render(double scale);

 private:
  ChartToolbarWindow();
  void set(const char* property, const QVariant& value);

  std::unique_ptr<MenuEntryModel> menu_model_;
  std::unique_ptr<MenuEntryModel> submenu_model_;
  std::vector<std::unique_ptr<RecordListModel<ToolItemData>>> group_models_;
  std::vector<std::vector<ToolItemData>> groups_;
  std::unique_ptr<RecordListModel<ToolbarMenuEntry>> choices_model_;
  std::unique_ptr<RecordListModel<OnChartItem>> on_chart_model_;
  std::unique_ptr<RecordListModel<MeasureChoice>> measure_model_;
  std::unique_ptr<RecordListModel<PreviewBarData>> preview_bars_model_;
  std::unique_ptr<RecordListModel<PreviewRectData>> preview_rects_model_;
  std::unique_ptr<RecordListModel<PreviewLabelData>> preview_labels_model_;
  std::unique_ptr<QObject> receiver_;
  WindowSurface surface_;
};

}  // namespace pane_ui

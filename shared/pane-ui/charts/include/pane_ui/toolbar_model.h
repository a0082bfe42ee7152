// The chart toolbar's program side: what the toolbar window shows for the selected chart and
// its selected targets (lines of buttons from the catalog, the open drop-down, the annotation
// picker's state), and the handlers that turn the window's twenty callbacks into toolbar events.
//
//   auto model = make_toolbar_model(window);
//   install_toolbar_handlers(model, sink.sender());
//   refresh_toolbar_model(*model, chart);                   // a chart was selected or reloaded
//   set_toolbar_selection(*model, {HitTarget{HitTarget::Series{0}}});
//   set_button_groups(*model);                              // the lines reach the window
//
// A handler works on the model and lets go of it before it sends its event: the sender may run
// the event on the chart and refresh the model at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "chart/catalog.h"
#include "chart/command.h"
#include "chart/host.h"
#include "chart/interpreter.h"
#include "chart/loaded_chart.h"
#include "chart/plot.h"
#include "chart/styled_chart.h"
#include "core/theme_colors.h"
#include "pane_ui/chart_menu.h"
#include "pane_ui/chart_toolbar_window.h"

namespace pane_ui {

// The chart the toolbar shows: its record laid out in its frame, and the deck's theme.
struct ToolbarChart {
  chart::LoadedChart loaded;
  chart::ChartPlot plot;
  std::optional<corvella::core::ThemePalette> theme;
  chart::StyledChart styled() const { return chart::styled_chart(loaded, plot); }
};

// The chart a toolbar shows for a loaded chart: its record as it stands, not laid out (the entries
// read texts, colours and sizes from the record), its plot's text size the chart's own label
// size, so the font-size box shows and steps from the size the chart's texts have.
std::shared_ptr<ToolbarChart> toolbar_chart_of(chart::LoadedChart loaded,
                                               std::optional<corvella::core::ThemePalette> theme);

// A chart of the program built from its data with a fresh style, laid out in a frame of
// `width` × `height` points with the theme's colours (samples, tests, benchmarks).
std::shared_ptr<const ToolbarChart> toolbar_chart_from_data(
    const chart::ChartData& data, const corvella::core::ThemePalette& theme, double width = 720,
    double height = 400);

// What the toolbar hands on: a catalog action, or one of the three multi-chart tools.
struct ToolbarAction {
  struct SameScale {
    std::uint8_t on = 0;
    bool operator==(const SameScale&) const = default;
  };
  struct SameSize {
    bool operator==(const SameSize&) const = default;
  };
  struct AlignPlots {
    bool operator==(const AlignPlots&) const = default;
  };
  using Variant = std::variant<chart::MenuAction, SameScale, SameSize, AlignPlots>;
  Variant event;
  bool operator==(const ToolbarAction&) const = default;
};

using ToolbarEventSender = std::function<void(ToolbarAction)>;

// One cell of a line of the toolbar: its title, a separator, or a button over row `row` of the
// line's catalog rows.
struct ToolbarCell {
  enum class Kind : std::uint8_t { title, separator, button };
  Kind kind = Kind::button;
  std::size_t row = 0;
  bool operator==(const ToolbarCell&) const = default;
};

// What the toolbar shows for the selected chart.
struct ToolbarButtons {
  std::shared_ptr<const ToolbarChart> chart;  // none: no chart
  std::vector<chart::HitTarget> targets;
  std::optional<chart::HitTarget> primary;             // none until the first selection
  std::vector<std::vector<chart::ChartMenuRow>> rows;  // per line
  std::vector<std::vector<ToolbarCell>> lines;
  std::vector<std::vector<ToolItemData>> records;  // the lines as the window's button groups
};

// The drop-down a button opens.
using ToolbarPopup = ChartMenuModel;

// The annotation picker's state.
struct AnnotationMenuState {
  std::optional<std::int32_t> hovered;  // the annotation row under the pointer
  std::shared_ptr<const ToolbarChart> chart;
  std::vector<std::uint8_t> choices;  // annotation choices 0 to 9 offered, ascending
  std::uint64_t first_category = 0;
  std::uint64_t last_category = 0;
  bool range_started = false;
  std::uint64_t series = 0;
  std::uint8_t chosen = 255;  // the choice the pointer rests on; 255 none
};

// The toolbar model of one toolbar window.
struct ToolbarModel {
  std::shared_ptr<ChartToolbarWindow> window;
  // The toolbar window's Win32 handle, set by its host: the keyboard hook posts the drop-down's
  // navigation keys there (`toolbar_key_message`).
  HWND hwnd = nullptr;
  ToolbarButtons buttons;
  ToolbarPopup popup;
  AnnotationMenuState annotation;
  // Held while a handler works on the model: input arriving meanwhile is dropped.
  bool in_use = false;
};

std::shared_ptr<ToolbarModel> make_toolbar_model(std::shared_ptr<ChartToolbarWindow> window);

// No chart selected: the popup closes, the drop-down is emptied and the picker cleared; the
// buttons stay as they are.
void reset_toolbar_model(ToolbarModel& model);
// The selected chart was (re)loaded: the selection survives a chart of the same kind, series
// and category counts; otherwise the whole chart becomes the target.
void refresh_toolbar_model(ToolbarModel& model, std::shared_ptr<const ToolbarChart> chart);
// Records the targets selected on the chart; an unchanged selection changes nothing, another
// one closes the popup and builds the lines again.
void set_toolbar_selection(ToolbarModel& model, std::vector<chart::HitTarget> targets);
// Two targets are equal by variant and the indices that variant carries.
bool toolbar_target_equal(const chart::HitTarget& a, const chart::HitTarget& b);
bool toolbar_selection_equal(const std::vector<chart::HitTarget>& a,
                             const std::vector<chart::HitTarget>& b);
// The lines of buttons for the chart and the primary target, and their button records.
void build_toolbar_rows(ToolbarButtons& buttons);
// Hands the lines to the window as its button groups (one chart shown: `chart_count` 1).
void set_button_groups(ToolbarModel& model);
// Writes the open drop-down and its cascade into the window.
void push_toolbar_menus(ToolbarModel& model);
// What an outcome of the open drop-down does to the window (nothing once the window is gone):
// `None` draws it again, `Run` closes it, `RunAndStay` draws it again, `Close` closes it. Answers
// the action to hand to the event sink, which the caller sends after letting go of the model.
std::optional<ToolbarAction> toolbar_popup_sink(ToolbarModel& model, MenuOutcome outcome);
// The catalog action's command for a target of the chart; `Nothing` when there is none or it
// does not apply.
chart::MenuAction menu_item_command(std::string_view id, const chart::HitTarget& target,
                                    const ToolbarChart& chart);
// The name of a target as the toolbar's title shows it.
std::string toolbar_target_name(const chart::HitTarget& target, const ToolbarChart& chart);
// The title of the first line for the selected targets.
std::string toolbar_title(const std::vector<chart::HitTarget>& targets, const ToolbarChart& chart);

// The picker's choices for a chart's grouping value.
std::vector<std::uint8_t> annotation_choices_for(std::uint8_t grouping);
// What a choice does: nothing, the removal of annotation `remove`, or an annotation to add.
struct AnnotationOutcome {
  std::optional<std::uint64_t> remove;
  std::optional<chart::Annotation> add;
  bool operator==(const AnnotationOutcome&) const = default;
};
AnnotationOutcome annotation_for_choice(const AnnotationMenuState& state, std::uint8_t choice);
void clear_annotation_menu(AnnotationMenuState& state);
// A click on choice row `row`: the `Annotate` or `RemoveAnnotation` edit it makes, if any.
std::optional<ToolbarAction> on_annotation_apply(const ToolbarModel& model, int row);
// The remove button of "On the chart" row `row` (negative rows count as 0): the
// `RemoveAnnotation` edit of that stored annotation.
std::optional<ToolbarAction> on_remove_annotation(const ToolbarModel& model, int row);

// A wheel turn of `notches` over the open drop-down with the pointer at `pointer_x` (logical
// window pixels): the cascade scrolls when the pointer is over it, else the main list; 3 rows a
// notch, a notch away from the user scrolling up.
void scroll_toolbar_popup(ToolbarModel& model, double pointer_x, int notches);

// Several of the program's charts selected: the model emptied, the panel closed and the button
// groups cleared, then the strip's count and flags written.
struct SeveralCharts {
  int count = 2;
  bool same_scale_enabled = false;
  bool same_scale_on = false;
  bool size_align_enabled = false;
};
void show_several_charts(ToolbarModel& model, const SeveralCharts& charts);

// The message the keyboard hook posts to the toolbar window for a navigation key of the
// drop-down being typed into, with its code in the first parameter.
inline constexpr UINT toolbar_key_message = WM_APP + 9;
enum class ToolbarKeyCode : WPARAM { up = 0, down = 1, enter = 4, escape = 5 };

// The application's keyboard hook while a value is being typed into a row of the open
// drop-down (nothing otherwise): the modifier keys reach the window as presses and releases and
// go on to the application; Enter, Esc, Up and Down are posted as `toolbar_key_message`; any
// other key reaches the window as a press of its text. Answers whether the hook took the key
// (the application does not see it).
bool route_toolbar_key(ToolbarModel& model, UINT key, bool key_up);
// The toolbar window procedure's `toolbar_key_message`: the navigation key with that code on
// the open drop-down; the action to send, if any.
std::optional<ToolbarAction> on_toolbar_key_message(ToolbarModel& model, WPARAM code);

// Installs the window's callbacks, each holding the model weakly, bound to the window it was
// installed on and the thread that installed it.
void install_toolbar_handlers(const std::shared_ptr<ToolbarModel>& model, ToolbarEventSender send);

}  // namespace pane_ui

// What the user types or picks in the presentation program while one of our charts is selected,
// carried out on the toolbar window's WM_APP+7: the keys the keyboard hook took (arrows move the
// selected charts, Delete and Backspace delete them, Ctrl+C, Ctrl+X and Ctrl+D copy, cut and
// duplicate), the program's own commands routed to the charts (shape commands: cut, order, align
// on the charts' groups; Bold and Italic on the chart's text and on the text shapes selected
// beside it; a font size step on the overlay's selected elements), and the faces and sizes the
// program's font boxes set, applied to the text of the chart (or of the overlay's selected
// element).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <chart/command.h>
#include <chart/host.h>
#include <chart/scatter_menu.h>
#include <desktop/win32.h>
#include <oleauto/oleauto.h>

#include "chart_toolbar/window_record.h"

namespace corvella::windows {

// Modifier flags of a toolbar key command.
inline constexpr std::uint32_t key_shift = 0x1;
inline constexpr std::uint32_t key_ctrl = 0x100;
inline constexpr std::uint32_t key_alt = 0x10000;
// The key hook's codes of the keys that are not characters.
inline constexpr std::uint32_t key_code_delete = 0x110000;
inline constexpr std::uint32_t key_code_backspace = 0x110001;
inline constexpr std::uint32_t key_code_left = 0x110003;
inline constexpr std::uint32_t key_code_right = 0x110004;
inline constexpr std::uint32_t key_code_up = 0x110005;
inline constexpr std::uint32_t key_code_down = 0x110006;

// A key the keyboard hook took for the selected charts, emptied by WM_APP+7.
struct ToolbarKeyCommand {
  std::uint32_t code = 0;
  std::uint32_t modifiers = 0;
};
std::deque<ToolbarKeyCommand>& toolbar_key_commands();

// The chart command of a key for the selected charts: Ctrl+C copy, Ctrl+X cut, Ctrl+D duplicate
// (without Shift), Delete and Backspace delete (without Shift or Ctrl), an arrow moves by the
// step, or by 1 pt with Ctrl (refused with Shift); nothing with Alt or without selected charts.
struct KeyChartCommand {
  std::vector<std::int32_t> ids;
  chart::ShapeCommand command;
  bool operator==(const KeyChartCommand&) const = default;
};
std::optional<KeyChartCommand> key_chart_command(
    const std::optional<std::vector<std::int32_t>>& selected_ids, std::uint32_t code,
    std::uint32_t modifiers, double step);

// The key hook's code of a virtual key for the toolbar: Backspace, the arrows, Delete and the
// letters A to Z; none for any other key.
std::optional<std::uint32_t> toolbar_key_code(UINT virtual_key);

// A font face name or a font size the program's font boxes set, emptied by WM_APP+7.
using FontEntry = std::variant<std::string, float>;
std::deque<FontEntry>& font_commands();
// Queues the entry and posts WM_APP+7 to the toolbar window while one of our charts is selected;
// answers whether it was queued (else it is dropped).
bool queue_font_command(FontEntry entry);

// The text-format command of a font entry for the target's text: a size clamped to 1 to 4000, a
// face trimmed of white space at both ends (an empty one gives none); none for a target whose
// element takes no font.
std::optional<chart::ChartCommand> font_chart_command(const FontEntry& entry,
                                                      const chart::MenuTarget& target,
                                                      const chart::StyledChart* chart);

// One of the program's commands handed to the toolbar while one of our charts is selected.
struct ToolbarShapeCommand {
  // A command on the selected charts' shape groups (cut, copy, order, align, ...).
  struct Application {
    chart::ShapeCommand command;
    bool operator==(const Application&) const = default;
  };
  // A command the chart menu also offers: `name` is the menu entry's id ("font_bold"), `mso_name`
  // the program's own command ("Bold"), which runs on the other selected shapes when the entry
  // builds no text format for the chart.
  struct Named {
    std::string name;
    std::string mso_name;
    bool operator==(const Named&) const = default;
  };
  // One text size up or down on the overlay's selected elements, then the program's command on
  // its own selection.
  struct TextSizeStep {
    bool grow = false;
    std::string mso_name;
    bool operator==(const TextSizeStep&) const = default;
  };
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  std::variant<Application, Named, TextSizeStep, Nothing> kind = Nothing{};
  bool operator==(const ToolbarShapeCommand&) const = default;
};
// The shape commands waiting for WM_APP+7, oldest first.
std::deque<ToolbarShapeCommand>& shape_commands();

// The chart command the chart menu's entry `name` builds for the target: an entry with exactly
// that id, offered and enabled for the target, whose click is an edit; none otherwise.
std::optional<chart::ChartCommand> named_chart_command(std::string_view name,
                                                       const chart::MenuTarget& target,
                                                       const chart::StyledChart& chart);

// Sets bold and italic, where the font says (an unset one stays as it is), on the text of every
// shape of the program's selection that has a text frame, after starting an undo entry; a shape
// that fails is logged and the others go on. Answers whether any shape changed.
bool set_text_style_beside_charts(IDispatch* application, const chart::Font& font);

// Grows or shrinks the text of the main overlay's selected elements by one step, when the
// overlay shows a chart Interactive, is free and runs no handle drag; a chart command it sent is
// carried to the slide's shapes and the overlay redrawn. Answers whether a command was sent.
bool step_overlay_text_size(bool grow);

// WM_APP+7: the taken keys run on the selected charts (the presentation's grid distance as the
// step, 6 pt when it cannot be read), the shape commands (`drain_routed` first moves the routed
// commands into their queue), the font entries on the text target, then the toolbar refreshed.
// Keys and shape commands are dropped while the toolbar serves no chart.
void run_shape_commands(ToolbarWindowRecord& record, HWND window,
                        const std::function<void()>& drain_routed);

}  // namespace corvella::windows

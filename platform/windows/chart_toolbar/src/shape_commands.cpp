/*
 * Turns queued key presses, routed program commands and font box entries into edits of the
 * selected charts. Three queues hold the work until run_shape_commands drains them in a fixed
 * order, keys first, then routed commands, then fonts, and refreshes the toolbar at the end. Each
 * queue is swapped into a local before it is walked, so work queued during the walk waits for the
 * next call. The chart ids come from the toolbar controller and are looked up again as each entry
 * runs. A bold or italic command also reaches the text shapes selected beside the charts, and both
 * changes then share one undo entry.
 */
#include "chart_toolbar/shape_commands.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include <chart/catalog.h>
#include <chart/colour_menus.h>
#include <desktop/input.h>

#include "base/addin_log.h"
#include "bridge/application.h"
#include "bridge/dispatch.h"
#include "bridge/object_model.h"
#include "chart_toolbar/commands.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/selection.h"
#include "chart_toolbar/toolbar_pointer.h"

namespace corvella::windows {
namespace {

constexpr double fallback_grid_distance = 6.0;
// Limits for a size typed into the font box: 0.5 becomes 1 and 5000 becomes 4000.
constexpr float smallest_font_size = 1.0F;
constexpr float largest_font_size = 4000.0F;

// Folds two levels of optional into one: a controller that could not be reached and a controller
// without selected ids both come back as nullopt.
std::optional<std::vector<std::int32_t>> served_chart_ids() {
  return with_toolbar_controller(
             [](ToolbarController& controller) { return controller.selected_ids; })
      .value_or(std::nullopt);
}

// ActivePresentation.GridDistance, or 6 pt when it cannot be read.
double presentation_grid_distance(IDispatch* application) {
  auto presentation = dispatch_get_object(application, "ActivePresentation");
  if (!presentation) return fallback_grid_distance;
  auto distance = dispatch_get_f32(presentation->get(), "GridDistance");
  // A value that is not finite would end up in the nudge distance of every arrow key, so it counts
  // as unreadable.
  if (!distance || !std::isfinite(*distance)) return fallback_grid_distance;
  return *distance;
}

// The text the program's font boxes and style commands go to: the overlay's first selected
// element when the overlay shows the toolbar's chart, else the chart as a whole.
chart::MenuTarget text_target(std::int32_t chart_id) {
  // The overlay's selection counts only while it is shown for this very chart; a selection left
  // over from another chart must not receive the edit.
  const ChartOverlaysStandIn& overlays = chart_overlays();
  if (overlays.main && overlays.main->shown && overlays.main->chart_key == chart_id &&
      !overlays.main->selection.empty())
    return overlays.main->selection.front();
  return chart::HitTarget{chart::HitTarget::Chart{}};
}

std::string trimmed(const std::string& text) {
  // The parameter is unsigned char because std::isspace is undefined for negative values, which
  // plain char can give for bytes outside ASCII.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto first = std::find_if_not(text.begin(), text.end(), blank);
  // The backward search stops at first, so text made only of blanks gives an empty string instead
  // of running past the front. "  Arial " gives "Arial".
  auto last = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(first), blank);
  return std::string(first, last.base());
}

// The bold and italic a chart command sets on text, when it is a text format that sets either.
const chart::Font* text_style_of(const std::optional<chart::ChartCommand>& command) {
  // The result points into the command, so it is valid only until the command is moved or
  // destroyed.
  if (!command) return nullptr;
  const auto* format = std::get_if<chart::ChartCommand::Format>(&command->command);
  if (format == nullptr || !format->format.font) return nullptr;
  const chart::Font& font = *format->format.font;
  // Tests whether bold or italic is set at all, not whether it is true: a command that turns bold
  // off counts as well.
  return font.bold || font.italic ? &font : nullptr;
}

// Office's tri-state booleans use -1 for true, so a C++ true must not be passed on as 1.
constexpr std::int32_t mso_true = -1;
constexpr std::int32_t mso_false = 0;

// Walks TextFrame2, TextRange and Font in turn and returns the first error met. Bold is put before
// Italic, so an error from Italic can leave Bold already written.
DispatchResult<void> put_text_style(IDispatch* shape, const chart::Font& font) {
  auto frame = dispatch_get_object(shape, "TextFrame2");
  if (!frame) return std::unexpected(std::move(frame.error()));
  auto range = dispatch_get_object(frame->get(), "TextRange");
  if (!range) return std::unexpected(std::move(range.error()));
  auto text_font = dispatch_get_object(range->get(), "Font");
  if (!text_font) return std::unexpected(std::move(text_font.error()));
  for (const auto& [member, setting] : {std::pair{"Bold", font.bold}, {"Italic", font.italic}}) {
    // An unset member is left as the shape has it; a member set to false is written as mso_false.
    if (!setting) continue;
    auto put = dispatch_put(text_font->get(), member, Variant::i4(*setting ? mso_true : mso_false));
    if (!put) return put;
  }
  return {};
}

void run_named_command(ToolbarWindowRecord& record, HWND window,
                       const ToolbarShapeCommand::Named& named) {
  // A command is built only when there is both a chart model and a current chart id, which is why
  // chart_id can be dereferenced below once built holds a value.
  const std::optional<std::int32_t> chart_id = current_toolbar_chart_id();
  std::optional<chart::ChartCommand> built;
  if (const pane_ui::ToolbarChart* shown = record.chart_state->chart.get(); shown && chart_id)
    built = named_chart_command(named.name, text_target(*chart_id), shown->styled());
  bool shapes_changed = false;
  // style points into built, so the other shapes have to be handled before built is moved into the
  // chart's action. The else branch also runs when nothing was built, so a name without a chart
  // command still reaches the program.
  if (const chart::Font* style = text_style_of(built)) {
    // The text shapes beside the chart take the same bold and italic as its text.
    if (auto application = current_application(); application && *application)
      shapes_changed = set_text_style_beside_charts(application->get(), *style);
  } else if (const MsoCommandExecutor& execute = mso_command_executor()) {
    // Nothing of the chart's text changes the other shapes: the program's own command does.
    execute(named.mso_name);
  }
  if (built) {
    // With the shapes beside it changed, the chart joins their undo entry.
    run_toolbar_button(record, window, *chart_id, ChartAction{ChartAction::Edit{std::move(*built)}},
                       shapes_changed);
  }
}

// Our charts still in the program's own selection: the ones the toolbar does not serve, such as a
// locked chart, whose routed group command was cancelled for the program all the same.
std::vector<std::int32_t> charts_in_program_selection() {
  std::vector<std::int32_t> ids;
  auto application = current_application();
  if (!application) return ids;
  // A selection that cannot be read gives an empty list, which the caller treats as nothing to do.
  if (auto selected = selected_shapes(application->get())) {
    for (const SelectedShape& shape : *selected)
      if (shape.holds_chart) ids.push_back(shape.chart_id);
  }
  return ids;
}

void run_shape_command(ToolbarWindowRecord& record, HWND window,
                       const ToolbarShapeCommand& command) {
  const std::optional<std::vector<std::int32_t>> ids = served_chart_ids();
  // Without served charts only a group command goes on; named commands and text size steps end
  // here.
  if (!ids || ids->empty()) {
    // A group command the program was kept from running still reaches the charts it selected.
    if (const auto* group = std::get_if<ToolbarShapeCommand::Application>(&command.kind)) {
      const std::vector<std::int32_t> selected = charts_in_program_selection();
      const MsoCommandRunner& run = mso_command_runner();
      if (!selected.empty() && run) run(selected, group->command);
    }
    return;
  }
  // Exactly one branch is compiled for each kind of command. The runner and the executor are
  // tested before use because either may be unset.
  std::visit(
      [&](const auto& kind) {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, ToolbarShapeCommand::Application>) {
          if (const MsoCommandRunner& run = mso_command_runner()) run(*ids, kind.command);
        } else if constexpr (std::is_same_v<T, ToolbarShapeCommand::Named>) {
          run_named_command(record, window, kind);
        } else if constexpr (std::is_same_v<T, ToolbarShapeCommand::TextSizeStep>) {
          // The result is ignored on purpose of flow: the program's command is executed whether or
          // not the overlay took the step.
          step_overlay_text_size(kind.grow);
          if (const MsoCommandExecutor& execute = mso_command_executor()) execute(kind.mso_name);
        }
      },
      command.kind);
}

}  // namespace

// The queue belongs to the calling thread, so commands must be added on the same thread that later
// runs run_shape_commands. The key and font queues below follow the same rule.
std::deque<ToolbarShapeCommand>& shape_commands() {
  thread_local std::deque<ToolbarShapeCommand> commands;
  return commands;
}

std::optional<chart::ChartCommand> named_chart_command(std::string_view name,
                                                       const chart::MenuTarget& target,
                                                       const chart::StyledChart& chart) {
  // Goes through the catalogue in order and does not stop at the first matching id: an entry that
  // is unavailable, disabled or gives something other than an edit is passed over, and a later
  // entry with the same id may still answer.
  for (const chart::ChartAction& entry : chart::chart_menu_items()) {
    if (entry.id != name || !chart::action_available(entry, target, chart)) continue;
    if (!entry.state(target, chart).enabled) continue;
    chart::MenuAction action = entry.command(target, chart);
    if (auto* edit = std::get_if<chart::MenuAction::Edit>(&action.action))
      return std::move(edit->command);
  }
  return std::nullopt;
}

bool set_text_style_beside_charts(IDispatch* application, const chart::Font& font) {
  if (!font.bold && !font.italic) return false;
  // The text shapes are collected before anything is changed, so that no undo entry is started
  // when there is nothing to set.
  std::vector<ComPtr<IDispatch>> text_shapes;
  if (auto shapes = selection_shape_range(application)) {
    for (ComPtr<IDispatch>& shape : *shapes) {
      auto has_text = dispatch_get_i32(shape.get(), "HasTextFrame");
      // Compared with zero because an Office true arrives as -1. A shape whose property cannot be
      // read is left out.
      if (has_text && *has_text != 0) text_shapes.push_back(std::move(shape));
    }
  }
  if (text_shapes.empty()) return false;
  // Has to come before the first put, so that the shapes' changes fall into the new entry. The
  // chart's own edit joins it when this function returns true.
  start_undo_entry(application);
  bool changed = false;
  for (const ComPtr<IDispatch>& shape : text_shapes) {
    // One shape that refuses the style does not stop the rest; the result is true once at least
    // one shape took it.
    if (auto set = put_text_style(shape.get(), font); !set) {
      write_addin_log(fmt::format("chart toolbar: a shape beside ours not set bold or italic: {}",
                                  set.error().log_form()));
      continue;
    }
    changed = true;
  }
  return changed;
}

std::deque<ToolbarKeyCommand>& toolbar_key_commands() {
  thread_local std::deque<ToolbarKeyCommand> keys;
  return keys;
}

std::deque<FontEntry>& font_commands() {
  thread_local std::deque<FontEntry> entries;
  return entries;
}

// Maps one key to a command without touching any state; nullopt means the key is not for the
// charts. Alt rules out every key, and Shift rules out every key handled here. With a step of 6,
// Left gives dx -6 and dy 0, while Ctrl+Up gives dx 0 and dy -1.
std::optional<KeyChartCommand> key_chart_command(
    const std::optional<std::vector<std::int32_t>>& selected_ids, std::uint32_t code,
    std::uint32_t modifiers, double step) {
  using Tag = chart::ShapeCommand::Tag;
  if (!selected_ids || selected_ids->empty() || (modifiers & key_alt) != 0) return std::nullopt;
  const bool shift = (modifiers & key_shift) != 0;
  const bool ctrl = (modifiers & key_ctrl) != 0;
  const double by = ctrl ? 1.0 : step;
  chart::ShapeCommand command;
  switch (code) {
    case 'C':
    case 'X':
    case 'D':
      // These letters count only with Ctrl held, so plain typing does not copy, cut or duplicate a
      // chart.
      if (!ctrl || shift) return std::nullopt;
      command.tag = code == 'C' ? Tag::copy : code == 'X' ? Tag::cut : Tag::duplicate;
      break;
    case key_code_left:
    case key_code_right:
    case key_code_up:
    case key_code_down:
      if (shift) return std::nullopt;
      command.tag = Tag::nudge;
      // Right and down are positive; the axis the arrow does not move along stays at zero.
      command.dx = code == key_code_left ? -by : code == key_code_right ? by : 0.0;
      command.dy = code == key_code_up ? -by : code == key_code_down ? by : 0.0;
      break;
    case key_code_delete:
    case key_code_backspace:
      // Unlike the arrows, which Ctrl turns into fine steps, the delete keys work only without
      // modifiers.
      if (shift || ctrl) return std::nullopt;
      command.tag = Tag::remove;
      break;
    default:
      return std::nullopt;
  }
  return KeyChartCommand{*selected_ids, command};
}

std::optional<std::uint32_t> toolbar_key_code(UINT virtual_key) {
  switch (virtual_key) {
    case VK_BACK:
      return key_code_backspace;
    case VK_LEFT:
      return key_code_left;
    case VK_UP:
      return key_code_up;
    case VK_RIGHT:
      return key_code_right;
    case VK_DOWN:
      return key_code_down;
    case VK_DELETE:
      return key_code_delete;
    default:
      // Windows gives letter keys the codes of their capital letters, so they pass through
      // unchanged and match the 'C', 'X' and 'D' cases in key_chart_command.
      if (virtual_key >= 'A' && virtual_key <= 'Z') return virtual_key;
      return std::nullopt;
  }
}

bool step_overlay_text_size(bool grow) {
  ChartOverlaysStandIn& overlays = chart_overlays();
  if (!overlays.main) return false;
  const ChartOverlaysStandIn::MainHost& host = *overlays.main;
  // All four conditions must hold: the overlay is shown, its model is not in use, it is
  // interactive and no drag is running.
  if (!host.shown || !host.model_free || !host.interactive || host.drag_running) return false;
  if (!overlay_step_text_size(grow)) return false;
  ++overlays.handle_moves;  // the change goes to the slide's shapes
  // The overlay is looked up again after the step, and a present is counted only while its model
  // is free.
  if (overlays.main && overlays.main->model_free) ++overlays.presents;
  return true;
}

// Returns false, leaving the queue alone, when no chart is selected. The entry is queued before
// the message is posted; without a toolbar window it stays queued until the next
// run_shape_commands.
bool queue_font_command(FontEntry entry) {
  if (!charts_selected()) return false;
  font_commands().push_back(std::move(entry));
  if (HWND toolbar = toolbar_window()) PostMessageW(toolbar, WM_APP + 7, 0, 0);
  return true;
}

std::optional<chart::ChartCommand> font_chart_command(const FontEntry& entry,
                                                      const chart::MenuTarget& target,
                                                      const chart::StyledChart* chart) {
  chart::Font font;
  if (const float* size = std::get_if<float>(&entry)) {
    // Must come before the clamp: NaN compares false with both limits and would pass through it.
    // Infinity is refused too, not cut to the largest size.
    if (!std::isfinite(*size)) return std::nullopt;
    font.size = std::clamp(*size, smallest_font_size, largest_font_size);
  } else {
    std::string face = trimmed(std::get<std::string>(entry));
    if (face.empty()) return std::nullopt;
    font.family = std::move(face);
  }
  // With a chart model the target is resolved to its text element. Without one, only the chart as
  // a whole can be addressed, and a target inside the chart gives no command.
  std::optional<chart::Element> element;
  if (chart != nullptr) {
    element = chart::text_element_key(target, *chart);
  } else if (const auto* hit = std::get_if<chart::HitTarget>(&target);
             hit != nullptr && std::holds_alternative<chart::HitTarget::Chart>(hit->target)) {
    element = chart::Element{chart::Element::Chart{}};
  }
  if (!element) return std::nullopt;
  chart::Format format;
  // Only the size or the family is set in this font, depending on what the entry holds.
  format.font = std::move(font);
  return chart::ChartCommand{chart::ChartCommand::Format{*element, std::move(format)}};
}

void run_shape_commands(ToolbarWindowRecord& record, HWND window,
                        const std::function<void()>& drain_routed) {
  // 1. The keys the hook took, as moves, deletes, copies of the selected charts.
  std::deque<ToolbarKeyCommand> keys;
  // The keys leave the queue even when no application is found; they are then dropped, not
  // replayed later.
  keys.swap(toolbar_key_commands());
  if (auto application = current_application()) {
    // The grid is read once for the whole batch of keys.
    const double grid = presentation_grid_distance(application->get());
    const MsoCommandRunner& run = mso_command_runner();
    for (const ToolbarKeyCommand& key : keys) {
      // The served ids are read anew for each key, since the command before it may have changed
      // the selection.
      auto command = key_chart_command(served_chart_ids(), key.code, key.modifiers, grid);
      if (command && run) run(command->ids, command->command);
    }
  }
  // 2. The program's own commands routed to our charts; those queued meanwhile wait for the next
  // message.
  if (drain_routed) drain_routed();
  std::deque<ToolbarShapeCommand> commands;
  commands.swap(shape_commands());
  for (const ToolbarShapeCommand& command : commands)
    run_shape_command(record, window, command);
  // 3. The font boxes' faces and sizes on the text target.
  std::deque<FontEntry> fonts;
  fonts.swap(font_commands());
  for (const FontEntry& entry : fonts) {
    // Looked up per entry, because an earlier command may have changed the current chart; an entry
    // without one is dropped.
    const std::optional<std::int32_t> chart_id = current_toolbar_chart_id();
    if (!chart_id) continue;
    std::optional<chart::ChartCommand> command;
    if (const pane_ui::ToolbarChart* shown = record.chart_state->chart.get()) {
      // A named local keeps the styled chart alive while font_chart_command reads it through the
      // pointer.
      const chart::StyledChart styled = shown->styled();
      command = font_chart_command(entry, text_target(*chart_id), &styled);
    } else {
      command = font_chart_command(entry, text_target(*chart_id), nullptr);
    }
    if (!command) continue;
    run_toolbar_button(record, window, *chart_id,
                       ChartAction{ChartAction::Edit{std::move(*command)}});
  }
  // 4.
  refresh_toolbar(record, window);
}

}  // namespace corvella::windows

// The overlay window's pointer, key and focus messages on one host: the model's pointer and
// typing operations, the mouse capture, text edits opened by a double click, the cursor, and
// afterwards the raised events and the redraw.
#include <algorithm>
#include <string_view>
#include <utility>

#include <chart/axis_preview.h>
#include <chart/numbers.h>
#include <chart/overlay_input.h>
#include <desktop/input.h>
#include <pane_ui/window_surface.h>

#include "chart_handles/chart_handles.h"
#include "chart_menu/chart_menu.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/toolbar_window_proc.h"
#include "chart_toolbar/window_record.h"
#include "datasheet/datasheet.h"

namespace corvella::windows {

namespace {

double layer_scale(const OverlayHost& host) {
  if (host.attached == nullptr) return 1.0;
  return static_cast<double>(std::max<UINT>(GetDpiForWindow(host.attached), 96)) / 96.0;
}

chart::PixelPoint local_point(const OverlayHost& host, POINT at) {
  const auto [x, y] = overlay_point_to_local(host, at.x, at.y);
  return {static_cast<float>(x), static_cast<float>(y)};
}

bool model_idle(const chart::OverlayModel& model) {
  return !model.frame_drag && !model.pressed && !model.preview_slot && !model.edit &&
         model.press == chart::ChartPress::none;
}

void take_capture(OverlayHost& host) {
  if (host.attached == nullptr) return;
  overlay_registry().captured = &host;
  SetCapture(host.attached);
}

void set_shape_cursor(const OverlayHost& host) {
  set_pointer_cursor(overlay_pointer_target(host.model));
}

// The text a label shows now: its wording on the chart, else its stored one.
std::string label_text(const chart::OverlayModel& model, std::uint64_t series,
                       std::uint64_t point) {
  const std::array<std::uint64_t, 2> key{series, point};
  for (const chart::ShownText& shown : model.shown)
    if (shown.key == key) return shown.text;
  for (const chart::StoredWording& stored : model.wordings)
    if (const auto* label = std::get_if<chart::TextAt::Label>(&stored.target.kind))
      if (label->series == series && label->category == point) return stored.text;
  if (model.layout)
    for (const chart::LabelHandle& label : model.layout->labels)
      if (label.series == series && label.point == point) return label.text;
  return {};
}

// A value as a number edit starts: in the chart's decimals and magnitude, without the thousands
// separators (a typed number reads without them), its decimal point the user's.
std::string number_edit_text(const chart::HandleModel& layout, double value,
                             const chart::NumberSeparators& separators) {
  const chart::Style& style = layout.chart.style;
  std::string text = chart::format_number(value, style.decimals, style.magnitude);
  text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  if (const std::size_t point = text.find('.'); point != std::string::npos)
    text.replace(point, 1, separators.decimal.empty() ? "." : separators.decimal);
  return text;
}

// The value a level, value or average line stands at: a value line's own, else where the line
// is drawn on the value axis; none for other annotations.
std::optional<double> line_value(const chart::HandleModel& layout, std::uint64_t index) {
  const std::vector<chart::Annotation>& list = layout.chart.style.annotations;
  if (index >= list.size()) return std::nullopt;
  const chart::Annotation& annotation = list[index];
  if (const auto* value = std::get_if<chart::Annotation::Value>(&annotation.kind))
    return value->value;
  if (!std::holds_alternative<chart::Annotation::Level>(annotation.kind) &&
      !std::holds_alternative<chart::Annotation::Average>(annotation.kind))
    return std::nullopt;
  for (const chart::AnnotationSegment& segment : layout.segments)
    if (segment.annotation == index)
      return chart::axis_position(layout.frame, (segment.x0 + segment.x1) / 2,
                                  (segment.y0 + segment.y1) / 2)
          .second;
  return std::nullopt;
}

void open_edit(OverlayHost& host, chart::OverlayEdit edit) {
  edit.all_selected = true;
  host.model.edit = std::move(edit);
  host.model.tip.reset();
  if (host.model.events) host.model.events(chart::OverlayEvent{chart::OverlayEvent::Focus{true}});
  if (host.model.sync_ui) host.model.sync_ui();
}

enum class DoubleClick { done, press, data_sheet };

// How a difference shows next when its end is double-clicked: percent, then the absolute
// difference, then the percentage going back, then percent again.
chart::DifferenceMode next_difference_mode(chart::DifferenceMode mode) {
  switch (mode) {
    case chart::DifferenceMode::percent:
      return chart::DifferenceMode::absolute;
    case chart::DifferenceMode::absolute:
      return chart::DifferenceMode::percent_back;
    default:
      return chart::DifferenceMode::percent;
  }
}

// A double click on a difference (of one series, or between two points) shows it the next way,
// as one chart command; any other annotation is pressed instead.
DoubleClick cycle_difference(OverlayHost& host, std::uint64_t index) {
  chart::OverlayModel& model = host.model;
  const std::vector<chart::Annotation>& list = model.layout->chart.style.annotations;
  if (index >= list.size()) return DoubleClick::press;
  chart::Annotation next = list[index];
  if (auto* difference = std::get_if<chart::Annotation::Difference>(&next.kind))
    difference->mode = next_difference_mode(difference->mode);
  else if (auto* level = std::get_if<chart::Annotation::LevelDifference>(&next.kind))
    level->mode = next_difference_mode(level->mode);
  else
    return DoubleClick::press;
  chart::MenuAction action{chart::MenuAction::Edit{
      chart::ChartCommand{chart::ChartCommand::Replace{std::move(next), index}}}};
  if (model.events) model.events(chart::OverlayEvent{chart::OverlayEvent::Action{action}});
  model.tip.reset();
  if (model.sync_ui) model.sync_ui();
  return DoubleClick::done;
}

DoubleClick double_click(OverlayHost& host, chart::PixelPoint at) {
  chart::OverlayModel& model = host.model;
  model.pressed.reset();
  if (!model.layout) return DoubleClick::press;
  const chart::GripId grip = chart::handle_at_point(model, at);
  if (grip.kind == chart::grip::nothing) {
    const double scale = std::max(model.view.scale_x, 0.01);
    const double x = (at.x - model.view.origin_x) / scale;
    const double y =
        (at.y - model.view.origin_y) / (model.view.scale_y != 0 ? model.view.scale_y : 1);
    if (!model.geometry || model.mirrored_drags || chart::point_in_rects(model.pass_through, x, y))
      return DoubleClick::press;
    const std::optional<chart::HitTarget> found = chart::hit_test(*model.geometry, x, y, 4 / scale);
    if (!found) return DoubleClick::data_sheet;
    if (const auto* annotation = std::get_if<chart::HitTarget::Annotation>(&found->target))
      return cycle_difference(host, annotation->index);
    return DoubleClick::press;
  }
  if (grip.kind == chart::grip::annotation_end || grip.kind == chart::grip::connector_end)
    return cycle_difference(host, grip.first);
  if (grip.kind == chart::grip::label) {
    const chart::ChartKind kind = model.layout->chart.data.kind;
    if (kind == chart::ChartKind::waterfall || kind == chart::ChartKind::scatter ||
        kind == chart::ChartKind::bubble)
      return DoubleClick::press;
    chart::OverlayEdit edit;
    edit.kind = chart::edit_kind::wording;
    edit.key = {grip.first, grip.second};
    edit.text = label_text(model, grip.first, grip.second);
    open_edit(host, std::move(edit));
    return DoubleClick::done;
  }
  if (grip.kind == chart::grip::annotation_line) {
    std::optional<double> value = line_value(*model.layout, grip.first);
    if (!value) return DoubleClick::press;
    chart::OverlayEdit edit;
    edit.kind = chart::edit_kind::line_value;
    edit.key = {grip.first, 0};
    edit.separators = corvella::windows::user_number_separators();
    edit.text = number_edit_text(*model.layout, *value, edit.separators);
    open_edit(host, std::move(edit));
    return DoubleClick::done;
  }
  if (grip.kind == chart::grip::scale || grip.kind == chart::grip::second_scale) {
    const bool second = grip.kind == chart::grip::second_scale;
    const chart::AxisScaleFacts& facts = second ? model.layout->second : model.layout->primary;
    const std::optional<chart::AxisMapping> mapping = chart::axis_mapping(*model.layout, second);
    if (!facts.present || !mapping) return DoubleClick::press;
    chart::OverlayEdit edit;
    edit.kind = chart::edit_kind::axis_maximum;
    edit.axis = second ? 1 : 0;
    edit.separators = corvella::windows::user_number_separators();
    edit.text = number_edit_text(*model.layout, mapping->range[1], edit.separators);
    open_edit(host, std::move(edit));
    return DoubleClick::done;
  }
  if (grip.kind == chart::grip::plot_side) {
    // A plot placed by hand goes back to the automatic layout; never a press.
    const chart::Layout& layout = model.layout->chart.style.layout;
    if (layout.plot) {
      chart::Layout automatic;
      automatic.keep_plot_width = layout.keep_plot_width;
      chart::MenuAction action{
          chart::MenuAction::Edit{chart::ChartCommand{chart::ChartCommand::Layout{automatic}}}};
      if (model.events) model.events(chart::OverlayEvent{chart::OverlayEvent::Action{action}});
    }
    return DoubleClick::done;
  }
  return DoubleClick::press;
}

void present_if_needed(OverlayHost& host) {
  if (!host.model_in_use && host.shown) render_and_present(host);
}

void repaint_chart_toolbar() {
  HWND toolbar = toolbar_window();
  if (toolbar == nullptr) return;
  if (ToolbarWindowRecord* record = toolbar_record_of(toolbar)) paint_toolbar(*record, toolbar);
}

// The program's slide view beneath the overlay window at a screen point: the first visible sibling
// below it of class "mdiClass" whose rectangle holds the point.
HWND slide_view_beneath(HWND overlay, POINT at) {
  for (HWND below = GetWindow(overlay, GW_HWNDNEXT); below != nullptr;
       below = GetWindow(below, GW_HWNDNEXT)) {
    RECT box{};
    if (IsWindowVisible(below) == FALSE || GetWindowRect(below, &box) == FALSE) continue;
    if (at.x < box.left || at.x >= box.right || at.y < box.top || at.y >= box.bottom) continue;
    char16_t name[65] = {};
    const int length = GetClassNameW(below, name, 65);
    if (std::u16string_view(name, static_cast<std::size_t>(std::max(length, 0))) == u"mdiClass")
      return below;
    return nullptr;
  }
  return nullptr;
}

// A press the overlay took never reaches the slide view, which would have taken the keyboard
// focus with it; the keys on the pressed chart (arrows, Delete) are read in the slide view, so the
// focus goes there unless it is already in a slide view or the overlay edits a text.
void focus_slide_view(const OverlayHost& host, HWND overlay, POINT at) {
  if (host.model.edit) return;
  HWND focus = GetFocus();
  char16_t name[65] = {};
  const int length = focus != nullptr ? GetClassNameW(focus, name, 65) : 0;
  if (std::u16string_view(name, static_cast<std::size_t>(std::max(length, 0))) == u"mdiClass")
    return;
  if (HWND view = slide_view_beneath(overlay, at)) SetFocus(view);
}

bool work_pending() {
  const OverlayRequests& requests = overlay_requests();
  return !overlay_handover().actions.empty() || overlay_handover().mirror_batch.has_value() ||
         requests.box_change.has_value();
}

}  // namespace

std::pair<double, double> overlay_point_to_local(const OverlayHost& host, std::int32_t x,
                                                 std::int32_t y) {
  const POINT origin = host.origin.value_or(POINT{0, 0});
  const double scale = layer_scale(host);
  return {static_cast<float>((x - origin.x) / scale), static_cast<float>((y - origin.y) / scale)};
}

bool overlay_window_input(OverlayHost& host, HWND window, UINT message, WPARAM wparam, POINT at) {
  if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) hide_chart_menu();
  if (host.model_in_use) return false;
  overlay_event_queue(host);  // the model's events reach the host's queue
  chart::OverlayModel& model = host.model;
  host.model_in_use = true;
  const chart::PixelPoint point = local_point(host, at);
  const auto release = [&host] { host.model_in_use = false; };

  switch (message) {
    case WM_KILLFOCUS:
      if (model.edit) {
        chart::commit_overlay_edit(model);
        if (model.edit) {
          model.edit.reset();
          if (model.events) model.events(chart::OverlayEvent{chart::OverlayEvent::Focus{false}});
          if (model.sync_ui) model.sync_ui();
        }
      }
      break;
    case WM_KEYDOWN:
      if (wparam == VK_BACK) chart::overlay_type_char(model, chart::key_backspace);
      if (wparam == VK_RETURN) chart::overlay_type_char(model, chart::key_return);
      if (wparam == VK_ESCAPE) chart::overlay_type_char(model, chart::key_escape);
      break;
    case WM_CHAR: {
      // A character beyond the first plane comes as its UTF-16 pair in two WM_CHARs (the emoji
      // panel's and input methods' way): the first half waits for the second, and the pair is
      // typed as one character, as the pane's windows take them; a half without its partner is
      // dropped. Which characters are text is the pane's one rule too: with Ctrl and Alt held
      // (AltGr, as Windows reports it) a character is typed, with Ctrl alone it is a shortcut's.
      const pane_ui::HeldModifiers held = pane_ui::held_modifiers();
      WPARAM code = wparam;
      const char16_t high = std::exchange(host.high_surrogate, char16_t{0});
      if (code >= 0xD800 && code <= 0xDBFF) {
        if (pane_ui::modifiers_type_text(held)) host.high_surrogate = static_cast<char16_t>(code);
        break;
      }
      if (code >= 0xDC00 && code <= 0xDFFF && high != 0)
        code = 0x10000 + ((WPARAM(high) - 0xD800) << 10) + (code - 0xDC00);
      if (pane_ui::typed_char_accepted(code, held))
        chart::overlay_type_char(model, static_cast<char32_t>(code));
      break;
    }
    case WM_MOUSEMOVE: {
      OverlayRegistry& registry = overlay_registry();
      if (registry.leave_tracking != window) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window, 0};
        if (TrackMouseEvent(&track)) registry.leave_tracking = window;
      }
      chart::overlay_track_pointer(model, point);
      note_overlay_pointer(host, point);
      set_shape_cursor(host);
      break;
    }
    case WM_LBUTTONDOWN: {
      const bool extend = (wparam & (MK_SHIFT | MK_CONTROL)) != 0;
      if (chart::overlay_pointer_down(model, point, extend) ||
          chart::overlay_press_on_chart(model, point, extend))
        take_capture(host);
      break;
    }
    case WM_LBUTTONUP:
      chart::overlay_pointer_up(model, point);
      if (overlay_registry().captured == &host) {
        overlay_registry().captured = nullptr;
        ReleaseCapture();
      }
      set_shape_cursor(host);
      break;
    case WM_LBUTTONDBLCLK: {
      const DoubleClick outcome = double_click(host, point);
      if (outcome == DoubleClick::data_sheet) {
        release();
        queue_toolbar_action(host, chart::MenuAction{chart::MenuAction::Data{}}, false);
        run_overlay_events(host);
        return true;
      }
      if (outcome == DoubleClick::press && chart::overlay_pointer_down(model, point, false))
        take_capture(host);
      break;
    }
    case WM_RBUTTONDOWN:
      break;
    case WM_RBUTTONUP:
      release();
      if (host.chart_key) open_chart_menu(static_cast<std::int32_t>(*host.chart_key), at.x, at.y);
      return true;
    case WM_CAPTURECHANGED:
      if (!model_idle(model) && !model.edit) chart::overlay_pointer_up(model, point);
      break;
    default:
      release();
      return false;
  }

  release();
  if (message == WM_LBUTTONDOWN) focus_slide_view(host, window, at);
  run_overlay_events(host);
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) hand_selection_to_toolbar();
  if (host.area && model_idle(model) && !model.drag_shown) set_overlay_area(host, std::nullopt);
  if (message == WM_LBUTTONUP && work_pending()) {
    overlay_requests().redraw_chart_windows = true;
  } else {
    present_if_needed(host);
  }
  repaint_chart_toolbar();
  return true;
}

}  // namespace corvella::windows

/*
 * Turns the last noted pointer position into hover feedback over charts: an overlay shown, kept or
 * hidden, or the position passed on to the chart windows. on_toolbar_pointer consumes the note and
 * asks the controller whether it has a current chart; without one, toolbar_pointer_event gathers
 * the surroundings, lets pointer_decision choose and then acts on the choice. Decisions are made
 * inside with_toolbar_controller, while the callbacks that show or hide windows run after it has
 * returned. The accessors hold thread-local state, so the code that fills a note or a callback
 * must run on the same thread as the code that reads it.
 */
#include "chart_toolbar/toolbar_pointer.h"

#include <chrono>
#include <string>
#include <utility>

#include "base/spans.h"
#include "bridge/dispatch.h"
#include "chart_toolbar/toolbar_paint.h"

namespace corvella::windows {
namespace {

// A leave reads the hover record and clears it, so a second leave in a row hides nothing.
PointerDecision leave_decision(ToolbarController& controller) {
  PointerDecision decision{PointerDecision::Kind::Leave};
  decision.was_hovering = controller.hover.set;
  decision.chart_id = controller.hover.chart_id;
  // Only the flag is dropped. The id and rectangle keep their old values, so chart_id in a leave
  // decision counts only when was_hovering is true.
  controller.hover.set = false;
  return decision;
}

void hide_hover_overlays(const ToolbarPointerNeighbours& neighbours) {
  if (neighbours.hide_main_overlay) neighbours.hide_main_overlay();
  if (neighbours.hide_slot_overlays) neighbours.hide_slot_overlays();
}

}  // namespace

LastPointer& last_pointer() {
  thread_local LastPointer pointer;
  return pointer;
}

HWND& last_slide_view_window() {
  thread_local HWND window = nullptr;
  return window;
}

HWND& chart_menu_window() {
  thread_local HWND window = nullptr;
  return window;
}

// Starts at 2, the one value pointer_context reads as no button held.
std::int32_t& input_drag_state() {
  thread_local std::int32_t state = 2;
  return state;
}

ToolbarPointerNeighbours& toolbar_pointer_neighbours() {
  thread_local ToolbarPointerNeighbours neighbours;
  return neighbours;
}

// Besides describing the pointer, this remembers the window as the last slide view when its class
// matches, so a call has a lasting effect on the thread.
PointerContext pointer_context(std::int32_t x, std::int32_t y, HWND window) {
  PointerContext context{x, y};
  const std::u16string name = window_class_of(window);
  if (name == u"mdiClass") {
    context.kind = PointerWindowKind::SlideView;
    last_slide_view_window() = window;
  } else if (name == u"CorvellaChartOverlay") {
    context.kind = PointerWindowKind::ChartOverlay;
  }
  HWND menu = chart_menu_window();
  // The null test comes first because the other two need a window. A menu window that exists but
  // is hidden, or has no user data, does not count as open.
  context.menu_open = menu != nullptr && GetWindowLongPtrW(menu, GWLP_USERDATA) != 0 &&
                      IsWindowVisible(menu) != FALSE;
  context.button_held = input_drag_state() != 2;
  return context;
}

// Chooses without showing anything itself, but it does change controller.hover: a leave clears it
// and a Show fills it.
PointerDecision pointer_decision(ToolbarController& controller, const PointerHitTests& tests,
                                 const PointerContext& context,
                                 std::optional<std::int32_t> overlay_chart, OverlayShowing showing,
                                 ViewAreaAnswer area) {
  using Kind = PointerDecision::Kind;
  // These cases return before the hover record is touched, so an overlay already recorded stays
  // recorded.
  if (controller.current_chart || context.menu_open || controller.anchor.set) return {};
  if (context.button_held || context.kind == PointerWindowKind::Other)
    return leave_decision(controller);
  std::optional<ChartUnderPointer> hit;
  if (tests.hit_chart_at) hit = tests.hit_chart_at(context.x, context.y);
  if (!hit) return leave_decision(controller);
  const ToolbarHover& hover = controller.hover;
  const std::array<std::int32_t, 4> rect{hit->rect.left, hit->rect.top, hit->rect.right,
                                         hit->rect.bottom};
  // The rectangle is compared as well as the id: a chart whose left edge went from 100 to 120
  // under a still pointer fails this test and gets its overlay placed again. An overlay showing as
  // Interactive also fails it.
  if (hover.set && hover.chart_id == hit->chart_id && hover.rect == rect &&
      overlay_chart == hit->chart_id && showing == OverlayShowing::Other) {
    return {Kind::SameChart};
  }
  if (context.kind == PointerWindowKind::SlideView) {
    if (area == ViewAreaAnswer::None) return leave_decision(controller);
    // The hover record is still unchanged here, so the caller can find the area and simply ask
    // again from the start.
    if (area == ViewAreaAnswer::Unknown) return {Kind::NeedArea};
  }
  std::optional<HoverOverlay> data;
  if (tests.hover_overlay_for) data = tests.hover_overlay_for(*hit);
  if (!data) return leave_decision(controller);
  // Recorded only once overlay data exists; otherwise the next event could take the chart for one
  // already shown.
  controller.hover = {true, hit->chart_id, rect};
  PointerDecision decision{Kind::Show};
  decision.overlay = *data;
  return decision;
}

void toolbar_pointer_event(HWND toolbar, std::int32_t x, std::int32_t y, HWND window) {
  using Kind = PointerDecision::Kind;
  const ToolbarPointerNeighbours& neighbours = toolbar_pointer_neighbours();
  const PointerContext context = pointer_context(x, y, window);
  std::optional<std::int32_t> overlay_chart;
  OverlayShowing showing = OverlayShowing::NoChart;
  // Read before the controller is entered, so the decision works on one fixed picture of the main
  // overlay.
  if (neighbours.main_overlay_chart) {
    if (auto shown = neighbours.main_overlay_chart()) {
      overlay_chart = shown->first;
      showing = shown->second ? OverlayShowing::Interactive : OverlayShowing::Other;
    }
  }
  const auto decide = [&](ViewAreaAnswer area) {
    return with_toolbar_controller([&](ToolbarController& controller) {
      if (!neighbours.application_known || !neighbours.application_known())
        return leave_decision(controller);
      return pointer_decision(controller, neighbours.tests, context, overlay_chart, showing, area);
    });
  };
  // The first pass asks without knowing the area, and view_area_at runs only if the answer depends
  // on it. The second pass gets Found or None, neither of which leads to NeedArea, so two passes
  // are enough.
  std::optional<PointerDecision> decision = decide(ViewAreaAnswer::Unknown);
  if (decision && decision->kind == Kind::NeedArea) {
    const bool found = view_area_at(toolbar, POINT{x, y}).has_value();
    decision = decide(found ? ViewAreaAnswer::Found : ViewAreaAnswer::None);
  }
  if (!decision) return;
  switch (decision->kind) {
    case Kind::Show:
      if (neighbours.show_main_overlay) neighbours.show_main_overlay(decision->overlay, false);
      // A newly shown overlay gets the pointer position too, after it is shown.
      [[fallthrough]];
    case Kind::SameChart:
      if (neighbours.pointer_to_chart_windows) neighbours.pointer_to_chart_windows(x, y);
      break;
    case Kind::Leave:
      if (decision->was_hovering) hide_hover_overlays(neighbours);
      break;
    case Kind::Ignore:
    case Kind::NeedArea:
      break;
  }
}

void on_toolbar_pointer(HWND toolbar) {
  LastPointer& pointer = last_pointer();
  // Cleared before anything else, even if there turns out to be no note. Taking the note out means
  // a second message without a new note does nothing.
  pointer.posted = false;
  const std::optional<PointerNote> note = std::exchange(pointer.note, std::nullopt);
  if (!note) return;
  enum class Mode : std::uint8_t { NoChart, ChartAlone, ChartWithSelection };
  const std::optional<Mode> mode = with_toolbar_controller([](ToolbarController& controller) {
    if (!controller.current_chart) return Mode::NoChart;
    return controller.current_chart->chart_ids.empty() ? Mode::ChartAlone
                                                       : Mode::ChartWithSelection;
  });
  // No answer from the controller drops this position; the note is already consumed and is not put
  // back.
  if (!mode) return;
  const ToolbarPointerNeighbours& neighbours = toolbar_pointer_neighbours();
  if (*mode == Mode::NoChart) {
    if (neighbours.layout_host_shown && neighbours.layout_host_shown() &&
        neighbours.hide_layout_host)
      neighbours.hide_layout_host();
    toolbar_pointer_event(toolbar, note->x, note->y, note->window);
    return;
  }
  if (*mode == Mode::ChartAlone) {
    const auto started = std::chrono::steady_clock::now();
    // The span gets the difference of two readings: 40 before and 43 after records 3 calls.
    const std::uint64_t calls = dispatch_call_count();
    if (neighbours.pointer_to_chart_windows) neighbours.pointer_to_chart_windows(note->x, note->y);
    const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    record_span("handles: pointer", static_cast<std::uint64_t>(spent.count()),
                dispatch_call_count() - calls);
  }
  // Reached in both modes that have a current chart; ChartAlone has already sent the position to
  // the chart windows by now.
  if (neighbours.chart_hover_pointer)
    neighbours.chart_hover_pointer(toolbar, note->x, note->y, note->window);
}

// Empty in three cases: no current chart, a current chart with a non-empty chart_ids list, or no
// answer from the controller. The final value_or folds the outer optional into the inner one.
std::optional<std::int32_t> current_toolbar_chart_id() {
  return with_toolbar_controller([](ToolbarController& controller) -> std::optional<std::int32_t> {
           if (controller.current_chart && controller.current_chart->chart_ids.empty())
             return controller.current_chart->chart_id;
           return std::nullopt;
         })
      .value_or(std::nullopt);
}

}  // namespace corvella::windows

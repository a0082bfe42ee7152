// The chart data sheet's window procedure and its "Open in Excel".
#include "pane_ui/data_sheet_wnd_proc.hpp"

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QVariant>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "desktop/input.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_wnd_proc.hpp"
#include "pane_ui/ui_window.h"

namespace pane_ui {
namespace {

bool sheet_exclusive(const DataSheetWindowState& state) {
  return state.in_use >= DataSheetWindowState::changing;
}

// Holds the state's guard exclusively while it lives; false when the guard was taken.
class SheetStateChange {
 public:
  explicit SheetStateChange(DataSheetWindowState& state) : state_(state) {
    if (state_.in_use == 0) {
      state_.in_use = DataSheetWindowState::changing;
      held_ = true;
    }
  }
  ~SheetStateChange() {
    if (held_) state_.in_use = 0;
  }
  SheetStateChange(const SheetStateChange&) = delete;
  SheetStateChange& operator=(const SheetStateChange&) = delete;
  explicit operator bool() const { return held_; }

 private:
  DataSheetWindowState& state_;
  bool held_ = false;
};

template <class Deliver>
bool sheet_if_idle(DataSheetWindowState& state, Deliver&& deliver) {
  SheetStateChange change(state);
  if (!change) return false;
  deliver();
  return true;
}

QObject* sheet_root(const DataSheetWindowState& state) {
  return state.surface.window ? state.surface.window->root() : nullptr;
}

void set_status(DataSheetWindowState& state, const QString& text) {
  if (sheet_exclusive(state)) return;
  if (QObject* root = sheet_root(state)) root->setProperty("message", text);
}

// A logical length at the scale as whole pixels: saturated at the largest 32-bit value, NaN 0.
std::int32_t saturated_pixels(double logical, double scale) {
  const double pixels = std::round(logical * scale);
  if (std::isnan(pixels)) return 0;
  if (pixels >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (pixels <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(pixels);
}

void handle_sheet_events(DataSheetWindowState& state, HWND hwnd) {
  // The queue is taken whole first: a handler may queue more (they wait for the next pass).
  std::deque<DataSheetEvent> events;
  events.swap(*state.events);
  for (DataSheetEvent& event : events) {
    if (state.gone) return;  // an object-model call took the window along
    switch (event.kind) {
      case DataSheetEvent::Kind::changed:
        if (state.host) state.host->keep_pending(std::move(event.grid));
        SetTimer(hwnd, data_sheet_write_timer, data_sheet_write_delay_ms, nullptr);
        break;
      case DataSheetEvent::Kind::close:
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        break;
      case DataSheetEvent::Kind::open_in_excel:
        open_in_excel(state, hwnd);
        break;
    }
  }
}

// The client area follows the component's preferred size.
void follow_component_size(DataSheetWindowState& state, HWND hwnd) {
  if (sheet_exclusive(state) || !state.host) return;
  QObject* root = sheet_root(state);
  if (root == nullptr) return;
  const double width = root->property("grid_width").toDouble();
  const double height =
      root->property("grid_height").toDouble() + root->property("bar_height").toDouble();
  const double scale = window_scale(hwnd);
  RECT client{};
  GetClientRect(hwnd, &client);
  if (saturated_pixels(width, scale) != client.right ||
      saturated_pixels(height, scale) != client.bottom) {
    state.host->resize(hwnd, static_cast<float>(width), static_cast<float>(height));
  }
}

// The cell being edited is committed as Return would commit it, and the changed grid kept for
// writing: the sheet leaving its chart (for another chart, on a click elsewhere, on closing) never
// drops what was typed.
bool commit_cell_edit(DataSheetWindowState& state, HWND hwnd) {
  QObject* root = sheet_root(state);
  if (root == nullptr || !root->property("editing").toBool()) return false;
  const bool committed = sheet_if_idle(
      state, [&] { QMetaObject::invokeMethod(root, "end_edit", Q_ARG(QVariant, QVariant(true))); });
  if (committed) handle_sheet_events(state, hwnd);
  return committed;
}

// The focus leaving the sheet (a press on the slide, on the cell's own chart or another): the
// cell being edited is written to its chart at once, while the chart is still the one the
// presentation shows selected, before the press selects what it lands on and the sheet follows.
void write_on_leaving(DataSheetWindowState& state, HWND hwnd) {
  if (!commit_cell_edit(state, hwnd) || state.gone || !state.host) return;
  kill_window_timer(hwnd, data_sheet_write_timer);
  if (state.host->close_if_gone(hwnd) || state.gone) return;
  state.host->apply(hwnd);
}

LRESULT sheet_after_steps(DataSheetWindowState& state, HWND hwnd) {
  if (state.gone) return 0;
  handle_sheet_events(state, hwnd);
  if (state.gone) return 0;
  follow_component_size(state, hwnd);
  request_sheet_frame(state, hwnd);
  return 0;
}

LRESULT sheet_routed(DataSheetWindowState& state, HWND hwnd, UINT msg, WPARAM wparam,
                     LPARAM lparam) {
  std::optional<LRESULT> answer;
  const bool idle = sheet_if_idle(state, [&] {
    answer = route_input_message(hwnd, msg, wparam, lparam, state.surface, state.input,
                                 WheelRule::always_smooth);
  });
  if (!idle && msg == WM_CHAR) {
    const bool surrogate = wparam >= 0xD800 && wparam <= 0xDFFF;
    if (!surrogate && !typed_char_accepted(wparam, held_modifiers()))
      return sheet_after_steps(state, hwnd);
  }
  if (!idle || !answer) return DefWindowProcW(hwnd, msg, wparam, lparam);
  return sheet_after_steps(state, hwnd);
}

LRESULT sheet_painting(DataSheetWindowState& state, HWND hwnd) {
  PAINTSTRUCT paint{};
  HDC hdc = BeginPaint(hwnd, &paint);
  sheet_if_idle(state, [&] {
    if (state.surface.width > 0 && state.surface.height > 0) {
      render_surface(state.surface);
      blit_surface(hdc, state.surface);
    }
  });
  EndPaint(hwnd, &paint);
  FrameDemand demand;
  demand.state_in_use = state.in_use != 0;
  demand.wheel_scrolling = state.surface.smooth.last_tick.has_value();
  schedule_frame_timer(state.frame_timer, hwnd, frame_timer_next(demand));
  return 0;
}

LRESULT sheet_destruction(DataSheetWindowState* state, HWND hwnd, UINT msg, WPARAM wparam,
                          LPARAM lparam) {
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  if (state->host) state->host->destroyed(hwnd);
  state->gone = true;
  if (state->calls == 0) delete state;  // else the last call working on it frees it
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The sheet's part in the procedure every surface tool window shares.
class SheetSurfaceWindow final : public SurfaceWindow {
 public:
  explicit SheetSurfaceWindow(DataSheetWindowState& state)
      : SurfaceWindow(state.surface, state.frame_timer, state.input), state_(state) {}
  LRESULT routed(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    return sheet_routed(state_, hwnd, msg, wparam, lparam);
  }
  LRESULT after_steps(HWND hwnd) override { return sheet_after_steps(state_, hwnd); }
  LRESULT painting(HWND hwnd) override { return sheet_painting(state_, hwnd); }
  void if_idle(const std::function<void()>& deliver) override { sheet_if_idle(state_, deliver); }
  bool in_use() const override { return state_.in_use != 0; }

 private:
  DataSheetWindowState& state_;
};

LRESULT sheet_handle(DataSheetWindowState& state, HWND hwnd, UINT msg, WPARAM wparam,
                     LPARAM lparam) {
  SheetSurfaceWindow surface_window(state);
  if (msg == WM_KILLFOCUS) write_on_leaving(state, hwnd);
  if (std::optional<LRESULT> answer =
          surface_window_message(surface_window, hwnd, msg, wparam, lparam)) {
    return *answer;
  }
  switch (msg) {
    case WM_CREATE:
      sheet_if_idle(state, [&] { resize_from_client_rect(hwnd, state.surface); });
      InvalidateRect(hwnd, nullptr, FALSE);
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_DESTROY:
      kill_window_timer(hwnd, state.frame_timer.id);
      // Edits still waiting for their delay are written now, the cell being edited with them.
      commit_cell_edit(state, hwnd);
      kill_window_timer(hwnd, data_sheet_write_timer);
      if (state.host) state.host->apply(hwnd);
      return 0;
    case WM_TIMER:
      if (wparam == data_sheet_write_timer) {
        kill_window_timer(hwnd, data_sheet_write_timer);
        if (state.host && state.host->close_if_gone(hwnd)) return 0;
        if (state.gone) return 0;
        if (state.host) state.host->apply(hwnd);
        return sheet_after_steps(state, hwnd);
      }
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_DATA_SHEET_OPENED:
      set_status(state, QString::fromUtf8("Opening the chart\u2019s data\u2026"));
      InvalidateRect(hwnd, nullptr, FALSE);
      UpdateWindow(hwnd);
      if (state.host) state.host->apply(hwnd);
      if (state.gone) return 0;
      set_status(state, QString());
      return sheet_after_steps(state, hwnd);
    case WM_DATA_SHEET_CHECK:
      if (state.host) {
        state.host->check_arrived();
        if (!state.gone) state.host->close_if_gone(hwnd);
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

// One call of the window procedure on the state: the last one out frees a state whose window
// went meanwhile.
class SheetCall {
 public:
  explicit SheetCall(DataSheetWindowState& state) : state_(state) { ++state_.calls; }
  ~SheetCall() {
    if (--state_.calls == 0 && state_.gone) delete &state_;
  }
  SheetCall(const SheetCall&) = delete;
  SheetCall& operator=(const SheetCall&) = delete;

 private:
  DataSheetWindowState& state_;
};

LRESULT CALLBACK data_sheet_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    if (create != nullptr && create->lpCreateParams != nullptr) {
      static_cast<DataSheetWindowState*>(create->lpCreateParams)->adopted = true;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  auto* state = reinterpret_cast<DataSheetWindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (state == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  if (msg == WM_NCDESTROY) return sheet_destruction(state, hwnd, msg, wparam, lparam);
  SheetCall call(*state);
  // The guard as the message found it: restored when a fault unwinds past a handler.
  const int in_use = state->in_use;
  try {
    if (!sheet_exclusive(*state)) update_toolkit();
    return sheet_handle(*state, hwnd, msg, wparam, lparam);
  } catch (...) {
    state->in_use = in_use;
    write_pane_log(fmt::format("datasheet: message {:#x} panicked", msg));
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

std::expected<void, std::string> open_in_excel(DataSheetWindowState& state, HWND hwnd) {
  if (!state.host) return std::unexpected(std::string("the sheet has no chart"));
  state.host->apply(hwnd);
  if (state.gone) return std::unexpected(std::string("the sheet closed with its presentation"));
  std::expected<void, std::string> opened = state.host->open_chart_data();
  if (state.gone) return opened;
  if (!opened) {
    write_pane_log(fmt::format("datasheet: Excel didn't open: {}", opened.error()));
    set_status(state, QStringLiteral("Excel didn't open"));
    return opened;
  }
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  return opened;
}

void request_sheet_frame(DataSheetWindowState& state, HWND hwnd) {
  FrameDemand demand;
  demand.state_in_use = state.in_use != 0;
  demand.wheel_scrolling = state.surface.smooth.last_tick.has_value();
  after_window_event(state.surface, state.frame_timer, hwnd, demand);
}

}  // namespace pane_ui

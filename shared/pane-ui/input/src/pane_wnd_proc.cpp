#include "pane_ui/pane_wnd_proc.hpp"

#include <fmt/format.h>

#include <QList>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>

#include <desktop/gdi.h>
#include <desktop/input.h>

#include "pane_ui/chat_view.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/pane_globals.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace pane_ui {
namespace {

constexpr UINT_PTR preview_timer_id = 2;
constexpr UINT wm_getdlgcode = 0x0087;
constexpr UINT dlgc_all = 0x87;  // arrows, tab, all keys, characters

std::mutex& log_lock() {
  static std::mutex lock;
  return lock;
}
// Installed and asked on the UI thread only.
std::function<bool()>& harness_change_reader() {
  static std::function<bool()> reader;
  return reader;
}
std::function<void(std::string_view)>& log_sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}
void write_log(std::string_view text) {
  std::function<void(std::string_view)> sink;
  {
    std::lock_guard hold(log_lock());
    sink = log_sink();
  }
  if (sink) sink(text);
}

std::mutex& results_lock() {
  static std::mutex lock;
  return lock;
}
std::vector<BackgroundResult>& results_list() {
  static std::vector<BackgroundResult> list;
  return list;
}

bool exclusive(const PaneState& state) {
  return state.in_use >= PaneState::changing;
}

PaneDeckReader* deck_reader(PaneState& state) {
  return dynamic_cast<PaneDeckReader*>(state.host.get());
}

ColorTools* color_tools_of(PaneState& state) {
  return state.surface.window ? state.surface.window->globals().color_tools() : nullptr;
}

FrameDemand frame_demand(const PaneState& state) {
  FrameDemand demand;
  demand.picking_color = state.picking_color;
  demand.commands_waiting = state.queue && !state.queue->empty();
  demand.state_in_use = state.in_use != 0;
  return demand;
}

LRESULT after_steps(PaneState& state, HWND hwnd) {
  if (state.host) state.host->handle_pane_commands(state, hwnd);
  request_pane_frame(state, hwnd);
  return 0;
}

// Runs `deliver` with the guard taken exclusively and answers true; false (nothing delivered)
// when the guard is taken.
template <class Deliver>
bool if_idle(PaneState& state, Deliver&& deliver) {
  PaneStateChange change(state);
  if (!change) return false;
  deliver();
  return true;
}

std::optional<QColor> colour_under_cursor(PaneState& state) {
  PaneDeckReader* reader = deck_reader(state);
  return reader != nullptr ? reader->pixel_under_cursor() : std::nullopt;
}

void post_once(bool& flag, HWND target, UINT msg) {
  if (target == nullptr || flag) return;
  flag = true;
  if (PostMessageW(target, msg, 0, 0) == FALSE) flag = false;
}

// ---- selection refresh ----

LRESULT selection_refresh(PaneState& state, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  pane_thread_values().refresh_posted = false;
  const bool forced = std::exchange(pane_flags().refresh_forced, false);
  if (!forced && IsWindowVisible(hwnd) == FALSE) return 0;
  PaneDeckReader* reader = deck_reader(state);
  const std::optional<PaneSelection> selection =
      reader != nullptr ? reader->read_selection() : std::nullopt;
  SelectionFacts facts;
  facts.text = selection_summary(selection);
  if (selection && selection->has_window) {
    facts.count = static_cast<int>(selection->shape_count);
    facts.has_chart = selection->has_chart;
    facts.wraps = selection->shape_count > 0 && selection->last_shape_wraps;
  }
  if (selection) facts.colors = selection->theme_colors;
  if (reader != nullptr) reader->preview_circle_arrangement(state, hwnd);
  const bool applied = if_idle(state, [&] { apply_selection_facts(facts, state); });
  if (!applied) return DefWindowProcW(hwnd, msg, wparam, lparam);
  return after_steps(state, hwnd);
}

// ---- background sync ----

LRESULT background_sync(PaneState& state, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (state.in_use != 0) {
    schedule_frame_timer(state.frame_timer, hwnd, std::chrono::milliseconds(10));
    return 0;
  }
  PaneFlags& flags = pane_flags();
  ChatViewInput input;
  PaneChatHost& chat = pane_chat_host();
  if (chat.in_use()) {
    flags.poll_skipped = true;
  } else {
    const bool stop = std::exchange(pane_thread_values().stop_requested, false);
    std::optional<std::vector<corvella::agent::ChatUpdate>> updates = chat.pump(stop);
    if (!updates) {
      flags.poll_skipped = true;
    } else {
      input.updates = std::move(*updates);
      if (std::exchange(flags.poll_skipped, false)) {
        HWND pane = shared_pane_window().load();
        if (pane != nullptr && !pump_posted().exchange(true)) {
          if (PostMessageW(pane, WM_PANE_PUMP, 0, 0) == FALSE) pump_posted().store(false);
        }
      }
    }
  }
  input.results = take_background_results();
  bool accounts_changed = false;
  for (std::atomic<bool>& flag : harness_changed()) {
    if (flag.exchange(false)) accounts_changed = true;
  }
  if (const std::function<bool()>& reader = harness_change_reader(); reader && reader())
    accounts_changed = true;
  for (const BackgroundResult& result : input.results) {
    if (std::holds_alternative<AccountChanged>(result)) accounts_changed = true;
  }
  if (accounts_changed) input.accounts = read_account_snapshot();
  const bool applied = if_idle(state, [&] { chat_view_model(input, state); });
  if (!applied) return DefWindowProcW(hwnd, msg, wparam, lparam);
  return after_steps(state, hwnd);
}

// ---- picking ----

void finish_picking(PaneState& state, HWND hwnd, std::optional<QColor> colour) {
  set_strip_colors(state, hwnd, colour);
}

LRESULT cancel_picking(PaneState& state, HWND hwnd) {
  state.picking_color = false;
  ReleaseCapture();
  if (!exclusive(state)) {
    if (ColorTools* tools = color_tools_of(state)) set_picked_color(*tools, std::nullopt);
  }
  return after_steps(state, hwnd);
}

void preview_picked_colour(PaneState& state) {
  if (exclusive(state)) return;
  if (std::optional<QColor> colour = colour_under_cursor(state)) {
    if (ColorTools* tools = color_tools_of(state)) set_picked_color(*tools, colour);
  }
}

std::optional<LRESULT> picking_message(PaneState& state, HWND hwnd, UINT msg, WPARAM wparam) {
  switch (msg) {
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE) return cancel_picking(state, hwnd);
      return std::nullopt;
    case WM_TIMER:
      if (wparam != state.frame_timer.id) return std::nullopt;
      stop_frame_timer(state.frame_timer, hwnd);
      if (!exclusive(state)) {
        smooth_scroll_step(state.surface);
        update_toolkit();
        preview_picked_colour(state);
      }
      return after_steps(state, hwnd);
    case WM_MOUSEMOVE: {
      if (HCURSOR cross = LoadCursorW(nullptr, IDC_CROSS)) SetCursor(cross);
      preview_picked_colour(state);
      return after_steps(state, hwnd);
    }
    case WM_LBUTTONDOWN:
      finish_picking(state, hwnd, colour_under_cursor(state));
      return after_steps(state, hwnd);
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      return after_steps(state, hwnd);
    case WM_RBUTTONDOWN:
      return cancel_picking(state, hwnd);
    case WM_CAPTURECHANGED: {
      const bool left_down = (GetAsyncKeyState(static_cast<int>(VK_LBUTTON)) & 0x8000) != 0;
      finish_picking(state, hwnd, left_down ? colour_under_cursor(state) : std::nullopt);
      return after_steps(state, hwnd);
    }
    default:
      return std::nullopt;
  }
}

// ---- input in normal mode ----

LRESULT routed(PaneState& state, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::optional<LRESULT> answer;
  const bool idle = if_idle(state, [&] {
    answer = route_input_message(hwnd, msg, wparam, lparam, state.surface, state.input,
                                 WheelRule::smooth_whole_notches);
  });
  if (!idle && msg == WM_CHAR) {
    // A character the filter refuses is never passed on; the after-steps still run.
    const bool surrogate = wparam >= 0xD800 && wparam <= 0xDFFF;
    if (!surrogate && !typed_char_accepted(wparam, held_modifiers()))
      return after_steps(state, hwnd);
  }
  if (!idle || !answer) return DefWindowProcW(hwnd, msg, wparam, lparam);
  return after_steps(state, hwnd);
}

LRESULT painting(PaneState& state, HWND hwnd) {
  PAINTSTRUCT paint{};
  HDC hdc = BeginPaint(hwnd, &paint);
  if_idle(state, [&] {
    if (state.surface.width > 0 && state.surface.height > 0) {
      render_surface(state.surface);
      blit_surface(hdc, state.surface);
    }
  });
  EndPaint(hwnd, &paint);
  FrameDemand demand = frame_demand(state);
  demand.wheel_scrolling = state.surface.smooth.last_tick.has_value();
  schedule_frame_timer(state.frame_timer, hwnd, frame_timer_next(demand));
  return 0;
}

LRESULT destruction(PaneState* state, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (PaneDeckReader* reader = deck_reader(*state)) reader->revoke_drop_target(hwnd);
  forget_pane_window(hwnd);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  delete state;
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The window's size limits for the window manager, in physical pixels: the root's minimum each way,
// and a maximum only where the root states one. The update pass runs first, so that the answer
// sees the sub-trees the window will really show.
LRESULT size_limits(PaneState& state, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
  auto* root =
      state.surface.window ? qobject_cast<TaskPaneRoot*>(state.surface.window->root()) : nullptr;
  if (limits == nullptr || root == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  root->update_places();
  const double scale = window_scale(hwnd);
  const auto physical = [scale](float length) {
    return static_cast<LONG>(std::ceil(double(length) * scale));
  };
  const layout::Constraint width = root->size_constraint(Qt::Horizontal);
  const layout::Constraint height = root->size_constraint(Qt::Vertical);
  limits->ptMinTrackSize = POINT{physical(width.min), physical(height.min)};
  if (width.max < layout::unbounded) limits->ptMaxTrackSize.x = physical(width.max);
  if (height.max < layout::unbounded) limits->ptMaxTrackSize.y = physical(height.max);
  return 0;
}

// Not surface_window_message: the pane notes its activity on focus and pointer, takes the right
// button too, and follows its parent's DPI rather than a suggested rectangle of its own.
LRESULT handle(PaneState& state, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (state.picking_color) {
    if (std::optional<LRESULT> answer = picking_message(state, hwnd, msg, wparam)) return *answer;
  }
  switch (msg) {
    case WM_CREATE:
      // The window's first size: the surface follows the client area from the start, whether or
      // not a WM_SIZE comes with the creation.
      if_idle(state, [&] { resize_from_client_rect(hwnd, state.surface); });
      InvalidateRect(hwnd, nullptr, FALSE);
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_SETFOCUS:
      if (PaneDeckReader* reader = deck_reader(state)) reader->note_pane_activity();
      return routed(state, hwnd, msg, wparam, lparam);
    case WM_SIZE:
    case WM_KILLFOCUS:
    case WM_DPICHANGED_AFTERPARENT:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
      return routed(state, hwnd, msg, wparam, lparam);
    case WM_MOUSEMOVE:
      if (!state.input.leave_armed) {
        state.input.leave_armed = true;
        if (PaneDeckReader* reader = deck_reader(state)) reader->note_pane_activity();
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = hwnd;
        track.dwHoverTime = 0;
        TrackMouseEvent(&track);
      }
      return routed(state, hwnd, msg, wparam, lparam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
      SetFocus(hwnd);
      SetCapture(hwnd);
      return routed(state, hwnd, msg, wparam, lparam);
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      ReleaseCapture();
      return routed(state, hwnd, msg, wparam, lparam);
    case WM_MOUSELEAVE:
      state.input.leave_armed = false;
      if_idle(state, [&] { send_pointer_exited(state.surface); });
      return after_steps(state, hwnd);
    case WM_PAINT:
      return painting(state, hwnd);
    case WM_ERASEBKGND:
      return 1;
    case WM_GETMINMAXINFO:
      return size_limits(state, hwnd, msg, wparam, lparam);
    case WM_SHOWWINDOW:
      if (wparam != 0) {
        PaneThreadValues& values = pane_thread_values();
        post_once(values.refresh_posted, values.pane_window, WM_PANE_REFRESH);
      }
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case wm_getdlgcode:
      return dlgc_all;
    case WM_TIMER:
      if (wparam == state.frame_timer.id) {
        stop_frame_timer(state.frame_timer, hwnd);
        return background_sync(state, hwnd, msg, wparam, lparam);
      }
      if (wparam == preview_timer_id) {
        kill_window_timer(hwnd, preview_timer_id);
        if (PaneDeckReader* reader = deck_reader(state))
          reader->preview_circle_arrangement(state, hwnd);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_CAPTURECHANGED:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_PANE_REFRESH:
      return selection_refresh(state, hwnd, msg, wparam, lparam);
    case WM_PANE_PUMP:
      pump_posted().store(false);
      return background_sync(state, hwnd, msg, wparam, lparam);
    case WM_PANE_PREVIEW:
      pane_flags().preview_posted = false;
      if (state.circle_preview_query) {
        if (PaneDeckReader* reader = deck_reader(state))
          reader->preview_circle_arrangement(state, hwnd);
        SetTimer(hwnd, preview_timer_id, 250, nullptr);
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

LRESULT CALLBACK pane_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    if (create != nullptr && create->lpCreateParams != nullptr) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
  }
  auto* state = reinterpret_cast<PaneState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (state == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  if (msg == WM_NCDESTROY) return destruction(state, hwnd, msg, wparam, lparam);
  // The guard's count as the message found it: restored when a fault unwinds past a handler.
  const int in_use = state->in_use;
  try {
    if (!exclusive(*state)) update_toolkit();
    return handle(*state, hwnd, msg, wparam, lparam);
  } catch (...) {
    state->in_use = in_use;
    write_log(fmt::format("pane wnd_proc panicked on message {:#x}", msg));
    return 0;
  }
}

void request_pane_frame(PaneState& state, HWND hwnd) {
  after_window_event(state.surface, state.frame_timer, hwnd, frame_demand(state));
}

namespace {

// A name that could turn the line it stands in (a right-to-left letter or number, a direction
// control) stands in it isolated: the line keeps its own direction, and what the name opens it
// also closes.
QString isolated(QString name) {
  const bool turns = std::any_of(name.cbegin(), name.cend(), [](QChar c) {
    switch (c.direction()) {
      case QChar::DirR:
      case QChar::DirAL:
      case QChar::DirAN:
      case QChar::DirRLE:
      case QChar::DirRLO:
      case QChar::DirLRE:
      case QChar::DirLRO:
      case QChar::DirPDF:
      case QChar::DirRLI:
      case QChar::DirLRI:
      case QChar::DirFSI:
      case QChar::DirPDI:
        return true;
      default:
        return false;
    }
  });
  if (!turns) return name;
  return QChar(0x2068) + name + QChar(0x2069);  // first strong isolate ... pop directional isolate
}

}  // namespace

QString selection_summary(const std::optional<PaneSelection>& selection) {
  if (!selection || !selection->has_window) return QStringLiteral("No presentation open");
  if (selection->shape_count == 0 && selection->served_chart_count > 0) {
    PaneSelection served = *selection;
    served.shape_count = selection->served_chart_count;
    served.last_shape_name = selection->served_chart_name;
    served.served_chart_count = 0;
    return selection_summary(served);
  }
  const QString name = isolated(QString::fromStdString(selection->last_shape_name));
  if (selection->shape_count == 0) return QStringLiteral("No shapes selected");
  if (selection->shape_count == 1) return QStringLiteral("%1 selected").arg(name);
  return QStringLiteral("%1 shapes selected · reference: %2").arg(selection->shape_count).arg(name);
}

void apply_selection_facts(const SelectionFacts& facts, PaneState& state) {
  if (TaskPaneRoot* root = root_of(state)) {
    if (root->selected_count() != facts.count) root->set_selected_count(facts.count);
    if (root->selection_has_chart() != facts.has_chart)
      root->set_selection_has_chart(facts.has_chart);
    if (root->status_text() != facts.text) root->set_status_text(facts.text);
  }
  if (!state.surface.window) return;
  SharedGlobals& globals = state.surface.window->globals();
  ToolDialogState& dialog = *globals.tool_dialog_state();
  if (dialog.selection_flag() != facts.wraps) dialog.set_selection_flag(facts.wraps);
  if (!facts.colors || (state.theme_cache && *state.theme_cache == *facts.colors)) return;
  QList<QColor> colours;
  for (const corvella::core::Rgb& rgb : corvella::core::theme_palette(*facts.colors)) {
    colours.push_back(QColor(rgb.red, rgb.green, rgb.blue, 255));
  }
  QStringList labels;
  for (QString& label : palette_swatch_texts(*facts.colors))
    labels.push_back(std::move(label));
  ColorTools& tools = *globals.color_tools();
  tools.set_theme_colors(colours);
  tools.set_theme_color_labels(labels);
  state.theme_cache = facts.colors;
}

void set_pane_log(std::function<void(std::string_view)> log) {
  std::lock_guard hold(log_lock());
  log_sink() = std::move(log);
}

void write_pane_log(std::string_view line) {
  write_log(line);
}

std::optional<std::vector<corvella::agent::ChatUpdate>> ScriptedChatHost::pump(bool stop) {
  if (stop) ++stops;
  ++polls;
  if (scripted_.empty()) return std::nullopt;
  std::vector<corvella::agent::ChatUpdate> next = std::move(scripted_.front());
  scripted_.erase(scripted_.begin());
  return next;
}

ScriptedChatHost& scripted_chat_host() {
  thread_local ScriptedChatHost host;
  return host;
}

namespace {
thread_local PaneChatHost* installed_chat_host = nullptr;
}  // namespace

void set_pane_chat_host(PaneChatHost* host) {
  installed_chat_host = host;
}

PaneChatHost& pane_chat_host() {
  return installed_chat_host != nullptr ? *installed_chat_host : scripted_chat_host();
}

void push_background_result(BackgroundResult result) {
  {
    std::lock_guard hold(results_lock());
    results_list().push_back(std::move(result));
  }
  wake_pane();
}

std::vector<BackgroundResult> take_background_results() {
  std::lock_guard hold(results_lock());
  return std::exchange(results_list(), {});
}

std::array<std::atomic<bool>, 6>& harness_changed() {
  static std::array<std::atomic<bool>, 6> flags{};
  return flags;
}

void set_harness_change_reader(std::function<bool()> reader) {
  harness_change_reader() = std::move(reader);
}

PaneFlags& pane_flags() {
  thread_local PaneFlags flags;
  return flags;
}

}  // namespace pane_ui

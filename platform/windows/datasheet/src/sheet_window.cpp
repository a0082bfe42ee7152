// Opening the chart data sheet window and sizing the program's tool windows.
#include "datasheet/sheet_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include <chart/facts.h>
#include <chart/layout.h>
#include <chart/sheet.h>
#include <chart/worksheet.h>
#include <desktop/dpi.h>
#include <fmt/format.h>

#include "base/addin_log.h"
#include "base/dpi_scope.h"
#include "bridge/application.h"
#include "bridge/dispatch.h"
#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "chart_host/chart_host.h"
#include "clipboard/clipboard.h"
#include "datasheet/datasheet.h"
#include "pane_ui/data_sheet_wnd_proc.hpp"
#include "pane_ui/datasheet.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"

namespace corvella::windows {
namespace {

constexpr const char16_t* sheet_class_name = u"CorvellaDatasheet";
constexpr const char16_t* sheet_title = u"Chart data";

// Per thread, as windows belong to the thread that made them. Both slots are set together once the
// window exists and cleared together in `destroyed`.
thread_local HWND open_sheet_window = nullptr;
// Points into the host owned by the window's state, so it is valid only as long as the window.
thread_local DataSheetState* open_sheet_state = nullptr;

// The chart's data and look as the sheet opens it.
struct OpenedChart {
  chart::SheetRows rows;
  chart::ChartKind kind = chart::ChartKind::clustered;
  std::size_t series = 0;
  std::vector<core::Rgb> colors;
};

// Fails only when the chart's data can't be read. The tag, where there is one, decides the kind
// over the data's own and is needed for the colours.
std::expected<OpenedChart, std::string> read_opened_chart(
    BridgeChartHost& host, std::int32_t shape_id, const chart::NumberSeparators& separators) {
  auto read = chart_as_the_sheet_shows_it(host, shape_id);
  if (!read) return std::unexpected(read.error());
  const std::optional<chart::Tag>& tag = read->tag;
  const chart::ChartData& shown = read->data;
  OpenedChart opened;
  opened.rows = chart::chart_data_to_sheet(shown, separators);
  opened.kind = tag ? tag->kind : shown.kind;
  opened.series = shown.series.size();
  // A chart whose look can't be resolved opens without colours.
  if (tag) {
    auto box = host.host_shape_by_id(shape_id);
    auto theme = host.host_theme_colors();
    if (box && theme) {
      const chart::LayoutSizes sizes{box->width, box->height, 14};
      opened.colors = chart::series_colors(
          chart::layout_with_other(shown, *theme, tag->style, sizes), opened.series);
    }
  }
  return opened;
}

// What the window procedure asks of the chart: the landed write-back and check on the sheet's
// state, the spreadsheet program through the chart host.
class SheetWindowHost final : public pane_ui::DataSheetHost {
 public:
  SheetWindowHost(DataSheetHooks hooks, std::shared_ptr<pane_ui::DataSheetWindow> component,
                  std::weak_ptr<pane_ui::DataSheetModel> model)
      : hooks_(std::move(hooks)), component_(std::move(component)), model_(std::move(model)) {}

  // The reference stays good when the owning pointer is moved, because the host itself stays where
  // it is on the heap. `open_data_sheet` relies on this.
  DataSheetState& state() { return state_; }

  // Replaces rows still waiting, so several quick edits end in one write of the latest grid.
  void keep_pending(pane_ui::SheetGrid grid) override { *state_.pending.write() = std::move(grid); }
  void apply(HWND hwnd) override {
    // Copies from before the write, which overwrites both. Comparing them afterwards lets the
    // component be touched only when the series count or the notice really changed.
    const std::size_t shown = state_.series_shown;
    const std::string refused = state_.refusal;
    apply_datasheet(state_, hwnd);
    if (state_.series_shown != shown && component_)
      component_->set_series_colors(state_.series_colors);
    // The sheet shows why its change was refused (the range in the way among it), and the
    // notice goes once a change is written.
    if (component_ && state_.refusal != refused) component_->set_message(state_.refusal);
    // A refused change leaves the grid showing the chart as it was kept.
    if (!state_.refusal.empty() && state_.kept)
      if (std::shared_ptr<pane_ui::DataSheetModel> model = model_.lock())
        pane_ui::show_kept_sheet(*model, *std::exchange(state_.kept, std::nullopt));
  }
  bool close_if_gone(HWND hwnd) override { return close_datasheet_if_gone(state_, hwnd); }
  std::expected<void, std::string> open_chart_data() override {
    // Hooks may be left empty, and calling an empty `std::function` throws, so each one is tested
    // first.
    if (hooks_.end_chart_session) hooks_.end_chart_session();
    // The qualified name is needed: inside the class the plain name finds this member and not the
    // free function.
    return corvella::windows::open_chart_data(state_.application.get(), state_.slide.get(),
                                              state_.shape_id);
  }
  void check_arrived() override {
    if (hooks_.check_arrived) hooks_.check_arrived();
  }
  void resize(HWND hwnd, float width, float height) override {
    resize_tool_window(hwnd, width, height);
  }
  // The slots are cleared only for the recorded window, so the end of another one can't wipe them.
  // The hook hears null in either case.
  void destroyed(HWND hwnd) override {
    if (open_sheet_window == hwnd) {
      open_sheet_window = nullptr;
      open_sheet_state = nullptr;
    }
    if (hooks_.window_changed) hooks_.window_changed(nullptr);
  }

 private:
  DataSheetState state_;
  DataSheetHooks hooks_;
  std::shared_ptr<pane_ui::DataSheetWindow> component_;
  // Weak, because the window's state owns the model through `component`. If the model is gone,
  // `apply` leaves the kept rows where they are.
  std::weak_ptr<pane_ui::DataSheetModel> model_;
};

// Screen pixels 12 right of the chart and level with its top: the selected shape that holds it,
// else (a sheet following the chart the toolbar serves, which the selection may not list) the
// chart's own shape on the slide; none when the chart can't be found or a read fails.
std::optional<POINT> beside_the_chart(IDispatch* application, IDispatch* slide,
                                      std::int32_t shape_id) {
  // This window also turns slide points into screen pixels below, so without it there is no
  // position to give.
  auto window = dispatch_get_object(application, "ActiveWindow");
  if (!window) return std::nullopt;
  ComPtr<IDispatch> placed;
  // A selection that can't be read is no failure here; the search goes on with the slide.
  if (auto selected = active_view_type(application)) {
    for (const ComPtr<IDispatch>& shape : *selected) {
      if (chart_group_id(shape.get()) != shape_id) continue;
      placed = shape;
      break;
    }
  }
  if (!placed) {
    auto found = find_shape_by_id(application, slide, shape_id);
    if (!found) return std::nullopt;
    placed = std::move(*found);
  }
  auto left = dispatch_get_f32(placed.get(), "Left");
  auto top = dispatch_get_f32(placed.get(), "Top");
  auto width = dispatch_get_f32(placed.get(), "Width");
  if (!left || !top || !width) return std::nullopt;
  auto x = points_to_screen_x(window->get(), *left + *width);
  auto y = points_to_screen_y(window->get(), *top);
  if (!x || !y) return std::nullopt;
  // The 12 is added after the conversion, so the gap is the same at every zoom. A chart with left
  // 40 and width 480 has its right edge at 520 points; that point is converted first and then
  // moved 12 pixels.
  return POINT{*x + 12, *y};
}

// Converting a double outside the integer's range is undefined in C++, so such values stop at the
// nearest limit. NaN is tested first because it fails every comparison and would reach the cast.
std::int32_t saturated(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// To be called straight after the failed call, since a later system call can overwrite the
// thread's last error.
std::string last_error_text() {
  const DWORD code = GetLastError();
  // Builds the HRESULT form of a Win32 code: 5 becomes 0x80070005. A code without a system message
  // is shown as its number.
  return oleauto::system_message(static_cast<HRESULT>(0x80070000 | (code & 0xFFFF)))
      .value_or(fmt::format("error {}", code));
}

}  // namespace

HWND data_sheet_slot() {
  return open_sheet_window;
}

// Tests the window first, so the state pointer is handed out only while the window that owns it is
// recorded.
DataSheetState* data_sheet_state() {
  return open_sheet_window != nullptr ? open_sheet_state : nullptr;
}

// Reads everything from the chart before any window is made, so a failed read shows no half-filled
// sheet. The sheet open before is destroyed first, and is therefore gone even when this call
// returns an error.
std::expected<void, std::string> open_data_sheet(std::uint32_t shape_id,
                                                 const DataSheetHooks& hooks) {
  // 1. One sheet a thread: the old one writes its pending rows as it goes.
  if (open_sheet_window != nullptr) DestroyWindow(open_sheet_window);
  // Cleared here as well, so that every error return below leaves no sheet recorded.
  open_sheet_window = nullptr;
  open_sheet_state = nullptr;
  // 2-3. The application, its active window's slide.
  auto application = current_application();
  if (!application) return std::unexpected(application.error());
  auto window = object_or_error_text(dispatch_get_object(application->get(), "ActiveWindow"));
  if (!window) return std::unexpected(window.error());
  auto view = object_or_error_text(dispatch_get_object(window->get(), "View"));
  if (!view) return std::unexpected(view.error());
  auto slide = object_or_error_text(dispatch_get_object(view->get(), "Slide"));
  if (!slide) return std::unexpected(slide.error());
  const auto id = static_cast<std::int32_t>(shape_id);
  // 4-6. The chart's data, its rows and colours.
  BridgeChartHost chart_host(*application, *slide);
  // The same separators go into the rows, the model and the state. If one of them differed, a
  // number could be shown in one form and read back in another.
  const chart::NumberSeparators separators = user_number_separators();
  auto opened = read_opened_chart(chart_host, id, separators);
  if (!opened) return std::unexpected(opened.error());
  // 7-8. The component.
  auto component = pane_ui::DataSheetWindow::create();
  if (!component) return std::unexpected(component.error());
  std::shared_ptr<pane_ui::DataSheetWindow> sheet = *component;
  // 9-10. Its rows, colours and model.
  sheet->set_rows(opened->rows);
  sheet->set_series_colors(opened->colors);
  auto state = std::make_unique<pane_ui::DataSheetWindowState>();
  auto model = std::make_shared<pane_ui::DataSheetModel>();
  model->grid = opened->rows;
  model->separators = separators;
  model->categories = !chart::sheet_lists_points(opened->kind);
  // Each point of a bubble chart takes three numbers (x, y and size), of the other point kinds
  // two.
  if (!model->categories) model->point_numbers = opened->kind == chart::ChartKind::bubble ? 3 : 2;
  model->totals = opened->kind == chart::ChartKind::waterfall;
  model->view = sheet;
  model->events = state->events;
  model->clipboard.read_text = [] { return read_clipboard_text(); };
  model->clipboard.write_text = [](const std::string& text) {
    if (!put_clipboard_text(text))
      write_addin_log("datasheet: the copy didn't reach the clipboard");
  };
  pane_ui::bind_data_sheet_callbacks(*sheet, model);
  // 11-12.
  pane_ui::update_toolkit();
  if (opened->kind == chart::ChartKind::waterfall) pane_ui::show_waterfall_hint(*sheet);
  // 13. The preferred size.
  const auto width = static_cast<float>(sheet->grid_width());
  const auto height = static_cast<float>(sheet->grid_height() + sheet->bar_height());
  // 14. The state.
  auto host = std::make_unique<SheetWindowHost>(hooks, sheet, model);
  // Taken before `host` is moved into the window's state. The address is still needed at the end,
  // for the thread's slot.
  DataSheetState& sheet_state = host->state();
  sheet_state.application = *application;
  sheet_state.slide = *slide;
  // Without the id, a `slide_id` of 0 makes the later check for the chart use the held slide
  // itself.
  if (auto slide_id = dispatch_get_i32(slide->get(), "SlideID")) sheet_state.slide_id = *slide_id;
  // Presentation and name are kept together or not at all: the name is what finds the presentation
  // again when the held object stops answering. With neither, the sheet looks in the active
  // presentation.
  if (auto presentation = dispatch_get_object(slide->get(), "Parent")) {
    if (auto name = dispatch_get_string(presentation->get(), "FullName")) {
      sheet_state.presentation = std::move(*presentation);
      sheet_state.presentation_name = std::move(*name);
    }
  }
  sheet_state.shape_id = id;
  sheet_state.kind = opened->kind;
  sheet_state.series_shown = opened->series;
  sheet_state.separators = separators;
  sheet_state.series_colors = opened->colors;
  state->host = std::move(host);
  state->surface.window = sheet->shared_window();
  // The component and its model live as long as the window's state.
  state->component =
      std::make_shared<std::pair<std::shared_ptr<pane_ui::DataSheetWindow>,
                                 std::shared_ptr<pane_ui::DataSheetModel>>>(sheet, model);
  // 15-16.
  HWND owner = presentation_window(application->get());
  // A window takes the DPI awareness its thread has when it is created, so this has to precede
  // `CreateWindowExW`. It also makes the positions read and set below real pixels, not scaled
  // ones.
  DpiAwarenessScope awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // 17. Beside the chart, else at (200, 200).
  const POINT at = beside_the_chart(application->get(), slide->get(), id).value_or(POINT{200, 200});
  // 18. The class (a second registration fails and changes nothing) and the window.
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  // Without this style the window would get no double-click messages.
  window_class.style = CS_DBLCLKS;
  window_class.lpfnWndProc = pane_ui::data_sheet_wnd_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = sheet_class_name;
  RegisterClassExW(&window_class);
  // Ownership leaves the smart pointer before the call, because the window procedure adopts the
  // state while the window is being created.
  pane_ui::DataSheetWindowState* handed = state.release();
  // Created hidden and with no size, since the DPI to scale by depends on the monitor it lands on.
  HWND hwnd = CreateWindowExW(data_sheet_ex_style, sheet_class_name, sheet_title, data_sheet_style,
                              at.x, at.y, 0, 0, owner, nullptr, instance, handed);
  if (hwnd == nullptr) {
    // A window that never got as far as WM_NCCREATE left the state here.
    const std::string text = last_error_text();
    if (!handed->adopted) delete handed;
    return std::unexpected(text);
  }
  // 19-21.
  open_sheet_window = hwnd;
  open_sheet_state = &sheet_state;
  // Called after both slots are set, so a hook that asks for the open sheet already finds this
  // one.
  if (hooks.window_changed) hooks.window_changed(hwnd);
  // Size comes before position, because keeping the window on screen depends on its width and
  // height. Showing it last spares the user the jumps.
  resize_tool_window(hwnd, width, height);
  keep_tool_window_on_screen(hwnd);
  ShowWindow(hwnd, SW_SHOW);
  SetFocus(hwnd);
  // Posted, not sent, so it is handled by the message loop after this function has returned.
  PostMessageW(hwnd, pane_ui::WM_DATA_SHEET_OPENED, 0, 0);
  return {};
}

void resize_tool_window(HWND hwnd, float width, float height) {
  UINT dpi = GetDpiForWindow(hwnd);
  // Also covers the 0 that Windows answers for an invalid handle, which would otherwise make the
  // size zero.
  if (dpi < 97) dpi = 96;
  // Rounded up so that the content's last part of a pixel isn't cut off: 301 wide at 144 DPI is
  // 451.5 and becomes 452.
  const std::int32_t client_width = saturated(std::ceil(double(width) * dpi / 96.0));
  const std::int32_t client_height = saturated(std::ceil(double(height) * dpi / 96.0));
  RECT frame{0, 0, client_width, client_height};
  // Grows the client rectangle by caption and border, which makes left and top negative; hence the
  // differences below. The frame is worked out for the data sheet's styles, so a window passed
  // here needs the same ones.
  AdjustWindowRectExForDpi(&frame, data_sheet_style, FALSE, data_sheet_ex_style, dpi);
  SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void keep_tool_window_on_screen(HWND hwnd) {
  RECT window{};
  if (GetWindowRect(hwnd, &window) == FALSE) return;
  // The nearest monitor is asked for, so a corner lying off every screen still gives one.
  HMONITOR monitor = MonitorFromPoint(POINT{window.left, window.top}, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (monitor == nullptr || GetMonitorInfoW(monitor, &info) == FALSE) return;
  const RECT& work = info.rcWork;
  // With a work area from 0 to 1920, a window 400 wide at 1800 moves to 1520. One 2000 wide gives
  // -80, which the outer `max` raises to 0.
  const LONG x =
      std::max(work.left, std::min(window.left, work.right - (window.right - window.left)));
  const LONG y =
      std::max(work.top, std::min(window.top, work.bottom - (window.bottom - window.top)));
  SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace corvella::windows

// One pointer move during a gap drag on the chart overlay of a 4-series x 12-category column
// chart at scale 1.5.
//
// `bench_overlay_move`: a WM_MOUSEMOVE sent to the overlay window on the simulated desktop at
// 144 DPI, through the window's input, the drag's outcome, the sync, the render and the upload
// of the changed pixels to the committed composition (`median_ms`; `uploaded_px` the pixels of
// the last present).
// `bench_overlay_move_model`: the model's share alone: `overlay_track_pointer` takes the move,
// computes the outcome and redraws through `sync_overlay_ui`.
// Both beside `grip_drag_outcome` alone for the same points (`outcome_ms`, `ratio` its share).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <chart/facts.h>
#include <desktop/composition.h>
#include <desktop/desktop.h>
#include <desktop/dpi.h>
#include <desktop/input.h>

#include "chart/overlay_input.h"
#include "chart/overlay_view.h"
#include "chart_handles/chart_handles.h"
#include "chart_toolbar/controller.h"
#include "median.h"
#include "overlay_host/overlay_host.h"
#include "overlay_samples.h"

namespace {

using bench_support::median;

// Presses the gap grip once, keeps it held through all the timed moves and releases it after the
// loop, with no window involved. Each turn times the move and the bare outcome separately, so the
// counters are the figures to read: the benchmark's own time covers both.
void bench_overlay_move_model(benchmark::State& bench) {
  std::optional<chart::OverlayModel> overlay = bench_support::gap_drag_overlay(1.5);
  const chart::Grip* gap = overlay ? bench_support::gap_grip(*overlay) : nullptr;
  if (gap == nullptr) {
    bench.SkipWithError("the chart has no gap grip");
    return;
  }
  // A copy, so every outcome is computed for the grip as it stood before the drag, whatever the
  // moves do to the model.
  const chart::Grip held = *gap;
  chart::OverlayView view;
  // Gives the model its redraw step; without it the moves would be timed without the sync into
  // `view`. Both callbacks capture locals by reference, so they are valid only within this
  // function.
  overlay->sync_ui = [&] { chart::sync_overlay_ui(*overlay, view); };
  std::size_t actions = 0;  // the release after the run must raise exactly one
  overlay->events = [&](const chart::OverlayEvent& e) {
    actions += std::holds_alternative<chart::OverlayEvent::Action>(e.event) ? 1 : 0;
  };
  const chart::PixelPoint press = overlay->view.map(held.x, held.y);
  // Taking the press is not enough: `pressed` must be set too, or the moves would be timed with no
  // drag under way.
  if (!chart::overlay_pointer_down(*overlay, press, false) || !overlay->pressed) {
    bench.SkipWithError("the press did not take the gap grip");
    return;
  }

  int step = 0;
  // Runs through eight positions, from 10 to 31 pixels right of the press in steps of 3, then
  // starts over at 10. Two moves in a row never land on the same point, so none repeats the
  // position before it.
  const auto next_x = [&] { return press.x + 10 + static_cast<float>((step++ % 8) * 3); };
  std::vector<double> moves;
  std::vector<double> outcomes;
  for (auto _ : bench) {
    const float x = next_x();
    auto start = std::chrono::steady_clock::now();
    chart::overlay_track_pointer(*overlay, {x, press.y});
    moves.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    start = std::chrono::steady_clock::now();
    // The move is given in pixels and the outcome in the chart's own units, so the same point is
    // divided by the 1.5 scale.
    auto outcome =
        chart::grip_drag_outcome(*overlay->layout, chart::grip_id_of(held), x / 1.5, press.y / 1.5);
    benchmark::DoNotOptimize(outcome);
    outcomes.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  // Released after the loop, so its cost is in no sample; `release_actions` then shows whether the
  // drag ended in exactly one action.
  chart::overlay_pointer_up(*overlay, {next_x(), press.y});
  const double move_ms = median(moves);
  const double outcome_ms = median(outcomes);
  bench.counters["median_ms"] = move_ms;
  bench.counters["outcome_ms"] = outcome_ms;
  // An outcome of 0.5 ms in a move of 2 ms gives 0.25. The guard avoids dividing by zero when
  // there are no samples or the median is 0.
  bench.counters["ratio"] = move_ms > 0 ? outcome_ms / move_ms : 0;
  bench.counters["release_actions"] = static_cast<double>(actions);
}

// The chart's handle model as the overlay host shows it: one overlay pixel per point.
std::optional<chart::HandleModel> window_handles() {
  // Starts from the same sample as the model benchmark, then sets the layout's scale to 1, because
  // the 1.5 is applied on the way to the screen here and would otherwise count twice.
  std::optional<chart::OverlayModel> overlay = bench_support::gap_drag_overlay(1.5);
  if (!overlay) return std::nullopt;
  overlay->layout->scale = 1;
  return overlay->layout;
}

// Builds a simulated PowerPoint window with the overlay over its slide, presses the grip through
// window messages and times the moves. Once the setup is done, each way out calls `finish`,
// because the desktop, the registry and the composition are shared state that the next run starts
// from.
void bench_overlay_move(benchmark::State& bench) {
  using namespace corvella::windows;
  desktop::SimDesktop desk;
  desktop::install(&desk);
  desktop::CompositionSim::reset();
  // 144 DPI is 1.5 times the base of 96. It is set before any window exists, and the awareness
  // context makes the coordinates below physical pixels.
  desk.set_monitor_dpi(desk.primary_monitor(), 144);
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The classes have to be registered before the windows that name them. The windows then nest in
  // this order: frame, MDI client, slide pane.
  for (const char16_t* name : {u"PPTFrameClass", u"MDIClient", u"mdiClass"}) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
  }
  HWND deck = CreateWindowExW(0, u"PPTFrameClass", u"Deck - PowerPoint", WS_POPUP | WS_VISIBLE, 0,
                              0, 1400, 1000, nullptr, nullptr, nullptr, nullptr);
  HWND mdi = CreateWindowExW(0, u"MDIClient", u"", WS_CHILD | WS_VISIBLE, 0, 0, 1400, 1000, deck,
                             nullptr, nullptr, nullptr);
  CreateWindowExW(0, u"mdiClass", u"", WS_CHILD | WS_VISIBLE, 0, 0, 1400, 1000, mdi, nullptr,
                  nullptr, nullptr);
  install_chart_handles();
  // Takes things down in reverse: handles, hosts and overlay windows first, then the registry and
  // the deck. The simulated desktop is uninstalled last, since the window calls before it still
  // need it.
  const auto finish = [&] {
    uninstall_chart_handles();
    drop_overlay_hosts();
    destroy_overlay_windows();
    overlay_registry() = OverlayRegistry{};
    DestroyWindow(deck);
    desktop::CompositionSim::reset();
    desktop::install(nullptr);
  };
  std::optional<chart::HandleModel> handles = window_handles();
  OverlayRegistry& registry = overlay_registry();
  registry.main_host = create_overlay_host();
  if (!handles || !registry.main_host) {
    finish();
    bench.SkipWithError("no overlay host");
    return;
  }
  // Refers into the registry, which `finish` empties, so the host must not be used after that
  // call.
  OverlayHost& host = *registry.main_host;
  // The same frame is given in three forms: edges here, position and size in the `ChartFrame` (760
  // - 40 = 720, 470 - 30 = 440), and screen pixels in `area` (40 * 1.5 = 60, 760 * 1.5 = 1140).
  const chart::TextBox box{40, 30, 760, 470};
  host.model.chart_frame = box;
  // The chart's frame on the screen at 1.5 pixels per point, the slide at (0, 100).
  const RECT area{60, 100 + 45, 1140, 100 + 705};
  show_chart_overlay(host, deck, 7, chart::overlay_chart_of(*handles, box), *handles, area,
                     ChartFrame{40, 30, 720, 440}, OverlayMode::interactive);
  // Presented once before the press, so that the first timed move doesn't include the first frame.
  // The origin and the window checked next are both needed to aim the press.
  present_handles(host, true);
  const chart::Grip* gap = bench_support::gap_grip(host.model);
  if (gap == nullptr || !host.origin || registry.windows.empty()) {
    finish();
    bench.SkipWithError("the overlay shows no gap grip");
    return;
  }
  const chart::Grip held = *gap;
  HWND window = registry.windows.front().window;
  // The view maps the grip to overlay units of one per point; times 1.5 and offset by the host's
  // origin it becomes a screen position. A grip at 200 lies 300 pixels from the origin, and
  // fractions are cut off.
  const chart::PixelPoint grip_at = host.model.view.map(held.x, held.y);
  const POINT press{host.origin->x + static_cast<LONG>(grip_at.x * 1.5),
                    host.origin->y + static_cast<LONG>(grip_at.y * 1.5)};
  // `SendMessageW` returns only after the window has handled the message, so `pressed` can be
  // checked at once and the timed moves below include all of their handling.
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(press.x, press.y));
  if (!host.model.pressed) {
    finish();
    bench.SkipWithError("the press did not take the gap grip");
    return;
  }

  int step = 0;
  std::vector<double> moves;
  std::vector<double> outcomes;
  std::uint64_t uploaded = 0;
  for (auto _ : bench) {
    // Cycles through 15 to 50 pixels right of the press in steps of 5, so each move differs from
    // the one before.
    const LONG x = press.x + 15 + (step++ % 8) * 5;
    auto start = std::chrono::steady_clock::now();
    SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, press.y));
    moves.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    // Overwritten on each turn, so the counter shows the last move and not a sum.
    uploaded = host.last_uploaded;
    // Takes the screen point back to the chart's units: first into the overlay's local space, then
    // through the inverse of the view, subtracting its origin and dividing by its scale. This is
    // done before the clock restarts, so `outcome_ms` leaves it out.
    const auto [lx, ly] = overlay_point_to_local(host, x, press.y);
    const chart::OverlayMapping& v = host.model.view;
    start = std::chrono::steady_clock::now();
    auto outcome =
        chart::grip_drag_outcome(*host.model.layout, chart::grip_id_of(held),
                                 (lx - v.origin_x) / v.scale_x, (ly - v.origin_y) / v.scale_y);
    benchmark::DoNotOptimize(outcome);
    outcomes.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  // Ends the drag while the window and host still exist; `finish` then destroys them.
  SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(press.x + 15, press.y));
  const double move_ms = median(moves);
  const double outcome_ms = median(outcomes);
  bench.counters["median_ms"] = move_ms;
  bench.counters["outcome_ms"] = outcome_ms;
  bench.counters["ratio"] = move_ms > 0 ? outcome_ms / move_ms : 0;
  bench.counters["uploaded_px"] = static_cast<double>(uploaded);
  finish();
}

}  // namespace

// At least a second of running gives the medians many samples. The library may call the function
// several times to find its iteration count, and each call starts with empty sample lists.
BENCHMARK(bench_overlay_move)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(bench_overlay_move_model)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The chat history's opening in the task pane window: 30 saved chats in the 400 x 800 pane at
// scale 1.5, every frame of the 200 ms slide (a frame each 10 ms of the desktop's clock: the
// toolkit's update, the scene rendered and painted into the window surface). Goal: each frame
// under 8 ms, so the 10 ms pace holds; `max_frame_ms` is the slowest frame of the opening. The
// window's first frame is reported beside it.
#include <benchmark/benchmark.h>

#include <QString>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/record_list_model.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

// The process's processor time in ms (the window's thread and the thread its frames are drawn
// on): on a busy machine a frame's wall time also counts the time it waited for a processor.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

std::vector<pane_ui::SavedChat> history_saved_chats() {
  std::vector<pane_ui::SavedChat> rows;
  float y = 0;
  for (int i = 0; i < 30; ++i) {
    const bool starts = i == 0 || i == 4 || i == 12;
    rows.push_back(
        pane_ui::SavedChat{.subtitle = QStringLiteral("Edited %1 hours ago").arg(i + 1),
                           .group = i < 4    ? QStringLiteral("Today")
                                    : i < 12 ? QStringLiteral("This week")
                                             : QStringLiteral("Earlier"),
                           .id = QStringLiteral("chat-%1").arg(i),
                           .title = QStringLiteral("Quarterly review, revenue chart %1").arg(i + 1),
                           .list_y = y,
                           .starts_group = starts});
    y += 46 + (starts ? 30 : 0);
  }
  return rows;
}

struct PaneWindow {
  desktop::SimDesktop desk;
  pane_ui::RecordListModel<pane_ui::SavedChat> chats{history_saved_chats()};
  pane_ui::WindowSurface surface;

  PaneWindow() {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
    surface.window = pane_ui::UiWindow::create(QStringLiteral("TaskPaneWindow"));
    surface.window->globals().chat_list()->set_rows(&chats);
    pane_ui::resize_surface(600, 1200, 1.5, surface);
  }
  ~PaneWindow() {
    surface.window.reset();
    desktop::install(nullptr);
  }
  pane_ui::ChatList& list() { return *surface.window->globals().chat_list(); }
  // One frame 10 ms after the last: what the window's frame timer does.
  void frame() {
    desk.clock().advance(10);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
    surface.dirty.reset();
  }
};

void BM_pane_history_opening_frames(benchmark::State& state) {
  PaneWindow pane;
  pane.frame();
  double slowest = 0;
  double slowest_cpu = 0;
  double slowest_later = 0;
  double total = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    pane.list().set_history_open(true);
    // The opening's frames: from the flag to the card at rest.
    for (int i = 0; i < 21; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = thread_cpu_ms();
      pane.frame();
      slowest_cpu = std::max(slowest_cpu, thread_cpu_ms() - cpu_start);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      slowest = std::max(slowest, ms);
      if (i > 0) slowest_later = std::max(slowest_later, ms);
      total += ms;
      ++frames;
    }
    state.PauseTiming();
    pane.list().set_history_open(false);
    for (int i = 0; i < 25; ++i)
      pane.frame();
    state.ResumeTiming();
  }
  state.counters["max_frame_ms"] = slowest;
  state.counters["max_frame_cpu_ms"] = slowest_cpu;
  // The first frame shows the overlay's 30 rows for the first time; the others only move it.
  state.counters["max_later_frame_ms"] = slowest_later;
  state.counters["mean_frame_ms"] = frames > 0 ? total / double(frames) : 0;
}
BENCHMARK(BM_pane_history_opening_frames)->Unit(benchmark::kMillisecond);

void BM_pane_window_first_frame(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto pane = std::make_unique<PaneWindow>();
    state.ResumeTiming();
    pane_ui::update_toolkit();
    auto changed = pane_ui::render_surface(pane->surface);
    benchmark::DoNotOptimize(changed);
    state.PauseTiming();
    pane.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_pane_window_first_frame)->Unit(benchmark::kMillisecond);

}  // namespace

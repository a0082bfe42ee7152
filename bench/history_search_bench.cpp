// A search typed into the chats drawer: the drawer open in the 400 x 800 task pane at scale 1.5
// over 500 saved chats; one typed character, the program's answer replacing the rows by 120, and
// the window's layout and painted frame. Goal: under 8 ms median, so the 10 ms pace holds;
// `median_ms` and `p99_ms` are reported over the iterations.
#include <benchmark/benchmark.h>

#include <QMetaObject>
#include <QQuickItem>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/record_list_model.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

const QString search_groups[] = {QStringLiteral("Today"), QStringLiteral("Yesterday"),
                                 QStringLiteral("Previous 7 days"), QStringLiteral("Older")};

std::vector<pane_ui::SavedChat> saved_chats(int count, int first) {
  std::vector<pane_ui::SavedChat> rows;
  rows.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    const int n = first + i;
    rows.push_back(
        pane_ui::SavedChat{.subtitle = QStringLiteral("Edited %1 hours ago").arg(n + 1),
                           .group = search_groups[std::min(3, i * 4 / std::max(count, 1))],
                           .id = QStringLiteral("chat-%1").arg(n),
                           .title = QStringLiteral("Quarterly review, revenue chart %1").arg(n + 1),
                           .is_current = n == 3});
  }
  pane_ui::place_saved_chats(rows, 30.0f, 46.0f);
  return rows;
}

struct DrawerWindow {
  desktop::SimDesktop desk;
  pane_ui::RecordListModel<pane_ui::SavedChat> chats{saved_chats(500, 0)};
  pane_ui::WindowSurface surface;

  DrawerWindow() {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
    surface.window = pane_ui::UiWindow::create(QStringLiteral("TaskPaneWindow"));
    surface.window->globals().chat_list()->set_rows(&chats);
    pane_ui::resize_surface(600, 1200, 1.5, surface);
    // Opened as the chat column opens it: the search field takes the keys.
    QMetaObject::invokeMethod(surface.window->root(), "open_history");
    for (int i = 0; i < 30; ++i)
      frame();
  }
  ~DrawerWindow() {
    surface.window.reset();
    desktop::install(nullptr);
  }
  void frame() {
    desk.clock().advance(10);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
    surface.dirty.reset();
  }
};

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = std::size_t(fraction * double(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

void BM_history_search(benchmark::State& state) {
  DrawerWindow pane;
  std::vector<double> times;
  int round = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pane.surface.window->typed_char(U'q');
    pane.chats.reset(saved_chats(120, 1000 + round));
    pane.frame();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    state.PauseTiming();
    pane.surface.window->key(true, false, QStringLiteral("\b"));
    pane.surface.window->key(false, false, QStringLiteral("\b"));
    pane.chats.reset(saved_chats(500, 0));
    pane.frame();
    ++round;
    state.ResumeTiming();
  }
  state.counters["median_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
  state.counters["rows_after"] = double(pane.chats.rowCount());
}
BENCHMARK(BM_history_search)->Unit(benchmark::kMillisecond);

}  // namespace

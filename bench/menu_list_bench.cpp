// A chart window's menu: a MenuItemList of 40 mixed entries (plain commands, checked options,
// icons, swatches, palettes, values, steppers, arrows, separators) at scale 1.5, rendered by the
// software scene graph into a window surface. Goal: replacing one entry's record and rendering
// the frame under 1 ms. Reported beside it: building the list with its first frame.
#include <benchmark/benchmark.h>

#include <QQuickItem>
#include <QString>

#include <memory>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/menu_entry.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

using pane_ui::MenuEntry;

// The alias lifts the list's `entries` to the root item, so C++ can set the model there without
// looking up the list.
constexpr char menu_scene[] = R"(
import QtQuick
import Corvella.Pane
Rectangle {
  color: "#FFFFFF"
  property alias entries: list.entries
  MenuItemList { id: list; x: 8; y: 8; highlighted_index: 3 }
}
)";

// Depends on i alone, so a row can be made again and differ only in what the caller changes. Entry
// 21 is a value row (21 % 8 = 5), disabled (21 % 11 = 10) and without a separator (21 % 10 = 1).
MenuEntry mixed_entry(int i) {
  MenuEntry e;
  e.label = QStringLiteral("Entry %1 of the chart menu").arg(i + 1);
  e.enabled = i % 11 != 10;
  switch (i % 8) {
    case 0:
      break;
    case 1:
      e.current = true;
      break;
    case 2:
      e.has_icon = true;
      e.icon = QStringLiteral("gallery/check");
      break;
    case 3:
      e.has_swatch = true;
      e.color = QColor(0x2F, 0x7E, 0xD8);
      break;
    case 4:
      e.palette = {QColor("#0F6B66"), QColor("#2F7ED8"), QColor("#F2C80F"), QColor("#FD625E"),
                   QColor("#8AD4EB")};
      // Has to agree with the number of colors listed above.
      e.palette_count = 5;
      break;
    case 5:
      e.has_value = true;
      e.value_text = QStringLiteral("%1").arg(i);
      e.unit = "pt";
      break;
    case 6:
      e.has_stepper = true;
      e.has_value = true;
      e.value_text = QStringLiteral("1.5");
      break;
    case 7:
      e.has_arrow = true;
      break;
  }
  e.separator_before = i % 10 == 9;
  return e;
}

struct MenuScene {
  desktop::SimDesktop desk;
  pane_ui::MenuEntryModel model;
  pane_ui::WindowSurface surface;

  MenuScene() {
    // The simulated desktop goes in before the window that is created on it.
    desktop::install(&desk);
    std::vector<MenuEntry> rows;
    for (int i = 0; i < 40; ++i)
      rows.push_back(mixed_entry(i));
    model.assign(std::move(rows));
    surface.window = pane_ui::UiWindow::create_from_markup(QByteArray(menu_scene));
    // The scene gets a plain pointer to `model`, which therefore has to outlive the window.
    surface.window->root()->setProperty("entries", QVariant::fromValue<QObject*>(&model));
    pane_ui::resize_surface(400, 1950, 1.5, surface);
  }
  // The window goes first, while the model and the desktop it uses still exist. The toolkit then
  // gets a turn for deletions it has put off, and only after that is the desktop uninstalled,
  // before `desk` itself is destroyed.
  ~MenuScene() {
    surface.window.reset();
    pane_ui::update_toolkit();
    desktop::install(nullptr);
  }
};

void BM_menu_list_frame_after_one_record_replaced(benchmark::State& state) {
  MenuScene scene;
  // The first full frame is drawn before the loop, so the timing holds only the replacement and
  // its redraw.
  pane_ui::update_toolkit();
  pane_ui::render_surface(scene.surface);
  int turn = 0;
  std::int64_t changed_pixels = 0;
  for (auto _ : state) {
    MenuEntry entry = mixed_entry(21);
    // The text takes `turn` before the increment and the check mark after it: the first turn gives
    // "0" unchecked, the second "1" checked. Each record thus differs from the last, and there is
    // always something to redraw.
    entry.value_text = QStringLiteral("%1").arg(turn++);
    entry.current = turn % 2 == 0;
    scene.model.set_row(21, entry);
    auto changed = pane_ui::render_surface(scene.surface);
    if (changed) changed_pixels += std::int64_t(changed->w) * changed->h;
    scene.surface.dirty.reset();
  }
  // kAvgIterations divides the sum by the iterations, giving the changed pixels of an average
  // frame.
  state.counters["changed_px"] =
      benchmark::Counter(double(changed_pixels), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_menu_list_frame_after_one_record_replaced)->Unit(benchmark::kMillisecond);

void BM_menu_list_build_and_first_frame(benchmark::State& state) {
  for (auto _ : state) {
    // Held by pointer so that `reset` can destroy the scene while the timer is paused; a plain
    // local would be torn down inside the timing.
    auto scene = std::make_unique<MenuScene>();
    pane_ui::update_toolkit();
    auto changed = pane_ui::render_surface(scene->surface);
    benchmark::DoNotOptimize(changed);
    state.PauseTiming();
    scene.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_menu_list_build_and_first_frame)->Unit(benchmark::kMillisecond);

}  // namespace

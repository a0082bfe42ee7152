// The interface's frame cost: a pane-like scene (header, 40 text rows from a record model, a
// status strip) of 400 x 800 logical pixels at scale 1.5, rendered by the software scene graph
// into a window surface. Goals: the frame after one row changed, changed-rectangle search
// included, under 2 ms; the first full frame under 30 ms.
#include <benchmark/benchmark.h>

#include <QObject>
#include <QQuickItem>
#include <QString>

#include <memory>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/record_list_model.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

struct BenchRow {
  Q_GADGET
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString detail MEMBER detail)
  Q_PROPERTY(bool busy MEMBER busy)

 public:
  QString title;
  QString detail;
  bool busy = false;
  bool operator==(const BenchRow&) const = default;
};

constexpr char pane_scene[] = R"(
import QtQuick
Rectangle {
  id: pane
  color: "#FFFFFF"
  property var rows
  Rectangle {
    id: header
    width: parent.width; height: 48; color: "#F3F2F1"
    Text {
      x: 12; anchors.verticalCenter: parent.verticalCenter
      text: "Corvella"; font.family: "Segoe UI"; font.pixelSize: 16; font.bold: true
      color: "#201F1E"
    }
  }
  Column {
    y: header.height
    width: parent.width
    Repeater {
      model: pane.rows
      delegate: Item {
        required property string title
        required property string detail
        required property bool busy
        width: pane.width; height: 18
        Rectangle { width: 4; height: parent.height; color: busy ? "#0078D4" : "transparent" }
        Text {
          x: 12; width: 220; anchors.verticalCenter: parent.verticalCenter
          text: title; elide: Text.ElideRight
          font.family: "Segoe UI"; font.pixelSize: 12; color: "#323130"
        }
        Text {
          x: 240; width: pane.width - 252; anchors.verticalCenter: parent.verticalCenter
          text: detail; elide: Text.ElideRight; horizontalAlignment: Text.AlignRight
          font.family: "Segoe UI"; font.pixelSize: 12; color: "#605E5C"
        }
      }
    }
  }
  Rectangle {
    width: parent.width; height: 24; anchors.bottom: parent.bottom; color: "#EDEBE9"
    Text {
      x: 12; anchors.verticalCenter: parent.verticalCenter
      text: "40 messages"; font.family: "Segoe UI"; font.pixelSize: 11; color: "#605E5C"
    }
  }
}
)";

std::vector<BenchRow> bench_rows() {
  std::vector<BenchRow> rows;
  for (int i = 0; i < 40; ++i) {
    rows.push_back({QStringLiteral("Message %1 about the quarterly chart").arg(i + 1),
                    QStringLiteral("%1 words").arg(10 * i + 7), i % 7 == 0});
  }
  return rows;
}

struct PaneScene {
  desktop::SimDesktop desk;
  pane_ui::RecordListModel<BenchRow> model{bench_rows()};
  pane_ui::WindowSurface surface;

  PaneScene() {
    desktop::install(&desk);
    surface.window = pane_ui::UiWindow::create_from_markup(QByteArray(pane_scene));
    surface.window->root()->setProperty("rows", QVariant::fromValue<QObject*>(&model));
    pane_ui::resize_surface(600, 1200, 1.5, surface);
  }
  ~PaneScene() {
    surface.window.reset();
    desktop::install(nullptr);
  }
};

void BM_ui_frame_after_one_row_changed(benchmark::State& state) {
  PaneScene scene;
  pane_ui::render_surface(scene.surface);
  int turn = 0;
  std::int64_t changed_pixels = 0;
  for (auto _ : state) {
    BenchRow row = *scene.model.row(17);
    // The whole row's text changes: its title and its count.
    row.title = turn % 2 == 0 ? QStringLiteral("An edited message about the chart colours")
                              : QStringLiteral("Message 18 about the quarterly chart");
    row.detail = QStringLiteral("%1 words").arg(turn++);
    scene.model.set_row(17, row);
    auto changed = pane_ui::render_surface(scene.surface);
    if (changed) changed_pixels += std::int64_t(changed->w) * changed->h;
    scene.surface.dirty.reset();
  }
  // The changed rectangle's size, to show the frame redraws one row only.
  state.counters["changed_px"] =
      benchmark::Counter(double(changed_pixels), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ui_frame_after_one_row_changed)->Unit(benchmark::kMillisecond);

void BM_ui_first_full_frame(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto scene = std::make_unique<PaneScene>();
    state.ResumeTiming();
    auto changed = pane_ui::render_surface(scene->surface);
    benchmark::DoNotOptimize(changed);
    state.PauseTiming();
    scene.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ui_first_full_frame)->Unit(benchmark::kMillisecond);

void BM_ui_window_build(benchmark::State& state) {
  for (auto _ : state) {
    auto scene = std::make_unique<PaneScene>();
    benchmark::DoNotOptimize(scene.get());
    state.PauseTiming();
    scene.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ui_window_build)->Unit(benchmark::kMillisecond);

}  // namespace

#include "ui_frame_bench.moc"

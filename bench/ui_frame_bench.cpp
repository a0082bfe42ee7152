// The interface's frame cost: a pane-like scene (header, 40 text rows from a record model, a
// status strip) of 400 x 800 logical pixels at scale 1.5, rendered by the software scene graph
// into a window surface. Goals: the frame after one row changed, changed-rectangle search
// included, under 2 ms; the first full frame under 30 ms.
//
// BM_changed_rect_of_a_moved_area: the changed-rectangle search alone over a 600 x 1200 surface
// whose message area (rows 48 to 1000) moved up 45 rows, as a view following a streamed answer
// moves each frame, looked at whole (a send repaints the area and the composer), the last frame
// brought up to date after it: argument 0 finds the rectangle and then copies it
// (`changed_pixels`), 1 copies each changed row as it finds it (`take_changed_pixels`). Here
// both frames stay in the cache from one iteration to the next, so this is the search's floor;
// in a window the frame the renderer has just written is read once instead of twice.
#include <benchmark/benchmark.h>

#include <QObject>
#include <QQuickItem>
#include <QString>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/changed_pixels.h"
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

// White with dark marks where a chat's text lines would be: lines of 20 rows with 8 between,
// a question's line at the right (columns 300 to 580) after three lines of an answer at the
// left (18 to 450). The message area (rows 48 to 1000) of the `shift`ed frame is the same moved
// up `shift` rows; the header and the composer stay.
std::vector<std::uint32_t> text_like_frame(int shift) {
  constexpr int width = 600;
  constexpr int height = 1200;
  std::vector<std::uint32_t> frame(std::size_t(width * height), 0xFFFFFFFFu);
  std::mt19937 random(3);
  std::vector<std::uint32_t> page(std::size_t(width) * 2000, 0xFFFFFFFFu);
  for (int y = 0; y < 2000; ++y) {
    if (y % 28 >= 20) continue;
    const bool question = (y / 28) % 4 == 3;
    for (int x = question ? 300 : 18; x < (question ? 580 : 450); ++x)
      if (random() % 5 == 0) page[std::size_t(y * width + x)] = 0xFF242424u;
  }
  for (int y = 0; y < height; ++y) {
    const int from = y >= 48 && y < 1000 ? y + shift : y;
    std::memcpy(&frame[std::size_t(y * width)], &page[std::size_t(from * width)],
                width * sizeof(std::uint32_t));
  }
  return frame;
}

void BM_changed_rect_of_a_moved_area(benchmark::State& state) {
  constexpr std::size_t width = 600;
  const std::vector<std::uint32_t> frames[2] = {text_like_frame(0), text_like_frame(45)};
  std::vector<std::uint32_t> last = frames[0];
  const QRect within(0, 0, 600, 1200);
  int turn = 0;
  for (auto _ : state) {
    const std::vector<std::uint32_t>& now = frames[++turn % 2];
    if (state.range(0) == 0) {
      const auto changed = pane_ui::changed_pixels(now, last, width, within);
      if (changed) {
        for (int y = changed->top(); y <= changed->bottom(); ++y)
          std::memcpy(&last[std::size_t(y) * width + std::size_t(changed->left())],
                      &now[std::size_t(y) * width + std::size_t(changed->left())],
                      std::size_t(changed->width()) * sizeof(std::uint32_t));
      }
      benchmark::DoNotOptimize(changed);
    } else {
      benchmark::DoNotOptimize(pane_ui::take_changed_pixels(now, last, width, within));
    }
  }
}
BENCHMARK(BM_changed_rect_of_a_moved_area)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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

// One answer in a ChatMessage at W 400 and scale 1.5, rendered by the software scene graph into a
// window surface: a 6 KB answer (two headings, three paragraphs with emphasis and links, a
// 12-item list, a 6-line code block, a 4 × 5 table, repeated) grows by one 40-byte chunk per
// iteration: markdown_blocks, the record set on the message and the painted frame with its dirty
// rectangle. Goal: under 1.5 ms median. Reported beside it: the conversion alone, whole and as
// the streamed rows make it.
#include <benchmark/benchmark.h>

#include <QQuickItem>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "desktop/desktop.h"
#include "pane_ui/chat_markup.hpp"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/markdown.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

std::string sample_answer() {
  std::string section =
      "## Where the quarter went\n\n"
      "Revenue grew **12 %** against a plan of *9 %*, carried by the [northern "
      "stores](https://example.com/north) and the ~~old~~ new online shop.\n\n"
      "Margins held at `31 %` once the [freight change](https://example.com/freight) landed; "
      "costs rose *slower* than sales for the third quarter running.\n\n";
  for (int i = 1; i <= 12; ++i)
    section += std::to_string(i) + ". Region " + std::to_string(i) + " grew by **" +
               std::to_string(i + 3) + " %**\n";
  section +=
      "\n```python\nfor region in regions:\n    total = sum(region.sales)\n"
      "    share = total / grand_total\n    print(region.name, share)\n"
      "    chart.add(region.name, share)\nchart.save()\n```\n\n"
      "| Region | Q1 | Q2 | Q3 | Q4 |\n|---|---|---|---|---|\n| North | 10 | 12 | 13 | 15 |\n"
      "| South | 9 | 9 | 10 | 11 |\n| East | 7 | 8 | 8 | 9 |\n\n"
      "# Next steps\n\nThe summary slide takes the chart and **three** of the points above; "
      "see the [plan](https://example.com/plan).\n\n";
  std::string text;
  while (text.size() < 6000)
    text += section;
  return text.substr(0, 6000);
}

// 40 bytes of prose (two trailing spaces would make each chunk a hard line break).
const std::string chunk = " and the figures held up in every month.";
// How far the answer grows before it starts over.
constexpr std::size_t growth = 6000;

// `text` with chunks added until it has grown by `by` bytes.
std::string grown(std::string text, std::size_t by) {
  const std::size_t start = text.size();
  while (text.size() + chunk.size() <= start + by)
    text += chunk;
  return text;
}

struct MessageScene {
  desktop::SimDesktop desk;
  pane_ui::WindowSurface surface;
  QQuickItem* message = nullptr;

  MessageScene() {
    desktop::install(&desk);
    pane_ui::install_pane_platform();
    surface.window = pane_ui::UiWindow::create_from_markup(
        "import QtQuick\nimport Corvella.Pane\nRectangle { color: \"#FFFFFF\"\n"
        "  ChatMessage { objectName: \"message\"; row_width: 400; actions_enabled: false } }");
    message = surface.window->root()->findChild<QQuickItem*>(QStringLiteral("message"));
    pane_ui::resize_surface(600, 4800, 1.5, surface);
    // The window as tall as the message once fully grown, as the chat's scrolling column would
    // show it whole: every frame's growth is on show and painted.
    show(grown(sample_answer(), growth));
    const auto height = std::uint32_t(std::ceil(message->height() * 1.5));
    pane_ui::resize_surface(600, std::max<std::uint32_t>(height, 1), 1.5, surface);
    show(sample_answer());
  }
  ~MessageScene() {
    surface.window.reset();
    desktop::install(nullptr);
  }
  // Answers the rows of the frame's changed rectangle (0 when nothing changed or not painted).
  std::int32_t show(const std::string& text, bool paint = true) {
    message->setProperty("row", QVariant::fromValue(pane_ui::words_row(false, text)));
    pane_ui::update_toolkit();
    if (!paint) return 0;
    const auto changed = pane_ui::render_surface(surface);
    return changed ? changed->h : 0;
  }
};

// One measured step, kept out of line so that an instruction count (callgrind's
// --toggle-collect='*grow_step*') takes the steps alone, without the scene's setup.
[[gnu::noinline]] std::int32_t grow_step(MessageScene& scene, const std::string& text) {
  return scene.show(text);
}

void BM_ChatMessageGrowingAnswer(benchmark::State& state) {
  MessageScene scene;
  std::string text = sample_answer();
  scene.show(text);
  const std::size_t start = text.size();
  double changed_rows = 0;
  for (auto _ : state) {
    text += chunk;
    // The growth stays in the last paragraph; start over once it has grown by 6 KB.
    if (text.size() > start + growth) text.resize(start);
    changed_rows += grow_step(scene, text);
    benchmark::DoNotOptimize(scene.surface.pixels.data());
  }
  // The changed rectangle's height in physical rows, and the window's, per frame.
  state.counters["changed_rows"] =
      benchmark::Counter(changed_rows, benchmark::Counter::kAvgIterations);
  state.counters["window_rows"] = double(scene.surface.height);
}
BENCHMARK(BM_ChatMessageGrowingAnswer)->Unit(benchmark::kMillisecond);

// The same growth without painting: the conversion, the record and the bindings it wakes.
void BM_ChatMessageRecordWithoutFrame(benchmark::State& state) {
  MessageScene scene;
  std::string text = sample_answer();
  scene.show(text);
  const std::size_t start = text.size();
  for (auto _ : state) {
    text += chunk;
    if (text.size() > start + growth) text.resize(start);
    scene.show(text, false);
  }
}
BENCHMARK(BM_ChatMessageRecordWithoutFrame)->Unit(benchmark::kMillisecond);

void BM_MarkdownBlocksOfTheAnswer(benchmark::State& state) {
  std::string text = sample_answer();
  const std::size_t start = text.size();
  for (auto _ : state) {
    text += chunk;
    if (text.size() > start + growth) text.resize(start);
    benchmark::DoNotOptimize(pane_ui::markdown_blocks(text));
  }
}
BENCHMARK(BM_MarkdownBlocksOfTheAnswer)->Unit(benchmark::kMillisecond);

// The conversion as the message rows make it while the answer streams: only its last blocks.
void BM_GrowingMarkdownOfTheAnswer(benchmark::State& state) {
  std::string text = sample_answer();
  const std::size_t start = text.size();
  pane_ui::GrowingMarkdown growing;
  for (auto _ : state) {
    text += chunk;
    if (text.size() > start + growth) text.resize(start);
    benchmark::DoNotOptimize(growing.blocks(text));
  }
}
BENCHMARK(BM_GrowingMarkdownOfTheAnswer)->Unit(benchmark::kMillisecond);

// The widths of one long paragraph (6 KB), as a block measures its text for the bubble's width.
void BM_MeasureLongParagraph(benchmark::State& state) {
  std::string text;
  while (text.size() < 6000)
    text += chunk;
  pane_ui::install_pane_platform();
  const QString markdown = QString::fromStdString(text);
  for (auto _ : state)
    benchmark::DoNotOptimize(pane_ui::measure_rich_text(markdown, 13));
}
BENCHMARK(BM_MeasureLongParagraph)->Unit(benchmark::kMillisecond);

}  // namespace

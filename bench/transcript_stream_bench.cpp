// The chat view of the 400 x 800 task pane at scale 1.5 holding a 200-row transcript (80 answers
// of 1-3 KB Markdown, 60 user messages, 20 of them with files, 40 tool lines of which 10 are
// open, 10 thinking lines, 10 notices and dividers), following its end, as an answer streams in:
// per iteration the last answer's record is replaced by one 40 bytes longer (its parts made
// again, as the pane logic makes them), then the toolkit's update (layout), the scroll to the
// end and the painted frame with its dirty rectangle. Goal: under 2 ms median. Reported beside
// it: the 99th percentile of the iterations and the transcript's first frame.
#include <benchmark/benchmark.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/chat_markup.hpp"
#include "pane_ui/chat_records.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

using pane_ui::ChatMessageRow;

// An answer of about `bytes` bytes: headings, paragraphs with emphasis and links, a list, a
// code block.
std::string answer_text(std::size_t bytes, int seed) {
  const std::string section =
      "## Slide " + std::to_string(seed % 9 + 1) +
      "\n\nThe title now fits on **one line** and the chart sits on the [grid]"
      "(https://example.com/grid); the body text uses the template's *second* level.\n\n"
      "- Moved the legend under the plot\n- Cut the subtitle to eight words\n"
      "- Matched the accent colour\n\n```text\nslide " +
      std::to_string(seed) + ": 3 shapes moved, 1 resized\n```\n\n";
  std::string text;
  while (text.size() < bytes)
    text += section;
  return text.substr(0, bytes);
}

ChatMessageRow tool_line(int id, bool open) {
  ChatMessageRow row;
  row.tool_id = id;
  row.state = 1;
  row.icon = id % 6;
  row.text = QStringLiteral("Edited the shapes of slide %1").arg(id);
  row.input = QStringLiteral("{\"slide\": %1, \"shapes\": [\"Title 1\", \"Content 2\"]}").arg(id);
  row.detail = QStringLiteral("Moved 2 shapes.");
  row.expanded = open;
  return row;
}

ChatMessageRow user_message(int i, bool with_files) {
  ChatMessageRow row;
  row.from_user = true;
  row.text = QStringLiteral("Please tidy up slide %1 and check it against the template.").arg(i);
  if (with_files) {
    pane_ui::AttachmentChip file;
    file.stem = QStringLiteral("Quarterly report %1").arg(i);
    file.extension = QStringLiteral(".pdf");
    file.detail = QStringLiteral("PDF · 1.2 MB");
    file.kind = 1;
    file.openable = true;
    row.files = {file};
  }
  return row;
}

// 200 rows in 20 rounds: three user messages (every third with a file), two tool lines (every
// fourth open) and four answers each; a thinking line in every even round, and in every odd
// round a notice or a divider, in turn. The last row is an answer.
std::vector<ChatMessageRow> transcript() {
  std::vector<ChatMessageRow> rows;
  int tools = 0;
  int users = 0;
  for (int round = 0; round < 20; ++round) {
    for (int u = 0; u < 3; ++u, ++users)
      rows.push_back(user_message(users, users % 3 == 0));
    if (round % 2 == 0) {
      ChatMessageRow thinking;
      thinking.thinking = true;
      thinking.state = 1;
      thinking.text = QStringLiteral("Thought for 2s");
      thinking.detail = QStringLiteral("The slide's title runs over two lines; shorten it first.");
      rows.push_back(thinking);
    }
    for (int t = 0; t < 2; ++t, ++tools)
      rows.push_back(tool_line(tools + 1, tools % 4 == 0));
    if (round % 4 == 1) {
      ChatMessageRow notice;
      notice.notice = true;
      notice.state = 1;
      notice.text = QStringLiteral("The model did not answer.");
      notice.detail = QStringLiteral("The service closed the connection.");
      rows.push_back(notice);
    } else if (round % 4 == 3) {
      ChatMessageRow divider;
      divider.summary = true;
      divider.state = 1;
      divider.text = QStringLiteral("Earlier messages summarized");
      rows.push_back(divider);
    }
    for (int a = 0; a < 4; ++a)
      rows.push_back(pane_ui::answer_row(QString::fromStdString(
          answer_text(1000 + std::size_t((round * 4 + a) % 3) * 1000, round * 4 + a))));
  }
  return rows;
}

struct TranscriptPane {
  desktop::SimDesktop desk;
  pane_ui::ChatMessages messages;
  pane_ui::WindowSurface surface;

  TranscriptPane() {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
    surface.window = pane_ui::UiWindow::create(QStringLiteral("TaskPaneWindow"));
    qobject_cast<pane_ui::TaskPaneRoot*>(surface.window->root())->set_chat_messages(&messages);
    pane_ui::resize_surface(600, 1200, 1.5, surface);
  }
  ~TranscriptPane() {
    surface.window.reset();
    desktop::install(nullptr);
  }
  pane_ui::TaskPaneRoot& root() {
    return *qobject_cast<pane_ui::TaskPaneRoot*>(surface.window->root());
  }
  void frame() {
    desk.clock().advance(10);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
    surface.dirty.reset();
  }
};

// One measured step, kept out of line so that an instruction count (callgrind's
// --toggle-collect='*stream_step*') takes the steps alone, without the pane's setup.
[[gnu::noinline]] void stream_step(TranscriptPane& pane, int last, ChatMessageRow grown) {
  pane.messages.set_row(last, std::move(grown));
  Q_EMIT pane.root().scroll_messages_to_end();
  pane.frame();
}

void BM_transcript_stream(benchmark::State& state) {
  TranscriptPane pane;
  pane.frame();
  pane.messages.assign(transcript());
  pane.frame();
  Q_EMIT pane.root().scroll_messages_to_end();
  pane.frame();
  const int last = int(pane.messages.rows().size()) - 1;
  std::string text = answer_text(2000, 7);
  std::vector<double> times;
  for (auto _ : state) {
    // The streamed answer grows by 40 bytes; starting over now and then keeps it near 2-3 KB.
    state.PauseTiming();
    text += " and the figures held up in every month.";
    if (text.size() > 3000) text = answer_text(2000, 7);
    ChatMessageRow grown = pane_ui::answer_row(QString::fromStdString(text));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    stream_step(pane, last, std::move(grown));
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  }
}
BENCHMARK(BM_transcript_stream)->Unit(benchmark::kMillisecond);

void BM_transcript_first_frame(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto pane = std::make_unique<TranscriptPane>();
    pane->frame();
    std::vector<ChatMessageRow> rows = transcript();
    state.ResumeTiming();
    pane->messages.assign(std::move(rows));
    Q_EMIT pane->root().scroll_messages_to_end();
    pane->frame();
    state.PauseTiming();
    pane.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_transcript_first_frame)->Unit(benchmark::kMillisecond);

}  // namespace

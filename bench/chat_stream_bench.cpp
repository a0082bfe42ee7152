// An answer of 6 KB streamed into the chat view in 40-byte pieces, as the chat session hands
// them over: every piece renders the whole answer's Markdown again and replaces its row. The
// figure is the last piece's batch (the dearest, with the whole text); the anchor is one
// `markdown_blocks` call on the whole text. Goal: the last piece within 1.5x the anchor and
// under 2 ms.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pane_ui/chat_view.hpp"
#include "pane_ui/markdown.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_state.hpp"

namespace {

using corvella::agent::ChatUpdate;

// An answer as models write them: headings, paragraphs with styles and links, lists, code.
std::string stream_answer_text() {
  std::string text;
  int section = 1;
  while (text.size() < 6 * 1024) {
    text += "## Step " + std::to_string(section) + "\n\n";
    text += "The chart on slide " + std::to_string(section) +
            " compares **revenue** with *costs*; see [the figures](https://example.com/q3) and "
            "keep `Margin` aligned to the left edge.\n\n";
    text +=
        "- Stack the three boxes\n- Keep their left edges\n  - Revenue first\n- Check the "
        "gaps\n\n";
    text += "```python\nfor shape in slide.shapes:\n    print(shape.name)\n```\n\n";
    ++section;
  }
  text.resize(6 * 1024);
  return text;
}

std::vector<std::string> pieces_of(const std::string& text) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size(); at += 40)
    pieces.push_back(text.substr(at, 40));
  return pieces;
}

void feed(pane_ui::PaneState& state, ChatUpdate update) {
  pane_ui::ChatViewInput input;
  input.updates.push_back(std::move(update));
  pane_ui::chat_view_model(input, state);
}

void BM_chat_stream_last_piece(benchmark::State& bench) {
  pane_ui::install_pane_platform();
  const std::vector<std::string> pieces = pieces_of(stream_answer_text());
  for (auto _ : bench) {
    bench.PauseTiming();
    pane_ui::PaneState state;
    feed(state, {ChatUpdate::TurnStarted{}});
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
      feed(state, {ChatUpdate::Words{pieces[i]}});
    bench.ResumeTiming();
    feed(state, {ChatUpdate::Words{pieces.back()}});
    benchmark::DoNotOptimize(pane_ui::pane_chat(state).messages().rows());
  }
}
BENCHMARK(BM_chat_stream_last_piece)->Unit(benchmark::kMicrosecond);

void BM_markdown_blocks_anchor(benchmark::State& bench) {
  const std::string text = stream_answer_text();
  for (auto _ : bench)
    benchmark::DoNotOptimize(pane_ui::markdown_blocks(text));
}
BENCHMARK(BM_markdown_blocks_anchor)->Unit(benchmark::kMicrosecond);

// A long answer streamed whole in a few or many pieces, as the chat session hands them over:
// one paragraph of 4 MB (no empty line, styles and links inside it) and a structured answer of
// 8 MB (the 6 KB answer's blocks over and over). The figure is the whole stream; "slowest_ms"
// is the dearest piece. Goal: a piece costs what it adds, so the paragraph within 2x of the
// structured answer streamed in as many pieces. The paragraph is read in segments
// (GrowingMarkdown::long_paragraph): at a 1-minute load of 13, /1000 took 287 ms (slowest piece
// 2.3 ms), /64 182 ms and the paragraph with marks that open nothing /1000 292 ms, beside the
// structured answer's 549 and 361 ms; converted whole at each piece, /64 had taken 94 s (load
// 33) and /1000 more than 20 minutes.
std::string long_paragraph_text() {
  std::string text;
  int sentence = 1;
  while (text.size() < 4 * 1024 * 1024) {
    text += "Sentence " + std::to_string(sentence) +
            " compares **revenue** with *costs*, see [the figures](https://example.com/q3) and "
            "keep `Margin` aligned to the left edge of the slide. ";
    ++sentence;
  }
  text.resize(4 * 1024 * 1024);
  return text;
}

// The same paragraph with marks that open nothing in each sentence, as prose holds them (a
// product "5 * 3", a name in snake_case, a comparison "x < y"): read in segments all the same.
std::string long_paragraph_marks_text() {
  std::string text;
  int sentence = 1;
  while (text.size() < 4 * 1024 * 1024) {
    text += "Sentence " + std::to_string(sentence) +
            " compares **revenue** with *costs* (5 * 3 when total_cost < budget), see [the "
            "figures](https://example.com/q3) and keep `Margin` aligned. ";
    ++sentence;
  }
  text.resize(4 * 1024 * 1024);
  return text;
}

std::string structured_text() {
  const std::string block = stream_answer_text();
  std::string text;
  while (text.size() < 8 * 1024 * 1024)
    text += block + "\n\n";
  text.resize(8 * 1024 * 1024);
  return text;
}

void stream_whole(benchmark::State& bench, const std::string& text) {
  pane_ui::install_pane_platform();
  const auto count = static_cast<std::size_t>(bench.range(0));
  const std::size_t size = (text.size() + count - 1) / count;
  double slowest = 0;
  for (auto _ : bench) {
    pane_ui::PaneState state;
    feed(state, {ChatUpdate::TurnStarted{}});
    for (std::size_t at = 0; at < text.size(); at += size) {
      const auto start = std::chrono::steady_clock::now();
      feed(state, {ChatUpdate::Words{text.substr(at, size)}});
      benchmark::DoNotOptimize(pane_ui::pane_chat(state).messages().rows());
      slowest = std::max(slowest, std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
    }
  }
  bench.counters["slowest_ms"] = slowest;
}

void BM_chat_stream_long_paragraph(benchmark::State& bench) {
  static const std::string text = long_paragraph_text();
  stream_whole(bench, text);
}
BENCHMARK(BM_chat_stream_long_paragraph)
    ->Arg(1000)
    ->Arg(64)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_chat_stream_long_paragraph_marks(benchmark::State& bench) {
  static const std::string text = long_paragraph_marks_text();
  stream_whole(bench, text);
}
BENCHMARK(BM_chat_stream_long_paragraph_marks)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_chat_stream_structured(benchmark::State& bench) {
  static const std::string text = structured_text();
  stream_whole(bench, text);
}
BENCHMARK(BM_chat_stream_structured)
    ->Arg(1000)
    ->Arg(64)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The anchor of the paragraph rows: one `markdown_blocks` call on its first 1, 2 and 4 MB (a
// conversion that grows faster than its text makes every piece of a stream dearer).
void BM_markdown_blocks_long_paragraph(benchmark::State& bench) {
  static const std::string text = long_paragraph_text();
  const std::string_view head =
      std::string_view(text).substr(0, static_cast<std::size_t>(bench.range(0)) << 20);
  for (auto _ : bench)
    benchmark::DoNotOptimize(pane_ui::markdown_blocks(head));
}
BENCHMARK(BM_markdown_blocks_long_paragraph)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

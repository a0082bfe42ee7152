// The chat's scroll bar dragged by its thumb in the pane window the add-in builds in the
// simulated program's task pane (400 x 800): the thumb pressed at the end of the transcript and
// moved to the top of its track in 10 pointer moves (WM_MOUSEMOVE through the pane's window
// procedure), each followed by one 16 ms frame of the program's time (its timers, the pane's frame
// timer and WM_PAINT). A move's figure is its message and its frame, timed together. Over a long
// Markdown answer reopened from a store through the pane's open command (0.5, 1, 2 and 8 MB) and
// streamed through the pane's update path (2 and 8 MB, 64 pieces), over an answer that is one
// paragraph of 1 and 4 MB, reopened and streamed, and over saved chats of 50 and 500 ordinary
// turns. Goal: no move over 100 ms at any answer size (`slowest_move_ms`,
// `moves_over_100ms`), and the view at its top once the pointer is at the track's top
// (`reached_top` 1, `left_at_y` 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "agent/chat/chat_store.h"
#include "agent/records/shown_turn.h"
#include "chat_samples.h"
#include "program_pane.h"

namespace {

namespace agent = corvella::agent;
using corvella::chat_samples::markdown_text;
using corvella::chat_samples::paragraph_text;
using Clock = std::chrono::steady_clock;

// The add-in's pane in the simulated program's task pane, its Chat page shown.
struct DragPane : corvella::windows::ProgramPane {
  agent::SharedChatStore store;
  std::string failed;

  DragPane() { failed = open_pane("thumb-drag"); }
  ~DragPane() { close_pane(); }
  // The saved chat of `turns` opened from a store through the pane's open command.
  void open_saved(const std::vector<agent::ShownTurn>& turns) {
    failed = ProgramPane::open_saved(store, turns);
  }
  // The thumb pressed and moved to the top of the track in `moves` moves; each move's time.
  std::vector<double> drag_thumb_to_top(int moves) {
    const ThumbGrip grip = press_thumb();
    std::vector<double> took;
    for (int i = 1; i <= moves; ++i) {
      const auto begun = Clock::now();
      drag_to(grip.step(i, moves));
      took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
    }
    release_at(grip.top);
    return took;
  }
};

// Whether the pane is open with what the benchmark put in; if not, the benchmark says what failed.
bool ready(benchmark::State& state, const DragPane& pane) {
  if (pane.failed.empty()) return true;
  state.SkipWithError(pane.failed.c_str());
  return false;
}

void report(benchmark::State& state, DragPane& pane, std::vector<double> took) {
  double total = 0;
  for (double ms : took)
    total += ms;
  state.SetIterationTime(total / 1000);
  std::sort(took.begin(), took.end());
  state.counters["slowest_move_ms"] = took.back();
  state.counters["median_move_ms"] = took[took.size() / 2];
  state.counters["moves_over_100ms"] =
      double(took.end() - std::upper_bound(took.begin(), took.end(), 100.0));
  state.counters["left_at_y"] = pane.content_y();
  state.counters["reached_top"] = pane.content_y() == 0 ? 1 : 0;
  state.counters["content_height"] = pane.content_height();
}

// The answer `text` reopened from a store (`streamed` 0) or streamed (1), then the drag.
void drag_over_an_answer(benchmark::State& state, const std::string& text, std::int64_t streamed) {
  for (auto _ : state) {
    DragPane pane;
    if (!ready(state, pane)) break;
    if (streamed == 0) {
      agent::ShownTurn turn;
      turn.message = "Write up every slide.";
      turn.answer.emplace_back(agent::Shown::Words{text});
      pane.open_saved({turn});
    } else {
      pane.stream(text, 64);
    }
    if (!ready(state, pane)) break;
    report(state, pane, pane.drag_thumb_to_top(10));
  }
}

// The answer's bytes; 0 reopened from a store, 1 streamed.
void BM_thumb_drag_over_a_long_answer(benchmark::State& state) {
  drag_over_an_answer(state, markdown_text(std::size_t(state.range(0))), state.range(1));
}
BENCHMARK(BM_thumb_drag_over_a_long_answer)
    ->Args({512 << 10, 0})
    ->Args({1 << 20, 0})
    ->Args({2 << 20, 0})
    ->Args({8 << 20, 0})
    ->Args({2 << 20, 1})
    ->Args({8 << 20, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// An answer that is one paragraph (no blank line) of that many bytes; 0 reopened, 1 streamed.
void BM_thumb_drag_over_one_long_paragraph(benchmark::State& state) {
  drag_over_an_answer(state, paragraph_text(std::size_t(state.range(0))), state.range(1));
}
BENCHMARK(BM_thumb_drag_over_one_long_paragraph)
    ->Args({1 << 20, 0})
    ->Args({4 << 20, 0})
    ->Args({1 << 20, 1})
    ->Args({4 << 20, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The saved chat's turns.
void BM_thumb_drag_over_a_saved_chat(benchmark::State& state) {
  const std::vector<agent::ShownTurn> turns =
      corvella::chat_samples::ordinary_turns(int(state.range(0)));
  for (auto _ : state) {
    DragPane pane;
    if (!ready(state, pane)) break;
    pane.open_saved(turns);
    if (!ready(state, pane)) break;
    report(state, pane, pane.drag_thumb_to_top(10));
  }
}
BENCHMARK(BM_thumb_drag_over_a_saved_chat)
    ->Arg(50)
    ->Arg(500)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The chat view of the 400 x 800 task pane at scale 1.5 as chats get real. Each benchmark is one
// whole run (one iteration), its figure the wall time of the run:
//   - an escape-dense answer beside prose of the same length: 20 KB of plain-text JSON streamed
//     in 500 pieces, each piece's row set and its frame painted (goal: within 2x of the prose);
//     10,000 "[" in one answer (goal under 1 s); 34 KB of plain-text JSON in one piece (goal
//     under 0.5 s);
//   - a 200 KB Markdown answer streamed in 2,000 pieces (goal under 2 s), a frame after each
//     piece and, as a user's screen shows it, a frame each 16 pieces (pieces 1 ms apart, frames
//     16 ms), the batch through the pane's update path;
//   - saved chats of 1,000 and 5,000 messages opened from the drawer on the program's road (the
//     pane's window procedure, frame timer and paints): the first picture (goal within 300 ms),
//     the longest stretch of the UI thread (goal under 100 ms) and the peak memory (goal under
//     300 MB for 5,000); one wheel notch (WM_MOUSEWHEEL) at the end and after each two-page step
//     up to the top, each played out to its last painted frame (goal: p99 under 16 ms);
//   - a long Markdown answer (2 and 8 MB) live and reopened (also 40 MB), its rows made in one
//     stretch, and reopened from the drawer on the program's whole road, from the saved chat in a
//     store through the pane's open command (2, 8 and 40 MB) (goal: reopened within 2x of live,
//     no stretch of the UI thread over 100 ms); one wheel notch over the same answer (2 and 8 MB)
//     streamed and reopened, and ten-notch steps while the reopened one is still being made (goal:
//     the reopened notch within 1.3x of the streamed one, under 10 % of notches over 16 ms, no
//     step over 100 ms); the reopened 8 MB answer scrolled up by 80 ten-notch steps while it is
//     made whole, every stretch of the UI thread timed (goal: none over 100 ms);
//   - a 1 MB paragraph in one piece on the program's road: the scripted host's batch through the
//     pane's background sync, frame timer and paints until nothing is left to make, with the
//     longest stretch and the peak memory (goal under 3 s and 250 MB);
//   - a saved chat of one long user message opened from the drawer (100,000 emoji, 400 KB of
//     Latin words, 400 KB of Hebrew and Latin mixed, 100,000 emoji in short lines; the emoji also
//     on the program's road): the first picture (goal within 300 ms) and every stretch of the UI
//     thread while the rest is made (goal under 100 ms).
#include <benchmark/benchmark.h>

#include <QPointF>
#include <QQuickItem>
#include <QString>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/chat/chat_store.h"
#include "agent/chat/session/folders.h"
#include "agent/chat/session/turn_runner.h"
#include "agent/chat/tool_state.h"
#include "agent/harness/loop.h"
#include "agent/records/shown_turn.h"
#include "chat_samples.h"
#include "desktop/desktop.h"
#include "pane/chat_commands.h"
#include "pane_ui/attachments.hpp"
#include "pane_ui/chat_markup.hpp"
#include "pane_ui/chat_records.hpp"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/model_picker.hpp"
#include "pane_ui/pane_command.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/pane_wnd_proc.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

using pane_ui::ChatMessageRow;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process's resident memory now, in MiB (VmRSS).
double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The process's peak resident memory so far, in MiB (VmHWM): run one benchmark alone to read
// its own.
double peak_resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// Plain-text JSON of about `bytes` bytes, as a model writes it outside a code fence.
std::string json_text(std::size_t bytes) {
  std::string text = "{\n";
  for (int i = 0; text.size() < bytes; ++i) {
    text += "  \"region_" + std::to_string(i) + "\": {\"name\": \"North " + std::to_string(i) +
            "\", \"sales\": [10, 12, 13, 15], \"plan\": {\"q1\": 9, \"q2\": 11}},\n";
  }
  return text.substr(0, bytes);
}

// Prose of about `bytes` bytes in paragraphs of about 600 bytes.
std::string prose_text(std::size_t bytes) {
  const std::string sentence = "The title now fits on one line and the chart sits on the grid. ";
  std::string text;
  std::size_t paragraph = 0;
  while (text.size() < bytes) {
    text += sentence;
    paragraph += sentence.size();
    if (paragraph > 600) {
      text += "\n\n";
      paragraph = 0;
    }
  }
  return text.substr(0, bytes);
}

using corvella::chat_samples::markdown_text;

struct ScalePane {
  desktop::SimDesktop desk;
  pane_ui::ChatMessages messages;
  pane_ui::WindowSurface surface;

  ScalePane() {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
    surface.window = pane_ui::UiWindow::create(QStringLiteral("TaskPaneWindow"));
    root().set_chat_messages(&messages);
    pane_ui::resize_surface(600, 1200, 1.5, surface);
    frame();
  }
  ~ScalePane() {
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
  // `text` streamed into a new answer row in `pieces` pieces, a frame after each.
  void stream(const std::string& text, std::size_t pieces) {
    std::vector<ChatMessageRow> rows = {pane_ui::ChatMessageRow{}};
    rows.front().from_user = true;
    rows.front().text = QStringLiteral("Show me the figures.");
    rows.push_back(pane_ui::words_row(false, ""));
    messages.assign(std::move(rows));
    frame();
    const std::size_t step = std::max<std::size_t>(text.size() / pieces, 1);
    for (std::size_t end = step;; end += step) {
      const std::size_t shown = std::min(end, text.size());
      messages.set_row(1, pane_ui::words_row(false, text.substr(0, shown)));
      Q_EMIT root().scroll_messages_to_end();
      frame();
      if (shown == text.size()) break;
    }
  }
  // `text` streamed as a turn through the pane's update path in `pieces` pieces, `per_frame` of
  // them a frame: the pieces that arrive while a frame is made are taken together, as the pane
  // takes each poll's batch.
  void stream_batches(pane_ui::ChatView& chat, const std::string& text, std::size_t pieces,
                      std::size_t per_frame) {
    std::vector<corvella::agent::ChatUpdate> batch;
    batch.push_back({corvella::agent::ChatUpdate::TurnStarted{}});
    pane_ui::apply_chat_updates(chat, batch);
    frame();
    const std::size_t step = std::max<std::size_t>(text.size() / pieces, 1);
    for (std::size_t start = 0; start < text.size();) {
      batch.clear();
      for (std::size_t i = 0; i < per_frame && start < text.size(); ++i, start += step)
        batch.push_back({corvella::agent::ChatUpdate::Words{text.substr(start, step)}});
      const auto before_update = Clock::now();
      pane_ui::apply_chat_updates(chat, batch);
      const auto before_toolkit = Clock::now();
      desk.clock().advance(10);
      pane_ui::update_toolkit();
      const auto before_draw = Clock::now();
      pane_ui::render_surface(surface);
      surface.dirty.reset();
      update_seconds += std::chrono::duration<double>(before_toolkit - before_update).count();
      toolkit_seconds += std::chrono::duration<double>(before_draw - before_toolkit).count();
      draw_seconds += seconds_since(before_draw);
    }
  }
  // Where the streamed batches' time went: the updates with the bindings they set off, the
  // toolkit's deferred work (positioning, polish, deleting), the frame's sync and drawing.
  double update_seconds = 0;
  double toolkit_seconds = 0;
  double draw_seconds = 0;
  void wheel(double pixels) {
    surface.window->wheel(QPointF(200, 300), QPointF(0, pixels));
    frame();
  }
};

// The task pane as the add-in makes it (its composer, picker and chat view bound, its window
// procedure over the surface, its waker) on a 144 DPI monitor, 400 x 800 at scale 1.5, the chat
// fed by the scripted host as hostsim_app's --pane-script feeds it: the program's own road from a
// batch of updates through the pane's background sync, its frame timer and WM_PAINT.
struct WindowPane {
  desktop::SimDesktop desk;
  pane_ui::PaneState* state = nullptr;
  HWND hwnd = nullptr;
  DPI_AWARENESS_CONTEXT previous = nullptr;

  WindowPane() {
    desktop::install(&desk);
    pane_ui::install_pane_platform();
    desk.clock().set(1000);
    desk.set_monitor_dpi(desk.primary_monitor(), 144);
    previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = pane_ui::pane_wnd_proc;
    wc.lpszClassName = u"CorvellaChatScaleBench";
    RegisterClassExW(&wc);
    auto* made = new pane_ui::PaneState();
    auto sender = std::make_shared<pane_ui::QueueSender>(made->queue);
    made->surface.window = std::shared_ptr<pane_ui::UiWindow>(
        pane_ui::UiWindow::create(QStringLiteral("TaskPaneWindow")));
    pane_ui::ComposerModels composer = pane_ui::bind_composer(*made->surface.window, sender);
    made->attachments = composer.attachments;
    made->composer = composer.composer;
    made->model_picker = pane_ui::bind_model_picker(made->surface.window->globals(),
                                                    made->surface.window->root(), sender);
    pane_ui::bind_chat_view(*made, sender);
    state = made;
    hwnd = CreateWindowExW(0, u"CorvellaChatScaleBench", u"", WS_POPUP | WS_VISIBLE, 0, 0, 600,
                           1200, nullptr, nullptr, nullptr, made);
    pane_ui::resize_from_client_rect(hwnd, state->surface);
    pane_ui::request_pane_frame(*state, hwnd);
    pane_ui::pane_thread_values().pane_window = hwnd;
    pane_ui::shared_pane_window().store(hwnd);
    pane_ui::pump_posted().store(false);
    pane_ui::set_pane_waker(pane_ui::pane_waker);
    pane_ui::set_pane_chat_host(nullptr);
    desk.pump();
  }
  ~WindowPane() {
    pane_ui::set_pane_waker(nullptr);
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    pane_ui::pane_thread_values() = pane_ui::PaneThreadValues{};
    pane_ui::scripted_chat_host() = pane_ui::ScriptedChatHost{};
    SetThreadDpiAwarenessContext(previous);
    desktop::install(nullptr);
  }
  pane_ui::ChatView& chat() { return pane_ui::pane_chat(*state); }
  // The scripted batches handed to the pane's next polls, then time passing in 10 ms steps (each
  // step delivers what is due: the polls, the frame timer, WM_PAINT) until the chat is idle with
  // nothing left to make. `longest_ms` is the longest step: the UI thread held at a stretch.
  struct Run {
    double seconds = 0;
    double longest_ms = 0;
    int over_100ms = 0;  // steps that held the UI thread over 100 ms
  };
  // With `done`, the pane is idle only once it answers true: until then an idle pane waits a
  // millisecond a step for what a worker makes.
  Run play(std::vector<std::vector<corvella::agent::ChatUpdate>> batches,
           const std::function<bool()>& done = {}) {
    Run run;
    for (auto& batch : batches)
      pane_ui::scripted_chat_host().script(std::move(batch));
    const auto start = Clock::now();
    pane_ui::wake_pane();
    int idle_steps = 0;
    for (int i = 0; i < 100'000 && idle_steps < 3; ++i) {
      const auto step_start = Clock::now();
      desk.advance(10);
      run.longest_ms = std::max(run.longest_ms, seconds_since(step_start) * 1000);
      if (seconds_since(step_start) > 0.1) ++run.over_100ms;
      const auto next = pane_ui::toolkit_next_timer();
      const bool idle = !chat().busy() && (!next || *next > std::chrono::milliseconds(16)) &&
                        desk.queued_messages() == 0;
      if (idle && done && !done()) {
        idle_steps = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      idle_steps = idle ? idle_steps + 1 : 0;
      if (idle_steps == 0) run.seconds = seconds_since(start);
    }
    return run;
  }
};

void run_stream(benchmark::State& state, const std::string& text, std::size_t pieces) {
  for (auto _ : state) {
    ScalePane pane;
    const auto start = Clock::now();
    pane.stream(text, pieces);
    state.SetIterationTime(seconds_since(start));
    state.counters["resident_mib"] = resident_mib();
  }
}

void BM_json_20k_in_500_pieces(benchmark::State& state) {
  run_stream(state, json_text(20'000), 500);
}
BENCHMARK(BM_json_20k_in_500_pieces)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_prose_20k_in_500_pieces(benchmark::State& state) {
  run_stream(state, prose_text(20'000), 500);
}
BENCHMARK(BM_prose_20k_in_500_pieces)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ten_thousand_brackets(benchmark::State& state) {
  run_stream(state, std::string(10'000, '['), 1);
}
BENCHMARK(BM_ten_thousand_brackets)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_json_34k_in_one_piece(benchmark::State& state) {
  run_stream(state, json_text(34'000), 1);
}
BENCHMARK(BM_json_34k_in_one_piece)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_markdown_200k_in_2000_pieces(benchmark::State& state) {
  run_stream(state, markdown_text(200'000), 2000);
}
BENCHMARK(BM_markdown_200k_in_2000_pieces)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The same stream as a user's screen shows it: pieces 1 ms apart, a frame each 16 ms, so each
// frame takes the 16 pieces that arrived since the one before (goal under 2 s).
void BM_markdown_200k_in_2000_pieces_16_a_frame(benchmark::State& state) {
  const std::string text = markdown_text(200'000);
  for (auto _ : state) {
    ScalePane pane;
    pane_ui::ChatView chat(&pane.root());
    const auto start = Clock::now();
    pane.stream_batches(chat, text, 2000, 16);
    state.SetIterationTime(seconds_since(start));
    state.counters["update_ms"] = pane.update_seconds * 1000;
    state.counters["toolkit_ms"] = pane.toolkit_seconds * 1000;
    state.counters["draw_ms"] = pane.draw_seconds * 1000;
    state.counters["resident_mib"] = resident_mib();
  }
}
BENCHMARK(BM_markdown_200k_in_2000_pieces_16_a_frame)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The rows alone of the same stream (the Markdown conversion and the records), no view.
void BM_markdown_200k_rows_alone(benchmark::State& state) {
  const std::string text = markdown_text(200'000);
  for (auto _ : state) {
    const auto start = Clock::now();
    const std::size_t step = text.size() / 2000;
    for (std::size_t end = step; end < text.size() + step; end += step)
      benchmark::DoNotOptimize(
          pane_ui::words_row(false, text.substr(0, std::min(end, text.size()))));
    state.SetIterationTime(seconds_since(start));
  }
}
BENCHMARK(BM_markdown_200k_rows_alone)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The pane's own road for a turn: the updates through `apply_chat_updates` in the batches the
// pane's poll hands over, a frame after each, then frames until the pane has nothing left to
// make (no timer due within a frame). `longest_ms` is the longest frame: the longest the UI
// thread was held at a stretch.
struct TurnRun {
  double seconds = 0;
  double longest_ms = 0;
  int over_100ms = 0;
  int frames = 0;
};
TurnRun run_turn(ScalePane& pane, pane_ui::ChatView& chat,
                 const std::vector<std::vector<corvella::agent::ChatUpdate>>& batches) {
  TurnRun run;
  const auto start = Clock::now();
  const auto timed_frame = [&](const std::vector<corvella::agent::ChatUpdate>* batch) {
    const auto frame_start = Clock::now();
    if (batch != nullptr) pane_ui::apply_chat_updates(chat, *batch);
    pane.frame();
    const double ms = seconds_since(frame_start) * 1000;
    run.longest_ms = std::max(run.longest_ms, ms);
    run.over_100ms += ms > 100 ? 1 : 0;
    ++run.frames;
  };
  for (const auto& batch : batches)
    timed_frame(&batch);
  for (int i = 0; i < 2000; ++i) {
    const auto next = pane_ui::toolkit_next_timer();
    if (!next || *next > std::chrono::milliseconds(16)) break;
    timed_frame(nullptr);
  }
  run.seconds = seconds_since(start);
  return run;
}

// One turn's batches: its start, `text` in `pieces` pieces (`per_batch` of them a batch), its end.
std::vector<std::vector<corvella::agent::ChatUpdate>> turn_batches(const std::string& text,
                                                                   std::size_t pieces,
                                                                   std::size_t per_batch) {
  using corvella::agent::ChatUpdate;
  std::vector<std::vector<ChatUpdate>> batches = {{{ChatUpdate::TurnStarted{}}}};
  const std::size_t step = std::max<std::size_t>(text.size() / pieces, 1);
  for (std::size_t start = 0; start < text.size();) {
    std::vector<ChatUpdate> batch;
    for (std::size_t i = 0; i < per_batch && start < text.size(); ++i, start += step)
      batch.push_back({ChatUpdate::Words{text.substr(start, step)}});
    batches.push_back(std::move(batch));
  }
  batches.push_back({{ChatUpdate::TurnEnded{}}});
  return batches;
}

std::string paragraph_text(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes)
    text += "the figures held up in every month of the year ";
  return text;
}

// A 1 MB paragraph in one piece on the program's road (WindowPane: the scripted host's batch
// through the pane's background sync, frame timer and paints) until nothing is left to make
// (goal under 3 s and 250 MB; run alone for the peak).
void BM_paragraph_1mb_in_one_piece(benchmark::State& state) {
  const std::string text = paragraph_text(1'000'000);
  for (auto _ : state) {
    WindowPane pane;
    std::vector<corvella::agent::ChatUpdate> batch;
    for (auto& one : turn_batches(text, 1, 1))
      for (auto& update : one)
        batch.push_back(std::move(update));
    const WindowPane::Run run = pane.play({std::move(batch)});
    state.SetIterationTime(run.seconds);
    state.counters["longest_stretch_ms"] = run.longest_ms;
    state.counters["stretches_over_100ms"] = run.over_100ms;
    state.counters["resident_mib"] = resident_mib();
    state.counters["peak_mib"] = peak_resident_mib();
  }
}
BENCHMARK(BM_paragraph_1mb_in_one_piece)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A long Markdown answer (`state.range(0)` bytes) live and reopened, both on the pane's road:
// live, its text streamed in 2,000 pieces, 16 a frame as the pane's poll takes them; reopened,
// the saved turn's rows made and shown in one stretch of the UI thread into a pane that shows
// another chat (`rebuild_chat_messages`, as the host's OpenChat call runs it; the drawer's road,
// whose rows are made on the store's thread, is BM_long_answer_reopened_from_store), with frames
// until nothing is left to make. Goal: the reopened answer within 2x of its live time, no frame
// over 100 ms.
void BM_long_answer_live(benchmark::State& state) {
  const std::string text = markdown_text(std::size_t(state.range(0)));
  for (auto _ : state) {
    ScalePane pane;
    pane_ui::ChatView chat(&pane.root());
    const TurnRun run = run_turn(pane, chat, turn_batches(text, 2000, 16));
    state.SetIterationTime(run.seconds);
    state.counters["longest_frame_ms"] = run.longest_ms;
    state.counters["frames_over_100ms"] = run.over_100ms;
    state.counters["resident_mib"] = resident_mib();
  }
}
BENCHMARK(BM_long_answer_live)
    ->Arg(2 << 20)
    ->Arg(8 << 20)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_long_answer_reopened(benchmark::State& state) {
  corvella::agent::ShownTurn turn;
  turn.message = "Write up every slide.";
  turn.answer.push_back(
      {corvella::agent::Shown::Words{markdown_text(std::size_t(state.range(0)))}});
  corvella::agent::ShownTurn other;
  other.message = "Hello";
  other.answer.push_back({corvella::agent::Shown::Words{"Hello! What shall we work on?"}});
  // The chat as the store hands it over.
  const std::vector<corvella::agent::ShownTurn> opened = {turn};
  for (auto _ : state) {
    ScalePane pane;
    pane_ui::ChatView chat(&pane.root());
    pane_ui::rebuild_chat_messages(chat, {other}, {});
    pane.frame();
    // The rows made and shown and the first frame are one stretch of the UI thread, the turns
    // read handed over to the rows.
    std::vector<corvella::agent::ShownTurn> read = opened;
    const auto start = Clock::now();
    pane_ui::rebuild_chat_messages(chat, std::move(read), {});
    pane.frame();
    const double first_ms = seconds_since(start) * 1000;
    const TurnRun run = run_turn(pane, chat, {});
    state.SetIterationTime(seconds_since(start));
    state.counters["first_frame_ms"] = first_ms;
    state.counters["longest_frame_ms"] = std::max(run.longest_ms, first_ms);
    state.counters["frames_over_100ms"] = run.over_100ms + (first_ms > 100 ? 1 : 0);
    state.counters["frames"] = run.frames + 1;
    state.counters["resident_mib"] = resident_mib();
  }
}
BENCHMARK(BM_long_answer_reopened)
    ->Arg(2 << 20)
    ->Arg(8 << 20)
    ->Arg(40 << 20)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The same long answer reopened on the program's whole road: the saved chat in a store, the
// pane's open command (`OpenChat`, as the drawer sends it) through the pane's command handling,
// then time passing through the pane's window procedure, frame timer and paints in 10 ms steps
// until the chat is shown and nothing is left to make. Every stretch of the UI thread counts:
// the command itself (the store read, the JSON parse and the rows, wherever they run), each step
// after it. Goal: no stretch over 100 ms (run one size alone for its peak memory).
void BM_long_answer_reopened_from_store(benchmark::State& state) {
  namespace agent = corvella::agent;
  agent::ShownTurn turn;
  turn.message = "Write up every slide.";
  turn.answer.push_back({agent::Shown::Words{markdown_text(std::size_t(state.range(0)))}});
  agent::ShownTurn other;
  other.message = "Hello";
  other.answer.push_back({agent::Shown::Words{"Hello! What shall we work on?"}});
  const std::string chat_id = agent::new_chat_id();
  agent::SharedChatStore store = *agent::open_chat_store_in_memory();
  (void)agent::upsert_chat(*store, {.id = chat_id, .title = "Long answer"}, 1);
  (void)agent::append_turn(*store, chat_id, turn);
  const auto answer_bytes = std::size_t(state.range(0));
  turn = {};
  for (auto _ : state) {
    {
      auto session = agent::borrow_chat_state();
      session->state() = agent::ChatSession{};
      session->state().opened = true;
      session->state().store = store;
    }
    WindowPane pane;
    pane_ui::rebuild_chat_messages(pane.chat(), {other}, {});
    pane.play({});
    const auto shown = [&] {
      const std::vector<ChatMessageRow>& rows = pane.chat().messages().rows();
      return rows.size() == 2 && std::size_t(rows[1].text.size()) == answer_bytes;
    };
    const auto start = Clock::now();
    pane_ui::PaneCommand open = pane_ui::command::OpenChat{chat_id};
    corvella::windows::run_chat_command(*pane.state, pane.hwnd, open);
    pane_ui::request_pane_frame(*pane.state, pane.hwnd);
    const double command_ms = seconds_since(start) * 1000;
    const WindowPane::Run run = pane.play({}, shown);
    state.SetIterationTime(seconds_since(start));
    state.counters["command_ms"] = command_ms;
    state.counters["longest_stretch_ms"] = std::max(command_ms, run.longest_ms);
    state.counters["stretches_over_100ms"] = run.over_100ms + (command_ms > 100 ? 1 : 0);
    state.counters["shown"] = shown() ? 1 : 0;
    state.counters["resident_mib"] = resident_mib();
    state.counters["peak_mib"] = peak_resident_mib();
  }
  auto session = agent::borrow_chat_state();
  session->state() = agent::ChatSession{};
}
BENCHMARK(BM_long_answer_reopened_from_store)
    ->Arg(2 << 20)
    ->Arg(8 << 20)
    ->Arg(40 << 20)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A saved chat of `messages` messages: questions and answers of 0.8-1.6 KB Markdown, as the
// store hands its turns to the pane.
std::vector<corvella::agent::ShownTurn> long_chat(int messages) {
  std::vector<corvella::agent::ShownTurn> turns;
  for (int i = 0; i < messages / 2; ++i) {
    corvella::agent::ShownTurn turn;
    turn.message =
        "Please tidy up slide " + std::to_string(i) + " and check it against the template.";
    turn.answer.emplace_back(
        corvella::agent::Shown::Words{markdown_text(800 + std::size_t(i % 3) * 400)});
    turns.push_back(std::move(turn));
  }
  return turns;
}

// A saved chat of `state.range(0)` messages opened from the drawer into a pane that shows another
// chat, on the program's road: the open command's `rebuild_chat_messages` and the frame it asks
// for, then time passing through the pane's window until nothing is left to make.
// `first_picture_ms` is the open and its first painted frame (one stretch of the UI thread),
// `longest_stretch_ms` the longest stretch (goal: the first picture within 300 ms, no stretch
// over 100 ms, under 300 MB for 5,000 messages; run alone for the peak).
void BM_long_chat_open(benchmark::State& state) {
  const std::vector<corvella::agent::ShownTurn> turns = long_chat(int(state.range(0)));
  corvella::agent::ShownTurn other;
  other.message = "Hello";
  other.answer.push_back({corvella::agent::Shown::Words{"Hello! What shall we work on?"}});
  for (auto _ : state) {
    WindowPane pane;
    pane_ui::rebuild_chat_messages(pane.chat(), {other}, {});
    pane.play({});
    std::vector<corvella::agent::ShownTurn> read = turns;
    const auto start = Clock::now();
    pane_ui::rebuild_chat_messages(pane.chat(), std::move(read), {});
    pane_ui::request_pane_frame(*pane.state, pane.hwnd);
    pane.desk.advance(10);
    const double first_ms = seconds_since(start) * 1000;
    const WindowPane::Run run = pane.play({});
    state.SetIterationTime(seconds_since(start));
    state.counters["first_picture_ms"] = first_ms;
    state.counters["longest_stretch_ms"] = std::max(first_ms, run.longest_ms);
    state.counters["made_s"] = run.seconds;
    state.counters["stretches_over_100ms"] = run.over_100ms;
    state.counters["resident_mib"] = resident_mib();
    state.counters["peak_mib"] = peak_resident_mib();
  }
}
BENCHMARK(BM_long_chat_open)
    ->Arg(1000)
    ->Arg(5000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A saved chat holding one long user message (`message`), opened from the drawer on the pane's
// road, then frames until nothing is left to make: `first_picture_ms` is the open and its first
// frame (one stretch of the UI thread), `longest_frame_ms` the longest stretch, and
// `frames_over_100ms` counts every stretch over 100 ms (goal: the first picture within 300 ms, no
// stretch over 100 ms).
void run_user_message_open(benchmark::State& state, const std::string& message,
                           const std::string& answer) {
  corvella::agent::ShownTurn turn;
  turn.message = message;
  turn.answer.push_back({corvella::agent::Shown::Words{answer}});
  for (auto _ : state) {
    ScalePane pane;
    pane_ui::ChatView chat(&pane.root());
    const auto start = Clock::now();
    pane_ui::rebuild_chat_messages(chat, {turn}, {});
    pane.frame();
    const double first_ms = seconds_since(start) * 1000;
    const TurnRun run = run_turn(pane, chat, {});
    state.SetIterationTime(seconds_since(start));
    state.counters["first_picture_ms"] = first_ms;
    state.counters["longest_frame_ms"] = std::max(first_ms, run.longest_ms);
    state.counters["frames_over_100ms"] = run.over_100ms + (first_ms > 100 ? 1 : 0);
    state.counters["frames"] = run.frames + 1;
    state.counters["resident_mib"] = resident_mib();
  }
}

// One user message of 100,000 emoji (U+1F600, 400 KB of UTF-8).
void BM_emoji_message_open(benchmark::State& state) {
  std::string emoji;
  for (int i = 0; i < 100'000; ++i)
    emoji += "\xF0\x9F\x98\x80";
  run_user_message_open(state, emoji, "That is a lot of smiles.");
}
BENCHMARK(BM_emoji_message_open)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The same chat opened from the drawer on the program's road (WindowPane: into a pane that shows
// another chat, the open command's `rebuild_chat_messages` and the frame it asks for, then time
// passing through the pane's window procedure, frame timer and paints in 10 ms steps until
// nothing is left to make), each step a stretch of the UI thread.
void BM_emoji_message_open_in_window(benchmark::State& state) {
  std::string emoji;
  for (int i = 0; i < 100'000; ++i)
    emoji += "\xF0\x9F\x98\x80";
  corvella::agent::ShownTurn turn;
  turn.message = emoji;
  turn.answer.push_back({corvella::agent::Shown::Words{"That is a lot of smiles."}});
  corvella::agent::ShownTurn other;
  other.message = "Hello";
  other.answer.push_back({corvella::agent::Shown::Words{"Hello! What shall we work on?"}});
  for (auto _ : state) {
    WindowPane pane;
    pane_ui::rebuild_chat_messages(pane.chat(), {other}, {});
    pane.play({});
    const auto start = Clock::now();
    pane_ui::rebuild_chat_messages(pane.chat(), {turn}, {});
    pane_ui::request_pane_frame(*pane.state, pane.hwnd);
    pane.desk.advance(10);
    const double first_ms = seconds_since(start) * 1000;
    const WindowPane::Run run = pane.play({});
    state.SetIterationTime(seconds_since(start));
    state.counters["first_picture_ms"] = first_ms;
    state.counters["longest_stretch_ms"] = std::max(first_ms, run.longest_ms);
    state.counters["stretches_over_100ms"] = run.over_100ms + (first_ms > 100 ? 1 : 0);
    state.counters["made_s"] = run.seconds;
  }
}
BENCHMARK(BM_emoji_message_open_in_window)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 100,000 emoji in lines of three: each line far narrower than the bubble.
void BM_emoji_lines_message_open(benchmark::State& state) {
  std::string emoji;
  for (int i = 0; i < 25'000; ++i)
    emoji += "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n";
  run_user_message_open(state, emoji, "That is a lot of smiles.");
}
BENCHMARK(BM_emoji_lines_message_open)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One user message of 400 KB of Latin words in paragraphs of about 600 bytes, and one of
// 400 KB of Hebrew and Latin words mixed in one paragraph.
void BM_latin_message_open(benchmark::State& state) {
  run_user_message_open(state, prose_text(400'000), "That is a long message.");
}
BENCHMARK(BM_latin_message_open)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_hebrew_latin_message_open(benchmark::State& state) {
  std::string text;
  while (text.size() < 400'000)
    text +=
        "the chart \xD7\x94\xD7\x92\xD7\xA8\xD7\xA3 \xD7\xA9\xD7\x9C \xD7\x94\xD7\x9E"
        "\xD7\x9B\xD7\x99\xD7\xA8\xD7\x95\xD7\xAA sits on the grid ";
  run_user_message_open(state, text, "That is a long message.");
}
BENCHMARK(BM_hebrew_latin_message_open)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One wheel notch (WM_MOUSEWHEEL, 120 up) over a saved chat of `state.range(0)` messages opened
// on the program's road and made whole: the message through the pane's window procedure and the
// frames that play the notch out, each step of time painted. A notch's figure is its longest
// stretch; measured at the end, then after each two-page step up to the top (goal: p99 under
// 16 ms).
void BM_long_chat_notch(benchmark::State& state) {
  const std::vector<corvella::agent::ShownTurn> turns = long_chat(int(state.range(0)));
  for (auto _ : state) {
    WindowPane pane;
    pane_ui::rebuild_chat_messages(pane.chat(), turns, {});
    pane_ui::request_pane_frame(*pane.state, pane.hwnd);
    pane.play({});
    state.counters["open_mib"] = resident_mib();
    QQuickItem* transcript = nullptr;
    for (QQuickItem* item : pane.state->surface.window->root()->findChildren<QQuickItem*>()) {
      if (item->objectName() == QLatin1String("transcript")) transcript = item;
    }
    const LPARAM over = MAKELPARAM(300, 450);
    const auto notch = [&](int notches) {
      const auto start = Clock::now();
      SendMessageW(pane.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120 * notches), over);
      pane.desk.pump();
      double longest = seconds_since(start) * 1000;
      for (int i = 0; i < 100 && pane.state->surface.smooth.last_tick.has_value(); ++i) {
        const auto step = Clock::now();
        pane.desk.advance(10);
        longest = std::max(longest, seconds_since(step) * 1000);
      }
      return longest;
    };
    std::vector<double> notches;
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i)
      notches.push_back(notch(1));
    for (int i = 0; i < 5000; ++i) {
      notch(16);  // about two pages up, not counted
      notches.push_back(notch(1));
      if (transcript == nullptr || transcript->property("contentY").toDouble() <= 0) break;
    }
    state.SetIterationTime(seconds_since(start));
    std::sort(notches.begin(), notches.end());
    state.counters["notch_median_ms"] = notches[notches.size() / 2];
    state.counters["notch_p99_ms"] =
        notches[std::min(notches.size() - 1, notches.size() * 99 / 100)];
    state.counters["notch_slowest_ms"] = notches.back();
    state.counters["notches_over_16ms"] =
        double(notches.end() - std::upper_bound(notches.begin(), notches.end(), 16.0));
    state.counters["notches"] = double(notches.size());
    state.counters["reached_top"] =
        transcript != nullptr && transcript->property("contentY").toDouble() <= 0 ? 1 : 0;
    state.counters["top_mib"] = resident_mib();
  }
}
BENCHMARK(BM_long_chat_notch)
    ->Arg(1000)
    ->Arg(5000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A saved chat in `store` of one turn whose answer is the Markdown `text`.
void save_long_answer(corvella::agent::ChatStore& store, const std::string& chat_id,
                      const std::string& text) {
  namespace agent = corvella::agent;
  agent::ShownTurn turn;
  turn.message = "Write up every slide.";
  turn.answer.push_back({agent::Shown::Words{text}});
  (void)agent::upsert_chat(store, {.id = chat_id, .title = "Long answer"}, 1);
  (void)agent::append_turn(store, chat_id, turn);
}

// The saved chat `chat_id` of `store` opened in the pane through its open command, as the drawer
// sends it.
void open_saved_chat(WindowPane& pane, const corvella::agent::SharedChatStore& store,
                     const std::string& chat_id) {
  namespace agent = corvella::agent;
  {
    auto session = agent::borrow_chat_state();
    session->state() = agent::ChatSession{};
    session->state().opened = true;
    session->state().store = store;
  }
  pane_ui::PaneCommand open = pane_ui::command::OpenChat{chat_id};
  corvella::windows::run_chat_command(*pane.state, pane.hwnd, open);
  pane_ui::request_pane_frame(*pane.state, pane.hwnd);
}

// Whether the pane's chat holds the opened turn with its whole answer of `answer_bytes`.
bool answer_shown(WindowPane& pane, std::size_t answer_bytes) {
  const std::vector<ChatMessageRow>& rows = pane.chat().messages().rows();
  return rows.size() == 2 && std::size_t(rows[1].text.size()) == answer_bytes;
}

// Whether an answer's parts are still made in steps (the rows of a message's parts belong to its
// items: found through the item tree).
bool answer_staging(WindowPane& pane) {
  const std::function<bool(QQuickItem*)> staging_under = [&](QQuickItem* item) {
    for (auto* rows : item->findChildren<pane_ui::RecordRows*>(Qt::FindDirectChildrenOnly))
      if (rows->staging()) return true;
    for (QQuickItem* child : item->childItems())
      if (staging_under(child)) return true;
    return false;
  };
  return staging_under(pane.state->surface.window->root());
}

// A long Markdown answer of `state.range(0)` bytes reopened (the saved chat in a store through
// the pane's open command) and scrolled up by the wheel while it is made whole: once its end is
// shown, a ten-notch step (WM_MOUSEWHEEL, 1,200 up) through the pane's window procedure every
// `state.range(1)` frames of 10 ms, 80 of them, the time between them passing in 10 ms steps
// (the frame timer, the staging's steps, WM_PAINT): the view reaches the top of the end shown
// while the rest is converted, or is still on its way there when the whole answer's groups come.
// Each stretch of the UI thread is timed, a wheel step's message and each 10 ms of time after it
// alike, and the frames after the last step until nothing is left to make. Goal: no stretch over
// 100 ms (`longest_ms`, `over_100ms`; `staged_steps` the wheel steps sent before the staging
// ended).
void BM_long_answer_staging_scroll(benchmark::State& state) {
  namespace agent = corvella::agent;
  const auto answer_bytes = std::size_t(state.range(0));
  const std::string text = markdown_text(answer_bytes);
  const std::string chat_id = agent::new_chat_id();
  agent::SharedChatStore store = *agent::open_chat_store_in_memory();
  save_long_answer(*store, chat_id, text);
  for (auto _ : state) {
    WindowPane pane;
    const LPARAM over = MAKELPARAM(300, 450);
    open_saved_chat(pane, store, chat_id);
    int steps = 0;
    int staged_steps = 0;
    std::vector<double> stretches;
    const auto timed = [&](const std::function<void()>& stretch) {
      const auto start = Clock::now();
      stretch();
      stretches.push_back(seconds_since(start) * 1000);
    };
    const auto start = Clock::now();
    for (int i = 0; i < 100'000 && steps < 80; ++i) {
      timed([&] { pane.desk.advance(10); });
      if (!answer_shown(pane, answer_bytes)) {
        stretches.pop_back();  // the store's thread still reads the chat
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (i % int(state.range(1)) != 0) continue;
      const bool staging = answer_staging(pane);
      timed([&] {
        SendMessageW(pane.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120 * 10), over);
        pane.desk.pump();
      });
      ++steps;
      if (staging) ++staged_steps;
    }
    const WindowPane::Run rest = pane.play({});
    state.SetIterationTime(seconds_since(start));
    std::sort(stretches.begin(), stretches.end());
    state.counters["longest_ms"] =
        std::max(stretches.empty() ? 0.0 : stretches.back(), rest.longest_ms);
    state.counters["over_100ms"] =
        double(stretches.end() - std::upper_bound(stretches.begin(), stretches.end(), 100.0)) +
        rest.over_100ms;
    state.counters["p99_ms"] = stretches.empty() ? 0.0 : stretches[stretches.size() * 99 / 100];
    state.counters["steps"] = steps;
    state.counters["staged_steps"] = staged_steps;
  }
  auto session = agent::borrow_chat_state();
  session->state() = agent::ChatSession{};
}
// The answer's bytes; the 10 ms frames from one ten-notch step to the next.
BENCHMARK(BM_long_answer_staging_scroll)
    ->Args({8 << 20, 2})
    ->Args({8 << 20, 4})
    ->Args({8 << 20, 8})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One wheel notch over a long Markdown answer of `state.range(0)` bytes made whole, streamed
// (`state.range(1)` 0: 2,000 pieces, 16 a poll, as the harness hands them over) or reopened (1:
// the saved chat in a store through the pane's open command, as the drawer sends it), both on the
// program's road. A notch is the message through the pane's window procedure and the 20 ms of
// frames after it, timed together; 150 of them, each after a step of ten notches up from the end
// (not counted). While the reopened answer is still being made, a ten-notch step is sent every
// 100 ms and its stretch timed (`staging_step_ms`, the longest). Goal: a reopened answer's notch
// within 1.3x of the streamed one's, under 10 % of notches over 16 ms, no staging step over
// 100 ms. `content_height` is the list's height at the end, `left_at_y` where the notches left it,
// `jumped_to_y` where the jump to the end took it and `height_at_jump` its height then.
void BM_long_answer_notch(benchmark::State& state) {
  namespace agent = corvella::agent;
  const auto answer_bytes = std::size_t(state.range(0));
  const bool reopened = state.range(1) != 0;
  const std::string text = markdown_text(answer_bytes);
  const std::string chat_id = agent::new_chat_id();
  agent::SharedChatStore store = *agent::open_chat_store_in_memory();
  if (reopened) save_long_answer(*store, chat_id, text);
  for (auto _ : state) {
    WindowPane pane;
    const LPARAM over = MAKELPARAM(300, 450);
    const auto wheel = [&](int notches) {
      SendMessageW(pane.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120 * notches), over);
      pane.desk.pump();
    };
    double staging_step_ms = 0;
    int staging_steps = 0;
    if (reopened) {
      open_saved_chat(pane, store, chat_id);
      const auto shown = [&] { return answer_shown(pane, answer_bytes); };
      const auto staging = [&] { return answer_staging(pane); };
      // Time passes while the answer is made; every 100 ms the user turns the wheel ten notches.
      for (int i = 0; i < 100'000; ++i) {
        pane.desk.advance(10);
        if (!shown()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        if (!staging()) break;
        if (i % 10 == 0) {
          const auto step = Clock::now();
          wheel(10);
          staging_step_ms = std::max(staging_step_ms, seconds_since(step) * 1000);
          ++staging_steps;
        }
      }
      pane.play({});
    } else {
      pane.play(turn_batches(text, 2000, 16));
    }
    // Back at the end of the answer (where the jump to the latest message takes it), then up it
    // a notch at a time.
    Q_EMIT qobject_cast<pane_ui::TaskPaneRoot*>(pane.state->surface.window->root())
        ->scroll_messages_to_end();
    pane.play({});
    QQuickItem* transcript = nullptr;
    for (QQuickItem* item : pane.state->surface.window->root()->findChildren<QQuickItem*>()) {
      if (item->objectName() == QLatin1String("transcript")) transcript = item;
    }
    if (transcript != nullptr) {
      // Where the jump to the end took the list, beside its height then.
      state.counters["jumped_to_y"] = transcript->property("contentY").toDouble();
      state.counters["height_at_jump"] = transcript->property("contentHeight").toDouble();
    }
    const auto notch = [&] {
      const auto start = Clock::now();
      wheel(1);
      pane.desk.advance(10);
      pane.desk.advance(10);
      const double took = seconds_since(start) * 1000;
      pane.play({});  // the rest of its glide, not counted
      return took;
    };
    std::vector<double> notches;
    const auto start = Clock::now();
    for (int i = 0; i < 150; ++i) {
      wheel(10);  // not counted
      pane.play({});
      notches.push_back(notch());
    }
    state.SetIterationTime(seconds_since(start));
    std::sort(notches.begin(), notches.end());
    state.counters["notch_median_ms"] = notches[notches.size() / 2];
    state.counters["notch_p99_ms"] = notches[notches.size() * 99 / 100];
    state.counters["notches_over_16ms"] =
        double(notches.end() - std::upper_bound(notches.begin(), notches.end(), 16.0));
    state.counters["notches"] = double(notches.size());
    state.counters["content_height"] =
        transcript != nullptr ? transcript->property("contentHeight").toDouble() : 0;
    state.counters["left_at_y"] =
        transcript != nullptr ? transcript->property("contentY").toDouble() : 0;
    if (reopened) {
      state.counters["staging_step_ms"] = staging_step_ms;
      state.counters["staging_steps"] = staging_steps;
    }
  }
  auto session = agent::borrow_chat_state();
  session->state() = agent::ChatSession{};
}
// The answer's bytes; 0 streamed, 1 reopened.
BENCHMARK(BM_long_answer_notch)
    ->Args({2 << 20, 0})
    ->Args({2 << 20, 1})
    ->Args({8 << 20, 0})
    ->Args({8 << 20, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A machine's 1-minute load average (/proc/loadavg).
double load_average() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

// `count` busy processes (a shell spinning), ended with the object.
struct BusyProcesses {
  explicit BusyProcesses(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      if (pid > 0) pids.push_back(pid);
    }
  }
  ~BusyProcesses() {
    for (const pid_t pid : pids)
      ::kill(pid, SIGKILL);
    for (const pid_t pid : pids)
      ::waitpid(pid, nullptr, 0);
  }
  std::vector<pid_t> pids;
};

// New chat pressed as the chat went idle while the agent still writes the last answer's rest,
// which comes 1.5 s after the harness is told to settle it (as OpenCode 1.14 writes it), beside
// `state.range(0)` busy processes: the pane's own road from its NewChat command (the drawer's
// and the button's) through its window procedure to the next painted frame. `next_frame_ms` is
// the press and that frame (goal: within 100 ms at load 0 and beside 32 busy processes); `load`
// the 1-minute load average at the end. The loop's part is a thread that answers as the ACP loop
// does.
void BM_new_chat_next_frame(benchmark::State& state) {
  namespace agent = corvella::agent;
  namespace harness = corvella::agent::harness;
  BusyProcesses busy(static_cast<int>(state.range(0)));
  agent::SharedChatStore store = *agent::open_chat_store_in_memory();
  for (auto _ : state) {
    harness::SessionChannels channels = harness::open_session_channels(
        harness::AgentChoice{}, 5, harness::ChatContext{}, "corvella.opencode");
    const std::string chat_id = agent::new_chat_id();
    (void)agent::upsert_chat(*store, {.id = chat_id, .title = "Long answer"}, 1);
    agent::ShownTurn answered;
    answered.message = "Write up every slide.";
    answered.answer.push_back({agent::Shown::Words{"Slide 1 "}});
    (void)agent::append_turn(*store, chat_id, answered);
    {
      auto session = agent::borrow_chat_state();
      agent::ChatSession& chat = session->state();
      chat = agent::ChatSession{};
      chat.opened = true;
      chat.store = store;
      chat.chat_id = chat_id;
      chat.harness = std::move(channels.session);
      chat.ended_turn = agent::TurnRecord{answered, {}, {}, {}, {}};
      chat.answer_rest_coming = true;
    }
    harness::LoopChannels loop = std::move(channels.loop);
    std::thread agent_side([&loop, &store, chat_id] {
      while (!loop.requests.finished()) {
        std::optional<harness::HarnessRequest> request = loop.requests.try_receive();
        if (!request) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        if (std::holds_alternative<harness::HarnessRequest::Settle>(request->value)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1500));
          loop.context.events.send(
              harness::HarnessEvent{harness::HarnessEvent::LateWords{"says Sales."}});
          loop.context.events.send(harness::HarnessEvent{harness::HarnessEvent::AnswerRest{false}});
        } else if (auto* amend = std::get_if<harness::HarnessRequest::Amend>(&request->value)) {
          (void)agent::replace_last_turn(*store, chat_id, amend->turn, amend->from_end);
        }
      }
    });
    {
      WindowPane pane;
      pane.play({});
      const auto start = Clock::now();
      pane_ui::PaneCommand press = pane_ui::command::NewChat{};
      corvella::windows::run_chat_command(*pane.state, pane.hwnd, press);
      pane_ui::request_pane_frame(*pane.state, pane.hwnd);
      pane.desk.advance(10);
      const double next_frame_ms = seconds_since(start) * 1000;
      state.SetIterationTime(seconds_since(start));
      state.counters["next_frame_ms"] = next_frame_ms;
    }
    // The chat let go finishes on the session's pumps, as the pane's next ones take it.
    const auto limit = Clock::now() + std::chrono::seconds(20);
    for (;;) {
      auto session = agent::borrow_chat_state();
      if (session->state().finishing_chats.empty() || Clock::now() > limit) {
        session->state() = agent::ChatSession{};
        break;
      }
      (void)agent::pump_chat_session(session->state());
      session.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    agent_side.join();
    state.counters["load"] = load_average();
  }
}
BENCHMARK(BM_new_chat_next_frame)
    ->Arg(0)
    ->Arg(32)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// An answer of 1,500 words (7,920 letters) as OpenCode 1.2 and 1.3 write it: streamed in the turn up
// to a share of it, the rest after the turn's end in late pieces (each lengthens the answer's row)
// that come together in one of the pane's polls, a frame after each batch, on the pane's own road
// (`apply_chat_updates`). Arguments: the answer (0 headings, paragraphs and lists; 1 one
// paragraph), the tenths of it streamed in the turn, the late pieces' bytes. `last_amend_ms` is
// the frame of the last late batch, its update included (goal under 30 ms); `longest_ms` the
// longest frame of the run; `load` the 1-minute load average at the end.
std::string words_answer(std::size_t letters, bool one_paragraph) {
  const std::string sentences[] = {
      "The quarterly chart now compares revenue with the plan for each region. ",
      "Its legend sits under the plot and the axis labels read from the left. ",
      "The title fits on one line once the subtitle is cut to eight words. ",
      "Each bar keeps the accent colour of the template's second level. "};
  std::string text;
  std::size_t counted = 0;
  const auto add = [&](const std::string& piece) {
    for (const char c : piece) {
      if (counted == letters) return;
      text += c;
      counted += std::isalpha(static_cast<unsigned char>(c)) != 0 ? 1 : 0;
    }
  };
  for (int paragraph = 0; counted < letters; ++paragraph) {
    if (!one_paragraph && paragraph % 4 == 0)
      add("## Slide " + std::to_string(paragraph / 4 + 1) + "\n\n");
    for (int s = 0; s < 6; ++s)
      add(sentences[(paragraph + s) % 4]);
    if (one_paragraph) continue;
    add("\n\n");
    if (paragraph % 4 == 2) add("- Moved the legend\n- Cut the subtitle\n- Matched the colour\n\n");
  }
  return text;
}

void BM_long_answer_last_amend(benchmark::State& state) {
  using corvella::agent::ChatUpdate;
  const std::string text = words_answer(7920, state.range(0) == 1);
  const std::size_t ended_at = text.size() * std::size_t(state.range(1)) / 10;
  const std::size_t late = std::size_t(state.range(2));
  for (auto _ : state) {
    ScalePane pane;
    pane_ui::ChatView chat(&pane.root());
    const TurnRun run = run_turn(pane, chat, turn_batches(text.substr(0, ended_at), 100, 1));
    std::vector<ChatUpdate> rest;
    for (std::size_t at = ended_at; at < text.size(); at += late)
      rest.push_back({ChatUpdate::LateWords{text.substr(at, late), 0}});
    const auto start = Clock::now();
    pane_ui::apply_chat_updates(chat, rest);
    pane.frame();
    const double last_ms = seconds_since(start) * 1000;
    state.SetIterationTime(last_ms / 1000);
    state.counters["last_amend_ms"] = last_ms;
    state.counters["longest_ms"] = std::max(run.longest_ms, last_ms);
    state.counters["load"] = load_average();
  }
}
BENCHMARK(BM_long_answer_last_amend)
    ->Args({1, 5, 11})
    ->Args({0, 5, 11})
    ->Args({1, 1, 8000})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The chat's scroll bar dragged by its thumb in the pane window the add-in builds in the
// simulated program's task pane (400 x 800): the thumb pressed at the end of the transcript and
// moved to the top of its track in 10 pointer moves (WM_MOUSEMOVE through the pane's window
// procedure), each followed by one 16 ms frame of the program's time (its timers, the pane's frame
// timer and WM_PAINT). A move's figure is its message and its frame, timed together. Over a long
// Markdown answer reopened from a store through the pane's open command (0.5, 1, 2 and 8 MB) and
// streamed through the pane's update path (2 and 8 MB, 64 pieces), and over saved chats of 50 and
// 500 ordinary turns. Goal: no move over 100 ms at any answer size (`slowest_move_ms`,
// `moves_over_100ms`), and the view at its top once the pointer is at the track's top
// (`reached_top` 1, `left_at_y` 0).
#include <benchmark/benchmark.h>

#include <QPointF>
#include <QQuickItem>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <desktop/desktop.h>
#include <desktop/win32.h>

#include "addin/com_server.h"
#include "addin/ids.h"
#include "agent/chat/chat_store.h"
#include "agent/chat/session/folders.h"
#include "agent/chat/tool_state.h"
#include "agent/records/chat_update.h"
#include "hostsim/task_pane.h"
#include "pane/chat_commands.h"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/pane_command.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_wnd_proc.hpp"
#include "pane_ui/record_rows.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

namespace agent = corvella::agent;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Markdown of about `bytes` bytes: headings, paragraphs with emphasis and links, a list, a code
// block.
std::string markdown_text(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    text += "## Slide " + std::to_string(i) +
            "\n\nThe title now fits on **one line** and the chart sits on the [grid]"
            "(https://example.com/grid); the body text uses the template's *second* level "
            "and the legend sits under the plot, where the notes said it should.\n\n"
            "- Moved the legend under the plot\n- Cut the subtitle to eight words\n"
            "- Matched the accent colour\n\n```text\nslide " +
            std::to_string(i) + ": 3 shapes moved, 1 resized\n```\n\n";
  }
  return text.substr(0, bytes);
}

// A saved chat of `count` ordinary turns: a question and a Markdown answer of 0.8 to 1.6 KB.
std::vector<agent::ShownTurn> ordinary_turns(int count) {
  std::vector<agent::ShownTurn> turns;
  for (int i = 0; i < count; ++i) {
    agent::ShownTurn turn;
    turn.message = "Please tidy up slide " + std::to_string(i) + " and check it.";
    turn.answer.push_back({agent::Shown::Words{markdown_text(800 + std::size_t(i % 3) * 400)}});
    turns.push_back(std::move(turn));
  }
  return turns;
}

// The add-in's pane in the simulated program's task pane, its Chat page shown.
struct DragPane {
  fs::path root_folder;
  desktop::SimDesktop desk;
  oleauto::ComPtr<IClassFactory> factory;
  std::unique_ptr<hostsim::TaskPaneContainer> pane;
  agent::SharedChatStore store;

  DragPane() {
    root_folder = fs::temp_directory_path() / ("corvella-thumb-drag-" + std::to_string(::getpid()));
    fs::remove_all(root_folder);
    fs::create_directories(root_folder / "roaming" / "Corvella");
    ::setenv("LOCALAPPDATA", (root_folder / "local").c_str(), 1);
    ::setenv("APPDATA", (root_folder / "roaming").c_str(), 1);
    desktop::install(&desk);
    corvella::windows::dll_get_class_object(corvella::addin_ids::CLSID_CorvellaPane,
                                            IID_IClassFactory, factory.put_void());
    if (auto opened = hostsim::TaskPaneContainer::open(factory.get(), 400, 800))
      pane = std::move(*opened);
    desk.pump();
    state().surface.window->globals().sign_in_state()->set_needs_sign_in(false);
    root()->set_current_page(1);
    desk.advance(16);
  }
  ~DragPane() {
    {
      auto session = agent::borrow_chat_state();
      session->state() = agent::ChatSession{};
    }
    pane.reset();
    desk.pump();
    desktop::install(nullptr);
    fs::remove_all(root_folder);
  }
  HWND window() const { return pane->pane_window(); }
  pane_ui::PaneState& state() {
    return *reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(window(), GWLP_USERDATA));
  }
  pane_ui::TaskPaneRoot* root() {
    return qobject_cast<pane_ui::TaskPaneRoot*>(state().surface.window->root());
  }
  QQuickItem* part(const char* name, QQuickItem* under = nullptr) {
    const std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* at) -> QQuickItem* {
      for (QQuickItem* child : at->childItems()) {
        if (child->objectName() == QLatin1String(name)) return child;
        if (QQuickItem* found = find(child)) return found;
      }
      return nullptr;
    };
    return find(under != nullptr ? under : root());
  }
  double content_y() { return part("transcript")->property("contentY").toDouble(); }
  bool staging() {
    for (auto* rows : root()->findChildren<pane_ui::RecordRows*>())
      if (rows->staging()) return true;
    return false;
  }
  // Time passes in frames until every one of `rows` rows is in the pane's chat and nothing is
  // left to make.
  void settle(std::size_t rows) {
    for (int i = 0; i < 200'000; ++i) {
      desk.advance(16);
      if (pane_ui::pane_chat(state()).messages().rows().size() != rows) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const auto next = pane_ui::toolkit_next_timer();
      if (!staging() && (!next || *next > std::chrono::milliseconds(16))) return;
    }
  }
  // The saved chat of `turns` opened from a store through the pane's open command.
  void open_saved(const std::vector<agent::ShownTurn>& turns) {
    const std::string id = agent::new_chat_id();
    store = *agent::open_chat_store_in_memory();
    (void)agent::upsert_chat(*store, {.id = id, .title = "Long"}, 1);
    for (const agent::ShownTurn& turn : turns)
      (void)agent::append_turn(*store, id, turn);
    {
      auto session = agent::borrow_chat_state();
      session->state() = agent::ChatSession{};
      session->state().opened = true;
      session->state().store = store;
    }
    pane_ui::PaneCommand open = pane_ui::command::OpenChat{id};
    corvella::windows::run_chat_command(state(), window(), open);
    (void)store->settle(std::chrono::seconds(60));
    settle(turns.size() * 2);
  }
  // `text` streamed as a turn's answer in `pieces` pieces through the pane's update path.
  void stream(const std::string& text, std::size_t pieces) {
    using agent::ChatUpdate;
    pane_ui::ChatView& chat = pane_ui::pane_chat(state());
    const auto deliver = [&](std::vector<ChatUpdate> batch) {
      pane_ui::apply_chat_updates(chat, batch);
      pane_ui::request_pane_frame(state(), window());
      desk.advance(16);
    };
    deliver({{ChatUpdate::TurnStarted{}}});
    const std::size_t step = text.size() / pieces + 1;
    for (std::size_t start = 0; start < text.size(); start += step)
      deliver({{ChatUpdate::Words{text.substr(start, step)}}});
    deliver({{ChatUpdate::TurnEnded{}}});
    settle(1);
  }
  LPARAM at(QPointF point) {
    const double scale = pane_ui::window_scale(window());
    return MAKELPARAM(int(std::lround(point.x() * scale)), int(std::lround(point.y() * scale)));
  }
  // The thumb pressed and moved to the top of the track in `moves` moves; each move's time.
  std::vector<double> drag_thumb_to_top(int moves) {
    QQuickItem* bar = part("vertical_bar", part("transcript_scroll_bars"));
    QQuickItem* thumb = part("vertical_thumb", bar);
    SendMessageW(window(), WM_MOUSEMOVE, 0,
                 at(bar->mapToItem(root(), QPointF(7, bar->height() / 2))));
    desk.advance(200);
    const QPointF start =
        thumb->mapToItem(root(), QPointF(thumb->width() / 2, thumb->height() / 2));
    const QPointF top = bar->mapToItem(root(), QPointF(7, 0));
    SendMessageW(window(), WM_MOUSEMOVE, 0, at(start));
    SendMessageW(window(), WM_LBUTTONDOWN, MK_LBUTTON, at(start));
    desk.advance(16);
    std::vector<double> took;
    for (int i = 1; i <= moves; ++i) {
      const QPointF to(start.x(), start.y() + (top.y() - start.y()) * i / moves);
      const auto begun = Clock::now();
      SendMessageW(window(), WM_MOUSEMOVE, MK_LBUTTON, at(to));
      desk.advance(16);
      took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
    }
    SendMessageW(window(), WM_LBUTTONUP, 0, at(top));
    desk.advance(16);
    return took;
  }
};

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
  state.counters["content_height"] = pane.part("transcript")->property("contentHeight").toDouble();
}

// The answer's bytes; 0 reopened from a store, 1 streamed.
void BM_thumb_drag_over_a_long_answer(benchmark::State& state) {
  const std::string text = markdown_text(std::size_t(state.range(0)));
  for (auto _ : state) {
    DragPane pane;
    if (state.range(1) == 0) {
      agent::ShownTurn turn;
      turn.message = "Write up every slide.";
      turn.answer.emplace_back(agent::Shown::Words{text});
      pane.open_saved({turn});
    } else {
      pane.stream(text, 64);
    }
    report(state, pane, pane.drag_thumb_to_top(10));
  }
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

// The saved chat's turns.
void BM_thumb_drag_over_a_saved_chat(benchmark::State& state) {
  const std::vector<agent::ShownTurn> turns = ordinary_turns(int(state.range(0)));
  for (auto _ : state) {
    DragPane pane;
    pane.open_saved(turns);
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

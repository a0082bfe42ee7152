// The chat's scroll bar dragged by its thumb in the pane window built by activating the pane
// control in the simulated program's task pane: the pointer through the pane's window procedure,
// a 16 ms frame after each move, as the program delivers them. A long saved answer and a saved
// chat of many turns, each opened from the store through the pane's open command.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QQuickItem>
#include <QSet>
#include <QSignalSpy>
#include <QVariant>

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

#include "program_pane_fixture.h"

namespace corvella::windows {
namespace {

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

class PaneScrollTest : public ProgramPaneTest {
 protected:
  double content_y() { return part("transcript")->property("contentY").toDouble(); }
  double content_height() { return part("transcript")->property("contentHeight").toDouble(); }

  // The saved chat of `turns` in a store opened through the pane's open command, as the drawer
  // sends it; answers once the pane shows every row and nothing is left to make.
  void open_saved(const std::vector<agent::ShownTurn>& turns) {
    const std::string id = agent::new_chat_id();
    store_ = *agent::open_chat_store_in_memory();
    ASSERT_TRUE(agent::upsert_chat(*store_, {.id = id, .title = "Long"}, 1));
    for (const agent::ShownTurn& turn : turns)
      ASSERT_TRUE(agent::append_turn(*store_, id, turn));
    {
      auto session = agent::borrow_chat_state();
      session->state() = agent::ChatSession{};
      session->state().opened = true;
      session->state().store = store_;
    }
    pane_ui::PaneCommand open = pane_ui::command::OpenChat{id};
    run_chat_command(state(), window(), open);
    ASSERT_TRUE(store_->settle(std::chrono::seconds(30)));
    // Waited for: every turn's two rows in the pane's chat, then the pane idle (no answer's
    // groups staged, no rows still to come, no timer due within a frame).
    const std::size_t rows = turns.size() * 2;
    for (int i = 0; i < 200'000; ++i) {
      desktop_.advance(16);
      if (pane_ui::pane_chat(state()).messages().rows().size() != rows) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const auto next = pane_ui::toolkit_next_timer();
      if (!staging() && (!next || *next > std::chrono::milliseconds(16))) break;
    }
    ASSERT_EQ(pane_ui::pane_chat(state()).messages().rows().size(), rows);
    ASSERT_FALSE(staging());
  }
  // `text` streamed as a new turn's answer in `pieces` pieces through the pane's update path, as
  // its background sync hands them over, a frame after each; answers once nothing is left to
  // make.
  void stream(const std::string& text, std::size_t pieces) {
    using agent::ChatUpdate;
    pane_ui::ChatView& chat = pane_ui::pane_chat(state());
    std::vector<ChatUpdate> batch = {{ChatUpdate::TurnStarted{}}};
    pane_ui::apply_chat_updates(chat, batch);
    pane_ui::request_pane_frame(state(), window());
    desktop_.advance(16);
    const std::size_t step = text.size() / pieces + 1;
    for (std::size_t start = 0; start < text.size(); start += step) {
      batch = {{ChatUpdate::Words{text.substr(start, step)}}};
      pane_ui::apply_chat_updates(chat, batch);
      pane_ui::request_pane_frame(state(), window());
      desktop_.advance(16);
    }
    batch = {{ChatUpdate::TurnEnded{}}};
    pane_ui::apply_chat_updates(chat, batch);
    pane_ui::request_pane_frame(state(), window());
    settle();
  }
  // Time passes until the pane has nothing left to make (no timer due within a frame).
  void settle() {
    for (int i = 0; i < 100'000; ++i) {
      desktop_.advance(16);
      const auto next = pane_ui::toolkit_next_timer();
      if (!staging() && (!next || *next > std::chrono::milliseconds(16))) return;
    }
  }
  bool staging() {
    for (auto* rows : root()->findChildren<pane_ui::RecordRows*>())
      if (rows->staging()) return true;
    return false;
  }
  // How often the groups of the answers' parts (the items of the messages' part columns, made
  // while near the view and let go away from it) were made or let go since the last call.
  int group_changes() {
    const std::function<void(QQuickItem*)> watch = [&](QQuickItem* under) {
      for (QQuickItem* item : under->childItems()) {
        if (item->property("unmade_height").isValid()) {
          if (!watched_.contains(item)) {
            watched_.insert(item);
            spies_.push_back(std::make_unique<QSignalSpy>(item, SIGNAL(wantedChanged())));
          }
          continue;
        }
        watch(item);
      }
    };
    watch(root());
    int changes = 0;
    for (auto& spy : spies_) {
      changes += int(spy->count());
      spy->clear();
    }
    return changes;
  }
  struct Move {
    double pointer_y = 0;  // the pointer, in the root's pixels
    double content_y = 0;  // where the move left the view
    double thumb_centre = 0;
    int group_changes = 0;  // groups made or let go
    int blocks = 0;         // the answers' blocks in the scene after the move
  };
  // The answers' blocks (one a part) the pane holds.
  int blocks() {
    int count = 0;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
      for (QQuickItem* item : under->childItems()) {
        if (qobject_cast<pane_ui::PartBlock*>(item) != nullptr) {
          ++count;
          continue;
        }
        walk(item);
      }
    };
    walk(root());
    return count;
  }
  // Presses the transcript's thumb and moves it to the top of its track in `moves` pointer moves,
  // a 16 ms frame after each; answers what each move left.
  std::vector<Move> drag_thumb_to_top(int moves) {
    QQuickItem* bar = part("vertical_bar", part("transcript_scroll_bars"));
    QQuickItem* thumb = part("vertical_thumb", bar);
    const QPointF over = bar->mapToItem(root(), QPointF(7, bar->height() / 2));
    SendMessageW(window(), WM_MOUSEMOVE, 0, at(over));
    desktop_.advance(200);  // the bar widens under the pointer
    const QPointF start =
        thumb->mapToItem(root(), QPointF(thumb->width() / 2, thumb->height() / 2));
    const QPointF top = bar->mapToItem(root(), QPointF(7, 0));
    SendMessageW(window(), WM_MOUSEMOVE, 0, at(start));
    SendMessageW(window(), WM_LBUTTONDOWN, MK_LBUTTON, at(start));
    desktop_.advance(16);
    group_changes();
    std::vector<Move> done;
    for (int i = 1; i <= moves; ++i) {
      const QPointF to(start.x(), start.y() + (top.y() - start.y()) * i / moves);
      SendMessageW(window(), WM_MOUSEMOVE, MK_LBUTTON, at(to));
      desktop_.advance(16);
      done.push_back({to.y(), content_y(),
                      thumb->mapToItem(root(), QPointF(0, thumb->height() / 2)).y(),
                      group_changes(), blocks()});
    }
    SendMessageW(window(), WM_LBUTTONUP, 0, at(top));
    desktop_.advance(16);
    return done;
  }

  // The 10-move drag of the thumb from its place at the end of the transcript to the top of the
  // track: every move takes the view to the pointer's place on the track, however the content's
  // height changed with what the move before made, the thumb staying by the pointer, so the view
  // is at its top once the pointer is at the track's; and a move makes or lets go of only the
  // few groups of an answer's parts about the area it lands on, never those it passed over, and
  // of those only the blocks near the area.
  void drag_to_the_top() {
    if (HasFatalFailure()) return;
    ASSERT_GT(content_y(), 0) << "opened at its end";
    const std::vector<Move> moves = drag_thumb_to_top(10);
    double last = content_height();
    for (std::size_t i = 0; i < moves.size(); ++i) {
      const Move& move = moves[i];
      SCOPED_TRACE("move " + std::to_string(i + 1));
      EXPECT_LT(move.content_y, last);
      if (i + 1 < moves.size()) {
        EXPECT_NEAR(move.thumb_centre, move.pointer_y, 12);
      }
      EXPECT_LE(move.group_changes, 8);
      // The blocks of the parts about the area, not a long answer's groups whole.
      EXPECT_LE(move.blocks, 160);
      last = move.content_y;
    }
    EXPECT_EQ(content_y(), 0) << "of " << content_height();
    EXPECT_FALSE(root()->follow_newest());
  }

  agent::SharedChatStore store_;
  QSet<QQuickItem*> watched_;
  std::vector<std::unique_ptr<QSignalSpy>> spies_;
};

// The 10-move drag of the thumb to the top of its track over a long answer, reopened and
// streamed, and over a saved chat of 50 ordinary turns: every move takes the view to the
// pointer's place on the track, however the content's height changed with the rows and groups
// the move before made, so the view is at its top once the pointer is at the track's; and a move
// makes or lets go of only the few groups about the area it lands on, not those it passed.
TEST_F(PaneScrollTest, the_thumb_dragged_to_the_top_of_the_track_over_a_reopened_answer) {
  agent::ShownTurn turn;
  turn.message = "Write up every slide.";
  turn.answer.push_back({agent::Shown::Words{markdown_text(8 << 20)}});
  open_saved({turn});
  drag_to_the_top();
}

TEST_F(PaneScrollTest, the_thumb_dragged_to_the_top_of_the_track_over_a_streamed_answer) {
  stream(markdown_text(8 << 20), 64);
  drag_to_the_top();
}

TEST_F(PaneScrollTest, the_thumb_dragged_to_the_top_of_the_track_over_a_chat_of_50_turns) {
  std::vector<agent::ShownTurn> turns;
  for (int i = 0; i < 50; ++i) {
    agent::ShownTurn turn;
    turn.message = "Please tidy up slide " + std::to_string(i) + " and check it.";
    turn.answer.push_back({agent::Shown::Words{markdown_text(800 + std::size_t(i % 3) * 400)}});
    turns.push_back(std::move(turn));
  }
  open_saved(turns);
  drag_to_the_top();
}

}  // namespace
}  // namespace corvella::windows

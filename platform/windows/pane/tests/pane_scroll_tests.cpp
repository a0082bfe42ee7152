// The chat's scroll bar dragged by its thumb in the pane window built by activating the pane
// control in the simulated program's task pane: the pointer through the pane's window procedure,
// a 16 ms frame after each move, as the program delivers them. A long saved answer and a saved
// chat of many turns, each opened from the store through the pane's open command.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointF>
#include <QQuickItem>
#include <QSet>
#include <QSignalSpy>
#include <QVariant>

#include "agent/chat/chat_store.h"
#include "agent/records/shown_turn.h"
#include "pane_ui/record_rows.hpp"

#include "chat_samples.h"
#include "program_pane_fixture.h"

namespace corvella::windows {
namespace {

using chat_samples::markdown_text;

class PaneScrollTest : public ProgramPaneTest {
 protected:
  // The saved chat of `turns` opened through the pane's open command, as the drawer sends it;
  // answers once the pane shows every row and nothing is left to make.
  void open_saved(const std::vector<agent::ShownTurn>& turns) {
    ASSERT_EQ(ProgramPane::open_saved(store_, turns), "");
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
    qsizetype chars = 0;    // the characters of their parts' text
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
  // The characters of the parts' text the pane's blocks hold (each laid out whole).
  qsizetype block_chars() {
    qsizetype count = 0;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
      for (QQuickItem* item : under->childItems()) {
        if (auto* block = qobject_cast<pane_ui::PartBlock*>(item)) {
          if (block->part().metaType() == QMetaType::fromType<pane_ui::MessagePart>())
            count += block->part().value<pane_ui::MessagePart>().text.size();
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
    const ThumbGrip grip = press_thumb();
    group_changes();
    std::vector<Move> done;
    for (int i = 1; i <= moves; ++i) {
      const QPointF to = grip.step(i, moves);
      drag_to(to);
      done.push_back({to.y(), content_y(),
                      grip.thumb->mapToItem(root(), QPointF(0, grip.thumb->height() / 2)).y(),
                      group_changes(), blocks(), block_chars()});
    }
    release_at(grip.top);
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
      // The blocks of the parts about the area, not a long answer's groups whole, and of
      // those only a few pages of text (a group of a very long paragraph's parts is 64 KB).
      EXPECT_LE(move.blocks, 160);
      EXPECT_LE(move.chars, 32 * 1024) << move.blocks << " blocks";
      last = move.content_y;
    }
    EXPECT_EQ(content_y(), 0) << "of " << content_height();
    EXPECT_FALSE(root()->follow_newest());
  }

  // A press on the transcript's track at `place` (0 its top, 1 its end), beside the thumb, then
  // the pointer moved in 10 moves, a frame after each, to `past` pixels beyond the track's top
  // (negative) or end (positive), and let go there; answers where each move left the view.
  std::vector<double> drag_track_past_its_end(double place, double past) {
    QQuickItem* bar = part("vertical_bar", part("transcript_scroll_bars"));
    const QPointF top = bar->mapToItem(root(), QPointF(7, 0));
    const double length = bar->height();
    SendMessageW(window(), WM_MOUSEMOVE, 0, at(top + QPointF(0, length / 2)));
    desktop_.advance(200);
    const QPointF start = top + QPointF(0, length * place);
    SendMessageW(window(), WM_MOUSEMOVE, 0, at(start));
    SendMessageW(window(), WM_LBUTTONDOWN, MK_LBUTTON, at(start));
    desktop_.advance(16);
    const QPointF end = top + QPointF(0, past < 0 ? past : length + past);
    std::vector<double> done;
    for (int i = 1; i <= 10; ++i) {
      drag_to(start + (end - start) * i / 10);
      done.push_back(content_y());
    }
    release_at(end);
    return done;
  }
  // A press beside the thumb dragged on past the track's top, then its end, then its top again:
  // the view moves the pointer's way and goes to the end the pointer went past.
  void drag_the_track_past_both_ends() {
    if (HasFatalFailure()) return;
    ASSERT_GT(content_y(), 0) << "opened at its end";
    struct Drag {
      const char* name;
      double place;  // where on the track it is pressed
      double past;   // how far beyond the track's top (negative) or end it is let go
    };
    for (const Drag& drag :
         {Drag{"up from a quarter", 0.25, -30}, Drag{"down from three quarters", 0.75, 40},
          Drag{"up from the middle", 0.5, -30}}) {
      SCOPED_TRACE(drag.name);
      const double before = content_y();
      const std::vector<double> moves = drag_track_past_its_end(drag.place, drag.past);
      double last = before;
      for (std::size_t i = 0; i < moves.size(); ++i) {
        if (drag.past < 0) {
          EXPECT_LE(moves[i], last) << "move " << i + 1;
        } else {
          EXPECT_GE(moves[i], last) << "move " << i + 1;
        }
        last = moves[i];
      }
      const double maximum = content_height() - part("transcript")->height();
      EXPECT_EQ(content_y(), drag.past < 0 ? 0.0 : maximum) << "of " << content_height();
    }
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

// The same over an answer that is one paragraph of 1 MB (no blank line), reopened and streamed:
// shown in parts of a few kilobytes, whose groups make only the parts about the area.
TEST_F(PaneScrollTest, the_thumb_dragged_to_the_top_of_the_track_over_one_long_paragraph) {
  for (const bool streamed : {true, false}) {
    SCOPED_TRACE(streamed ? "streamed" : "reopened");
    if (streamed) {
      stream(chat_samples::paragraph_text(1 << 20), 64);
    } else {
      agent::ShownTurn turn;
      turn.message = "Write up every slide.";
      turn.answer.push_back({agent::Shown::Words{chat_samples::paragraph_text(1 << 20)}});
      open_saved({turn});
    }
    drag_to_the_top();
  }
}

TEST_F(PaneScrollTest, the_thumb_dragged_to_the_top_of_the_track_over_a_chat_of_50_turns) {
  open_saved(chat_samples::ordinary_turns(50));
  drag_to_the_top();
}

// A press on the track beside the thumb, dragged on past the track's top, then its end, then its
// top again, over a saved chat of 50 and of 500 turns and a long answer: the view ends at the end
// the pointer went past.
TEST_F(PaneScrollTest, a_track_press_dragged_past_either_end_goes_to_that_end) {
  struct Chat {
    const char* name;
    std::function<std::vector<agent::ShownTurn>()> turns;
  };
  const Chat chats[] = {
      {"50 turns", [] { return chat_samples::ordinary_turns(50); }},
      {"500 turns", [] { return chat_samples::ordinary_turns(500); }},
      {"8 MB answer",
       [] {
         agent::ShownTurn turn;
         turn.message = "Write up every slide.";
         turn.answer.push_back({agent::Shown::Words{markdown_text(8 << 20)}});
         return std::vector<agent::ShownTurn>{turn};
       }},
  };
  for (const Chat& chat : chats) {
    SCOPED_TRACE(chat.name);
    open_saved(chat.turns());
    drag_the_track_past_both_ends();
  }
}

}  // namespace
}  // namespace corvella::windows

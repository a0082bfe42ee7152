// The chat view as the window holds it: which parts exist for which transcript and globals, the
// header's buttons and hint, following the newest row and the jump button, a row's refresh by
// record identity, the transcript row's parts and heights, the key notice, the row actions that
// reach the root's callbacks, and an idle pane that arms no frame timer.
#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "agent/records/shown_turn.h"
#include "chat_view_fixture.h"
#include "pane_ui/chat_markup.hpp"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/model_picker.hpp"
#include "pane_ui/pane_command.hpp"
#include "pane_ui/window_surface.h"
#include "toolkit_warnings.h"

namespace chat_view_test {
namespace {

using pane_ui::ChatMessageRow;
using pane_ui::MessagePart;

class ChatViewConditions : public ChatViewFixture {};

// Sixty user messages: far taller than a 600 px view.
std::vector<ChatMessageRow> tall_transcript() {
  std::vector<ChatMessageRow> rows;
  for (int i = 0; i < 60; ++i)
    rows.push_back(user_row(QStringLiteral("Message %1").arg(i)));
  return rows;
}

TEST_F(ChatViewConditions, an_empty_chat_shows_the_empty_state_and_its_first_row_removes_it) {
  open();
  EXPECT_NE(instance("chat_empty"), nullptr);
  EXPECT_TRUE(rows().empty());
  QQuickItem* new_chat = part("new_chat_button");
  EXPECT_FALSE(read(new_chat, "enabled").toBool());

  // The disabled button still shows its hint on hover, with the reason beneath.
  hover(rect(new_chat).center());
  auto* hint = globals().hint_state();
  EXPECT_EQ(hint->text(), QStringLiteral("New chat"));
  EXPECT_EQ(hint->title(), QStringLiteral("The chat is empty"));
  // And a click does nothing.
  int new_chats = 0;
  pane().new_chat.set_handler([&] { ++new_chats; });
  click(rect(new_chat).center());
  EXPECT_EQ(new_chats, 0);

  messages.append(user_row(QStringLiteral("Hello")));
  frame();
  // One pass: the empty state is gone and the row is there.
  EXPECT_EQ(instance("chat_empty"), nullptr);
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_TRUE(read(new_chat, "enabled").toBool());
  EXPECT_TRUE(pane().last_pass().contains(QStringLiteral("-chat_empty")));
  hover(rect(new_chat).center() + QPointF(1, 0));
  EXPECT_EQ(hint->title(), QString());
  click(rect(new_chat).center());
  EXPECT_EQ(new_chats, 1);
}

TEST_F(ChatViewConditions, the_key_notice_and_the_empty_state_show_together) {
  open();
  globals().model_picker_state()->set_chat_key_missing(true);
  frame();
  EXPECT_NE(instance("key_notice"), nullptr);
  EXPECT_NE(instance("chat_empty"), nullptr);
  globals().model_picker_state()->set_chat_key_missing(false);
  frame();
  EXPECT_EQ(instance("key_notice"), nullptr);
}

TEST_F(ChatViewConditions, the_jump_button_shows_only_scrolled_away_from_the_end_of_a_tall_one) {
  struct Case {
    const char* name;
    bool tall;
    double wheel;       // pixels towards the top
    bool click_jump;    // then the jump button is clicked
    double wheel_back;  // then pixels towards the bottom
    bool jump_shown;
  };
  const Case cases[] = {
      {"a tall transcript scrolled up 3 px", true, 3, false, 0, true},
      {"a tall transcript scrolled up 2 px still follows", true, 2, false, 0, false},
      {"the jump button's click removes it", true, 200, true, 0, false},
      {"scrolling back within 2 px removes it", true, 200, false, -198, false},
      {"a short transcript never shows it", false, 50, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    if (c.tall)
      messages.assign(tall_transcript());
    else
      messages.assign({user_row(QStringLiteral("Short"))});
    frame();
    // A following transcript shows its end.
    const double visible = number(view(), "visible_height");
    const double content = number(view(), "content_height");
    EXPECT_DOUBLE_EQ(number(view(), "scroll_y"), std::min(0.0, visible - content));
    wheel(c.wheel);
    if (c.click_jump) {
      ASSERT_NE(instance("jump_to_latest"), nullptr);
      click(rect(instance("jump_to_latest")).center());
      EXPECT_DOUBLE_EQ(number(view(), "scroll_y"), visible - content);
    }
    if (c.wheel_back != 0) wheel(c.wheel_back);
    EXPECT_EQ(instance("jump_to_latest") != nullptr, c.jump_shown);
    EXPECT_EQ(read(view(), "follow_newest").toBool(), !c.jump_shown || !c.tall);
    EXPECT_EQ(pane().follow_newest(), read(view(), "follow_newest").toBool());
    if (c.jump_shown) {
      QQuickItem* jump = instance("jump_to_latest");
      // Centred over the transcript, its bottom 10 px above the area's.
      EXPECT_EQ(rect(jump), QRectF(184, 32 + number(view(), "area_height") - 42, 32, 32));
      // Idle it shows only its white face; the pointer over it greys it, a press darkens it.
      QQuickItem* face = part("jump_face", jump);
      EXPECT_EQ(read(face, "color").value<QColor>().alpha(), 0);
      hover(rect(jump).center());
      EXPECT_EQ(read(face, "color").value<QColor>(), QColor(0xF0F0F0));
      window().mouse_press(rect(jump).center(), Qt::LeftButton);
      frame();
      EXPECT_EQ(read(face, "color").value<QColor>(), QColor(0xE0E0E0));
      window().mouse_release(rect(jump).center() + QPointF(100, 0), Qt::LeftButton);
      frame();
    }
    messages.assign({});
    frame();
  }
}

TEST_F(ChatViewConditions, the_3px_margins_and_scrolling_to_the_newest_row_of_an_empty_chat) {
  open();
  QMetaObject::invokeMethod(view(), "scroll_to_newest");
  frame();
  EXPECT_EQ(number(view(), "scroll_y"), 0.0);
  messages.append(user_row(QStringLiteral("One")));
  messages.append(user_row(QStringLiteral("Two")));
  frame();
  const std::vector<QQuickItem*> shown = rows();
  ASSERT_EQ(shown.size(), 2u);
  const QRectF first = rect(shown[0]);
  const QRectF second = rect(shown[1]);
  EXPECT_EQ(first.top(), 32 + 3);
  EXPECT_EQ(second.top(), first.bottom());
  // Short: the content is as high as the area, not the rows plus their margins.
  EXPECT_EQ(number(view(), "content_height"), number(view(), "visible_height"));
  EXPECT_EQ(number(view(), "visible_height"), number(view(), "area_height"));
  // Taller, following its end: the last row ends 3 px above the area's bottom.
  messages.assign(tall_transcript());
  frame();
  const std::vector<QQuickItem*> tall = rows();
  ASSERT_FALSE(tall.empty());
  EXPECT_EQ(tall.back()->property("index").toInt(), 59);
  EXPECT_DOUBLE_EQ(rect(tall.back()).bottom(), 32 + number(view(), "area_height") - 3);
  EXPECT_GT(number(view(), "content_height"), number(view(), "visible_height"));
}

// The rows away from the area are out of the frame whole (the renderer would walk each of them
// on every frame the transcript moves), yet every row keeps its place: each starts where the
// one above it ends, hidden or not, and the stack is as high as its rows.
TEST_F(ChatViewConditions, rows_away_from_the_area_leave_the_frame_and_keep_their_places) {
  open();
  std::vector<ChatMessageRow> chat;
  for (int i = 0; i < 60; ++i) {
    chat.push_back(i % 2 == 0 ? user_row(QStringLiteral("Question %1").arg(i))
                              : pane_ui::answer_row(QStringLiteral("Answer %1 moves the legend "
                                                                   "under the plot.\n\nAnd more.")
                                                        .arg(i)));
  }
  messages.assign(chat);
  frame();
  const std::vector<QQuickItem*> all = rows();
  ASSERT_EQ(all.size(), 60u);
  int hidden = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    const bool drawn = all[i]->property("drawn").toBool();
    EXPECT_EQ(all[i]->isVisible(), drawn);
    if (!drawn) ++hidden;
    if (i > 0) {
      EXPECT_DOUBLE_EQ(all[i]->y(), all[i - 1]->y() + all[i - 1]->height());
    }
  }
  EXPECT_GT(hidden, 30);
  EXPECT_TRUE(all.back()->isVisible());
  EXPECT_DOUBLE_EQ(number(part("transcript_rows"), "implicitHeight"),
                   all.back()->y() + all.back()->height());
  // At the top the first rows are drawn and the last are hidden, still in their places.
  for (int step = 0; step < 100 && number(view(), "scroll_y") < 0; ++step)
    wheel(400);
  const std::vector<QQuickItem*> top = rows();
  ASSERT_EQ(top.size(), 60u);
  EXPECT_TRUE(top.front()->isVisible());
  EXPECT_FALSE(top.back()->isVisible());
  EXPECT_DOUBLE_EQ(rect(top.front()).top(), 32 + 3);
  for (std::size_t i = 1; i < top.size(); ++i) {
    EXPECT_DOUBLE_EQ(top[i]->y(), top[i - 1]->y() + top[i - 1]->height()) << i;
  }
  // A row that comes in the middle stands in the model's order, the later ones under it; so do
  // the rows after one that goes, one that comes at the end and one that grows (the stack
  // places again only from the first row that came or changed).
  const auto in_order = [&](std::size_t count) {
    const std::vector<QQuickItem*> now = rows();
    ASSERT_EQ(now.size(), count);
    for (std::size_t i = 0; i < now.size(); ++i) {
      EXPECT_EQ(now[i]->property("index").toInt(), int(i));
      if (i > 0) {
        EXPECT_DOUBLE_EQ(now[i]->y(), now[i - 1]->y() + now[i - 1]->height()) << i;
      }
    }
    EXPECT_DOUBLE_EQ(number(part("transcript_rows"), "implicitHeight"),
                     now.back()->y() + now.back()->height());
  };
  messages.insert(30, user_row(QStringLiteral("Inserted")));
  frame();
  in_order(61);
  messages.remove(5);
  frame();
  in_order(60);
  messages.append(user_row(QStringLiteral("At the end")));
  frame();
  in_order(61);
  messages.set_row(1, user_row(QStringLiteral("A longer question now, long enough to wrap over "
                                              "several lines of the bubble, which makes the "
                                              "row taller than it was")));
  frame();
  in_order(61);
}

// Forty answers of several paragraphs: only those near the area have their blocks; scrolling up
// makes the others, and the rows on show stay where the wheel put them while the estimates
// above them turn into real heights.
TEST_F(ChatViewConditions,
       a_long_transcript_makes_the_answers_near_its_area_and_keeps_the_rows_on_show) {
  open();
  std::vector<ChatMessageRow> answers;
  for (int i = 0; i < 40; ++i) {
    QString text;
    for (int p = 0; p < 4 + i % 3; ++p)
      text += QStringLiteral(
                  "Paragraph %1 of answer %2 moves the **legend** under the plot and "
                  "cuts the subtitle to eight words.\n\n")
                  .arg(p)
                  .arg(i);
    answers.push_back(pane_ui::answer_row(text));
  }
  messages.assign(answers);
  frame();
  const auto made = [&](QQuickItem* row) { return instance_of(row, "message_part") != nullptr; };
  std::vector<QQuickItem*> all = rows();
  ASSERT_EQ(all.size(), 40u);
  // Following the end: the last answer is made and ends 3 px above the area's bottom.
  EXPECT_TRUE(made(all.back()));
  EXPECT_FALSE(made(all.front()));
  EXPECT_DOUBLE_EQ(number(view(), "scroll_y"),
                   number(view(), "visible_height") - number(view(), "content_height"));
  EXPECT_DOUBLE_EQ(rect(all.back()).bottom(), 32 + number(view(), "area_height") - 3);
  // Each wheel step moves a row in the area by exactly its pixels, to the top.
  for (int step = 0; step < 200 && number(view(), "scroll_y") < 0; ++step) {
    const double middle = 32 + number(view(), "area_height") / 2;
    QQuickItem* shown = nullptr;
    for (QQuickItem* row : rows()) {
      if (rect(row).top() <= middle && rect(row).bottom() > middle) shown = row;
    }
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(made(shown));
    const double top = rect(shown).top();
    const double room = -number(view(), "scroll_y");
    wheel(150);
    EXPECT_DOUBLE_EQ(rect(shown).top(), top + std::min(150.0, room)) << "step " << step;
  }
  EXPECT_EQ(number(view(), "scroll_y"), 0.0);
  all = rows();
  EXPECT_TRUE(made(all.front()));
  EXPECT_DOUBLE_EQ(rect(all.front()).top(), 32 + 3);
  // The jump button goes back to the end, which is as it was.
  ASSERT_NE(instance("jump_to_latest"), nullptr);
  click(rect(instance("jump_to_latest")).center());
  EXPECT_DOUBLE_EQ(number(view(), "scroll_y"),
                   number(view(), "visible_height") - number(view(), "content_height"));
  EXPECT_DOUBLE_EQ(rect(rows().back()).bottom(), 32 + number(view(), "area_height") - 3);
  EXPECT_TRUE(read(view(), "follow_newest").toBool());
  EXPECT_EQ(instance("jump_to_latest"), nullptr);
}

// Answers whose estimated heights are far from their made ones (short lines, many paragraphs).
std::vector<ChatMessageRow> estimated_answers(int count) {
  std::vector<ChatMessageRow> answers;
  for (int i = 0; i < count; ++i) {
    QString text;
    for (int p = 0; p < 6 + i % 4; ++p)
      text += QStringLiteral("Point %1 of %2.\n\n").arg(p).arg(i);
    answers.push_back(pane_ui::answer_row(text));
  }
  return answers;
}

// A long chat read upwards in small moves keeps only the answers around its area made: those
// left far below let go of their blocks, while those on show and near the area have theirs. The
// questions between them are made later as well and let go alike.
TEST_F(ChatViewConditions, reading_up_a_long_chat_lets_go_of_the_answers_left_far_below) {
  open();
  std::vector<ChatMessageRow> chat;
  for (int i = 0; i < 60; ++i) {
    chat.push_back(user_row(QStringLiteral("Question %1").arg(i)));
    chat.push_back(pane_ui::answer_row(
        QStringLiteral("Answer %1: the legend sits under the plot now.\n\nThe subtitle is cut "
                       "to eight words.\n\nThe accent colour matches the template.")
            .arg(i)));
  }
  messages.assign(chat);
  frame();
  const auto made = [&](QQuickItem* row) { return instance_of(row, "message_part") != nullptr; };
  const double area_top = 32;
  const double area_bottom = 32 + number(view(), "area_height");
  // Moves of 120 px, less than the view's steps of 300 px, until the top.
  for (int i = 0; i < 200 && number(view(), "scroll_y") < 0; ++i) {
    wheel(120);
    advance(10);
  }
  ASSERT_EQ(number(view(), "scroll_y"), 0);
  int let_go = 0;
  for (QQuickItem* row : rows()) {
    const QRectF box = rect(row);
    const bool made_later = row->property("made_later").toBool();
    if (box.bottom() > area_top && box.top() < area_bottom) {
      EXPECT_TRUE(made(row)) << row->property("index").toInt();
      EXPECT_TRUE(row->isVisible()) << row->property("index").toInt();
    } else if (box.top() > area_bottom + 2800) {
      EXPECT_EQ(made(row), !made_later) << row->property("index").toInt();
      let_go += made_later ? 1 : 0;
    }
  }
  EXPECT_GT(let_go, 10);
  // Back at the end, the answers there are made again, in their places.
  QMetaObject::invokeMethod(view(), "scroll_to_newest");
  for (int i = 0; i < 20; ++i)
    advance(10);
  for (QQuickItem* row : rows()) {
    const QRectF box = rect(row);
    if (box.bottom() > area_top && box.top() < area_bottom) {
      EXPECT_TRUE(made(row)) << row->property("index").toInt();
    }
  }
  EXPECT_DOUBLE_EQ(rect(rows().back()).bottom(), area_bottom - 3);
}

// A wheel turn up a chat of long answers, in the small steps a smooth scroll delivers a frame
// apart, moves the view up at every step, by what the step asks less what the answers made in
// its frame grew by (so never down), however many of their groups are made on the way.
TEST_F(ChatViewConditions, a_wheel_turn_up_long_answers_moves_up_at_every_step) {
  open();
  std::vector<ChatMessageRow> answers;
  for (int i = 0; i < 30; ++i) {
    QString markdown = QStringLiteral("## Slide %1\n\n").arg(i);
    for (int j = 0; j < 60; ++j) {
      markdown += QStringLiteral(
                      "- Moved the legend of chart %1 under the plot and cut its "
                      "subtitle to eight words\n")
                      .arg(j);
    }
    answers.push_back(user_row(QStringLiteral("Tidy slide %1").arg(i)));
    answers.push_back(pane_ui::answer_row(markdown));
  }
  messages.assign(answers);
  for (int i = 0; i < 20; ++i)
    advance(10);
  QQuickItem* transcript = part("transcript");
  ASSERT_NE(transcript, nullptr);
  double before = number(transcript, "contentY");
  ASSERT_GT(before, 20000);
  int steps = 0;
  while (number(transcript, "contentY") > 2000 && steps < 3000) {
    window().wheel(QPointF(200, 200), QPointF(0, 60));
    advance(10);
    const double now = number(transcript, "contentY");
    EXPECT_LT(now, before) << "step " << steps;
    before = now;
    ++steps;
  }
  EXPECT_LT(steps, 3000);
}

// Making an answer's blocks is what makes a frame slow, so a frame makes those in the area (they
// are on show) and at most one answer beside it; the rest near the area are made over the next
// frames, one a frame, while their rows keep estimated heights. The view at its end stays
// there throughout, and once they are all made the pane is idle.
TEST_F(ChatViewConditions, a_frame_makes_the_answers_on_show_and_one_beside_them_at_most) {
  open();
  // Answers of one paragraph, whose estimated heights are near their made ones.
  std::vector<ChatMessageRow> answers;
  for (int i = 0; i < 80; ++i) {
    answers.push_back(pane_ui::answer_row(
        QStringLiteral("Answer %1: the legend now sits under the plot, the subtitle is cut to "
                       "eight words and the accent colour matches the template's second level, "
                       "as the notes said it should.")
            .arg(i)));
  }
  messages.assign(answers);
  frame();
  const auto made = [&](QQuickItem* row) { return instance_of(row, "message_part") != nullptr; };
  const auto made_count = [&] {
    int count = 0;
    for (QQuickItem* row : rows())
      count += made(row) ? 1 : 0;
    return count;
  };
  const double area_top = 32;
  const double area_bottom = 32 + number(view(), "area_height");
  const auto on_show = [&](QQuickItem* row) {
    return rect(row).bottom() > area_top && rect(row).top() < area_bottom;
  };
  // The rows beside the area (within 300 px of it, not in it).
  const auto beside = [&] {
    std::vector<QQuickItem*> found;
    for (QQuickItem* row : rows()) {
      if (!on_show(row) && rect(row).bottom() > area_top - 300 &&
          rect(row).top() < area_bottom + 300)
        found.push_back(row);
    }
    return found;
  };
  // One move far up, into answers never made: those on show are made in its frame.
  wheel(3000);
  for (QQuickItem* row : rows()) {
    if (on_show(row)) {
      EXPECT_TRUE(made(row)) << row->property("index").toInt();
      EXPECT_TRUE(row->isVisible());
    }
  }
  int waiting = 0;
  for (QQuickItem* row : beside()) {
    if (!made(row)) {
      ++waiting;
      EXPECT_FALSE(row->isVisible());
    }
  }
  EXPECT_GT(waiting, 0);
  EXPECT_TRUE(read(view(), "make_pending").toBool());
  // The next frames make them one a frame, and the rows on show stay where they are.
  QQuickItem* shown = nullptr;
  for (QQuickItem* row : rows()) {
    if (on_show(row) && rect(row).top() >= area_top) {
      shown = row;
      break;
    }
  }
  ASSERT_NE(shown, nullptr);
  const double shown_top = rect(shown).top();
  int before = made_count();
  for (int i = 0; i < 20; ++i) {
    advance(10);
    const int now = made_count();
    EXPECT_LE(now - before, 1) << "frame " << i;
    before = now;
    EXPECT_DOUBLE_EQ(rect(shown).top(), shown_top) << "frame " << i;
  }
  for (QQuickItem* row : beside()) {
    EXPECT_TRUE(made(row)) << row->property("index").toInt();
    EXPECT_TRUE(row->isVisible());
  }
  EXPECT_FALSE(read(view(), "make_pending").toBool());
}

// The range around the area reaches the answers with blocks (a long one keeps only its groups
// near the area); a message without blocks, as a user's is, keeps the whole range whatever the
// view does.
TEST_F(ChatViewConditions, only_answers_with_blocks_take_the_range_around_the_area) {
  open();
  QString text;
  for (int p = 0; p < 200; ++p)
    text += QStringLiteral("Paragraph %1 moves the legend under the plot.\n\n").arg(p);
  messages.assign({user_row(QStringLiteral("Tidy up the slide")), pane_ui::answer_row(text),
                   user_row(QStringLiteral("Thanks"))});
  frame();
  const std::vector<QQuickItem*> all = rows();
  ASSERT_EQ(all.size(), 3u);
  const auto check = [&](int least_users_made) {
    QQuickItem* answer = instance_of(all[1], "message_part");
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(std::isfinite(number(answer, "shown_top")));
    EXPECT_TRUE(std::isfinite(number(answer, "shown_bottom")));
    int wanted = 0;
    int let_go = 0;
    for (QQuickItem* group : part("message_parts", answer)->childItems()) {
      const QVariant flag = group->property("wanted");
      if (flag.isValid()) ++(flag.toBool() ? wanted : let_go);
    }
    EXPECT_GT(wanted, 0);
    EXPECT_GT(let_go, 0);
    // A user's message is made once it comes near the area, as an answer is; made, it keeps
    // the whole range.
    int users_made = 0;
    for (QQuickItem* user : {all[0], all[2]}) {
      QQuickItem* message = instance_of(user, "message_part");
      if (message == nullptr) continue;
      ++users_made;
      EXPECT_EQ(number(message, "shown_top"), -std::numeric_limits<double>::infinity());
      EXPECT_EQ(number(message, "shown_bottom"), std::numeric_limits<double>::infinity());
    }
    EXPECT_GE(users_made, least_users_made);
  };
  // Following the end (the last question on show), then far up the answer.
  check(1);
  wheel(4000);
  check(0);
}

// Scrolled up over rows that still have estimated heights, one click on the jump button reaches
// the end as made, and the button goes.
TEST_F(ChatViewConditions, one_jump_reaches_the_end_over_rows_with_estimated_heights) {
  open();
  messages.assign(estimated_answers(8));
  frame();
  wheel(100000);
  ASSERT_EQ(number(view(), "scroll_y"), 0.0);
  // A longer chat arrives while the view is away from its end: the rows near the end are
  // estimated until they come near.
  messages.assign(estimated_answers(60));
  frame();
  ASSERT_FALSE(read(view(), "follow_newest").toBool());
  ASSERT_NE(instance("jump_to_latest"), nullptr);
  click(rect(instance("jump_to_latest")).center());
  EXPECT_DOUBLE_EQ(number(view(), "scroll_y"),
                   number(view(), "visible_height") - number(view(), "content_height"));
  ASSERT_FALSE(rows().empty());
  EXPECT_DOUBLE_EQ(rect(rows().back()).bottom(), 32 + number(view(), "area_height") - 3);
  EXPECT_TRUE(read(view(), "follow_newest").toBool());
  EXPECT_EQ(instance("jump_to_latest"), nullptr);
}

// A wheel notch up is still playing out (the pane's frames were slow) when the jump button is
// clicked: the rest of the notch must not arrive after the jump, taking the view back up from
// the end and away from following.
TEST_F(ChatViewConditions, a_wheel_notch_still_playing_out_does_not_undo_the_jump) {
  open();
  messages.assign(estimated_answers(60));
  frame();
  wheel(2000);
  ASSERT_FALSE(read(view(), "follow_newest").toBool());
  // One notch up as the window takes it: its first share now, the rest over later frames.
  pane_ui::start_smooth_scroll(200, 200, pane_ui::wheel_amount(120, 96), surface);
  frame();
  ASSERT_TRUE(surface.smooth.last_tick.has_value());
  ASSERT_NE(instance("jump_to_latest"), nullptr);
  const QPointF jump = rect(instance("jump_to_latest")).center();
  pane_ui::send_pointer_pressed(int(jump.x()), int(jump.y()), pane_ui::PointerButton::left,
                                surface);
  pane_ui::send_left_release(int(jump.x()), int(jump.y()), surface);
  frame();
  // The next frames, a slow one first.
  desk.clock().advance(250);
  for (int i = 0; i < 30; ++i) {
    pane_ui::smooth_scroll_step(surface);
    frame();
    desk.clock().advance(10);
  }
  EXPECT_DOUBLE_EQ(number(view(), "scroll_y"),
                   number(view(), "visible_height") - number(view(), "content_height"));
  EXPECT_TRUE(read(view(), "follow_newest").toBool());
  EXPECT_EQ(instance("jump_to_latest"), nullptr);
}

// The scroll bar moves the transcript by its own wheel and arrows as well as by a drag: each of
// them takes the view away from the end, and a row arriving afterwards (the next streamed
// piece) must leave it where the user put it: neither snapped back to the end nor moved by the
// new row's height.
TEST_F(ChatViewConditions, the_scroll_bars_wheel_and_arrows_stop_following_like_a_drag_does) {
  struct Case {
    const char* name;
    std::function<void()> move;
  };
  const auto bar = [&] { return part("vertical_bar", part("transcript_scroll_bars")); };
  const Case cases[] = {
      {"a wheel notch over the bar",
       [&] {
         window().wheel(rect(bar()).center(), QPointF(0, 120));
         frame();
       }},
      {"a click on the bar's up arrow",
       [&] {
         hover(rect(bar()).center());
         click(rect(part("up_button", bar())).center());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    messages.assign(tall_transcript());
    frame();
    ASSERT_TRUE(read(view(), "follow_newest").toBool());
    const double end = number(view(), "visible_height") - number(view(), "content_height");
    c.move();
    const double moved = number(view(), "scroll_y");
    ASSERT_GT(moved, end);
    EXPECT_FALSE(read(view(), "follow_newest").toBool());
    EXPECT_NE(instance("jump_to_latest"), nullptr);
    messages.append(user_row(QStringLiteral("Arrived while scrolled up")));
    frame();
    EXPECT_DOUBLE_EQ(number(view(), "scroll_y"), moved);
    EXPECT_FALSE(pane().follow_newest());
    // One that comes above the area pushes the rows on show down by its height: the view moves
    // with them and they stay where they were on the screen.
    QQuickItem* shown = nullptr;
    for (QQuickItem* row : rows()) {
      if (row->isVisible() && rect(row).top() >= 32) {
        shown = row;
        break;
      }
    }
    ASSERT_NE(shown, nullptr);
    const double shown_top = rect(shown).top();
    messages.insert(0, user_row(QStringLiteral("Arrived at the top")));
    frame();
    EXPECT_DOUBLE_EQ(rect(shown).top(), shown_top);
    EXPECT_LT(number(view(), "scroll_y"), moved);
    messages.assign({});
    frame();
  }
}

// A click on the transcript gives the composer the keys: while it is empty, Home, End, Page Up
// and Page Down scroll the transcript (Home to its top, End to its newest row, following it
// again, a page less two lines each way); with text in it they are the input's and the
// transcript stays.
TEST_F(ChatViewConditions, home_end_and_page_keys_from_an_empty_composer_scroll_the_transcript) {
  open();
  messages.assign(tall_transcript());
  frame();
  window().focus(true);
  click(QPointF(200, 200));
  if (!part("composer_input")->hasActiveFocus()) click(part("composer_input"));
  ASSERT_TRUE(part("composer_input")->hasActiveFocus());
  // The end as the rows drawn now place it (rows drawn for the first time take their heights).
  const auto end = [&](double) {
    return number(view(), "content_height") - number(view(), "visible_height");
  };
  const double page = number(view(), "visible_height") - 36;
  ASSERT_GT(end(0), 3 * page);
  QQuickItem* transcript = part("transcript");
  const auto y = [&] { return number(transcript, "contentY"); };
  struct Step {
    const char* name;
    char16_t key;
    std::function<double(double)> to;  // where the view goes from where it was, read after
    bool following;
  };
  const Step steps[] = {
      {"Home", 0xF729, [](double) { return 0.0; }, false},
      {"Page Down", 0xF72D, [&](double from) { return from + page; }, false},
      {"Page Down", 0xF72D, [&](double from) { return from + page; }, false},
      {"Page Up", 0xF72C, [&](double from) { return from - page; }, false},
      {"End", 0xF72B, end, true},
      {"Page Down at the end", 0xF72D, end, true},
      {"Page Up", 0xF72C, [&](double from) { return from - page; }, false},
      {"Home", 0xF729, [](double) { return 0.0; }, false},
      {"Page Up at the top", 0xF72C, [](double) { return 0.0; }, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const double from = y();
    EXPECT_TRUE(key(QString(QChar(step.key))));
    EXPECT_DOUBLE_EQ(y(), step.to(from));
    EXPECT_EQ(read(view(), "follow_newest").toBool(), step.following);
  }
  // With text typed, the keys move the caret, not the transcript.
  window().typed_char(U'a');
  window().typed_char(U'b');
  frame();
  const double kept = y();
  for (const char16_t k : {char16_t(0xF72B), char16_t(0xF729), char16_t(0xF72D)}) {
    key(QString(QChar(k)));
    EXPECT_DOUBLE_EQ(y(), kept) << int(k);
  }
  EXPECT_EQ(read(part("composer_input"), "cursorPosition").toInt(), 0) << "Home took it to 0";
}

// A saved chat of `count` turns: a question and an answer of four paragraphs each.
std::vector<corvella::agent::ShownTurn> saved_turns(int count) {
  std::vector<corvella::agent::ShownTurn> turns;
  for (int i = 0; i < count; ++i) {
    corvella::agent::ShownTurn turn;
    turn.message = "Question " + std::to_string(i) + ": tidy up the revenue slide.";
    std::string answer;
    for (int p = 0; p < 4; ++p)
      answer += "Paragraph " + std::to_string(p) + " of answer " + std::to_string(i) +
                ": the legend sits under the plot and the subtitle is cut to eight words.\n\n";
    turn.answer.push_back({corvella::agent::Shown::Words{answer}});
    turns.push_back(std::move(turn));
  }
  return turns;
}

// A long chat opened, then a short one and a new chat, then the long one again: its end is drawn
// as when it is opened first in a fresh pane. The rows of the chat before (the view's drawn and
// kept rows) are let go with their chat, not walked after the list has dropped them.
TEST_F(ChatViewConditions, a_long_chat_opened_again_after_a_short_one_and_a_new_chat_is_drawn) {
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    ToolkitWarnings warnings;
    // As the pane window does it: the chat is opened by a click's command and painted before
    // the toolkit's next turn, which deletes the rows the list let go of.
    const auto settle = [&] {
      pane_ui::render_surface(surface);
      advance(300);
    };
    open();
    resize(400, 600, scale);
    auto chat = std::make_unique<pane_ui::ChatView>(&pane());
    pane_ui::rebuild_chat_messages(*chat, saved_turns(25), {});
    settle();
    pane_ui::rebuild_chat_messages(*chat, saved_turns(1), {});
    settle();
    chat->messages().reset({});
    chat->scroll_to_end();
    settle();
    pane_ui::rebuild_chat_messages(*chat, saved_turns(25), {});
    settle();
    const std::vector<std::uint32_t> reopened = surface.pixels;
    const std::vector<QQuickItem*> shown = rows();
    ASSERT_EQ(shown.size(), 50u);
    EXPECT_TRUE(shown.back()->isVisible());
    EXPECT_NE(instance_of(shown.back(), "message_part"), nullptr);
    EXPECT_TRUE(read(view(), "follow_newest").toBool());
    EXPECT_DOUBLE_EQ(rect(shown.back()).bottom(), 32 + number(view(), "area_height") - 3);

    chat.reset();
    surface.window.reset();
    open();
    resize(400, 600, scale);
    chat = std::make_unique<pane_ui::ChatView>(&pane());
    pane_ui::rebuild_chat_messages(*chat, saved_turns(25), {});
    settle();
    std::size_t differing = 0;
    ASSERT_EQ(surface.pixels.size(), reopened.size());
    for (std::size_t i = 0; i < reopened.size(); ++i)
      differing += surface.pixels[i] != reopened[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
    EXPECT_TRUE(ToolkitWarnings::containing().isEmpty())
        << ToolkitWarnings::containing().join(QLatin1Char('\n')).toStdString();
    chat.reset();
  }
}

// Markdown of about `bytes` bytes in short blocks: a heading, paragraphs and list items, so an
// answer holds many groups of parts.
std::string short_blocks(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    text += "## Slide " + std::to_string(i) +
            "\n\nThe title fits on **one line** now.\n\n- Moved the legend\n- Cut the "
            "subtitle\n\nThe chart sits on the grid.\n\n";
  }
  return text;
}

// A long answer streamed in, then a long chat scrolled through to its top and back: the groups
// of parts made and let go on the way never set off a binding loop.
TEST_F(ChatViewConditions, streaming_and_scrolling_long_answers_sets_off_no_binding_loop) {
  ToolkitWarnings warnings;
  open();
  pane_ui::ChatView chat(&pane());
  const std::string answer = short_blocks(12'000);
  std::vector<corvella::agent::ChatUpdate> batch = {{corvella::agent::ChatUpdate::TurnStarted{}}};
  pane_ui::apply_chat_updates(chat, batch);
  frame();
  for (std::size_t start = 0; start < answer.size(); start += 200) {
    batch = {{corvella::agent::ChatUpdate::Words{answer.substr(start, 200)}}};
    pane_ui::apply_chat_updates(chat, batch);
    advance(10);
  }
  batch = {{corvella::agent::ChatUpdate::TurnEnded{}}};
  pane_ui::apply_chat_updates(chat, batch);
  advance(10);
  ASSERT_GT(chat.messages().rows().back().parts.size(), 64);

  std::vector<corvella::agent::ShownTurn> turns;
  for (int i = 0; i < 40; ++i) {
    corvella::agent::ShownTurn turn;
    turn.message = "Question " + std::to_string(i);
    turn.answer.push_back({corvella::agent::Shown::Words{short_blocks(1'500 + 700 * (i % 3))}});
    turns.push_back(std::move(turn));
  }
  pane_ui::rebuild_chat_messages(chat, turns, {});
  advance(50);
  for (int i = 0; i < 2000 && number(view(), "scroll_y") < 0; ++i) {
    wheel(480);
    advance(10);
  }
  EXPECT_EQ(number(view(), "scroll_y"), 0);
  for (int i = 0; i < 2000 && !read(view(), "follow_newest").toBool(); ++i) {
    wheel(-480);
    advance(10);
  }
  EXPECT_TRUE(read(view(), "follow_newest").toBool());
  const QStringList loops = ToolkitWarnings::containing(QStringLiteral("Binding loop"));
  EXPECT_TRUE(loops.isEmpty()) << loops.size()
                               << " warnings, the first: " << loops.value(0).toStdString();
}

// A long answer, as it comes in one piece after the turn's start and as a saved chat opens with
// it: only the groups of its parts near the area are ever made (a group made once keeps its
// height for later), not the whole answer at once.
TEST_F(ChatViewConditions, a_long_answer_makes_only_the_groups_near_the_area) {
  std::string answer;
  for (int p = 0; p < 100; ++p) {
    std::string paragraph = "Paragraph " + std::to_string(p) + ":";
    while (paragraph.size() < 1000)
      paragraph += " the figures held up";
    answer += paragraph + "\n\n";
  }
  const auto made_groups = [&](int& groups) {
    groups = 0;
    int made = 0;
    QQuickItem* message = instance_of(rows().back(), "message_part");
    if (message == nullptr) return -1;
    for (QQuickItem* group : part("message_parts", message)->childItems()) {
      if (!group->property("unmade_height").isValid()) continue;
      ++groups;
      made += group->property("held_height").toDouble() > 0 ? 1 : 0;
    }
    return made;
  };
  for (const bool streamed : {true, false}) {
    SCOPED_TRACE(streamed ? "streamed" : "opened");
    open();
    pane_ui::ChatView chat(&pane());
    if (streamed) {
      std::vector<corvella::agent::ChatUpdate> batch = {
          {corvella::agent::ChatUpdate::TurnStarted{}}};
      pane_ui::apply_chat_updates(chat, batch);
      frame();
      batch = {{corvella::agent::ChatUpdate::Words{answer}}};
      pane_ui::apply_chat_updates(chat, batch);
    } else {
      corvella::agent::ShownTurn turn;
      turn.message = "Show me the figures.";
      turn.answer.push_back({corvella::agent::Shown::Words{answer}});
      pane_ui::rebuild_chat_messages(chat, {turn}, {});
    }
    advance(100);
    int groups = 0;
    const int made = made_groups(groups);
    EXPECT_EQ(groups, 7);
    EXPECT_GE(made, 1);
    EXPECT_LE(made, 2);
    EXPECT_DOUBLE_EQ(rect(rows().back()).bottom(), 32 + number(view(), "area_height") - 3);
  }
}

// The groups of parts of a message row's answer.
pane_ui::RecordRows* answer_groups(QQuickItem* parts) {
  for (QQuickItem* child : parts->childItems()) {
    if (qstrcmp(child->metaObject()->className(), "QQuickRepeater") != 0) continue;
    if (auto* groups =
            qobject_cast<pane_ui::RecordRows*>(qvariant_cast<QObject*>(child->property("model"))))
      return groups;
  }
  return nullptr;
}

// A long saved answer opens at its end at once and is made whole over the frames that follow,
// its end kept in place; once made it holds what a fresh conversion of the answer gives.
TEST_F(ChatViewConditions, a_reopened_long_answer_shows_its_end_first_and_the_whole_once_made) {
  open();
  std::string text;
  for (int i = 0; text.size() < 1'000'000; ++i) {
    text += "## Slide " + std::to_string(i) +
            "\n\nThe title fits on **one line**.\n\n- Moved the legend\n- Cut the subtitle\n\n"
            "```text\nslide " +
            std::to_string(i) + "\n```\n\n";
  }
  text += "The last words.\n";
  messages.assign(
      {user_row(QStringLiteral("Write up every slide.")), pane_ui::pending_answer_row(text)});
  pane_ui::render_surface(surface);
  ASSERT_EQ(rows().size(), 2u);
  const double end = 32 + number(view(), "area_height") - 3;
  EXPECT_DOUBLE_EQ(rect(rows().back()).bottom(), end);
  QQuickItem* parts = part("message_parts", rows().back());
  ASSERT_NE(parts, nullptr);
  pane_ui::RecordRows* groups = answer_groups(parts);
  ASSERT_NE(groups, nullptr);
  ASSERT_TRUE(groups->staging());
  const int first_groups = groups->count();
  const auto shown_parts = [&] {
    QList<MessagePart> shown;
    for (int g = 0; g < groups->count(); ++g)
      for (const QVariant& one : groups->get(g).toList())
        shown.push_back(one.value<MessagePart>());
    return shown;
  };
  ASSERT_FALSE(shown_parts().isEmpty());
  EXPECT_EQ(shown_parts().back().text, "The last words.");
  // The blocks made for the last group, which stay while groups come above (not let go and made
  // again in a step).
  const auto last_group_made = [&]() -> QObject* {
    const QList<QQuickItem*> children = parts->childItems();
    for (auto at = children.rbegin(); at != children.rend(); ++at) {
      if (!(*at)->property("unmade_height").isValid()) continue;
      for (QQuickItem* loader : (*at)->childItems())
        if (QObject* made = qvariant_cast<QObject*>(loader->property("item"))) return made;
      return nullptr;
    }
    return nullptr;
  };
  // Watched: an item let go and another made at its address would compare equal.
  const QPointer<QObject> made_end = last_group_made();
  ASSERT_NE(made_end, nullptr);
  for (int i = 0; i < 300 && groups->staging(); ++i) {
    advance(10);
    EXPECT_DOUBLE_EQ(rect(rows().back()).bottom(), end) << "frame " << i;
    ASSERT_NE(made_end, nullptr) << "frame " << i;
    EXPECT_EQ(last_group_made(), made_end.data()) << "frame " << i;
  }
  EXPECT_FALSE(groups->staging());
  EXPECT_GT(groups->count(), 10 * first_groups);
  EXPECT_EQ(shown_parts(), pane_ui::words_row(false, text).parts);
}

// About `bytes` of Markdown: a heading, a paragraph and a list for each slide.
std::string slides_markdown(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    text += "## Slide " + std::to_string(i) +
            "\n\nThe title fits on **one line**.\n\n- Moved the legend\n- Cut the subtitle\n\n";
  }
  return text;
}

// A long saved answer whose view moves in the frame that puts the whole answer's groups above
// the end shown (the wheel, or the view keeping its rows in place as the answer grows): the
// groups not placed yet all stand at the column's top, and looked at there with the new range
// they would all be made at once (seconds of the UI thread for 8 MB). Each frame makes only the
// groups near the range, and once placed the ones in it are made.
TEST_F(ChatViewConditions,
       a_reopened_long_answer_whose_view_moves_as_it_is_made_makes_only_groups_near) {
  open();
  messages.assign({user_row(QStringLiteral("Write up every slide.")),
                   pane_ui::pending_answer_row(slides_markdown(1'000'000))});
  pane_ui::render_surface(surface);
  ASSERT_EQ(rows().size(), 2u);
  QQuickItem* message = instance_of(rows().back(), "message_part");
  ASSERT_NE(message, nullptr);
  QQuickItem* parts = part("message_parts", message);
  ASSERT_NE(parts, nullptr);
  pane_ui::RecordRows* groups = answer_groups(parts);
  ASSERT_NE(groups, nullptr);
  ASSERT_TRUE(groups->staging());
  // The groups made so far, let go since or not: a made group keeps its height.
  const auto made_groups = [&] {
    int made = 0;
    for (QQuickItem* group : parts->childItems()) {
      if (group->property("unmade_height").isValid() && number(group, "held_height") > 0) ++made;
    }
    return made;
  };
  // As the groups come, before the column places them, the range moves to the answer's top.
  const int first_groups = groups->count();
  bool moved = false;
  const QMetaObject::Connection watch =
      QObject::connect(groups, &pane_ui::RecordRows::count_changed, [&] {
        if (moved || groups->count() < 4 * first_groups) return;
        moved = true;
        write(message, "shown_top", -900.0);
        write(message, "shown_bottom", 3000.0);
      });
  int most = 0;
  int most_in_a_frame = 0;
  int frames = 0;
  for (; frames < 300 && groups->staging(); ++frames) {
    const int before = made_groups();
    advance(10);
    most = std::max(most, made_groups());
    most_in_a_frame = std::max(most_in_a_frame, made_groups() - before);
  }
  QObject::disconnect(watch);
  ASSERT_TRUE(moved) << "the whole answer's groups came";
  EXPECT_FALSE(groups->staging()) << "made whole within " << frames << " frames";
  // Each range is under 4,000 px: a few groups of 16 parts a frame for the range the view is at
  // (5 at the most here). The fault this guards against made the groups above the range at once:
  // 196 in one frame, 220 in all. Staging takes a step's time, not a count, so a slower build
  // passes more ranges on the way and makes more in all (89 under the sanitizers, 144 beside a
  // loaded machine): the bound is a frame's, which the time a step takes does not move.
  EXPECT_LE(most_in_a_frame, 48) << "of " << groups->count() << " groups (" << most
                                 << " made in all)";
  // And the groups at the top, where the range stands, are made once placed.
  write(message, "shown_top", -900.0);
  write(message, "shown_bottom", 3000.0);
  frame();
  int made_now = 0;
  for (QQuickItem* group : parts->childItems()) {
    if (!group->property("unmade_height").isValid()) continue;
    for (QQuickItem* loader : group->childItems())
      if (qvariant_cast<QObject*>(loader->property("item")) != nullptr) ++made_now;
  }
  EXPECT_GT(made_now, 0);
}

// Read further up the end of a long saved answer as it is made whole, the view keeps its place
// in the answer: the whole answer's groups come above what it shows, the answer's end staying
// where it stood in the area (not the answer's first lines coming into view in its place).
TEST_F(ChatViewConditions, a_reopened_long_answer_read_inside_keeps_its_place_as_the_whole_comes) {
  open();
  messages.assign({user_row(QStringLiteral("Write up every slide.")),
                   pane_ui::pending_answer_row(slides_markdown(1'000'000))});
  pane_ui::render_surface(surface);
  ASSERT_EQ(rows().size(), 2u);
  QQuickItem* parts = part("message_parts", rows().back());
  ASSERT_NE(parts, nullptr);
  pane_ui::RecordRows* groups = answer_groups(parts);
  ASSERT_NE(groups, nullptr);
  ASSERT_TRUE(groups->staging());
  // Up the end shown, before the rest is converted.
  wheel(4400);
  wheel(4400);
  frame();
  const double end_before = rect(rows().back()).bottom();
  ASSERT_GT(end_before, 2000) << "the answer's end below the area";
  const int first_groups = groups->count();
  int frames = 0;
  for (; frames < 300 && groups->staging(); ++frames)
    advance(10);
  ASSERT_FALSE(groups->staging()) << "made whole within " << frames << " frames";
  ASSERT_GT(groups->count(), 10 * first_groups);
  EXPECT_FALSE(read(view(), "follow_newest").toBool());
  // The groups near the area made in place of their estimates move it a little, no more.
  EXPECT_NEAR(rect(rows().back()).bottom(), end_before, 1500);
}

// A saved user's message of 40,000 emoji opens at its end and is made over the frames that
// follow, the view's end kept in place; only the bands of its text near the area have text
// elements, and read up to its top by the wheel, its first band is made and its last let go,
// with no warning from the toolkit (a binding loop) on the way.
TEST_F(ChatViewConditions, a_long_user_message_opens_at_its_end_and_makes_the_bands_near_the_area) {
  ToolkitWarnings warnings;
  open();
  corvella::agent::ShownTurn turn;
  std::string emoji;
  for (int i = 0; i < 40'000; ++i)
    emoji += "\xF0\x9F\x98\x80";
  turn.message = emoji;
  turn.answer.push_back({corvella::agent::Shown::Words{"That is a lot of smiles."}});
  pane_ui::ChatView chat(&pane());
  pane_ui::rebuild_chat_messages(chat, {turn}, {});
  frame();
  ASSERT_EQ(rows().size(), 2u);
  const double end = 32 + number(view(), "area_height") - 3;
  EXPECT_DOUBLE_EQ(rect(rows().back()).bottom(), end);
  QQuickItem* message = instance_of(rows().front(), "message_part");
  ASSERT_NE(message, nullptr);
  QObject* timer = message->findChild<QObject*>(QStringLiteral("bands_timer"));
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->property("running").toBool());
  for (int i = 0; i < 300 && timer->property("running").toBool(); ++i) {
    advance(10);
    EXPECT_DOUBLE_EQ(rect(rows().back()).bottom(), end) << "frame " << i;
  }
  EXPECT_FALSE(timer->property("running").toBool());
  // The tops of the bands, and whether each has its text element.
  const auto bands = [&] {
    std::vector<std::pair<double, bool>> found;
    QQuickItem* column = instance_of(message, "message_bands");
    if (column == nullptr) return found;
    for (QQuickItem* band : column->childItems()) {
      if (!band->property("band_top").isValid()) continue;
      QQuickItem* loader = band->childItems().isEmpty() ? nullptr : band->childItems().front();
      found.emplace_back(band->property("band_top").toDouble(),
                         loader && qvariant_cast<QQuickItem*>(loader->property("item")));
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  const auto made = [](const std::vector<std::pair<double, bool>>& all) {
    return std::count_if(all.begin(), all.end(), [](const auto& band) { return band.second; });
  };
  std::vector<std::pair<double, bool>> shown = bands();
  ASSERT_GT(shown.size(), 10u);
  EXPECT_TRUE(shown.back().second);
  EXPECT_FALSE(shown.front().second);
  EXPECT_LT(made(shown), std::ptrdiff_t(shown.size() / 3));
  QQuickItem* transcript = part("transcript");
  ASSERT_NE(transcript, nullptr);
  for (int i = 0; i < 500 && number(transcript, "contentY") > 0; ++i) {
    wheel(2000);
    advance(10);
  }
  EXPECT_EQ(number(transcript, "contentY"), 0);
  shown = bands();
  EXPECT_TRUE(shown.front().second);
  EXPECT_FALSE(shown.back().second);
  EXPECT_LT(made(shown), std::ptrdiff_t(shown.size() / 3));
  EXPECT_TRUE(ToolkitWarnings::containing().isEmpty())
      << ToolkitWarnings::containing().join(QLatin1Char('\n')).toStdString();
}

// A chat of 600 rows opened whole: its last 100 rows are made at once and the others 40 a
// turn, above them; a view that follows keeps its end in place throughout, one read further up
// keeps the rows on show where they are, and each row's actions name its index in the chat.
TEST_F(ChatViewConditions, a_long_chat_opens_from_its_end_and_makes_the_rows_above_over_turns) {
  for (const bool follows : {true, false}) {
    SCOPED_TRACE(follows ? "following" : "read further up");
    open();
    std::vector<ChatMessageRow> chat;
    for (int i = 0; i < 300; ++i) {
      chat.push_back(user_row(QStringLiteral("Question %1 about the chart").arg(i)));
      chat.push_back(pane_ui::answer_row(QStringLiteral("Answer %1: the legend sits under the "
                                                        "plot.\n\nThe subtitle is shorter.")
                                             .arg(i)));
    }
    messages.assign(chat);
    pane_ui::render_surface(surface);
    ASSERT_EQ(rows().size(), 100u);
    EXPECT_EQ(rows().back()->property("row_index").toInt(), 599);
    EXPECT_EQ(rows().front()->property("row_index").toInt(), 500);
    const double end = 32 + number(view(), "area_height") - 3;
    EXPECT_DOUBLE_EQ(rect(rows().back()).bottom(), end);
    QQuickItem* shown = nullptr;
    double shown_top = 0;
    if (!follows) {
      wheel(300);
      for (QQuickItem* row : rows()) {
        if (rect(row).top() >= 32 && row->isVisible()) {
          shown = row;
          break;
        }
      }
      ASSERT_NE(shown, nullptr);
      shown_top = rect(shown).top();
    }
    for (int i = 0; i < 13; ++i) {
      advance(10);
      if (follows) {
        EXPECT_DOUBLE_EQ(rect(rows().back()).bottom(), end) << "turn " << i;
      } else {
        EXPECT_DOUBLE_EQ(rect(shown).top(), shown_top) << "turn " << i;
      }
    }
    ASSERT_EQ(rows().size(), 600u);
    EXPECT_EQ(rows().front()->property("row_index").toInt(), 0);
    EXPECT_EQ(rows().back()->property("row_index").toInt(), 599);
    EXPECT_DOUBLE_EQ(rect(rows().front()).top(), rect(part("transcript_rows")).top());
    EXPECT_EQ(read(view(), "follow_newest").toBool(), follows);
    // Messages that go or come before rows move those rows to their new indexes and records;
    // the slices that came above them did not.
    messages.remove(10);
    pane_ui::render_surface(surface);
    ASSERT_EQ(rows().size(), 599u);
    EXPECT_EQ(rows()[10]->property("row_index").toInt(), 10);
    EXPECT_EQ(rows()[10]->property("row").value<ChatMessageRow>().text, chat[11].text);
    EXPECT_EQ(rows().back()->property("row_index").toInt(), 598);
    messages.insert(0, user_row(QStringLiteral("First")));
    pane_ui::render_surface(surface);
    EXPECT_EQ(rows()[11]->property("row_index").toInt(), 11);
    EXPECT_EQ(rows()[11]->property("row").value<ChatMessageRow>().text, chat[11].text);
    EXPECT_EQ(rows().back()->property("row_index").toInt(), 599);
  }
}

// Messages that go or come above the rows made so far leave each row standing for its message,
// now at another index: its actions name the new one.
TEST_F(ChatViewConditions, messages_above_the_rows_made_move_their_indexes) {
  open();
  std::vector<ChatMessageRow> chat;
  for (int i = 0; i < 600; ++i)
    chat.push_back(user_row(QStringLiteral("Question %1").arg(i)));
  messages.assign(chat);
  pane_ui::render_surface(surface);
  ASSERT_EQ(rows().size(), 100u);
  messages.remove(3);
  pane_ui::render_surface(surface);
  ASSERT_EQ(rows().size(), 100u);
  EXPECT_EQ(rows().front()->property("row_index").toInt(), 499);
  EXPECT_EQ(rows().front()->property("row").value<ChatMessageRow>().text, chat[500].text);
  EXPECT_EQ(rows().back()->property("row_index").toInt(), 598);
  messages.insert(0, user_row(QStringLiteral("First")));
  messages.insert(0, user_row(QStringLiteral("Before it")));
  pane_ui::render_surface(surface);
  ASSERT_EQ(rows().size(), 100u);
  EXPECT_EQ(rows().front()->property("row_index").toInt(), 501);
  EXPECT_EQ(rows().front()->property("row").value<ChatMessageRow>().text, chat[500].text);
  EXPECT_EQ(rows().back()->property("row_index").toInt(), 600);
}

class RecordIdentity : public ChatViewFixture {};

TEST_F(RecordIdentity, an_equal_record_leaves_the_row_alone_and_a_new_parts_list_updates_it) {
  open();
  const ChatMessageRow answer = pane_ui::answer_row(QStringLiteral("Hello **there**"));
  messages.append(answer);
  frame();
  ASSERT_EQ(rows().size(), 1u);
  QQuickItem* row = rows()[0];
  QSignalSpy refreshed(row, SIGNAL(rowChanged()));

  messages.set_row(0, answer);
  frame();
  EXPECT_EQ(refreshed.count(), 0);

  // The same texts with a parts list made again.
  ChatMessageRow again = answer;
  again.parts = QList<pane_ui::MessagePart>(answer.parts.begin(), answer.parts.end());
  messages.set_row(0, again);
  frame();
  EXPECT_EQ(refreshed.count(), 1);
  EXPECT_EQ(rows()[0], row);
}

class TranscriptRowParts : public ChatViewFixture {};

TEST_F(TranscriptRowParts, the_flags_choose_the_parts_and_their_heights_add_up) {
  struct Case {
    const char* name;
    ChatMessageRow record;
    std::vector<const char*> parts;  // in stack order
  };
  ChatMessageRow plain;
  ChatMessageRow with_text;
  with_text.text = QStringLiteral("An answer");
  ChatMessageRow thinking;
  thinking.thinking = true;
  thinking.text = QStringLiteral("Thinking");
  ChatMessageRow users_tool = tool_row(3, 1, QStringLiteral("Looked at slide 3"));
  users_tool.from_user = true;
  ChatMessageRow summary_tool = tool_row(4, 1, QStringLiteral("Summarized"));
  summary_tool.summary = true;
  summary_tool.text = QStringLiteral("Earlier messages summarized");
  const Case cases[] = {
      {"all flags false", plain, {"message_part"}},
      {"all flags false with text", with_text, {"message_part"}},
      {"thinking", thinking, {"line_part"}},
      {"a tool from the user", users_tool, {"line_part"}},
      {"a summary with a tool id", summary_tool, {"divider_part", "line_part"}},
      {"a notice", notice_row(0, 1, QStringLiteral("Failed")), {"notice_part"}},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.assign({});
    frame();
    messages.append(c.record);
    frame();
    ASSERT_EQ(rows().size(), 1u);
    QQuickItem* row = rows()[0];
    std::vector<std::string> shown;
    double next_y = 0;
    for (const char* name : {"divider_part", "notice_part", "message_part", "line_part"}) {
      QQuickItem* loader = part(name, row);
      ASSERT_NE(loader, nullptr);
      auto* item = qvariant_cast<QQuickItem*>(loader->property("item"));
      // An empty part's loader is not in the scene (every visible item is a node the renderer
      // visits as the view moves).
      EXPECT_EQ(loader->isVisible(), item != nullptr) << name;
      if (item == nullptr) continue;
      shown.push_back(name);
      // Each part stands under the one before it.
      EXPECT_EQ(rect(item).top() - rect(row).top(), next_y) << name;
      next_y += item->height();
    }
    EXPECT_EQ(shown, std::vector<std::string>(c.parts.begin(), c.parts.end()));
    EXPECT_EQ(row->height(), next_y);
    if (c.record.summary) {
      QQuickItem* line = qvariant_cast<QQuickItem*>(part("line_part", row)->property("item"));
      EXPECT_EQ(row->height(), 30 + line->height());
    }
    if (c.record.notice) {
      QQuickItem* notice = qvariant_cast<QQuickItem*>(part("notice_part", row)->property("item"));
      EXPECT_EQ(row->height(), number(notice, "card_height") + 6);
    }
  }
}

TEST_F(TranscriptRowParts, thinking_turned_into_text_swaps_the_parts_in_place) {
  open();
  ChatMessageRow thinking;
  thinking.thinking = true;
  thinking.text = QStringLiteral("Thinking");
  messages.append(thinking);
  frame();
  QQuickItem* row = rows()[0];
  EXPECT_NE(part("line_part", row)->property("item").value<QQuickItem*>(), nullptr);
  messages.set_row(0, pane_ui::answer_row(QStringLiteral("The answer")));
  frame();
  EXPECT_EQ(rows()[0], row);
  EXPECT_EQ(part("line_part", row)->property("item").value<QQuickItem*>(), nullptr);
  EXPECT_NE(part("message_part", row)->property("item").value<QQuickItem*>(), nullptr);
}

TEST_F(TranscriptRowParts, a_message_settles_once_the_streaming_turn_starts_after_it) {
  open();
  messages.append(user_row(QStringLiteral("Question")));
  messages.append(pane_ui::answer_row(QStringLiteral("Answer")));
  frame();
  const auto settled = [&](int i) { return read(rows()[std::size_t(i)], "settled").toBool(); };
  pane().set_first_streaming_row(1);
  frame();
  EXPECT_TRUE(settled(0));
  EXPECT_FALSE(settled(1));
  pane().set_first_streaming_row(-1);
  frame();
  EXPECT_TRUE(settled(1));
}

class ChatViewActions : public ChatViewFixture {};

TEST_F(ChatViewActions, row_actions_and_a_suggestion_reach_the_roots_callbacks_with_the_index) {
  open();
  std::vector<std::string> calls;
  pane().toggle_line.set_handler([&](int i) {
    calls.push_back("toggle " + std::to_string(i));
    pane_ui::toggle_line(&messages, i);
  });
  pane().notice_action.set_handler([&](int i) { calls.push_back("notice " + std::to_string(i)); });
  pane().send_message.set_handler([&](QString text) {
    calls.push_back("send " + text.toStdString());
    return true;
  });
  // The empty state's suggestion goes out as the user's message.
  QQuickItem* empty = instance("chat_empty");
  ASSERT_NE(empty, nullptr);
  QQuickItem* shorten = nullptr;
  std::function<void(QQuickItem*)> find = [&](QQuickItem* at) {
    for (QQuickItem* child : at->childItems()) {
      if (child->property("label").toString() == QStringLiteral("Shorten the title"))
        shorten = child;
      find(child);
    }
  };
  find(empty);
  ASSERT_NE(shorten, nullptr);
  click(shorten);

  messages.append(user_row(QStringLiteral("Question")));
  messages.append(tool_row(1, 1, QStringLiteral("Edited slide 2")));
  messages.append(notice_row(0, 1, QStringLiteral("The model did not answer.")));
  frame();
  QQuickItem* header = part("tool_header", rows()[1]);
  ASSERT_NE(header, nullptr);
  const double closed = rows()[1]->height();
  click(header);
  EXPECT_TRUE(messages.rows()[1].expanded);
  EXPECT_GT(rows()[1]->height(), closed);
  QQuickItem* notice = rows()[2];
  QQuickItem* action = nullptr;
  std::function<void(QQuickItem*)> find_action = [&](QQuickItem* at) {
    for (QQuickItem* child : at->childItems()) {
      if (child->property("text").toString() == QStringLiteral("Retry") &&
          child->property("primary").isValid())
        action = child;
      find_action(child);
    }
  };
  find_action(notice);
  ASSERT_NE(action, nullptr);
  click(action);
  click(action);
  EXPECT_EQ(calls, (std::vector<std::string>{"send Shorten the title", "toggle 1", "notice 2",
                                             "notice 2"}));
}

class KeyNotice : public ChatViewFixture {};

TEST_F(KeyNotice, a_click_opens_the_openrouter_tab_once_and_never_removes_the_key) {
  open();
  auto* picker = globals().model_picker_state();
  int opened = 0;
  int removed = 0;
  picker->open_openrouter_tab.set_handler([&] { ++opened; });
  picker->remove_api_key.set_handler([&] { ++removed; });
  picker->set_chat_key_missing(true);
  frame();
  QQuickItem* link = part("key_link", instance("key_notice"));
  ASSERT_NE(link, nullptr);
  const QRectF at = rect(link);
  // The link hugs its text, centred in the 32 px strip at the title area's start.
  EXPECT_EQ(at.left(), 12);
  EXPECT_NEAR(at.width(),
              std::min(text_width(QStringLiteral("Add your OpenRouter key"), 11), 400.0 - 88),
              0.01);
  EXPECT_EQ(at.top(), (32 - at.height()) / 2);
  // Beside the text nothing happens.
  click(QPointF(at.right() + 20, at.center().y()));
  click(QPointF(at.center().x(), 30.5));
  EXPECT_EQ(opened, 0);
  click(at.center());
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(removed, 0);
}

// With the program's own picker handlers the click opens the picker on its OpenRouter tab and
// queues no command that removes the saved key.
TEST_F(KeyNotice, with_the_pickers_handlers_the_click_opens_the_tab_and_keeps_the_key) {
  open();
  struct Recording final : pane_ui::PaneCommandSender {
    void send(pane_ui::PaneCommand command) override { sent.push_back(std::move(command)); }
    std::vector<pane_ui::PaneCommand> sent;
  };
  auto sender = std::make_shared<Recording>();
  pane_ui::SharedModelPicker picker = pane_ui::bind_model_picker(globals(), &pane(), sender);
  pane_ui::PickerSnapshot tabs;
  tabs.tab_kinds = {pane_ui::harness::own_agent, pane_ui::harness::openrouter};
  for (pane_ui::HarnessKind kind : tabs.tab_kinds) {
    pane_ui::PickerHarness harness;
    harness.kind = kind;
    harness.key_state = 2;
    tabs.harnesses.push_back(harness);
  }
  pane_ui::apply_picker_snapshot(*picker, tabs);
  globals().model_picker_state()->set_chat_key_missing(true);
  frame();
  QQuickItem* link = part("key_link", instance("key_notice"));
  ASSERT_NE(link, nullptr);
  click(rect(link).center());
  EXPECT_TRUE(globals().model_picker_state()->openrouter_tab());
  EXPECT_TRUE(globals().model_picker_state()->picker_open());
  ASSERT_FALSE(sender->sent.empty());
  for (const pane_ui::PaneCommand& command : sender->sent)
    EXPECT_STRNE(pane_ui::command_name(command), "RemoveOpenRouterKey");
  EXPECT_FALSE(std::any_of(sender->sent.begin(), sender->sent.end(), [](const auto& command) {
    return std::holds_alternative<pane_ui::command::RemoveOpenRouterKey>(command);
  }));
}

TEST_F(KeyNotice, a_narrow_view_cuts_the_link_on_one_line_and_its_touch_shrinks_with_it) {
  open(200, 600);
  globals().model_picker_state()->set_chat_key_missing(true);
  frame();
  QQuickItem* link = part("key_link", instance("key_notice"));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->width(), 200 - 88);
  EXPECT_TRUE(read(link, "truncated").toBool());
  EXPECT_EQ(read(link, "lineCount").toInt(), 1);
  EXPECT_EQ(part("key_link_touch", link)->width(), link->width());
  // Hovering darkens it.
  EXPECT_EQ(read(link, "color").value<QColor>(), QColor(0x0F6B66));
  hover(rect(link).center());
  EXPECT_EQ(read(link, "color").value<QColor>(), QColor(0x0B5753));
}

class IdlePane : public ChatViewFixture {};

TEST_F(IdlePane, a_settled_transcript_arms_no_frame_timer_and_a_running_line_does) {
  open();
  messages.assign({user_row(QStringLiteral("Question")),
                   tool_row(1, 1, QStringLiteral("Edited slide 2")),
                   pane_ui::answer_row(QStringLiteral("Done."))});
  ChatMessageRow summary;
  summary.summary = true;
  summary.state = 1;
  summary.text = QStringLiteral("Earlier messages summarized");
  messages.append(summary);
  advance(50);
  EXPECT_FALSE(pane_ui::toolkit_animating());
  EXPECT_FALSE(pane_ui::frame_timer_next({}).has_value() &&
               *pane_ui::frame_timer_next({}) == std::chrono::nanoseconds(0));

  messages.append(tool_row(2, 0, QStringLiteral("Searching the web")));
  advance(20);
  EXPECT_TRUE(pane_ui::toolkit_animating());
  messages.set_row(4, tool_row(2, 1, QStringLiteral("Searched the web")));
  advance(20);
  EXPECT_FALSE(pane_ui::toolkit_animating());

  // A summary still pending pulses too, until it is done.
  summary.state = 0;
  summary.text = QStringLiteral("Summarizing earlier messages…");
  messages.set_row(3, summary);
  advance(20);
  EXPECT_TRUE(pane_ui::toolkit_animating());
  summary.state = 1;
  messages.set_row(3, summary);
  advance(20);
  EXPECT_FALSE(pane_ui::toolkit_animating());
}

}  // namespace
}  // namespace chat_view_test

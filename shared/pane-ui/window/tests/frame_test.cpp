// The task pane window's frame: its update notice and status rows, its size answer, and the change
// handlers that follow the open dialog and the chat history's search and deck scope.
#include <string>
#include <vector>

#include "pane_ui/box_layout.hpp"
#include "window_fixture.h"

namespace window_test {
namespace {

using pane_ui::layout::Constraint;

class Frame : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open();
  }
  Constraint width() const { return pane().size_constraint(Qt::Horizontal); }
  Constraint height() const { return pane().size_constraint(Qt::Vertical); }
  // The ellipsis enters a row at its exact width (the box rows' rule for eliding texts).
  static double ellipsis_width() {
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(11);
    return float(QFontMetricsF(font).horizontalAdvance(QStringLiteral("…")));
  }
};

// Top bar, the chat column's 32 px header, its empty composer box (an 18 px line, 10 + 4 around it
// and the 34 px toolbar) with 20 around it and the status row; the conversation area states no
// minimum.
constexpr double bare_minimum = 36 + 32 + 0 + ((18 + 10 + 4 + 34) + 20) + 28;

TEST_F(Frame, the_update_notice_cuts_its_message_and_keeps_download_whole_beside_it) {
  globals().sign_in_state()->set_update_version(QStringLiteral("2.4.0"));
  frame();
  QQuickItem* message = part("update_message");
  QQuickItem* download = part("download_link");
  const QString text = QStringLiteral("Corvella 2.4.0 is available.");
  EXPECT_EQ(message->width(), text_width(text, 11));
  EXPECT_EQ(rect(message).topLeft(), QPointF(12, 36 + 6));
  EXPECT_EQ(rect(download).left(), 12 + message->width() + 6);
  EXPECT_EQ(download->width(), text_width(QStringLiteral("Download"), 11));
  EXPECT_EQ(message->height(), part("update_notice")->height() - 12);
  EXPECT_EQ(read(part("update_row"), "min_width").toDouble(),
            ellipsis_width() + download->width() + 36);

  resize(140, 600);
  EXPECT_EQ(message->width(), 140 - 36 - download->width());
  EXPECT_EQ(read(message, "truncated").toBool(), true);
  EXPECT_EQ(rect(download).right(), 140 - 12 - 6);
}

TEST_F(Frame, the_status_row_pads_12_and_gives_its_text_the_rest) {
  EXPECT_EQ(rect(part("status_marker")), QRectF(12, 800 - 28 + 8, 3, 12));
  EXPECT_EQ(rect(part("status_line")), QRectF(23, 800 - 28, 400 - 35, 28));
  pane().set_status_text(QString(200, QChar('x')));
  frame();
  EXPECT_EQ(read(part("status_row"), "min_width").toDouble(), ellipsis_width() + 35);
}

TEST_F(Frame, the_minimum_height_adds_the_rows_the_window_shows) {
  EXPECT_EQ(height().min, bare_minimum);
  globals().sign_in_state()->set_update_version(QStringLiteral("2.4.0"));
  frame();
  const double notice = part("update_notice")->height();
  ASSERT_GT(notice, 0);
  EXPECT_EQ(height().min, bare_minimum + notice);
  pane().set_notice_text(QStringLiteral("Saved."));
  frame();
  EXPECT_EQ(height().min, bare_minimum + notice + instance("notice_banner")->height());
  // Nothing grows the window: stretch 0 both ways, and only the conversation area is unbounded.
  EXPECT_EQ(height().stretch, 0);
  EXPECT_EQ(width().stretch, 0);
  EXPECT_EQ(height().max, pane_ui::layout::unbounded);
}

TEST_F(Frame, the_width_is_the_widest_row_and_the_strip_adds_74) {
  const double header = read(part("header_row"), "min_width").toDouble();
  const double status = read(part("status_row"), "min_width").toDouble();
  EXPECT_EQ(width().min, std::max(header, status));
  const Constraint bare = width();
  globals().color_tools()->set_strip_shown(true);
  frame();
  EXPECT_EQ(width().min, bare.min + 74);
  EXPECT_EQ(width().preferred, bare.preferred + 74);
}

TEST_F(Frame, a_wrapping_notice_is_measured_at_the_width_the_column_gets) {
  const QString notice = QStringLiteral(
      "The chart could not be updated because its workbook is open in another program; close it "
      "and try again.");
  pane().set_notice_text(notice);
  frame();
  const auto banner_at = [&](int pane_width) {
    resize(pane_width, 800);
    return instance("notice_banner")->height();
  };
  const double preferred = width().preferred;
  const double at_preferred = banner_at(int(preferred));
  resize(400, 800);
  EXPECT_EQ(height().min, bare_minimum + at_preferred);

  // Beside the strip the column is 74 narrower at the same preferred width: a taller banner.
  globals().color_tools()->set_strip_shown(true);
  frame();
  const double with_strip = width().preferred;
  EXPECT_EQ(with_strip, preferred + 74);
  const double beside_strip = banner_at(int(with_strip));
  EXPECT_EQ(height().min, bare_minimum + beside_strip);
}

TEST_F(Frame, leaving_any_dialog_but_for_the_circle_drops_its_preview_once) {
  std::vector<QString> previews;
  auto& dialogs = *globals().tool_dialog_state();
  // The circle dialog previews its own query as it opens: only the empty ones count here.
  dialogs.preview_arrangement.set_handler([&](const QString& query) {
    if (query.isEmpty()) previews.push_back(query);
  });
  struct Case {
    int to;
    std::size_t raised;
  };
  // From 0: to the circle (3) nothing, then back to 0, then 1, then 2, each once.
  for (const Case& c : {Case{3, 0}, Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{2, 0}}) {
    SCOPED_TRACE(c.to);
    previews.clear();
    dialogs.set_open_dialog(c.to);
    frame();
    EXPECT_EQ(previews.size(), c.raised);
  }
}

TEST_F(Frame, a_new_search_or_deck_scope_clears_menu_and_highlight_before_the_history) {
  auto& chats = *globals().chat_list();
  std::vector<std::string> seen;
  chats.show_history.set_handler([&] {
    seen.push_back(std::to_string(chats.selected_row()) + "," + std::to_string(chats.menu_row()));
  });
  frame();
  EXPECT_TRUE(seen.empty());  // nothing for the starting values

  chats.set_selected_row(2);
  chats.set_menu_row(1);
  chats.set_search_text(QStringLiteral("chart"));
  EXPECT_EQ(seen, (std::vector<std::string>{"-1,-1"}));

  chats.set_selected_row(0);
  chats.set_deck_scope(1);
  chats.set_deck_scope(1);  // unchanged: nothing more
  EXPECT_EQ(seen, (std::vector<std::string>{"-1,-1", "-1,-1"}));
}

TEST_F(Frame, closing_the_history_while_it_opens_keeps_it_drawn_until_it_is_back_at_0) {
  auto& chats = *globals().chat_list();
  chats.set_history_open(true);
  frame();
  EXPECT_TRUE(pane().history_shown());
  advance(100);
  const double reached = pane().history_progress();
  EXPECT_GT(reached, 0);
  EXPECT_LT(reached, 1);
  chats.set_history_open(false);
  frame();
  EXPECT_TRUE(pane().history_shown());
  advance(100);
  EXPECT_TRUE(pane().history_shown());
  EXPECT_LT(pane().history_progress(), reached);
  advance(150);
  EXPECT_EQ(pane().history_progress(), 0);
  EXPECT_FALSE(pane().history_shown());
}

TEST_F(Frame, moving_straight_to_another_control_starts_the_hint_delay_again) {
  click(part("tab_format"));
  hover(centre(part("tool_align_left")));
  advance(300);
  hover(centre(part("tool_align_center")));
  advance(300);
  EXPECT_EQ(instance("hint_card"), nullptr);
  advance(160);
  EXPECT_NE(instance("hint_card"), nullptr);
  // One hover, one tick: the timer stops once the card is open.
  EXPECT_FALSE(globals().hint_state()->shown());
}

}  // namespace
}  // namespace window_test

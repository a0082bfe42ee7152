// The chat history over the Chat page and its delete confirmation: the card's size and slide,
// closing, the keys, the empty state and the chat a confirmation deletes.
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <cmath>
#include <string>
#include <vector>

#include "pane_ui/record_list_model.hpp"
#include "window_fixture.h"

namespace window_test {
namespace {

using pane_ui::SavedChat;

// The eased progress of cubic-bezier(0, 0, 0.58, 1) at time fraction `t`.
double ease_out(double t) {
  const auto curve = [](double s, double p1, double p2) {
    return 3 * (1 - s) * (1 - s) * s * p1 + 3 * (1 - s) * s * s * p2 + s * s * s;
  };
  double low = 0, high = 1;
  for (int i = 0; i < 60; ++i) {
    const double mid = (low + high) / 2;
    (curve(mid, 0, 0.58) < t ? low : high) = mid;
  }
  return curve((low + high) / 2, 0, 1);
}

std::vector<SavedChat> chats(std::initializer_list<const char*> ids) {
  std::vector<SavedChat> rows;
  for (const char* id : ids) {
    rows.push_back(SavedChat{
        .subtitle = "Today", .group = "Today", .id = id, .title = QStringLiteral("Chat ") + id});
  }
  // One group: the first row carries the 30-high heading, every row is 46 high.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].starts_group = i == 0;
    rows[i].list_y = i == 0 ? 0.0f : 30.0f + 46.0f * float(i);
  }
  return rows;
}

class ChatHistory : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open();
    list().set_rows(&rows);
    list().delete_chat.set_handler([this](const QString& id) { deleted.push_back(id); });
    list().open_chat.set_handler([this](const QString& id) { opened.push_back(id); });
  }
  pane_ui::ChatList& list() { return *globals().chat_list(); }
  void open_history() {
    list().set_history_open(true);
    advance(250);
  }
  QQuickItem* history() { return part("chat_history"); }

  pane_ui::RecordListModel<SavedChat> rows;
  std::vector<QString> deleted;
  std::vector<QString> opened;
};

TEST_F(ChatHistory, the_card_is_the_body_less_32_up_to_340) {
  for (int width : {300, 371, 372, 500}) {
    resize(width, 800);
    open_history();
    QQuickItem* card = part("history_card");
    EXPECT_EQ(card->width(), width < 372 ? width - 32 : 340) << width;
    EXPECT_EQ(rect(card).right(), width) << width;
  }
}

TEST_F(ChatHistory, the_card_slides_in_over_200_ms_on_the_ease_out_curve) {
  EXPECT_FALSE(history()->isVisible());
  list().set_history_open(true);
  frame();
  EXPECT_TRUE(pane().history_shown());
  advance(100);
  EXPECT_NEAR(pane().history_progress(), ease_out(0.5), 0.02);
  EXPECT_NEAR(part("history_card")->x(), 400 - 340 + (1 - pane().history_progress()) * 48, 0.01);
  advance(110);
  EXPECT_EQ(pane().history_progress(), 1.0);

  // Closing: still drawn while the card slides out, gone at 0.
  list().set_history_open(false);
  advance(100);
  EXPECT_TRUE(pane().history_shown());
  EXPECT_TRUE(history()->isVisible());
  advance(110);
  EXPECT_EQ(pane().history_progress(), 0.0);
  EXPECT_FALSE(pane().history_shown());
  EXPECT_FALSE(history()->isVisible());
}

TEST_F(ChatHistory, closing_clears_the_panel_state_in_order_then_focuses_the_composer) {
  rows.assign(chats({"a", "b"}));
  open_history();
  list().set_menu_row(1);
  list().set_renaming_row(0);
  list().set_second_row(1);
  frame();
  std::vector<std::string> steps;
  QObject::connect(&list(), &pane_ui::ChatList::history_open_changed,
                   [&] { steps.push_back("open"); });
  QObject::connect(&list(), &pane_ui::ChatList::menu_row_changed, [&] { steps.push_back("menu"); });
  QObject::connect(&list(), &pane_ui::ChatList::renaming_row_changed,
                   [&] { steps.push_back("rename"); });
  QObject::connect(&list(), &pane_ui::ChatList::second_row_changed,
                   [&] { steps.push_back("delete"); });
  QQuickItem* input = pane().composer_input();
  QObject::connect(input, &QQuickItem::activeFocusChanged, [&](bool in) {
    if (in) steps.push_back("focus");
  });
  QMetaObject::invokeMethod(&pane(), "close_chats_panel");
  EXPECT_EQ(steps, (std::vector<std::string>{"open", "menu", "rename", "delete", "focus"}));
  EXPECT_TRUE(input->hasActiveFocus());
  EXPECT_TRUE(deleted.empty());

  // The close button does the same.
  open_history();
  input->setFocus(false);
  click(part("history_close"));
  EXPECT_FALSE(list().history_open());
  EXPECT_TRUE(input->hasActiveFocus());
}

TEST_F(ChatHistory, keys_move_the_highlight_open_a_chat_and_close_menu_then_panel) {
  rows.assign(chats({"a", "b", "c"}));
  open_history();
  const QString escape = QStringLiteral("\x1b");
  const QString down = QString(QChar(0xF701));
  const QString up = QString(QChar(0xF700));
  const QString enter = QStringLiteral("\n");

  // Without a highlighted row Return does nothing.
  key(enter);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(list().history_open());
  struct Step {
    QString key;
    int highlight;
  };
  for (const Step& s : {Step{down, 0}, Step{down, 1}, Step{down, 2}, Step{down, 2}, Step{up, 1},
                        Step{up, 0}, Step{up, 0}}) {
    EXPECT_TRUE(key(s.key));
    EXPECT_EQ(list().selected_row(), s.highlight);
  }
  // Escape closes the row menu first, then the panel.
  list().set_menu_row(2);
  frame();
  EXPECT_TRUE(key(escape));
  EXPECT_EQ(list().menu_row(), -1);
  EXPECT_TRUE(list().history_open());
  EXPECT_TRUE(key(escape));
  EXPECT_FALSE(list().history_open());
  EXPECT_TRUE(pane().composer_input()->hasActiveFocus());

  // Return opens the highlighted row's chat by its id and closes the panel.
  open_history();
  list().set_selected_row(1);
  EXPECT_TRUE(key(enter));
  EXPECT_EQ(opened, (std::vector<QString>{"b"}));
  EXPECT_FALSE(list().history_open());

  // A highlight past the end of a list that shrank opens nothing.
  open_history();
  list().set_selected_row(2);
  rows.assign(chats({"a"}));
  key(enter);
  EXPECT_EQ(opened, (std::vector<QString>{"b"}));
  EXPECT_TRUE(list().history_open());
}

TEST_F(ChatHistory, a_long_list_follows_the_highlight_and_the_wheel_and_shows_its_bar) {
  std::vector<SavedChat> many;
  for (int i = 0; i < 30; ++i)
    many.push_back(chats({"x"})[0]);
  for (int i = 0; i < 30; ++i) {
    many[std::size_t(i)].id = QString::number(i);
    many[std::size_t(i)].starts_group = i == 0;
    many[std::size_t(i)].list_y = i == 0 ? 0.0f : 30.0f + 46.0f * float(i);
  }
  rows.assign(many);
  open_history();
  auto* list_view = part("history_list");
  QQuickItem* thumb = part("vertical_thumb", list_view->parentItem());
  ASSERT_NE(thumb, nullptr);
  EXPECT_TRUE(thumb->isVisible());
  EXPECT_EQ(read(list_view, "contentY").toDouble(), 0);

  // The highlight moved to the last row brings it into view, 6 above the list's bottom edge.
  list().set_selected_row(28);
  key(QString(QChar(0xF701)));
  const double bottom = 30 + 46 * 30;
  EXPECT_EQ(read(list_view, "contentY").toDouble(), bottom + 6 - list_view->height());
  // The wheel goes on to the end, 8 under the last row, where the thumb stops at the down
  // arrow's 16 px room.
  window().wheel(centre(list_view), QPointF(0, -100));
  frame();
  EXPECT_EQ(read(list_view, "contentY").toDouble(), bottom + 8 - list_view->height());
  EXPECT_NEAR(rect(thumb).bottom(), rect(list_view).bottom() - 16, 0.01);

  window().wheel(centre(list_view), QPointF(0, 100));
  frame();
  EXPECT_EQ(read(list_view, "contentY").toDouble(), bottom + 8 - list_view->height() - 100);
}

TEST_F(ChatHistory, the_empty_state_reads_by_search_and_deck) {
  struct Case {
    QString search;
    int deck;
    QString title;
    QString description;
    bool all_decks;
  };
  const QString saved =
      QStringLiteral("Your chats are saved here as you go, so you can come back to them.");
  for (const Case& c : {Case{"", 0, "No chats in this deck", saved, true},
                        Case{"", 1, "No chats yet", saved, false},
                        Case{"abc", 1, "No matching chats",
                             "Nothing you or the assistant wrote matches \"abc\".", false},
                        // Spaces are a search: the placeholder stays away.
                        Case{"   ", 0, "No matching chats",
                             "Nothing you or the assistant wrote matches \"   \".", true}}) {
    list().set_search_text(c.search);
    list().set_deck_scope(c.deck);
    open_history();
    QQuickItem* empty = instance("history_empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(read(part("empty_title", empty), "text").toString(), c.title);
    EXPECT_EQ(read(part("empty_description", empty), "text").toString(), c.description);
    QQuickItem* show_all = part("show_all_decks", empty);
    EXPECT_EQ(read(show_all, "item").value<QQuickItem*>() != nullptr, c.all_decks) << c.deck;
    EXPECT_EQ(instance("search_placeholder") != nullptr, c.search.isEmpty()) << c.search.size();
    EXPECT_TRUE(read(part("empty_icon", empty), "source")
                    .toString()
                    .endsWith(c.search.isEmpty() ? "pane/chats" : "pane/search-accent"));
  }
  rows.assign(chats({"a"}));
  frame();
  EXPECT_EQ(instance("history_empty"), nullptr);
  EXPECT_TRUE(part("history_list")->isVisible());
}

TEST_F(ChatHistory, a_narrow_panes_empty_heading_wraps_whole) {
  resize(175, 800);
  list().set_deck_scope(0);
  open_history();
  QQuickItem* empty = instance("history_empty");
  ASSERT_NE(empty, nullptr);
  QQuickItem* title = part("empty_title", empty);
  EXPECT_EQ(read(title, "text").toString(), QStringLiteral("No chats in this deck"));
  EXPECT_FALSE(read(title, "truncated").toBool());
  EXPECT_GE(read(title, "lineCount").toInt(), 2);
  EXPECT_LE(read(title, "contentWidth").toDouble(), title->width());
  // The sentence goes below the wrapped heading.
  EXPECT_GE(rect(part("empty_description", empty)).top(), rect(title).bottom());
}

TEST_F(ChatHistory, the_search_field_and_the_deck_choice_are_linked_both_ways) {
  open_history();
  list().set_search_text(QStringLiteral("q3"));
  frame();
  EXPECT_EQ(read(part("search_field"), "text").toString(), QStringLiteral("q3"));
  click(part("search_field"));
  window().typed_char(U'x');
  frame();
  EXPECT_EQ(list().search_text(), QStringLiteral("q3x"));
  list().set_deck_scope(1);
  frame();
  EXPECT_EQ(read(part("deck_choice"), "selected").toInt(), 1);
}

// A text pasted into the one-line search field keeps its words, each line break a space (a CR LF
// stayed and was drawn as two spaces).
TEST_F(ChatHistory, a_pasted_line_break_is_a_space_in_the_search_field) {
  open_history();
  click(part("search_field"));
  QGuiApplication::clipboard()->setText(QStringLiteral("q3\r\nnorth\nsouth\r"));
  window().key(true, false, QStringLiteral("\x11"));
  window().key(true, false, QStringLiteral("v"));
  window().key(false, false, QStringLiteral("v"));
  window().key(false, false, QStringLiteral("\x11"));
  frame();
  EXPECT_EQ(list().search_text(), QStringLiteral("q3 north south "));
  EXPECT_EQ(read(part("search_field"), "cursorPosition").toInt(), 15);
}

TEST_F(ChatHistory, the_row_menu_opens_the_confirmation_and_a_catcher_closes_it) {
  rows.assign(chats({"a", "b"}));
  open_history();
  list().set_menu_row(1);
  frame();
  ASSERT_NE(instance("menu_catcher"), nullptr);
  // A click on the card outside the menu only closes the menu.
  click(QPointF(80, 700));
  EXPECT_EQ(list().menu_row(), -1);
  EXPECT_TRUE(list().history_open());
  list().set_menu_row(1);
  frame();
  click(part("menu_delete"));
  EXPECT_EQ(list().second_row(), 1);
  EXPECT_EQ(list().menu_row(), -1);
  EXPECT_EQ(list().second_title(), QStringLiteral("Chat b"));
}

TEST_F(ChatHistory, the_confirmation_card_sizes_itself_and_keeps_16_from_the_top) {
  rows.assign(chats({"a"}));
  open_history();
  list().set_second_row(0);
  frame();
  QQuickItem* confirm = instance("delete_confirmation");
  ASSERT_NE(confirm, nullptr);
  QQuickItem* card = part("confirm_card", confirm);
  const double h = part("confirm_title", card)->height() + part("confirm_message", card)->height() +
                   38 + 16 + 36;
  EXPECT_EQ(card->width(), 340);
  EXPECT_EQ(card->height(), h);
  EXPECT_EQ(card->y(), (736 - h) / 2);
  EXPECT_EQ(read(part("confirm_message", card), "text").toString(),
            QStringLiteral(
                "\"Chat a\" and the files attached to it will be deleted. This can't be undone."));
  // Buttons from the right, 8 apart.
  EXPECT_EQ(rect(part("confirm_delete", card)).right(), rect(card).right() - 18);
  EXPECT_EQ(rect(part("confirm_cancel", card)).right() + 8,
            rect(part("confirm_delete", card)).left());

  // A long title wraps; in a short pane the card's top stays 16 below the body's.
  SavedChat long_one = chats({"a"})[0];
  long_one.title = QString(60, QChar('w')) + " " + QString(60, QChar('w'));
  rows.assign({long_one});
  list().set_second_row(-1);
  list().set_second_row(0);
  resize(300, 260);
  card = part("confirm_card", instance("delete_confirmation"));
  EXPECT_EQ(card->width(), 300 - 32);
  EXPECT_GT(card->height(), h);
  EXPECT_EQ(card->y(), 16);
}

TEST_F(ChatHistory, cancel_and_delete_close_the_card_and_delete_at_most_once) {
  rows.assign(chats({"a", "b"}));
  open_history();
  list().set_second_row(1);
  frame();
  click(part("confirm_cancel"));
  EXPECT_EQ(list().second_row(), -1);
  EXPECT_TRUE(deleted.empty());

  list().set_second_row(1);
  frame();
  click(QPointF(10, 100));  // the dimmed area beside the card
  EXPECT_EQ(list().second_row(), -1);
  EXPECT_TRUE(deleted.empty());

  list().set_second_row(1);
  frame();
  click(part("confirm_card"));  // the card itself does nothing
  EXPECT_EQ(list().second_row(), 1);
  click(part("confirm_delete"));
  EXPECT_EQ(deleted, (std::vector<QString>{"b"}));
  EXPECT_EQ(list().second_row(), -1);
  EXPECT_EQ(instance("delete_confirmation"), nullptr);

  // Return confirms, Escape cancels, any other key is taken and does nothing.
  list().set_second_row(0);
  frame();
  EXPECT_TRUE(key(QStringLiteral("a")));
  EXPECT_EQ(list().second_row(), 0);
  EXPECT_TRUE(key(QStringLiteral("\x1b")));
  EXPECT_EQ(list().second_row(), -1);
  list().set_second_row(0);
  frame();
  EXPECT_TRUE(key(QStringLiteral("\n")));
  EXPECT_EQ(deleted, (std::vector<QString>{"b", "a"}));
}

// The confirmation was opened for a chat; a list rebuilt under it (a search, a rename, a chat
// saved in the background) must not make Delete remove another one.
TEST_F(ChatHistory, delete_removes_the_chat_the_card_names_even_after_the_list_changed) {
  rows.assign(chats({"a", "b", "c"}));
  open_history();
  list().set_second_row(1);
  frame();
  rows.assign(chats({"new", "a", "b", "c"}));
  frame();
  EXPECT_EQ(read(part("confirm_message"), "text").toString().left(8), QStringLiteral("\"Chat b\""));
  click(part("confirm_delete"));
  EXPECT_EQ(deleted, (std::vector<QString>{"b"}));

  // Gone from the list meanwhile: Delete and Return only close the card.
  list().set_second_row(1);
  rows.assign(chats({"x"}));
  frame();
  click(part("confirm_delete"));
  list().set_second_row(0);
  rows.assign(chats({"y"}));
  frame();
  key(QStringLiteral("\n"));
  // An index naming no row sends no empty id.
  list().set_second_row(7);
  frame();
  EXPECT_EQ(read(part("confirm_message"), "text").toString().left(3), QStringLiteral("\"\" "));
  click(part("confirm_delete"));
  EXPECT_EQ(deleted, (std::vector<QString>{"b"}));
  EXPECT_EQ(list().second_row(), -1);

  // Set to another index while open: the card follows that chat.
  rows.assign(chats({"a", "b"}));
  list().set_second_row(0);
  list().set_second_row(1);
  frame();
  key(QStringLiteral("\n"));
  EXPECT_EQ(deleted, (std::vector<QString>{"b", "b"}));
}

}  // namespace
}  // namespace window_test

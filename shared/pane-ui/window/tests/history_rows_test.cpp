#include <QQuickWindow>
// The saved chats of the chats drawer: the entries with their group headers, the row's looks, the
// more button and the menu it places, the rename box and its commits (to the chat the rename
// began on, whatever a refill did meanwhile), the keys, the drawer's numbers, and the empty state
// with its "Show all decks" chip and the search hint.
#include <QClipboard>
#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSignalSpy>

#include <string>
#include <utility>
#include <vector>

#include "pane_ui/chat_records.hpp"
#include "pane_ui/record_list_model.hpp"
#include "window_fixture.h"

namespace window_test {
namespace {

using pane_ui::SavedChat;

struct Chat {
  const char* id;
  const char* group;
};

// Records as the program writes them: titles "Chat <id>", positions from place_saved_chats.
std::vector<SavedChat> records(std::initializer_list<Chat> chats) {
  std::vector<SavedChat> rows;
  for (const Chat& chat : chats) {
    rows.push_back(SavedChat{.subtitle = QStringLiteral("Edited today"),
                             .group = chat.group,
                             .id = chat.id,
                             .title = QStringLiteral("Chat ") + chat.id});
  }
  pane_ui::place_saved_chats(rows, 30.0f, 46.0f);
  return rows;
}

std::vector<SavedChat> today(std::initializer_list<const char*> ids) {
  std::vector<SavedChat> rows;
  for (const char* id : ids)
    rows.push_back(records({{id, "Today"}})[0]);
  pane_ui::place_saved_chats(rows, 30.0f, 46.0f);
  return rows;
}

const QString escape = QStringLiteral("\x1b");
const QString down = QString(QChar(0xF701));
const QString up = QString(QChar(0xF700));
const QString enter = QStringLiteral("\n");

class HistoryRows : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open();
    list().set_rows(&rows);
    list().open_chat.set_handler([this](const QString& id) { opened.push_back(id); });
    list().rename_chat.set_handler(
        [this](const QString& id, const QString& title) { renamed.emplace_back(id, title); });
    list().delete_chat.set_handler([this](const QString& id) { deleted.push_back(id); });
  }
  pane_ui::ChatList& list() { return *globals().chat_list(); }
  // The rows are in place before the list shows them, as the program's first refill does.
  void open_history(std::vector<SavedChat> chats) {
    list().set_rows(nullptr);
    rows.assign(std::move(chats));
    list().set_rows(&rows);
    list().set_history_open(true);
    advance(250);
  }
  QQuickItem* entry(int row) { return part(QStringLiteral("chat_entry_%1").arg(row)); }
  QQuickItem* row_of(int row) { return part("history_row", entry(row)); }
  QQuickItem* more(int row) { return part("more_button", row_of(row)); }
  QQuickItem* search_field() { return part("search_field"); }
  QQuickItem* rename_field(int row) {
    QQuickItem* box =
        qvariant_cast<QQuickItem*>(part("rename_place", row_of(row))->property("item"));
    return box ? part("rename_field", box) : nullptr;
  }
  QColor colour(QQuickItem* item) { return read(item, "color").value<QColor>(); }
  // The window y of the history, where the menu's place is counted from, and its height.
  double history_top() { return rect(part("chat_history")).top(); }
  double history_height() { return part("chat_history")->height(); }
  void type(const QString& text) {
    for (QChar c : text)
      window().typed_char(char32_t(c.unicode()));
    frame();
  }
  // A key pressed and released; whether an item took the press.
  bool taken(Qt::Key code, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QCoreApplication::sendEvent(root()->window(), &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QCoreApplication::sendEvent(root()->window(), &release);
    frame();
    return press.isAccepted();
  }
  void start_rename(int row) {
    list().set_renaming_row(row);
    frame();
  }

  pane_ui::RecordListModel<SavedChat> rows;
  std::vector<QString> opened;
  std::vector<std::pair<QString, QString>> renamed;
  std::vector<QString> deleted;
};

TEST_F(HistoryRows, groups_give_headers_heights_and_list_positions) {
  std::vector<SavedChat> chats =
      records({{"a", "Today"}, {"b", "Today"}, {"c", "Yesterday"}, {"d", "Older"}, {"e", "Older"}});
  const std::vector<bool> starts{true, false, true, true, false};
  const std::vector<float> list_y{0, 76, 122, 198, 274};
  for (std::size_t i = 0; i < chats.size(); ++i) {
    EXPECT_EQ(chats[i].starts_group, starts[i]) << i;
    EXPECT_EQ(chats[i].list_y, list_y[i]) << i;
  }
  open_history(chats);
  const QRectF list_box = rect(part("history_list"));
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    QQuickItem* at = entry(i);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->height(), starts[std::size_t(i)] ? 76 : 46);
    EXPECT_EQ(rect(at).top() - list_box.top(), list_y[std::size_t(i)]);
    EXPECT_EQ(rect(at).left() - list_box.left(), 8);
    EXPECT_EQ(at->width(), 340 - 16);
    QQuickItem* header = read(part("header_place", at), "item").value<QQuickItem*>();
    EXPECT_EQ(header != nullptr, starts[std::size_t(i)]);
    EXPECT_EQ(rect(row_of(i), at).y(), starts[std::size_t(i)] ? 30 : 0);
    EXPECT_EQ(row_of(i)->height(), 46);
  }
  // The group's name: 10 in, bottom-aligned in 26, 11 px semibold grey.
  QQuickItem* label = part("group_label", entry(2));
  EXPECT_EQ(read(label, "text").toString(), QStringLiteral("Yesterday"));
  EXPECT_EQ(rect(label, entry(2)), QRectF(10, 0, 324 - 10, 26));
  EXPECT_EQ(read(label, "verticalAlignment").toInt(), int(Qt::AlignBottom));
  EXPECT_EQ(colour(label), QColor("#767676"));
  // Eight under the last row.
  EXPECT_EQ(read(part("history_list"), "contentHeight").toDouble(), 274 + 46 + 8);
}

TEST_F(HistoryRows, an_empty_group_name_still_heads_its_group_30_high) {
  std::vector<SavedChat> chats = records({{"a", ""}, {"b", "Today"}});
  open_history(chats);
  QQuickItem* header = read(part("header_place", entry(0)), "item").value<QQuickItem*>();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->height(), 30);
  EXPECT_EQ(read(part("group_label", entry(0)), "text").toString(), QString());
  EXPECT_EQ(rect(row_of(0), entry(0)).y(), 30);
}

TEST_F(HistoryRows, the_current_chat_keeps_its_light_accent_marker_and_semibold_title) {
  std::vector<SavedChat> chats = today({"a", "b"});
  chats[0].is_current = true;
  open_history(chats);
  list().set_selected_row(0);
  hover(centre(row_of(0)));
  EXPECT_EQ(colour(row_of(0)), QColor("#E8F3F2"));
  QQuickItem* marker = read(part("current_marker", row_of(0)), "item").value<QQuickItem*>();
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(rect(marker, row_of(0)), QRectF(0, 10, 2, 26));
  EXPECT_EQ(colour(marker), QColor("#0F6B66"));
  EXPECT_EQ(read(part("chat_title", row_of(0)), "font").value<QFont>().weight(), 600);

  // Another row: no marker, weight 400, #F0F0F0 only under the pointer or highlighted.
  EXPECT_EQ(read(part("current_marker", row_of(1)), "item").value<QQuickItem*>(), nullptr);
  EXPECT_EQ(read(part("chat_title", row_of(1)), "font").value<QFont>().weight(), 400);
  EXPECT_EQ(colour(row_of(1)).alpha(), 0);
  hover(centre(row_of(1)));
  EXPECT_EQ(colour(row_of(1)), QColor("#F0F0F0"));
  EXPECT_EQ(colour(row_of(0)), QColor("#E8F3F2"));
}

TEST_F(HistoryRows, title_and_subtitle_end_36_before_the_edge_with_an_ellipsis) {
  std::vector<SavedChat> chats = today({"a", "b"});
  chats[0].title = QString(80, QChar('W'));
  chats[0].subtitle = QString(80, QChar('w'));
  open_history(chats);
  QQuickItem* title = part("chat_title", row_of(0));
  QQuickItem* subtitle = part("chat_subtitle", row_of(0));
  EXPECT_EQ(rect(title, row_of(0)), QRectF(10, 6, 324 - 46, 18));
  EXPECT_EQ(rect(subtitle, row_of(0)), QRectF(10, 24, 324 - 46, 16));
  EXPECT_TRUE(read(title, "truncated").toBool());
  EXPECT_TRUE(read(subtitle, "truncated").toBool());
  EXPECT_FALSE(read(part("chat_title", row_of(1)), "truncated").toBool());
}

TEST_F(HistoryRows, the_more_button_shows_with_the_row_and_is_clickable_while_hidden) {
  open_history(today({"a", "b", "c", "d", "e", "f"}));
  QQuickItem* button = more(3);
  EXPECT_EQ(rect(button, row_of(3)), QRectF(324 - 32, 9, 28, 28));
  QQuickItem* icon = part("more_icon", button);
  EXPECT_EQ(icon->opacity(), 0);
  EXPECT_EQ(colour(button).alpha(), 0);

  // Clicked twice without hovering first: open, then closed; the place is written both times.
  const double bottom = rect(button).bottom();
  const double expected = std::min(bottom - history_top() + 2, history_height() - 72);
  pane().set_menu_y(-1);
  window().mouse_press(centre(button), Qt::LeftButton);
  window().mouse_release(centre(button), Qt::LeftButton);
  frame();
  EXPECT_EQ(list().menu_row(), 3);
  EXPECT_EQ(pane().menu_y(), expected);
  EXPECT_EQ(part("row_menu")->y(), expected);
  EXPECT_EQ(icon->opacity(), 1);
  // Hovered (or its menu open): #E0E0E0 at 60 %.
  EXPECT_EQ(colour(button), QColor::fromRgba(0x99E0E0E0));
  pane().set_menu_y(-1);
  advance(500);
  click(button);
  EXPECT_EQ(list().menu_row(), -1);
  EXPECT_EQ(pane().menu_y(), expected);

  // Row 5's menu open, row 2's button moves it.
  list().set_menu_row(5);
  frame();
  EXPECT_EQ(colour(more(5)), QColor::fromRgba(0x99E0E0E0));
  EXPECT_EQ(colour(row_of(5)), QColor("#F0F0F0"));
  EXPECT_EQ(part("more_icon", more(5))->opacity(), 1);
  // Row 2's button while row 5's menu is open moves the menu to row 2.
  advance(500);
  click(more(2));
  EXPECT_EQ(list().menu_row(), 2);
}

TEST_F(HistoryRows, a_button_near_the_bottom_keeps_the_menu_72_above_the_panels_end) {
  open_history(today({"a"}));
  QQuickItem* history = part("chat_history");
  const double near_bottom = history_top() + history_height() - 10;
  QMetaObject::invokeMethod(history, "toggle_menu", Q_ARG(QVariant, 0),
                            Q_ARG(QVariant, near_bottom));
  frame();
  EXPECT_EQ(pane().menu_y(), history_height() - 72);
  EXPECT_EQ(list().menu_row(), 0);
}

TEST_F(HistoryRows, the_row_menu_is_140_by_68_with_rename_and_a_red_delete) {
  open_history(today({"a", "b"}));
  list().set_menu_row(1);
  frame();
  QQuickItem* menu = part("row_menu");
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->width(), 140);
  EXPECT_EQ(menu->height(), 68);
  EXPECT_EQ(rect(menu).right(), 400 - 12);
  QQuickItem* rename = part("menu_rename", menu);
  QQuickItem* remove = part("menu_delete", menu);
  EXPECT_EQ(rect(rename, menu), QRectF(4, 4, 132, 30));
  EXPECT_EQ(rect(remove, menu), QRectF(4, 34, 132, 30));
  EXPECT_EQ(read(part("menu_row_label", rename), "color").value<QColor>(), QColor("#242424"));
  EXPECT_EQ(read(part("menu_row_label", remove), "color").value<QColor>(), QColor("#C50F1F"));
  EXPECT_TRUE(read(part("menu_row_icon", remove), "source").toString().endsWith("tint=C50F1F"));
  EXPECT_TRUE(read(part("menu_row_icon", rename), "source").toString().endsWith("tint=424242"));
  QQuickItem* label = part("menu_row_label", remove);
  EXPECT_EQ(label->x(), 32);
  EXPECT_EQ(label->width(), 92);
  EXPECT_EQ(label->y(), (30 - label->height()) / 2);
  hover(centre(remove));
  EXPECT_EQ(colour(remove), QColor("#F0F0F0"));
  EXPECT_EQ(colour(rename).alpha(), 0);

  click(rename);
  EXPECT_EQ(list().renaming_row(), 1);
  EXPECT_EQ(list().menu_row(), -1);
  // Delete while the rename is under way leaves the rename as it is.
  list().set_menu_row(0);
  frame();
  click(part("menu_delete"));
  EXPECT_EQ(list().second_row(), 0);
  EXPECT_EQ(list().renaming_row(), 1);
  EXPECT_EQ(list().menu_row(), -1);
}

TEST_F(HistoryRows, with_a_menu_open_a_click_on_the_scrim_only_closes_the_menu) {
  open_history(today({"a"}));
  list().set_menu_row(0);
  frame();
  click(QPointF(20, 300));
  EXPECT_EQ(list().menu_row(), -1);
  EXPECT_TRUE(list().history_open());
  // Without a menu the scrim closes the panel; the card does not.
  advance(500);
  click(QPointF(200, 700));
  EXPECT_TRUE(list().history_open());
  advance(500);
  click(QPointF(20, 300));
  EXPECT_FALSE(list().history_open());
}

TEST_F(HistoryRows, the_rename_box_opens_selected_and_focused_over_the_title) {
  open_history(today({"a", "b"}));
  start_rename(1);
  QQuickItem* field = rename_field(1);
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->hasActiveFocus());
  EXPECT_EQ(read(field, "text").toString(), QStringLiteral("Chat b"));
  EXPECT_EQ(read(field, "selectedText").toString(), QStringLiteral("Chat b"));
  QQuickItem* box = field->parentItem();
  EXPECT_EQ(rect(box, row_of(1)), QRectF(6, 4, 324 - 42, 22));
  EXPECT_EQ(read(box, "border.color").value<QColor>(), QColor("#0F6B66"));
  EXPECT_EQ(rect(field, row_of(1)), QRectF(10, 4, 324 - 50, 22));
  EXPECT_EQ(part("chat_title", row_of(1)), nullptr);

  type(QStringLiteral("Budget"));
  EXPECT_TRUE(key(enter));
  EXPECT_EQ(renamed, (std::vector<std::pair<QString, QString>>{{"b", "Budget"}}));
  EXPECT_EQ(list().renaming_row(), -1);
  EXPECT_TRUE(search_field()->hasActiveFocus());
  EXPECT_NE(part("chat_title", row_of(1)), nullptr);
}

// A title pasted into the rename box with its line breaks shows them as one space each, as the
// title is kept (a CR LF was drawn as two spaces).
TEST_F(HistoryRows, a_line_break_pasted_into_the_rename_box_is_one_space) {
  open_history(today({"a", "b"}));
  start_rename(1);
  QQuickItem* field = rename_field(1);
  ASSERT_NE(field, nullptr);
  QGuiApplication::clipboard()->setText(QStringLiteral("North\r\nplan\u2029Q3"));
  window().key(true, false, QStringLiteral("\x11"));
  window().key(true, false, QStringLiteral("v"));
  window().key(false, false, QStringLiteral("v"));
  window().key(false, false, QStringLiteral("\x11"));
  frame();
  EXPECT_EQ(read(field, "text").toString().toStdString(), "North plan Q3");
  EXPECT_EQ(read(field, "cursorPosition").toInt(), 13);
}

TEST_F(HistoryRows, commits_send_the_text_as_typed_and_only_a_changed_one) {
  open_history(today({"a", "b"}));
  struct Case {
    QString typed;
    bool sent;
  };
  for (const Case& c :
       {Case{"Chat a", false}, Case{"  Padded  ", true}, Case{"", true}, Case{"chat a", true}}) {
    SCOPED_TRACE(c.typed.toStdString());
    renamed.clear();
    start_rename(0);
    search_field()->setFocus(false);
    QMetaObject::invokeMethod(&pane(), "commit_chat_rename", Q_ARG(QVariant, 0),
                              Q_ARG(QVariant, c.typed));
    frame();
    EXPECT_EQ(list().renaming_row(), -1);
    EXPECT_TRUE(search_field()->hasActiveFocus());
    if (c.sent)
      EXPECT_EQ(renamed, (std::vector<std::pair<QString, QString>>{{"a", c.typed}}));
    else
      EXPECT_TRUE(renamed.empty());
  }
}

TEST_F(HistoryRows, leaving_the_box_commits_and_escape_drops_the_edit) {
  open_history(today({"a", "b"}));
  start_rename(0);
  type(QStringLiteral("Kept"));
  click(search_field());
  EXPECT_EQ(renamed, (std::vector<std::pair<QString, QString>>{{"a", "Kept"}}));
  EXPECT_EQ(list().renaming_row(), -1);

  // Escape ends the rename, sends nothing, and puts the keys in the search field.
  renamed.clear();
  start_rename(1);
  type(QStringLiteral("Dropped"));
  EXPECT_TRUE(key(escape));
  EXPECT_EQ(list().renaming_row(), -1);
  EXPECT_TRUE(renamed.empty());
  EXPECT_TRUE(search_field()->hasActiveFocus());
  EXPECT_TRUE(list().history_open());

  // A commit arriving after that, or from a row that is not being renamed, changes nothing and
  // moves no focus.
  pane().composer_input()->forceActiveFocus();
  QMetaObject::invokeMethod(&pane(), "commit_chat_rename", Q_ARG(QVariant, 1),
                            Q_ARG(QVariant, QStringLiteral("Late")));
  frame();
  EXPECT_TRUE(pane().composer_input()->hasActiveFocus());
  start_rename(0);
  QMetaObject::invokeMethod(&pane(), "commit_chat_rename", Q_ARG(QVariant, 1),
                            Q_ARG(QVariant, QStringLiteral("Other")));
  frame();
  EXPECT_TRUE(renamed.empty());
  EXPECT_EQ(list().renaming_row(), 0);
  EXPECT_TRUE(rename_field(0)->hasActiveFocus());
}

TEST_F(HistoryRows, clicking_another_row_while_renaming_opens_it_and_commits_nothing) {
  open_history(today({"a", "b"}));
  start_rename(0);
  type(QStringLiteral("Half typed"));
  click(part("row_touch", row_of(1)));
  EXPECT_EQ(opened, (std::vector<QString>{"b"}));
  EXPECT_TRUE(renamed.empty());
  EXPECT_FALSE(list().history_open());
  EXPECT_EQ(list().renaming_row(), -1);
  EXPECT_EQ(list().menu_row(), -1);
  EXPECT_EQ(list().second_row(), -1);
  EXPECT_TRUE(pane().composer_input()->hasActiveFocus());
}

// A search or a deck switch refills the list while the box is open: the typed title belongs to
// the chat the rename began on, never to the chat that now stands at its index, and the box that
// goes with it keeps what was typed.
TEST_F(HistoryRows, a_refill_mid_rename_never_renames_another_chat) {
  open_history(today({"a", "b", "c"}));
  start_rename(1);
  type(QStringLiteral("Budget"));
  // A chat comes in on top: "b" moves to row 2, and the box goes with it.
  rows.assign(today({"new", "a", "b", "c"}));
  frame();
  EXPECT_EQ(list().renaming_row(), 2);
  ASSERT_NE(rename_field(2), nullptr);
  EXPECT_EQ(read(rename_field(2), "text").toString(), QStringLiteral("Budget"));
  key(enter);
  EXPECT_EQ(renamed, (std::vector<std::pair<QString, QString>>{{"b", "Budget"}}));

  // A commit at the old index once the list no longer holds the chat sends nothing, although
  // another chat ("a") now stands there.
  renamed.clear();
  start_rename(0);
  rows.assign(today({"a", "b", "c", "d"}));
  QMetaObject::invokeMethod(&pane(), "commit_chat_rename", Q_ARG(QVariant, 0),
                            Q_ARG(QVariant, QStringLiteral("Renamed")));
  EXPECT_TRUE(renamed.empty());
  EXPECT_EQ(list().renaming_row(), -1);
  frame();

  // The chat is gone from the refilled list: the rename ends and nothing is sent.
  renamed.clear();
  start_rename(1);
  type(QStringLiteral("Lost"));
  rows.assign(today({"x", "y"}));
  frame();
  EXPECT_EQ(list().renaming_row(), -1);
  EXPECT_TRUE(renamed.empty());
}

TEST_F(HistoryRows, open_chat_row_checks_its_index_and_closes_the_panel) {
  open_history(today({"a"}));
  for (int row : {-1, 1}) {
    QMetaObject::invokeMethod(&pane(), "open_chat_row", Q_ARG(QVariant, row));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(list().history_open());
  }
  list().set_menu_row(0);
  QMetaObject::invokeMethod(&pane(), "open_chat_row", Q_ARG(QVariant, 0));
  frame();
  EXPECT_EQ(opened, (std::vector<QString>{"a"}));
  EXPECT_FALSE(list().history_open());
  EXPECT_EQ(list().menu_row(), -1);
  EXPECT_EQ(list().renaming_row(), -1);
  EXPECT_EQ(list().second_row(), -1);
  EXPECT_TRUE(pane().composer_input()->hasActiveFocus());
}

TEST_F(HistoryRows, keys_follow_their_table) {
  // No rows: Up and Down are left to the window, and so is Return without a highlight.
  open_history({});
  EXPECT_FALSE(taken(Qt::Key_Down));
  EXPECT_FALSE(taken(Qt::Key_Up));
  EXPECT_EQ(list().selected_row(), -1);
  rows.assign(today({"a", "b"}));
  frame();
  EXPECT_FALSE(taken(Qt::Key_Return, enter));
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(taken(Qt::Key_Q, QStringLiteral("q")));
  // A pending delete swallows every key.
  list().set_second_row(0);
  frame();
  for (Qt::Key code : {Qt::Key_Q, Qt::Key_Down, Qt::Key_Up, Qt::Key_Tab})
    EXPECT_TRUE(taken(code)) << code;
  EXPECT_EQ(list().selected_row(), -1);
  EXPECT_EQ(list().second_row(), 0);
  EXPECT_TRUE(taken(Qt::Key_Escape));
  EXPECT_EQ(list().second_row(), -1);
  EXPECT_TRUE(deleted.empty());
  // Up from no highlight lands on row 0, as Down does.
  EXPECT_TRUE(taken(Qt::Key_Up));
  EXPECT_EQ(list().selected_row(), 0);
  // While renaming only Escape is the panel's.
  start_rename(1);
  EXPECT_FALSE(taken(Qt::Key_Down));
  EXPECT_EQ(list().selected_row(), 0);
  EXPECT_TRUE(taken(Qt::Key_Escape));
  EXPECT_EQ(list().renaming_row(), -1);
}

TEST_F(HistoryRows, a_headed_row_above_the_view_is_scrolled_to_meet_the_top) {
  std::vector<SavedChat> chats;
  for (int i = 0; i < 40; ++i) {
    chats.push_back(records({{"x", "Today"}})[0]);
    chats.back().id = QString::number(i);
    chats.back().group = i < 20 ? QStringLiteral("Today") : QStringLiteral("Older");
  }
  pane_ui::place_saved_chats(chats, 30.0f, 46.0f);
  open_history(chats);
  QQuickItem* view = part("history_list");
  // Only the rows within reach of the view are built.
  EXPECT_NE(entry(0), nullptr);
  EXPECT_EQ(entry(39), nullptr);
  write(view, "contentY", 3000.0);
  frame();
  EXPECT_EQ(entry(0), nullptr);
  ASSERT_NE(entry(39), nullptr);
  EXPECT_EQ(rect(entry(39)).top() - rect(view).top(), chats[39].list_y - 3000);
  // Row 20 starts "Older": its row (not its header) meets the top.
  list().set_selected_row(21);
  EXPECT_TRUE(key(up));
  EXPECT_EQ(list().selected_row(), 20);
  EXPECT_EQ(read(view, "contentY").toDouble(), chats[20].list_y + 30);
  // A row already in view leaves the position alone.
  EXPECT_TRUE(key(down));
  EXPECT_EQ(read(view, "contentY").toDouble(), chats[20].list_y + 30);
}

TEST_F(HistoryRows, the_drawer_is_min_w_less_32_and_340_and_slides_48) {
  struct Case {
    int width;
    double card_width;
    double x;
  };
  for (const Case& c : {Case{400, 340, 60}, Case{300, 268, 32}}) {
    SCOPED_TRACE(c.width);
    resize(c.width, 800);
    open_history(today({"a"}));
    QQuickItem* card = part("history_card");
    const double progress = pane().history_progress();
    EXPECT_EQ(card->width(), c.card_width);
    // Open, flush with the right edge; on the way in, 48 x (1 - progress) further right.
    EXPECT_EQ(card->x(), c.x + (1 - progress) * 48);
    EXPECT_EQ(read(part("history_backdrop"), "opacity").toDouble(), 0.25 * progress);
    EXPECT_EQ(part("search_box")->x(), 12);
    EXPECT_EQ(part("search_box")->width(), c.card_width - 24);
    EXPECT_EQ(search_field()->width(), c.card_width - 24 - 40);
    list().set_history_open(false);
    advance(250);
  }
  // Closed, the card stands 48 further right.
  EXPECT_EQ(pane().history_progress(), 0);
  EXPECT_EQ(part("history_card")->x(), 32 + 48);
  list().set_history_open(true);
  advance(250);
  EXPECT_EQ(pane().history_progress(), 1);
  EXPECT_EQ(part("history_card")->x(), 32);
  EXPECT_EQ(read(part("history_backdrop"), "opacity").toDouble(), 0.25);
}

TEST_F(HistoryRows, the_confirmation_card_is_168_in_a_200_pane_and_340_centred_in_500) {
  struct Case {
    int width;
    double card_width;
    double x;
  };
  for (const Case& c : {Case{200, 168, 16}, Case{500, 340, 80}}) {
    SCOPED_TRACE(c.width);
    resize(c.width, 800);
    open_history(today({"a"}));
    list().set_second_row(0);
    frame();
    QQuickItem* card = part("confirm_card", instance("delete_confirmation"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width(), c.card_width);
    EXPECT_EQ(card->x(), c.x);
    QQuickItem* remove = part("confirm_delete", card);
    EXPECT_TRUE(read(remove, "destructive").toBool());
    EXPECT_EQ(read(remove, "color").value<QColor>(), QColor("#C50F1F"));
    EXPECT_GE(remove->width(), 72);
    EXPECT_GE(part("confirm_cancel", card)->width(), 72);
    list().set_second_row(-1);
    list().set_history_open(false);
    advance(250);
  }
}

TEST_F(HistoryRows, the_empty_state_is_340_from_a_372_column_and_narrower_below) {
  for (int width : {371, 372}) {
    SCOPED_TRACE(width);
    resize(width, 800);
    open_history({});
    QQuickItem* empty = instance("history_empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->width(), width < 372 ? width - 32 : 340);
    list().set_history_open(false);
    advance(250);
  }
}

TEST_F(HistoryRows, show_all_decks_is_a_centred_chip_10_down_that_widens_the_list) {
  std::vector<int> refreshed;
  list().show_history.set_handler([&] { refreshed.push_back(list().deck_scope()); });
  open_history({});
  QQuickItem* empty = instance("history_empty");
  QQuickItem* row = read(part("show_all_decks", empty), "item").value<QQuickItem*>();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->height(), 42);
  QQuickItem* chip = part("show_all_decks_chip", row);
  EXPECT_EQ(read(chip, "label").toString(), QStringLiteral("Show all decks"));
  EXPECT_EQ(chip->y(), 10);
  EXPECT_EQ(chip->height(), 32);
  const double content = 340 - 48;
  EXPECT_EQ(chip->width(), text_width(QStringLiteral("Show all decks"), 12) + 24);
  EXPECT_EQ(chip->x(), (content - chip->width()) / 2);
  // The sentence is centred and at most 280 wide.
  QQuickItem* sentence = part("empty_description", empty);
  EXPECT_LE(sentence->width(), 280);
  EXPECT_EQ(sentence->x(), (content - sentence->width()) / 2);

  refreshed.clear();
  click(chip);
  EXPECT_EQ(list().deck_scope(), 1);
  EXPECT_EQ(read(part("show_all_decks", empty), "item").value<QQuickItem*>(), nullptr);
  EXPECT_EQ(read(part("empty_title", empty), "text").toString(), QStringLiteral("No chats yet"));
  EXPECT_EQ(refreshed, (std::vector<int>{1}));
}

// Saved chats that can't be read are never shown as no chats: the empty list says why, in this
// deck and in a search alike, without the "Show all decks" chip, until they can be read again.
TEST_F(HistoryRows, saved_chats_that_cant_be_read_say_so_instead_of_no_chats) {
  const QString why = QStringLiteral(
      "Reading them failed: the chats database couldn't be set up: database is locked. They "
      "show here once chats.db can be read.");
  list().set_unavailable_text(why);
  open_history({});
  QQuickItem* empty = instance("history_empty");
  ASSERT_NE(empty, nullptr);
  for (const QString& search : {QString(), QStringLiteral("budget")}) {
    SCOPED_TRACE(search.toStdString());
    list().set_search_text(search);
    EXPECT_EQ(read(part("empty_title", empty), "text").toString(),
              QStringLiteral("Saved chats can't be read"));
    EXPECT_EQ(read(part("empty_description", empty), "text").toString(), why);
    EXPECT_EQ(read(part("show_all_decks", empty), "item").value<QQuickItem*>(), nullptr);
  }
  list().set_search_text(QString());
  list().set_unavailable_text(QString());
  EXPECT_EQ(read(part("empty_title", empty), "text").toString(),
            QStringLiteral("No chats in this deck"));
}

TEST_F(HistoryRows, the_search_hint_shows_only_over_an_empty_search) {
  open_history(today({"a"}));
  QQuickItem* hint = instance("search_placeholder");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(read(hint, "text").toString(), QStringLiteral("Search chats"));
  EXPECT_EQ(rect(hint, part("search_box")).x(), 32);
  EXPECT_EQ(rect(hint, part("search_box")).y(), (32 - hint->height()) / 2);
  EXPECT_EQ(read(hint, "color").value<QColor>(), QColor("#767676"));
  // A click on the hint reaches the input beneath it.
  search_field()->setFocus(false);
  click(centre(hint));
  EXPECT_TRUE(search_field()->hasActiveFocus());
  type(QStringLiteral(" "));
  EXPECT_EQ(instance("search_placeholder"), nullptr);
  key(QStringLiteral("\b"));
  EXPECT_NE(instance("search_placeholder"), nullptr);
}

// The drawer takes no pointer once it closes: while its card slides out (200 ms), a press where
// the chat's header comes back is the chat's, however the drawer was closed (a chat picked, its
// close button, Escape, the backdrop beside the card). Open, the card covers the header and takes the press itself; opened
// again after such a press, the card hears the pointer as before.
TEST_F(HistoryRows, presses_while_the_card_slides_out_reach_the_chat_under_it) {
  pane_ui::ChatMessages messages;
  pane_ui::ChatMessageRow sent;
  sent.from_user = true;
  sent.text = QStringLiteral("Turn1");
  messages.assign({sent});
  pane().set_chat_messages(&messages);
  int new_chats = 0;
  pane().new_chat.set_handler([&] { ++new_chats; });
  const QPointF new_chat = centre(part("new_chat_button"));
  for (const char* closed_by : {"a chat picked", "the close button", "Escape", "the backdrop"}) {
    for (int after_ms : {0, 40, 120, 190}) {
      SCOPED_TRACE(std::string(closed_by) + ", " + std::to_string(after_ms) + " ms after");
      open_history(today({"a", "b"}));
      click(new_chat);
      EXPECT_EQ(new_chats, 0) << "the open card took no press of its own";
      ASSERT_TRUE(list().history_open());
      if (std::string(closed_by) == "a chat picked")
        click(entry(1));
      else if (std::string(closed_by) == "the close button")
        click(part("history_close"));
      else if (std::string(closed_by) == "Escape")
        key(escape);
      else
        click(QPointF(20, 400));
      ASSERT_FALSE(list().history_open());
      advance(after_ms);
      ASSERT_TRUE(pane().history_shown()) << "the card has gone already";
      click(new_chat);
      EXPECT_EQ(new_chats, 1);
      new_chats = 0;
      advance(250);
    }
  }
  EXPECT_EQ(opened, std::vector<QString>(4, QStringLiteral("b")));
  // The drawer's own button while the card slides out opens it again, and the card takes the
  // pointer again: a chat picked opens it.
  open_history(today({"a", "b"}));
  click(part("history_close"));
  advance(40);
  click(part("history_button"));
  EXPECT_TRUE(list().history_open());
  advance(250);
  opened.clear();
  click(entry(0));
  EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("a")});
  EXPECT_EQ(new_chats, 0);
  pane().set_chat_messages(nullptr);
}

}  // namespace
}  // namespace window_test

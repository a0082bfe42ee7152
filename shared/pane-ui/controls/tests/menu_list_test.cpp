// The menu list with its rows and row bodies: sizes from the content, the row parts' places,
// events by entry index, records replaced in place, and the edit box.
#include <QGuiApplication>
#include <QPointer>
#include <QSignalSpy>

#include <string>

#include "menu_scene.hpp"
#include "pane_ui/menu_entry.hpp"

namespace {

using menu_tests::MenuScene;
using pane_ui::MenuEntry;
using pane_ui::MenuEntryModel;

class MenuList : public MenuScene {
 protected:
  // A list at (20, 20) over a model the test fills; `extra` adds list properties.
  void show_list(const std::vector<QVariantMap>& rows, const QString& extra = {}) {
    show(QStringLiteral(R"(
MouseArea { objectName: "under"; anchors.fill: parent }
MenuEntryModel { objectName: "model" }
MenuItemList { objectName: "list"; x: 20; y: 20; %1 }
)")
             .arg(extra));
    model = root()->findChild<MenuEntryModel*>(QStringLiteral("model"));
    for (const QVariantMap& row : rows)
      model->add(row);
    list = item("list");
    list->setProperty("entries", QVariant::fromValue(static_cast<QObject*>(model)));
    frame();
  }
  QQuickItem* row(int index) const { return find_item(list, QStringLiteral("row_%1").arg(index)); }
  QQuickItem* in_row(int index, const char* name) const {
    QQuickItem* r = row(index);
    return find_item(r, QString::fromUtf8(name));
  }
  static QVariantMap plain(const char* label) { return {{"label", label}, {"enabled", true}}; }

  MenuEntryModel* model = nullptr;
  QQuickItem* list = nullptr;
};

TEST_F(MenuList, size_follows_the_content) {
  show_list({});
  EXPECT_EQ(QSizeF(list->width(), list->height()), QSizeF(248, 8));

  show_list({plain("a"), plain("b"), plain("c"), plain("d"), plain("e")});
  EXPECT_EQ(list->height(), 158);
  EXPECT_EQ(rect_in(row(2), list), QRectF(4, 64, 240, 30));

  QVariantMap first = plain("a");
  first["separator_before"] = true;
  model->replace(0, first);
  frame();
  EXPECT_EQ(list->height(), 158) << "never a separator above the first row";
  QVariantMap second = plain("b");
  second["separator_before"] = true;
  model->replace(1, second);
  frame();
  EXPECT_EQ(list->height(), 167);
  EXPECT_EQ(rect_in(row(1), list), QRectF(4, 34, 240, 39));
  EXPECT_EQ(rect_in(in_row(1, "body"), row(1)), QRectF(0, 9, 240, 30));
  QQuickItem* separator = in_row(1, "separator");
  ASSERT_NE(separator, nullptr);
  QQuickItem* line = separator->property("item").value<QQuickItem*>()->childItems().front();
  EXPECT_EQ(rect_in(line, row(1)), QRectF(8, 4, 224, 1));
  EXPECT_EQ(line->property("color").value<QColor>(), QColor("#E0E0E0"));
}

TEST_F(MenuList, palette_mode_shows_a_title_over_the_swatch_grid) {
  std::vector<QVariantMap> colors(23, QVariantMap{{"color", "#4472C4"}, {"enabled", true}});
  show_list(colors, QStringLiteral("palette_mode: true; title: 'Theme colours'"));
  EXPECT_EQ(QSizeF(list->width(), list->height()), QSizeF(234, 102));
  QQuickItem* title = item("title");
  EXPECT_EQ(rect_in(title, list), QRectF(4, 4, 226, 24));
  EXPECT_EQ(rect_in(item("swatches"), list), QRectF(4, 28, 226, 70));
  EXPECT_EQ(row(0), nullptr) << "no menu rows in palette mode";

  list->setProperty("title", QString());
  frame();
  EXPECT_EQ(rect_in(item("swatches"), list).y(), 4);
  EXPECT_EQ(list->height(), 78);

  // Back to rows: the grid goes and the list is 248 wide again.
  list->setProperty("palette_mode", false);
  frame();
  EXPECT_EQ(list->width(), 248);
  EXPECT_EQ(list->height(), 8 + 23 * 30);
  EXPECT_EQ(find_item(list, QStringLiteral("swatch_0")), nullptr);
}

TEST_F(MenuList, scroll_thumb_shows_the_visible_part) {
  show_list({plain("a")}, QStringLiteral("height: 212"));
  QQuickItem* thumb = item("scroll_thumb");
  EXPECT_EQ(thumb->property("item").value<QObject*>(), nullptr) << "all visible: no thumb";
  list->setProperty("visible_fraction", 0.25);
  list->setProperty("scroll_fraction", 0.5);
  frame();
  auto* bar = thumb->property("item").value<QQuickItem*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(rect_in(bar, list), QRectF(244, 106, 3, 50));
  list->setProperty("visible_fraction", 0.01);
  frame();
  EXPECT_EQ(bar->height(), 16);
}

TEST_F(MenuList, rows_report_by_their_own_index) {
  QVariantMap stepper = plain("Width");
  stepper["has_stepper"] = true;
  stepper["has_value"] = true;
  stepper["value_text"] = "1";
  show_list({plain("a"), plain("b"), stepper, {{"label", "off"}, {"enabled", false}}},
            QStringLiteral("highlighted_index: 0"));
  QSignalSpy activated(list, SIGNAL(activated(int)));
  QSignalSpy hovered(list, SIGNAL(hovered(int)));
  QSignalSpy stepped(list, SIGNAL(stepped(int, bool)));
  QSignalSpy under(item("under"), SIGNAL(pressed(QQuickMouseEvent*)));
  ASSERT_TRUE(under.isValid());

  click(20 + 100, 20 + 4 + 30 + 15);  // row 1
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated[0][0].toInt(), 1) << "the row's index, not the highlighted one";
  ASSERT_GE(hovered.count(), 1);
  EXPECT_EQ(hovered[0][0].toInt(), 1);

  const double stepper_y = 20 + 4 + 60 + 15;
  click(20 + 4 + 124 + 10, stepper_y);
  click(20 + 4 + 124 + 98, stepper_y);
  ASSERT_EQ(stepped.count(), 2);
  EXPECT_EQ(stepped[0][0].toInt(), 2);
  EXPECT_FALSE(stepped[0][1].toBool());
  EXPECT_TRUE(stepped[1][1].toBool());

  // While the button is held, every move over the row reports it again.
  hovered.clear();
  surface.window->mouse_move({60, 20 + 4 + 15});
  surface.window->mouse_press({60, 20 + 4 + 15}, Qt::LeftButton);
  surface.window->mouse_move({70, 20 + 4 + 15});
  surface.window->mouse_move({80, 20 + 4 + 16});
  surface.window->mouse_release({80, 20 + 4 + 16}, Qt::LeftButton);
  frame();
  ASSERT_EQ(hovered.count(), 3) << "entering, then two moves while pressed";
  EXPECT_EQ(hovered[2][0].toInt(), 0);

  // A disabled row and the padding take the click and raise nothing.
  activated.clear();
  click(20 + 100, 20 + 4 + 90 + 15);
  click(20 + 2, 20 + 2);
  click(20 + 246, 20 + 50);
  EXPECT_EQ(activated.count(), 0);
  EXPECT_EQ(under.count(), 0) << "nothing passes through the list";
}

TEST_F(MenuList, highlighted_and_open_rows_are_filled) {
  show_list({plain("a"), plain("b"), plain("c")},
            QStringLiteral("highlighted_index: 0; open_index: 2"));
  auto fill = [&](int i) { return in_row(i, "body")->property("color").value<QColor>(); };
  EXPECT_EQ(fill(0), QColor("#F0F0F0"));
  EXPECT_EQ(fill(1).alpha(), 0);
  EXPECT_EQ(fill(2), QColor("#F0F0F0"));
  list->setProperty("highlighted_index", 7);
  list->setProperty("open_index", -1);
  frame();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(fill(i).alpha(), 0) << i;
  surface.window->mouse_move({60, 20 + 4 + 45});
  surface.window->mouse_press({60, 20 + 4 + 45}, Qt::LeftButton);
  frame();
  EXPECT_EQ(fill(1), QColor("#E0E0E0"));
  surface.window->mouse_release({60, 20 + 4 + 45}, Qt::LeftButton);
}

TEST_F(MenuList, a_replaced_record_updates_its_row_in_place) {
  show_list({plain("a"), plain("b"), plain("c")});
  QPointer<QQuickItem> before = row(1);
  QSignalSpy entry_changes(before.data(), SIGNAL(entryChanged()));
  model->replace(1, plain("b"));
  frame();
  EXPECT_EQ(entry_changes.count(), 0) << "an equal record leaves the row alone";
  QVariantMap changed = plain("B");
  changed["current"] = true;
  model->replace(1, changed);
  frame();
  EXPECT_EQ(entry_changes.count(), 1);
  EXPECT_EQ(row(1), before.data()) << "the same row, updated";
  EXPECT_EQ(in_row(1, "label")->property("text").toString(), u"B");
  EXPECT_TRUE(in_row(1, "check_mark")->isVisible());
}

TEST_F(MenuList, row_body_places_its_parts) {
  QVariantMap checked = plain("Checked");
  checked["current"] = true;
  QVariantMap family = plain("Cambria label");
  family["font_family"] = "Cambria";
  QVariantMap long_label = plain("A label far too long to fit beside its value field at all");
  long_label["has_value"] = true;
  long_label["value_text"] = "100";
  long_label["has_arrow"] = true;
  show_list({checked, family, long_label});
  QQuickItem* body = in_row(0, "body");
  EXPECT_EQ(rect_in(in_row(0, "label"), body).x(), 56);
  EXPECT_EQ(rect_in(in_row(0, "check_mark"), body), QRectF(7, 11, 10, 8));
  EXPECT_EQ(in_row(0, "label")->property("font").value<QFont>().pixelSize(), 12);
  EXPECT_EQ(in_row(0, "label")->property("font").value<QFont>().family(), u"Segoe UI");
  const QFont cambria = in_row(1, "label")->property("font").value<QFont>();
  EXPECT_EQ(cambria.family(), u"Cambria");
  EXPECT_EQ(cambria.pixelSize(), 13);
  EXPECT_FALSE(in_row(1, "check_mark")->isVisible());

  // The trailing cells keep their places; the label gives way and elides.
  QQuickItem* third = in_row(2, "body");
  QQuickItem* label = in_row(2, "label");
  EXPECT_EQ(rect_in(in_row(2, "arrow_cell"), third).x(), 240 - 8 - 6);
  EXPECT_EQ(rect_in(in_row(2, "value_field_cell"), third).x(), 240 - 8 - 6 - 8 - 64);
  EXPECT_EQ(rect_in(label, third).right(), 240 - 8 - 6 - 8 - 64 - 8);
  EXPECT_TRUE(label->property("truncated").toBool());
  const double natural = menu_tests::natural_width("Segoe UI", 12, "Checked");
  EXPECT_EQ(in_row(0, "label")->width(), 240 - 4 - 8 - 16 - 8 - 20 - 8) << natural;
}

TEST_F(MenuList, edit_box_reports_typing_and_reloads_on_request) {
  QVariantMap editable = plain("Gap");
  editable["has_value"] = true;
  editable["editable"] = true;
  editable["value_active"] = true;
  editable["value_text"] = "";
  show_list({plain("a"), editable}, QStringLiteral("inline_editing: true"));
  QSignalSpy edited(list, SIGNAL(text_edited(int, QString)));
  QQuickItem* input = in_row(1, "input");
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(input->hasActiveFocus()) << "the box takes the focus when it is made";
  EXPECT_EQ(
      rect_in(in_row(1, "edit_box")->property("item").value<QQuickItem*>(), in_row(1, "body")),
      QRectF(132, 4, 96, 22));
  type("12");
  ASSERT_EQ(edited.count(), 2);
  EXPECT_EQ(edited[0][0].toInt(), 1);
  EXPECT_EQ(edited[0][1].toString(), u"1");
  EXPECT_EQ(edited[1][1].toString(), u"12");

  // After typing the box keeps its own text until the edit request changes.
  editable["value_text"] = "150";
  model->replace(1, editable);
  frame();
  EXPECT_EQ(input->property("text").toString(), u"12");
  list->setProperty("edit_request", 0);
  frame();
  EXPECT_EQ(input->property("text").toString(), u"12") << "the same request is no change";
  list->setProperty("edit_request", 1);
  frame();
  EXPECT_EQ(input->property("text").toString(), u"150");
  EXPECT_EQ(input->property("cursorPosition").toInt(), 3);
  EXPECT_EQ(edited.count(), 2) << "a reload is not an edit";

  // A text beyond 9999 bytes still gets its caret after the last character.
  editable["value_text"] = QString(10005, QChar(u'7'));
  model->replace(1, editable);
  list->setProperty("edit_request", 2);
  frame();
  EXPECT_EQ(input->property("cursorPosition").toInt(), 10005);
  EXPECT_EQ(input->property("selectedText").toString(), QString());
}

TEST_F(MenuList, edit_box_follows_the_value_until_typed_and_offers_byte_selection) {
  QVariantMap editable = plain("Gap");
  editable["has_value"] = true;
  editable["editable"] = true;
  editable["value_active"] = true;
  editable["value_text"] = "15";
  editable["value_error"] = true;
  show_list({editable}, QStringLiteral("inline_editing: true"));
  QQuickItem* input = in_row(0, "input");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->property("cursorPosition").toInt(), 2);
  auto* box = in_row(0, "edit_box")->property("item").value<QQuickItem*>();
  QObject* border = box->property("border").value<QObject*>();
  EXPECT_EQ(border->property("color").value<QColor>(), QColor("#C50F1F"));
  EXPECT_EQ(border->property("width").toDouble(), 1.5);
  editable["value_text"] = QStringLiteral(u"\u00E9t\u00E9");
  model->replace(0, editable);
  frame();
  EXPECT_EQ(input->property("text").toString(), u"\u00E9t\u00E9");
  QMetaObject::invokeMethod(box, "select_range", Q_ARG(QVariant, 1), Q_ARG(QVariant, 9999));
  EXPECT_EQ(input->property("selectionStart").toInt(), 1) << "byte 1 moves on to the boundary";
  EXPECT_EQ(input->property("selectionEnd").toInt(), 3);
  QSignalSpy edited(list, SIGNAL(text_edited(int, QString)));
  QMetaObject::invokeMethod(box, "set_text", Q_ARG(QVariant, QStringLiteral("7")));
  ASSERT_EQ(edited.count(), 1);
  EXPECT_EQ(edited[0][1].toString(), u"7");

  // Leaving the edit state destroys the box and shows the field's plain look.
  list->setProperty("inline_editing", false);
  frame();
  EXPECT_EQ(in_row(0, "input"), nullptr);
}

TEST_F(MenuList, entry_flags_decide_the_optional_parts) {
  auto entry = [](std::initializer_list<std::pair<const char*, QVariant>> fields) {
    QVariantMap map{{"label", "x"}, {"enabled", true}};
    for (const auto& [key, value] : fields)
      map[key] = value;
    return map;
  };
  show_list(
      {entry({{"has_icon", true},
              {"has_swatch", true},
              {"icon", "gallery/check"},
              {"enabled", false},
              {"color", "#802F7ED8"}}),
       entry(
           {{"has_value", true}, {"value_text", "5"}, {"editable", true}, {"value_active", true}}),
       entry({{"has_value", true}, {"value_text", "5"}, {"has_stepper", true}}),
       entry({{"value_text", "Ctrl+B"}}), entry({{"label", "Plain"}})},
      QStringLiteral("highlighted_index: 0"));
  // Icon and swatch share the slot, the swatch on top; a disabled row's icon is faint.
  QQuickItem* slot = in_row(0, "icon_slot");
  const QList<QQuickItem*> loaders = slot->childItems();
  ASSERT_EQ(loaders.size(), 2);
  auto* icon = loaders[0]->property("item").value<QQuickItem*>();
  auto* swatch = loaders[1]->property("item").value<QQuickItem*>();
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(icon->childItems().front()->opacity(), 0.35);
  EXPECT_EQ(rect_in(swatch->childItems().front(), in_row(0, "body")), QRectF(31, 8, 14, 14));
  EXPECT_EQ(in_row(0, "body")->property("color").value<QColor>().alpha(), 0)
      << "a disabled row has no fill, even highlighted";
  EXPECT_EQ(in_row(0, "label")->property("color").value<QColor>(), QColor("#767676"));

  // An editable value: 96 wide, accent look while the list is not editing inline.
  auto* field = in_row(1, "value_field_cell")->property("item").value<QQuickItem*>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->width(), 96);
  EXPECT_TRUE(field->property("active").toBool());
  list->setProperty("inline_editing", true);
  frame();
  EXPECT_FALSE(field->property("active").toBool()) << "the edit box takes over";

  // A stepper carries the value itself; a value field shows the value text, a row without one
  // shows it as plain text.
  EXPECT_FALSE(in_row(2, "value_field_cell")->isVisible());
  EXPECT_TRUE(in_row(2, "spacer_cell")->isVisible());
  EXPECT_EQ(in_row(2, "spacer_cell")->width(), 108);
  EXPECT_FALSE(in_row(1, "value_text_cell")->isVisible());
  EXPECT_TRUE(in_row(3, "value_text_cell")->isVisible());
  EXPECT_EQ(rect_in(in_row(3, "value_text_cell"), in_row(3, "body")).right(), 240 - 8);

  // A plain command row: only the label after the two empty slots.
  for (const char* part :
       {"palette_cell", "spacer_cell", "value_field_cell", "value_text_cell", "arrow_cell"})
    EXPECT_FALSE(in_row(4, part)->isVisible()) << part;
  EXPECT_FALSE(in_row(4, "check_mark")->isVisible());
  EXPECT_EQ(rect_in(in_row(4, "label"), in_row(4, "body")).x(), 56);
}

}  // namespace

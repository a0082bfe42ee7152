// ToolItem by kind (parts, widths, places), its background and click rules, hints, and its
// stepper and dropdown variants.
#include "tools_fixture.h"

#include "pane_ui/record_list_model.hpp"
#include "pane_ui/tool_records.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tools_test::text_width;

// Each test shows one item, drives the pointer over it and reads back what it reported. After
// every show_item() the parts are looked up again, since a pointer from an earlier scene no longer
// belongs to the item on show.
class ToolItemTest : public tools_test::ToolsFixture {
 protected:
  // A tool item at (10, 10) over the record built from `fields` (a JavaScript object's body).
  void show_item(const QString& fields, const QString& extra = {}) {
    // The handlers write to the surrounding Item, so the counts sit outside the control under
    // test. Each step adds "+" for up and "-" for down, so the string keeps order as well as
    // number. %1 lands inside the record literal, while %2 lands in the ToolItem's own body and
    // takes property lines such as "menu_open: true". Passing both to one arg() call fills them in
    // a single pass.
    show(QStringLiteral(R"(
Item {
  property int clicks: 0
  property string steps: ""
  ToolItem {
    objectName: "tool"
    x: 10
    y: 10
    item: ToolRecords.tool_item({%1})
    onClicked: parent.clicks++
    onStep: up => parent.steps += up ? "+" : "-"
    %2
  }
})")
             .arg(fields, extra));
  }
  QQuickItem* tool() const { return part("tool"); }
  int clicks() const { return read(root(), "clicks").toInt(); }
  QString steps() const { return read(root(), "steps").toString(); }
};

// The parts that exist for some kinds and not for others. A name listed here but not in a case's
// parts must be absent, so a new optional part needs an entry here to be checked at all.
// content_group, heading, button_label and anchor are left out because they are found for each
// kind and tested by their state.
const char* const all_parts[] = {"divider",    "button_face", "icon_cell", "label",  "glyph",
                                 "colour_bar", "underline",   "dropdown",  "stepper"};

// The record is the same for each kind and has everything switched on (icon, check, both steps),
// so a difference in parts or width can come from the kind alone.
TEST_F(ToolItemTest, builds_each_kinds_parts_at_its_width) {
  // Text is measured at run time in the size the control uses, so the expected widths follow the
  // font instead of being fixed numbers.
  const double label = text_width(QStringLiteral("Bold"), 12);
  // Icon, label (and glyph) in the content row: 5 + 20 + 4 + label (+ 4 + 8) + 5 (6 for kind 2).
  const double content = 5 + 20 + 4 + label + 5;
  // parts lists exactly the optional parts that must exist. content_shown says whether the row of
  // icon and label can be seen, which is a separate matter: kind 4 still has an icon_cell and a
  // label but hides them behind its stepper.
  struct Case {
    int kind;
    double width;
    std::vector<std::string> parts;
    bool content_shown;
  };
  // Kind 2 adds a gap of 4, a glyph of 8 and one more pixel of right padding to the content width.
  // Kind 3 has no label, so it is 5 + 20 + 5 = 30 wide. Kinds 0 and 9 cover values outside 1 to 8:
  // both take the content width, but 0 shows its content and 9 does not, and neither gets an
  // underline although the record is checked.
  const std::vector<Case> cases = {
      {1, content, {"icon_cell", "label", "underline"}, true},
      {2, content + 4 + 8 + 1, {"icon_cell", "label", "glyph"}, true},
      {3, 5 + 20 + 5, {"icon_cell", "colour_bar"}, true},
      {4, 84, {"icon_cell", "label", "stepper"}, false},
      {5, 116, {"icon_cell", "label", "dropdown"}, false},
      {6,
       text_width(QStringLiteral("Bold"), 13, 600) + 24,
       {"icon_cell", "label", "button_face"},
       false},
      {7, 9, {"icon_cell", "label", "divider"}, false},
      {8, text_width(QStringLiteral("Bold"), 12, 600) + 14, {"icon_cell", "label"}, false},
      {0, content, {"icon_cell", "label"}, true},
      {9, content, {"icon_cell", "label"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    show_item(QStringLiteral("kind: %1, text: \"Bold\", label: \"Bold\", has_icon: true, "
                             "icon: \"gallery/check\", checked: true, enabled: true, "
                             "can_decrease: true, can_increase: true")
                  .arg(c.kind));
    EXPECT_DOUBLE_EQ(tool()->width(), c.width);
    EXPECT_DOUBLE_EQ(tool()->height(), 30);
    for (const char* name : all_parts) {
      // The comparison is by text, as the case holds std::string and the list holds plain
      // character pointers.
      const bool expected = std::find(c.parts.begin(), c.parts.end(), name) != c.parts.end();
      EXPECT_EQ(part(name, tool()) != nullptr, expected) << name;
    }
    QQuickItem* group = part("content_group", tool());
    // Both visibility and opacity are looked at, because an item with opacity 0 still counts as
    // visible in Qt Quick.
    EXPECT_EQ(group->isVisible() && group->opacity() > 0, c.content_shown);
    EXPECT_EQ(part("heading", tool())->isVisible(), c.kind == 8);
    EXPECT_EQ(part("button_label", tool())->isVisible(), c.kind == 6);
    // The item's own pointer area is off for the stepper, the divider and the heading. The stepper
    // takes its clicks in its cells instead.
    const bool touch = c.kind != 4 && c.kind != 7 && c.kind != 8;
    EXPECT_EQ(read(part("anchor", tool()), "enabled").toBool(), touch);
  }
}

TEST_F(ToolItemTest, places_the_content_row_the_divider_the_heading_and_the_underline) {
  const double label = text_width(QStringLiteral("Series"), 12);
  show_item(QStringLiteral(R"(kind: 2, text: "Series", has_icon: true, enabled: true)"));
  // The row runs from the left padding: the icon cell covers 5 to 25, a gap of 4 puts the label at
  // 29, and another gap of 4 after the label puts the glyph at 33 + label. The 20 px icon is
  // centred in the height of 30, hence y 5.
  EXPECT_EQ(rect(part("icon_cell", tool()), tool()), QRectF(5, 0, 20, 30));
  EXPECT_EQ(rect(part("icon_layer", tool()), tool()), QRectF(5, 5, 20, 20));
  EXPECT_EQ(rect(part("label", tool()), tool()), QRectF(29, 0, label, 30));
  EXPECT_EQ(rect(part("glyph", tool()), tool()), QRectF(33 + label, 0, 8, 30));
  QQuickItem* chevron = part("chevron", tool());
  // The chevron is 5 high and centred in 30, which gives y 12.5.
  EXPECT_EQ(rect(chevron, tool()), QRectF(33 + label, 12.5, 8, 5));

  show_item(QStringLiteral(R"(kind: 7, enabled: true)"));
  // The line is 1 wide in the middle of the 9 px item (4 + 1 + 4), with 5 left free above and
  // below its 20.
  EXPECT_EQ(rect(part("divider", tool()), tool()), QRectF(4, 5, 1, 20));

  show_item(QStringLiteral(R"(kind: 8, text: "Axis", enabled: true)"));
  QQuickItem* heading = part("heading", tool());
  EXPECT_DOUBLE_EQ(heading->x(), 6);
  // The heading is centred by its own height, which comes from the font, so the test computes the
  // position instead of fixing it.
  EXPECT_DOUBLE_EQ(heading->y(), (30 - heading->height()) / 2);

  show_item(QStringLiteral(R"(kind: 1, text: "Grid", checked: true, enabled: true)"));
  // Without has_icon both the icon cell and its gap of 4 go, leaving only the padding around the
  // label.
  const double width = 5 + text_width(QStringLiteral("Grid"), 12) + 5;
  EXPECT_DOUBLE_EQ(tool()->width(), width);
  QQuickItem* underline = part("underline", tool());
  // The underline is inset by 7 on each side, so it is 14 narrower than the item, and it ends at
  // 28 + 2 = 30, the bottom edge.
  EXPECT_EQ(rect(underline, tool()), QRectF(7, 28, width - 14, 2));
  EXPECT_EQ(color(underline), QColor("#0F6B66"));
  EXPECT_EQ(color(part("label", tool())), QColor("#0F6B66"));

  // An eight-digit colour has its alpha first, so this is blue at alpha 0x80, and fromRgba() below
  // reads its number in the same order. The record also carries a text, to show that this kind
  // makes no label even when given one.
  show_item(QStringLiteral(R"(kind: 3, color: "#800000FF", text: "hidden", enabled: true)"));
  QQuickItem* bar = part("colour_bar", tool());
  EXPECT_EQ(rect(bar, tool()), QRectF(5, 24, 20, 4));
  EXPECT_EQ(color(bar), QColor::fromRgba(0x800000FF));
  EXPECT_EQ(read(bar, "border.color").value<QColor>(), QColor::fromRgba(0x1F000000));
  EXPECT_EQ(part("label", tool()), nullptr);
}

// Checks which state wins when several hold: a press covers the check tint, and an open menu
// covers hover.
TEST_F(ToolItemTest, background_follows_pointer_press_check_and_open_menu) {
  show_item(QStringLiteral(R"(kind: 1, text: "Bold", checked: true, enabled: true)"));
  const QPointF inside(20, 20);
  EXPECT_EQ(color(tool()), QColor("#E8F3F2"));
  window().mouse_move(inside);
  // Press and release are sent apart, so that a frame can be drawn and the colour read while the
  // button is still down.
  window().mouse_press(inside, Qt::LeftButton);
  frame();
  EXPECT_EQ(color(tool()), QColor("#E0E0E0"));
  EXPECT_NE(part("underline", tool()), nullptr);
  // The click is counted once the button comes up inside the item.
  window().mouse_release(inside, Qt::LeftButton);
  frame();
  EXPECT_EQ(clicks(), 1);

  show_item(QStringLiteral(R"(kind: 1, text: "Bold", enabled: true)"));
  EXPECT_EQ(color(tool()).alpha(), 0);
  hover(inside);
  EXPECT_EQ(color(tool()), QColor("#F0F0F0"));

  // The open menu gives the same grey as a press, and hovering must not lighten it. The record has
  // a label, so the missing hint comes from the open menu and not from an empty text.
  show_item(QStringLiteral(R"(kind: 2, text: "Bold", label: "Bold", enabled: true)"),
            QStringLiteral("menu_open: true"));
  EXPECT_EQ(color(tool()), QColor("#E0E0E0"));
  hover(inside);
  EXPECT_EQ(color(tool()), QColor("#E0E0E0"));
  EXPECT_FALSE(hint().shown()) << "an open menu shows no hint";
}

// The entry is checked as well as disabled, which shows that disabling removes both the check tint
// and the underline.
TEST_F(ToolItemTest, a_disabled_entry_is_dimmed_and_ignores_clicks) {
  show_item(QStringLiteral(R"(kind: 1, text: "Bold", checked: true, has_icon: true,
                              icon: "gallery/check", enabled: false)"));
  EXPECT_EQ(color(tool()).alpha(), 0);
  EXPECT_EQ(color(part("label", tool())), QColor("#767676"));
  EXPECT_DOUBLE_EQ(part("icon_layer", tool())->opacity(), 0.35);
  EXPECT_EQ(part("underline", tool()), nullptr);
  hover({20, 20});
  EXPECT_EQ(color(tool()).alpha(), 0);
  click({20, 20});
  EXPECT_EQ(clicks(), 0);
}

TEST_F(ToolItemTest, hints_name_the_entry_except_on_teal_buttons) {
  show_item(QStringLiteral(R"(kind: 1, text: "Bold", label: "Make bold", detail: "Ctrl+B",
                              enabled: true)"));
  // The hint takes its text from label and its title from detail, not from the text drawn on the
  // item. It is anchored to the item itself: x 10 and height 30 are the item's own.
  hover({20, 20});
  EXPECT_TRUE(hint().shown());
  EXPECT_EQ(hint().text(), QStringLiteral("Make bold"));
  EXPECT_EQ(hint().title(), QStringLiteral("Ctrl+B"));
  EXPECT_DOUBLE_EQ(hint().anchor_x(), 10);
  EXPECT_DOUBLE_EQ(hint().anchor_height(), 30);

  // The label is filled in, so it is the kind that holds the hint back. The entry still reacts to
  // hover on its face and still reports its click.
  show_item(QStringLiteral(R"(kind: 6, text: "Apply", label: "Apply", enabled: true)"));
  hover({20, 20});
  EXPECT_FALSE(hint().shown());
  EXPECT_EQ(color(part("button_face", tool())), QColor("#0B5753"));
  click({20, 20});
  EXPECT_EQ(clicks(), 1);
}

TEST_F(ToolItemTest, dividers_headings_and_steppers_take_no_clicks) {
  for (const char* fields : {R"(kind: 7, enabled: true)", R"(kind: 8, text: "Axis", enabled: true)",
                             R"(kind: 4, text: "12", enabled: true)"}) {
    SCOPED_TRACE(fields);
    show_item(QString::fromLatin1(fields));
    // The divider is the narrowest of the three and covers only x 10 to 19, so x 14 hits them all.
    // On the stepper the point falls in the minus cell, and even there clicks stays 0.
    hover({14, 25});
    EXPECT_EQ(color(tool()).alpha(), 0);
    click({14, 25});
    EXPECT_EQ(clicks(), 0);
  }
}

TEST_F(ToolItemTest, stepper_cells_and_steps) {
  show_item(QStringLiteral(R"(kind: 4, text: "12", label: "Gap", detail: "Between columns",
                              can_decrease: true, can_increase: false, enabled: true)"));
  QQuickItem* stepper = part("stepper", tool());
  // The cells fill the 84 px exactly: a border of 1, minus 20, value 42, plus 20 and a border of
  // 1. That puts them at x 1, 21 and 63.
  EXPECT_EQ(rect(stepper, tool()), QRectF(0, 2, 84, 26));
  EXPECT_EQ(color(stepper), QColor("#FFFFFF"));
  EXPECT_EQ(rect(part("minus_cell", stepper), stepper), QRectF(1, 0, 20, 26));
  EXPECT_EQ(rect(part("value", stepper), stepper), QRectF(21, 0, 42, 26));
  EXPECT_EQ(rect(part("plus_cell", stepper), stepper), QRectF(63, 0, 20, 26));
  EXPECT_EQ(rect(part("minus", stepper), stepper), QRectF(1, 1, 20, 24));
  // The sign is U+2212, the real minus character, and not the hyphen from the keyboard.
  EXPECT_EQ(read(part("minus", stepper), "text").toString(), QString(QChar(0x2212)));

  // Minus at window (10 + 11, 10 + 2 + 13); plus, disabled, at x 10 + 73.
  click({21, 25});
  // can_increase is false, so this click adds no "+" to steps. The value also stays "12" after the
  // minus click: the control only reports a step, and its owner has to supply the new text.
  click({83, 25});
  EXPECT_EQ(steps(), QStringLiteral("-"));
  EXPECT_EQ(read(part("value", stepper), "text").toString(), QStringLiteral("12"));

  // Takes the pointer below the item first, so that it enters the plus button from outside.
  hover({52, 100});
  hover({83, 25});
  EXPECT_TRUE(hint().shown()) << "a disabled step button still shows its hint";
  EXPECT_EQ(hint().text(), QStringLiteral("Gap: larger"));
  hover({21, 25});
  EXPECT_EQ(hint().text(), QStringLiteral("Gap: smaller"));
  // x 52 is 42 inside the item, the middle of the value cell. Here the hint is the plain label
  // with detail as its title, while the step buttons add ": larger" or ": smaller" to the label.
  hover({52, 25});
  EXPECT_EQ(hint().text(), QStringLiteral("Gap"));
  EXPECT_EQ(hint().title(), QStringLiteral("Between columns"));
  click({52, 25});
  EXPECT_EQ(steps(), QStringLiteral("-"));
  EXPECT_EQ(clicks(), 0);
}

// An empty label leaves the step buttons with just their suffix, and the value cell with nothing
// to show.
TEST_F(ToolItemTest, stepper_with_no_label_hides_the_value_hint) {
  show_item(QStringLiteral(R"(kind: 4, text: "3", can_decrease: true, enabled: true)"));
  hover({21, 25});
  EXPECT_EQ(hint().text(), QStringLiteral(": smaller"));
  hover({52, 25});
  EXPECT_FALSE(hint().shown());
}

TEST_F(ToolItemTest, dropdown_elides_its_value_and_darkens_its_border) {
  show_item(QStringLiteral(R"(kind: 5, text: "Clustered columns by region and quarter",
                              enabled: true)"));
  QQuickItem* dropdown = part("dropdown", tool());
  EXPECT_EQ(rect(dropdown, tool()), QRectF(0, 2, 116, 26));
  QQuickItem* value = part("value", dropdown);
  // The value covers 8 to 95, a gap of 6 follows, and the chevron covers 101 to 109, leaving 7 at
  // the right edge. The text is far wider than 87, so it must be cut.
  EXPECT_EQ(rect(value, dropdown), QRectF(8, 0, 87, 26));
  EXPECT_TRUE(read(value, "truncated").toBool());
  EXPECT_EQ(rect(part("chevron_cell", dropdown), dropdown), QRectF(101, 0, 8, 26));
  EXPECT_EQ(read(dropdown, "border.color").value<QColor>(), QColor("#D1D1D1"));
  hover({50, 20});
  EXPECT_EQ(read(dropdown, "border.color").value<QColor>(), QColor("#616161"));
  hover({300, 150});
  EXPECT_EQ(read(dropdown, "border.color").value<QColor>(), QColor("#D1D1D1"));
  // The pointer is away from the item by now, so the dark border can only come from menu_open.
  QQmlProperty::write(tool(), QStringLiteral("menu_open"), true);
  frame();
  EXPECT_EQ(read(dropdown, "border.color").value<QColor>(), QColor("#616161"));
  click({50, 20});
  EXPECT_EQ(clicks(), 1);
}

// Writes a new record to the living item instead of showing a new scene, so the item itself must
// drop one variant and build the other.
TEST_F(ToolItemTest, a_new_kind_replaces_the_old_variant) {
  show_item(QStringLiteral(R"(kind: 4, text: "12", enabled: true)"));
  QQuickItem* stepper = part("stepper", tool());
  ASSERT_NE(stepper, nullptr);
  QQmlProperty::write(tool(), QStringLiteral("item"),
                      QVariant::fromValue(pane_ui::ToolItemData{
                          .text = QStringLiteral("12"), .kind = 5, .enabled = true}));
  frame();
  // Looked up by name again, as the pointer taken before the change may refer to an item that has
  // been destroyed.
  EXPECT_EQ(part("stepper", tool()), nullptr);
  EXPECT_NE(part("dropdown", tool()), nullptr);
  EXPECT_DOUBLE_EQ(tool()->width(), 116);
}

}  // namespace

namespace {

using RecordsTest = tools_test::ToolsFixture;

// Runs the whole path from a JavaScript array through the record model and the repeater to the
// laid-out row.
TEST_F(RecordsTest, a_bar_over_a_record_model_lays_out_its_entries) {
  show(QStringLiteral(R"(
BoxRow {
  objectName: "bar"
  property var entries: ToolRecords.tool_items([
    {kind: 1, text: "Bold", enabled: true}, {kind: 7, enabled: true},
    {kind: 4, text: "12", enabled: true}])
  alignment: BoxRow.Start
  height: 30
  Repeater {
    model: parent.entries
    ToolItem {
      required property int index
      objectName: "entry" + index
      item: parent.entries.get(index)
    }
  }
})"));
  // QML sees the model only as an object. The cast shows it is the typed list, whose rows can then
  // be read as records.
  auto* model = dynamic_cast<pane_ui::RecordListModel<pane_ui::ToolItemData>*>(
      read(root(), "entries").value<QObject*>());
  ASSERT_NE(model, nullptr);
  // A fatal check, because the lines below index the rows.
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->rows()[0].text, QStringLiteral("Bold"));
  EXPECT_TRUE(model->rows()[0].enabled);
  EXPECT_FALSE(model->rows()[0].checked) << "fields left out keep their defaults";
  // The repeater's entries are the bar's visual children (after the repeater itself).
  QList<QQuickItem*> entries;
  // The name prefix keeps the repeater out, as it is a child item too. The checks below rely on
  // the children standing in entry order.
  for (QQuickItem* child : root()->childItems()) {
    if (child->objectName().startsWith(QStringLiteral("entry"))) entries.push_back(child);
  }
  ASSERT_EQ(entries.size(), 3);
  const double bold = 5 + text_width(QStringLiteral("Bold"), 12) + 5;
  EXPECT_DOUBLE_EQ(entries[0]->width(), bold);
  // The entries touch without spacing: the divider starts where "Bold" ends, and its width of 9
  // puts the stepper at bold + 9.
  EXPECT_DOUBLE_EQ(entries[1]->x(), bold);
  EXPECT_DOUBLE_EQ(entries[2]->x(), bold + 9);
  EXPECT_DOUBLE_EQ(entries[2]->width(), 84);
}

}  // namespace

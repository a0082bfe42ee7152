// The model picker's markup on its own: the frame (search box, conditional parts, keys and the
// highlight kept in view), the rail, the list's headings and model rows, and the header with its
// settings gear. Rows and states are written into ModelPickerState by the test, callbacks
// recorded; text widths come from the pane's face through QFontMetricsF.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <cmath>
#include <functional>
#include <memory>

#include "picker_view_fixture.h"

namespace picker_view_test {
namespace {

using pane_ui::ModelListItem;
using pane_ui::ModelListItems;

// Kind 1 is a heading, kind 0 a model and kind 2 a typed model id; the list picks what to show in
// a band by this number.
ModelListItem heading(QString title) {
  ModelListItem row;
  row.title = std::move(title);
  row.kind = 1;
  return row;
}

ModelListItem model_row(QString title, QString detail = QStringLiteral("Acme · 200K"),
                        int kind = 0) {
  ModelListItem row;
  row.title = std::move(title);
  row.detail = std::move(detail);
  row.kind = kind;
  return row;
}

// The desktop's key texts of the keys the picker takes.
const QString up_key = QString(QChar(0xF700));
const QString down_key = QString(QChar(0xF701));
const QString return_key = QString(QChar(0x0A));
const QString escape_key = QString(QChar(0x1B));
const QString backspace_key = QString(QChar(0x08));

// Adds the list's rows to the shared fixture, along with ways to find the items that the list has
// made for them. The pointers returned are null for rows that the list has not created.
class PickerViewTest : public PickerViewFixture {
 protected:
  // The same ModelListItems object is kept and given new contents, so a second call reaches the
  // list as a change of its rows and not as a new model. Tests that hold an entry across two calls
  // depend on this. The closing frame lays the rows out before anything is measured.
  void set_rows(std::vector<ModelListItem> rows) {
    if (!rows_) rows_ = std::make_unique<ModelListItems>();
    rows_->assign(std::move(rows));
    state().set_model_rows(rows_.get());
    frame();
  }
  // `count` model rows named "Model 0" ...
  void set_many_rows(int count) {
    std::vector<ModelListItem> rows;
    for (int i = 0; i < count; ++i)
      rows.push_back(model_row(QStringLiteral("Model %1").arg(i)));
    set_rows(std::move(rows));
  }
  QQuickItem* input() const { return part("search_input"); }
  QString typed() const { return read(input(), "text").toString(); }
  // The entry of the list's row `index` while it exists.
  QQuickItem* entry(int index) const {
    QQuickItem* list = part("model_list");
    QQuickItem* content = qvariant_cast<QQuickItem*>(list->property("contentItem"));
    for (QQuickItem* child : content->childItems()) {
      if (child->property("index").toInt() == index && child->property("list_width").isValid())
        return child;
    }
    return nullptr;
  }
  // Null for a heading, whose band holds a title and no model row.
  QQuickItem* row_of(int index) const { return loaded("model_row", entry(index)); }
  double content_y() const { return read(part("model_list"), "contentY").toDouble(); }

  std::unique_ptr<ModelListItems> rows_;
};

TEST_F(PickerViewTest, the_search_box_never_gets_a_negative_width) {
  struct Case {
    int picker_width;
    double box_width;
  };
  // The box is the picker less 44 for the rail and 16 for margins: 376 leaves 316. A width of 59
  // would leave -1 and 50 would leave -10, and both must give 0. The input is 36 narrower than the
  // box, again not below 0.
  for (const Case& c : {Case{376, 376 - 44 - 16}, Case{59, 0}, Case{50, 0}}) {
    SCOPED_TRACE(c.picker_width);
    show_picker(c.picker_width, 300);
    EXPECT_EQ(part("search_box")->width(), c.box_width);
    EXPECT_EQ(part("search_input")->width(), std::max(0.0, c.box_width - 36));
  }
}

TEST_F(PickerViewTest, typing_takes_the_header_and_places_away_and_shows_the_list) {
  show_picker();
  state().set_tab_title(QStringLiteral("OpenRouter"));
  state().set_selected_agent(2);
  // With the settings open the list area has no height, so the test can see a search bring the
  // list back.
  state().set_settings_open(true);
  set_many_rows(3);
  EXPECT_TRUE(exists("search_placeholder"));
  EXPECT_NE(loaded("provider_header"), nullptr);
  EXPECT_EQ(part("list_area")->height(), 0);

  // Recording starts after the setup, so only what the key raises is compared.
  record_callbacks();
  key(QStringLiteral("c"));
  EXPECT_EQ(raised, (Raised{"search_models c"}));
  EXPECT_EQ(loaded("provider_header"), nullptr);
  EXPECT_EQ(loaded("search_placeholder"), nullptr);
  // The search row alone above the list: 8 + 28 + 6.
  EXPECT_EQ(rect(part("list_area"), picker()).y(), 42);
  // The card is 420 high; 42 above the list and a margin of 8 below leave 370.
  EXPECT_EQ(part("list_area")->height(), 420 - 42 - 8);

  // Emptying the search brings the header back and, since settings_open is still set, hides the
  // list again.
  key(backspace_key);
  EXPECT_NE(loaded("provider_header"), nullptr);
  EXPECT_EQ(part("list_area")->height(), 0);
}

// A text pasted into the one-line search keeps its words, each line break a space.
TEST_F(PickerViewTest, a_pasted_line_break_is_a_space_in_the_search) {
  show_picker();
  set_many_rows(3);
  key(QStringLiteral("g"));
  // The carriage return and line feed together must give one space, not two.
  QGuiApplication::clipboard()->setText(QStringLiteral("pt\r\n5"));
  // Control is held down around the "v", so that it pastes instead of typing a letter, and is
  // released before the text is read.
  window().key(true, false, QStringLiteral("\x11"));
  key(QStringLiteral("v"));
  window().key(false, false, QStringLiteral("\x11"));
  frame();
  EXPECT_EQ(typed(), QStringLiteral("gpt 5"));
}

TEST_F(PickerViewTest, the_four_keys_raise_their_callbacks_and_leave_the_text) {
  show_picker();
  set_many_rows(3);
  state().set_selected_model_row(2);
  // Typed before recording starts, so its search callback stays out of the list; the text is there
  // to show that the four keys leave it alone.
  key(QStringLiteral("x"));
  record_callbacks();
  // A true result means that the picker took the key.
  for (const QString& name : {up_key, down_key, return_key, escape_key})
    EXPECT_TRUE(key(name)) << name.toStdString();
  EXPECT_EQ(raised,
            (Raised{"move_highlight -1", "move_highlight 1", "choose_model 2", "close_picker"}));
  EXPECT_EQ(typed(), QStringLiteral("x"));
  // Return with no highlight still asks, with -1.
  raised.clear();
  // The view does not filter the missing highlight out; choose_model() has to ignore a row of -1.
  state().set_selected_model_row(-1);
  key(return_key);
  EXPECT_EQ(raised, (Raised{"choose_model -1"}));
}

TEST_F(PickerViewTest, the_highlight_is_scrolled_to_the_nearer_edge) {
  show_picker();
  set_many_rows(40);
  QQuickItem* list = part("model_list");
  const double height = list->height();
  state().set_selected_model_row(30);
  frame();
  // Bands are 38 high, so row 30 ends at 1178. Coming from above, the list scrolls just far enough
  // to put that end on its bottom edge.
  EXPECT_EQ(content_y(), 30 * 38 + 38 - height);
  state().set_selected_model_row(29);  // already in view
  frame();
  EXPECT_EQ(content_y(), 30 * 38 + 38 - height);
  state().set_selected_model_row(2);
  frame();
  // Row 2 lies above the view, so its top, at 76, is brought to the top edge.
  EXPECT_EQ(content_y(), 2 * 38);
  // Clearing the highlight must not move the list.
  state().set_selected_model_row(-1);
  frame();
  EXPECT_EQ(content_y(), 2 * 38);
  // Only the rows in and near the view exist.
  EXPECT_EQ(entry(39), nullptr);
  // The wheel scrolls the list.
  window().wheel(centre(list), QPointF(0, -120));
  frame();
  EXPECT_GT(content_y(), 2 * 38);
}

// The opening frame makes only the rows in view; the two bands beyond the list's bottom edge that
// a wheel notch needs come on the toolkit's next turn.
TEST_F(PickerViewTest, the_opening_frame_makes_only_the_rows_in_view) {
  // The picker sits behind an inactive Loader so that the test decides when it is created and can
  // look at its very first frame.
  show(QStringLiteral("Item { property bool opened: false\n"
                      "  Loader { active: parent.opened\n"
                      "    sourceComponent: ModelPicker { objectName: 'picker'; width: 376; "
                      "height: 420 } } }"),
       400, 444);
  set_many_rows(40);
  write(root(), "opened", true);
  // Draws once without frame(), which would also let the toolkit's next turn run and make the
  // extra bands too early.
  pane_ui::render_surface(surface);  // the frame, before the toolkit's next turn
  QQuickItem* list = part("model_list");
  ASSERT_NE(list, nullptr);
  // Counts entries from row 0 up to the first one missing, which is enough while the list is at
  // its top.
  auto made = [&] {
    int count = 0;
    while (entry(count) != nullptr)
      ++count;
    return count;
  };
  const double height = list->height();
  ASSERT_GT(height, 38 * 3);
  // A row that is only partly in view still has to exist, so the division is rounded up.
  EXPECT_EQ(made(), int(std::ceil(height / 38)));
  frame();
  // 76 is two bands of 38, made beyond the bottom edge. Forty rows are far more than the card can
  // show, so the counts depend on the height and not on the number of rows.
  EXPECT_EQ(made(), int(std::ceil((height + 76) / 38)));
}

TEST_F(PickerViewTest, an_empty_list_shows_its_notice_through_the_list) {
  show_picker();
  state().set_list_empty_text(QStringLiteral("No models match “zz”."));
  frame();
  QQuickItem* notice = loaded("empty_list_notice");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(read(notice, "text").toString(), QStringLiteral("No models match “zz”."));
  // The notice is inset by 12 at each side and 8 at the top; its width is 376 less the rail's 44
  // and those 24, which is 308.
  EXPECT_EQ(rect(notice, part("list_area")), QRectF(12, 8, 376 - 44 - 24, notice->height()));
  set_many_rows(1);
  EXPECT_EQ(loaded("empty_list_notice"), nullptr);
  // Emptying a list that had rows must bring the notice back, not just a list that started empty.
  set_rows({});
  EXPECT_NE(loaded("empty_list_notice"), nullptr);
}

TEST_F(PickerViewTest, the_switch_note_takes_room_under_the_list_only_while_it_has_a_text) {
  show_picker();
  set_many_rows(2);
  const double full = part("list_area")->height();
  state().set_new_chat_notice(
      QStringLiteral("This chat is on Codex: choosing one of these starts a new chat."));
  frame();
  QQuickItem* note = loaded("switch_note");
  ASSERT_NE(note, nullptr);
  // The list gives up the note's own height and a gap of 6 above it, and gets both back when the
  // text is emptied.
  EXPECT_EQ(part("list_area")->height(), full - 6 - note->height());
  EXPECT_EQ(rect(part("switch_note_text"), note).x(), 12);
  EXPECT_EQ(rect(note, picker()).bottom(), 420 - 8);
  state().set_new_chat_notice(QString());
  frame();
  EXPECT_EQ(part("list_area")->height(), full);
}

// ---- the rail ----

TEST_F(PickerViewTest, the_favourites_star_is_filled_at_zero_and_selected_only_without_a_search) {
  // Two conditions are kept apart here. The star is filled while tab 0 is selected, but it counts
  // as active, in teal on a white face, only while nothing is typed.
  show_picker();
  QQuickItem* favourites = part("favourites_button");
  auto icon = [&] { return read(part("icon", favourites), "source").toString(); };
  EXPECT_TRUE(read(favourites, "active").toBool());
  EXPECT_TRUE(icon().contains(QStringLiteral("picker/star-filled?tint=0F6B66")));
  EXPECT_EQ(colour(part("face", favourites)), QColor(0xFF, 0xFF, 0xFF));
  key(QStringLiteral("a"));
  EXPECT_FALSE(read(favourites, "active").toBool());
  EXPECT_TRUE(icon().contains(QStringLiteral("picker/star-filled?tint=424242")));
  // With another tab selected the outline star is used; the typed letter is still there, so the
  // tint stays grey.
  state().set_selected_agent(1);
  frame();
  EXPECT_TRUE(icon().contains(QStringLiteral("picker/star?tint=424242")));
}

TEST_F(PickerViewTest, a_harness_click_selects_it_and_keeps_the_focus_in_the_search) {
  // The harnesses come from a ListModel in the markup, assigned when the root is complete, so no
  // bound picker is needed to fill the rail.
  show(QStringLiteral(
           "Item { ListModel { id: harnesses\n"
           "  ListElement { icon: 'picker/gear'; name: 'OpenRouter'; own_colours: false }\n"
           "  ListElement { icon: 'picker/star'; name: 'Codex'; own_colours: true } }\n"
           "  Component.onCompleted: ModelPickerState.agent_choices = harnesses\n"
           "  ModelPicker { objectName: 'picker'; width: 376; height: 420 } }"),
       400, 444);
  QMetaObject::invokeMethod(picker(), "start");
  frame();
  record_callbacks();
  QQuickItem* second = part("harness_button_1");
  ASSERT_NE(second, nullptr);
  // The second harness comes after the margin of 6 and two buttons of 32, each followed by a gap
  // of 4, so its top is at 78.
  EXPECT_EQ(rect(second, picker()), QRectF(6, 6 + 32 + 4 + 32 + 4, 32, 32));
  EXPECT_EQ(read(second, "hint").toString(), QStringLiteral("Codex"));
  // Focus is taken away first, so that finding it in the search box afterwards proves that the
  // click put it back.
  input()->setFocus(false);
  click(second);
  // Favourites is agent 0, so the harness button numbered 1 asks for agent 2.
  EXPECT_EQ(raised, (Raised{"select_agent 2"}));
  EXPECT_TRUE(input()->hasActiveFocus());
  // Selected while it is the chosen harness and nothing is typed; its own colours stay.
  state().set_selected_agent(2);
  frame();
  EXPECT_TRUE(read(second, "active").toBool());
  // An icon with its own colours gets no tint even when selected, unlike the gear of the other
  // button.
  EXPECT_FALSE(read(part("icon", second), "source").toString().contains(u"tint"));
  EXPECT_TRUE(read(part("icon", part("harness_button_0")), "source")
                  .toString()
                  .contains(u"picker/gear?tint=424242"));
}

// A rail of more harnesses than a low card's height: the chosen harness is in view as the picker
// opens, as the choice moves to the first and back to the last, and as the card grows and
// shrinks again.
TEST_F(PickerViewTest, a_rail_taller_than_the_card_keeps_the_chosen_harness_in_view) {
  show(QStringLiteral("Item { ListModel { id: harnesses\n"
                      "  ListElement { icon: 'picker/gear'; name: 'One'; own_colours: false }\n"
                      "  ListElement { icon: 'picker/gear'; name: 'Two'; own_colours: false }\n"
                      "  ListElement { icon: 'picker/gear'; name: 'Three'; own_colours: false }\n"
                      "  ListElement { icon: 'picker/gear'; name: 'Four'; own_colours: false }\n"
                      "  ListElement { icon: 'picker/gear'; name: 'Five'; own_colours: false }\n"
                      "  ListElement { icon: 'picker/gear'; name: 'Six'; own_colours: false }\n"
                      "  ListElement { icon: 'picker/gear'; name: 'Seven'; own_colours: false } }\n"
                      "  Component.onCompleted: ModelPickerState.agent_choices = harnesses\n"
                      "  ModelPicker { objectName: 'picker'; width: 160; height: 110 } }"),
       175, 182);
  // Seven harnesses make agent 7 the last one, shown by harness_button_6. It is chosen before the
  // start, so the opening itself has to bring it into view.
  state().set_selected_agent(7);
  QMetaObject::invokeMethod(picker(), "start");
  frame();
  QQuickItem* rail = part("rail_view");
  ASSERT_NE(rail, nullptr);
  // Makes sure that the rail really overflows; if everything fitted, the checks below would pass
  // without any scrolling.
  ASSERT_GT(read(rail, "contentHeight").toDouble(), rail->height() + 100);
  // True when the whole button lies within the rail, give or take half a pixel for rounding. A
  // button that does not exist counts as out of view.
  const auto in_rail = [&](const char* name) {
    QQuickItem* button = part(name);
    if (button == nullptr) return false;
    return rect(rail).adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect(button));
  };
  // The steps build on each other: each starts from the scroll position, the choice and the card
  // height that the one before it left.
  struct Step {
    const char* name;
    std::function<void()> change;
    const char* chosen;
  };
  const Step steps[] = {
      {"opened", [] {}, "harness_button_6"},
      {"the first chosen", [&] { state().set_selected_agent(1); }, "harness_button_0"},
      {"the last chosen", [&] { state().set_selected_agent(7); }, "harness_button_6"},
      {"a taller card", [&] { picker()->setHeight(300); }, "harness_button_6"},
      {"Favourites chosen", [&] { state().set_selected_agent(0); }, "favourites_button"},
      {"the last in a low card",
       [&] {
         state().set_selected_agent(7);
         picker()->setHeight(90);
       },
       "harness_button_6"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    frame();
    frame();
    EXPECT_TRUE(in_rail(step.chosen)) << step.chosen;
  }
}

TEST_F(PickerViewTest, without_harnesses_the_rail_holds_favourites_alone) {
  show_picker();
  EXPECT_EQ(part("harness_button_0"), nullptr);
  EXPECT_EQ(rect(part("favourites_button"), picker()), QRectF(6, 6, 32, 32));
  // The divider is the last pixel column of the 44 wide rail and runs over the full height of the
  // card.
  EXPECT_EQ(rect(part("rail_divider"), picker()), QRectF(43, 0, 1, 420));
}

// ---- the rows ----

TEST_F(PickerViewTest, names_stop_before_the_star_and_leave_room_for_the_picture_mark) {
  show_picker();
  const double list_width = 376 - 44;
  const QString long_name(80, QLatin1Char('M'));
  // A short name is as wide as its text. A long one stops at the list's width less 68, which is
  // 264, and gives up 18 more for the picture mark, leaving 246. An empty name takes no width but
  // still gets its mark.
  struct Case {
    QString title;
    bool images;
    double width;
  };
  const double short_width = pane_test::text_width(QStringLiteral("Haiku"), 12);
  for (const Case& c :
       {Case{QStringLiteral("Haiku"), false, short_width},
        Case{QStringLiteral("Haiku"), true, short_width}, Case{long_name, false, list_width - 68},
        Case{long_name, true, list_width - 68 - 18}, Case{QString(), true, 0}}) {
    // Gives each case its own number in the trace: "Haiku" is 50 without the mark and 51 with it,
    // the long name 800 and 801.
    SCOPED_TRACE(c.title.size() * 10 + c.images);
    ModelListItem row = model_row(c.title);
    row.accepts_images = c.images;
    set_rows({row});
    QQuickItem* name = part("name", row_of(0));
    EXPECT_NEAR(name->width(), c.width, 0.5);
    QQuickItem* mark = loaded("image_input_icon", row_of(0));
    EXPECT_EQ(mark != nullptr, c.images);
    if (mark) {
      // The name starts at 8 and the mark follows 5 after its end, so it stays beside a short name
      // instead of standing in a fixed column.
      EXPECT_NEAR(rect(mark, row_of(0)).x(), 8 + c.width + 5, 0.5);
    }
  }
  // The row is inset by 4 at each side of its band, so it is 8 narrower than the list.
  EXPECT_EQ(rect(row_of(0), entry(0)), QRectF(4, 0, list_width - 8, 38));
}

TEST_F(PickerViewTest, markers_follow_the_row) {
  show_picker();
  ModelListItem current = model_row(QStringLiteral("Sonnet"));
  current.current = true;
  current.favourite = true;
  set_rows({current, model_row(QStringLiteral("Use “x/y”"), QString(), 2)});
  const double list_width = 376 - 44;
  QQuickItem* star = loaded("favourite_star", row_of(0));
  ASSERT_NE(star, nullptr);
  // The list is 332 wide, so the star covers 274 to 298 and the check starts at 302, a gap of 4
  // between them.
  EXPECT_EQ(rect(star, row_of(0)), QRectF(list_width - 58, 7, 24, 24));
  EXPECT_EQ(star->opacity(), 1);
  QQuickItem* check = loaded("current_model_check", row_of(0));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(rect(check, row_of(0)), QRectF(list_width - 30, 11, 16, 16));
  EXPECT_EQ(read(part("name", row_of(0)), "font").value<QFont>().weight(), QFont::DemiBold);
  // A kind 2 row: no star, and its name still stops at W - 68.
  EXPECT_EQ(loaded("favourite_star", row_of(1)), nullptr);
  // The detail line keeps the same limit although this row has no star, so texts end at one edge
  // in all kinds of model row.
  EXPECT_EQ(part("detail", row_of(1))->width(), list_width - 68);
}

TEST_F(PickerViewTest, highlighted_and_hovered_rows_look_alike_and_pressed_ones_darker) {
  show_picker();
  set_rows({model_row(QStringLiteral("A")), model_row(QStringLiteral("B"))});
  state().set_selected_model_row(0);
  frame();
  EXPECT_EQ(colour(row_of(0)), QColor(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(colour(row_of(1)).alpha(), 0);
  hover(centre(row_of(1)) - QPointF(60, 0));
  EXPECT_EQ(colour(row_of(1)), QColor(0xF0, 0xF0, 0xF0));
  // Row 0 is already highlighted, so this also shows that the pressed colour wins over the
  // highlight's.
  window().mouse_press(centre(row_of(0)) - QPointF(60, 0), Qt::LeftButton);
  frame();
  EXPECT_EQ(colour(row_of(0)), QColor(0xE0, 0xE0, 0xE0));
  // Released again so that the button is not left held down when the test ends.
  window().mouse_release(centre(row_of(0)) - QPointF(60, 0), Qt::LeftButton);
  frame();
}

TEST_F(PickerViewTest, the_invisible_star_toggles_the_favourite_and_headings_take_no_clicks) {
  show_picker();
  set_rows({heading(QStringLiteral("Acme")), model_row(QStringLiteral("One"))});
  record_callbacks();
  // The star shows up with the pointer, so the pointer is moved off the rows first; otherwise the
  // opacity of 0 could not be checked.
  hover(QPointF(300, 100));  // away from the rows
  QQuickItem* star = loaded("favourite_star", row_of(1));
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(star->opacity(), 0);
  // Full transparency does not stop an item from taking clicks, and the click must reach the star
  // alone: one callback, with no choice of the row beneath.
  click(centre(star));
  EXPECT_EQ(raised, (Raised{"toggle_favourite 1"}));
  raised.clear();
  click(centre(entry(0)));
  EXPECT_TRUE(raised.empty());
  // Sixty to the left of the centre is well clear of the star, so this click belongs to the row.
  click(centre(row_of(1)) - QPointF(60, 0));
  EXPECT_EQ(raised, (Raised{"choose_model 1"}));
  // The heading's title sits 4 px above its band's bottom.
  QQuickItem* title = loaded("heading", entry(0));
  EXPECT_EQ(rect(title, entry(0)).bottom(), 34);
  EXPECT_EQ(colour(title), QColor(0x76, 0x76, 0x76));
}

// The star's hint anchor asks the window's bubble for its hint while the pointer rests on it, at
// the star's place in the window, and a press takes it away.
TEST_F(PickerViewTest, the_star_asks_for_its_hint_and_a_press_takes_it_away) {
  show_picker();
  set_rows({model_row(QStringLiteral("One"))});
  pane_ui::HintState& hint = *surface.window->globals().hint_state();
  QQuickItem* star = loaded("favourite_star", row_of(0));
  ASSERT_NE(star, nullptr);
  hover(centre(star));
  EXPECT_EQ(hint.text(), QStringLiteral("Add to Favourites"));
  // The anchor is compared with the star's rectangle in the window, since the bubble is placed
  // from window coordinates.
  EXPECT_EQ(QRectF(hint.anchor_x(), hint.anchor_y(), hint.anchor_width(), hint.anchor_height()),
            rect(star));
  // The text follows the row while the pointer stays.
  ModelListItem starred = model_row(QStringLiteral("One"));
  starred.favourite = true;
  // The rows change under a resting pointer. The star found earlier is used again below, so its
  // entry has to survive the change.
  set_rows({starred});
  EXPECT_EQ(hint.text(), QStringLiteral("Take out of Favourites"));
  window().mouse_press(centre(star), Qt::LeftButton);
  frame();
  EXPECT_FALSE(hint.shown());
  window().mouse_release(centre(star), Qt::LeftButton);
  frame();
}

TEST_F(PickerViewTest, a_heading_turning_into_a_model_row_keeps_its_band) {
  show_picker();
  set_rows({heading(QStringLiteral("Acme")), model_row(QStringLiteral("One"))});
  // Kept to compare the pointers afterwards: the list must reuse the entry and swap only what is
  // inside it.
  QQuickItem* first = entry(0);
  EXPECT_EQ(row_of(0), nullptr);
  set_rows({model_row(QStringLiteral("Zero")), model_row(QStringLiteral("One"))});
  EXPECT_EQ(entry(0), first);
  EXPECT_EQ(loaded("heading", first), nullptr);
  ASSERT_NE(row_of(0), nullptr);
  EXPECT_EQ(read(part("name", row_of(0)), "text").toString(), QStringLiteral("Zero"));
  // The band keeps its place and its height, so the rows below do not move when a heading becomes
  // a model.
  EXPECT_EQ(first->y(), 0);
  EXPECT_EQ(first->height(), 38);
}

// ---- the header ----

TEST_F(PickerViewTest, the_header_gear_exists_for_a_harness_and_asks_for_the_other_page) {
  show_picker();
  state().set_tab_title(QStringLiteral("Favourites"));
  frame();
  // Favourites has no settings of its own, so agent 0 gets a title but no gear.
  EXPECT_EQ(loaded("settings_toggle"), nullptr);
  EXPECT_EQ(part("header_title")->width(), 376 - 44 - 18);

  state().set_selected_agent(1);
  state().set_tab_title(QStringLiteral("Codex"));
  frame();
  QQuickItem* toggle = loaded("settings_toggle");
  ASSERT_NE(toggle, nullptr);
  QQuickItem* header = loaded("provider_header");
  // The gear is 24 wide and ends 6 before the right edge of the 332 wide header, which puts its
  // left side at 302.
  EXPECT_EQ(rect(toggle, header), QRectF(376 - 44 - 6 - 24, 0, 24, 24));
  EXPECT_EQ(header->height(), 24);
  QQuickItem* touch = part("toggle_touch", toggle);
  EXPECT_EQ(read(touch, "hint_text").toString(), QStringLiteral("Codex settings"));
  record_callbacks();
  click(touch);
  // A click only asks for the other page. With no handler to answer, settings_open stays false
  // until the test sets it, and the gear must not change by itself.
  EXPECT_EQ(raised, (Raised{"show_settings true"}));
  // Unanswered, the look stays; answered, it turns teal and offers the way back.
  EXPECT_EQ(colour(part("toggle_box", toggle)).alpha(), 255);  // hovered
  state().set_settings_open(true);
  frame();
  EXPECT_EQ(read(touch, "hint_text").toString(), QStringLiteral("Back to the models"));
  EXPECT_TRUE(read(part("toggle_icon", toggle), "source").toString().contains(u"tint=0F6B66"));
  raised.clear();
  // The same button now asks for the opposite, which shows that the value comes from
  // settings_open.
  click(touch);
  EXPECT_EQ(raised, (Raised{"show_settings false"}));
}

TEST_F(PickerViewTest, the_status_line_wraps_under_the_title) {
  show_picker();
  state().set_selected_agent(1);
  state().set_tab_title(QStringLiteral("Claude Code"));
  // Long enough to need a second line at this width, which the height check below relies on.
  state().set_tab_status_text(QStringLiteral(
      "Found Claude Code 2.1 on this computer, signed in with your subscription and ready."));
  frame();
  QQuickItem* header = loaded("provider_header");
  QQuickItem* note = loaded("provider_note");
  ASSERT_NE(note, nullptr);
  const double title_height = part("header_title")->height();
  EXPECT_EQ(rect(note, header).y(), title_height + 1);
  EXPECT_GT(note->height(), title_height);  // two lines of 11 px
  // The header grows with the wrapped note: the title, a gap of 1 and the note, with nothing added
  // below.
  EXPECT_EQ(header->height(), title_height + 1 + note->height());
  // The gear stays level with the title instead of being centred in the taller header.
  EXPECT_EQ(rect(loaded("settings_toggle"), header).y(), 0);
}

}  // namespace
}  // namespace picker_view_test

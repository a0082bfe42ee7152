// The Colors & Styles tab in the library window: its sections and hints, the role rows, the
// corners field and its change tracker, the choices, the palette popup and what is accessible;
// then the tab over the real styles model.
#include <QQmlContext>
#include <QQmlProperty>

#include <functional>
#include <tuple>
#include <vector>

#include "library_fixture.h"
#include "pane_ui/styles_model.hpp"

namespace library_test {
namespace {

using pane_ui::ColorRoleRowData;

// Checks the styles tab from both sides: what it draws for given window properties, and which
// callbacks it raises for clicks, typing and hovering. The fixture installs handlers that merely
// record, so in most tests nothing answers a pick and the test itself plays the host by setting
// properties. One later test attaches the styles model instead and follows picks through to the
// resulting look. Layout is read after a frame, since property changes reach the items there. The
// sample roles below cover an empty automatic value, a named automatic value and one color chosen
// by the user, at index 2.
std::vector<ColorRoleRowData> four_roles() {
  return {{.label = "Primary",
           .value = "",
           .palette_index = -1,
           .color = QColor(15, 107, 102),
           .automatic = true},
          {.label = "Secondary",
           .value = "Coral",
           .palette_index = -1,
           .color = QColor(240, 110, 90),
           .automatic = true},
          {.label = "Tertiary",
           .value = "Accent 3, lighter 40%",
           .palette_index = 36,
           .color = QColor(200, 200, 200),
           .automatic = false},
          {.label = "Text",
           .value = "",
           .palette_index = -1,
           .color = QColor(0, 0, 0),
           .automatic = true}};
}

class StylesTab : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    open(1080, 600);
    // These handlers write nothing back to the window. A choice therefore keeps the value the test
    // gave it, which lets a test tell a reported pick from an accepted one.
    library().corner_radius_changed.set_handler([this](double v) { corners.push_back(v); });
    library().shadow_picked.set_handler([this](int i) { shadows.push_back(i); });
    library().panels_picked.set_handler([this](int i) { panels.push_back(i); });
    library().use_template_corners.set_handler([this] { ++template_corners; });
    library().pick_role_color.set_handler(
        [this](int role, int column, int row) { picks.emplace_back(role, column, row); });
    // The tab is shown after the handlers are in place, so a report raised while it is being built
    // would be recorded too; the corners test relies on this when it expects none.
    library().set_current_tab(1);
    frame();
  }
  QQuickItem* tab() const { return instance("styles"); }
  void show_roles(std::vector<ColorRoleRowData> rows = four_roles()) {
    roles.assign(std::move(rows));
    // The window gets the address of the fixture's own list, so the rows stay valid for the whole
    // test body.
    library().set_color_roles(&roles);
    frame();
  }
  // Finds the rows by shape, as rectangles with a menu_open property, and orders them from top to
  // bottom because child order need not match the order on screen. The y values are relative to
  // the parent, so the sort relies on the rows sharing one. An index past the last row gives null.
  // The tree is walked again on every call, so the result is right even after the rows were
  // rebuilt.
  QQuickItem* role_row(int index) const {
    std::vector<QQuickItem*> rows;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (item->inherits("QQuickRectangle") && item->property("menu_open").isValid())
        rows.push_back(item);
      for (QQuickItem* child : item->childItems())
        walk(child);
    };
    walk(tab());
    std::sort(rows.begin(), rows.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    return index < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(index)] : nullptr;
  }
  QString text_of(const char* name) const { return read(part(name, tab()), "text").toString(); }

  pane_ui::RecordListModel<ColorRoleRowData> roles;
  std::vector<double> corners;
  std::vector<int> shadows;
  std::vector<int> panels;
  int template_corners = 0;
  std::vector<std::tuple<int, int, int>> picks;
};

TEST_F(StylesTab, fills_the_left_column_with_its_sections_and_role_box) {
  ASSERT_NE(tab(), nullptr);
  // The tab starts below the top 36 of the window and fills the rest: 600 − 36 = 564.
  EXPECT_EQ(rect(tab()), QRectF(0, 36, 500, 564));
  EXPECT_EQ(part("role_box", tab())->height(), 2);  // the border alone
  show_roles();
  // The width is the column's 500 less 16 on both sides; the height is four rows of 36 plus a
  // border of 1 above and below, 146.
  EXPECT_EQ(rect(part("role_box", tab()), tab()).size(), QSizeF(468, 146));
  EXPECT_EQ(rect(part("role_box", tab()), tab()).x(), 16);
  // Dividers on top of Corners, Shadow and Panels only, 16 in from either side.
  for (const char* section : {"corners_section", "shadow_section", "panels_section"}) {
    SCOPED_TRACE(section);
    QQuickItem* divider = nullptr;
    // The divider is recognized by its geometry, a child 1 high at x 16, so a section without one
    // leaves the pointer null and fails the assertion below.
    for (QQuickItem* child : part(section, tab())->childItems())
      if (child->height() == 1 && child->x() == 16) divider = child;
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->width(), 468);
    EXPECT_EQ(read(divider, "color").value<QColor>(), QColor("#E0E0E0"));
  }
  // The header's note ends at the row's right edge.
  QQuickItem* note = part("section_note", part("colors_section", tab()));
  // 484 is the column's 500 less the 16 margin.
  EXPECT_EQ(rect(note, tab()).right(), 484);
  EXPECT_EQ(read(note, "text").toString(), QStringLiteral("Theme colors and their shades"));
  // The segmented choices at their preferred width.
  QQuickItem* shadow = part("shadow_choice", tab());
  EXPECT_EQ(shadow->width(), read(shadow, "preferred_width").toDouble());
  EXPECT_EQ(rect(shadow, tab()).x(), 16);
}

TEST_F(StylesTab, hints_say_what_each_setting_gives) {
  struct Case {
    bool corners_automatic;
    QString corners_text;
    QString corners_hint;
  };
  // An empty template text gives the general sentence and a known one is named in it. Once the
  // corners are the user's own, the template text is ignored even though it is still set.
  for (const Case& c : std::vector<Case>{{true, "", "Automatic follows the template."},
                                         {true, "6 pt", "Automatic is 6 pt, from the template."},
                                         {false, "6 pt", "0 is square; 4 to 8 is subtle."}}) {
    library().set_corners_automatic(c.corners_automatic);
    library().set_corners_template_text(c.corners_text);
    frame();
    EXPECT_EQ(text_of("corners_hint"), c.corners_hint);
    // The link exactly while the corners are the user's own.
    EXPECT_EQ(part("template_corners_link", tab()) != nullptr, !c.corners_automatic);
  }
  library().set_shadow_template_text("small");
  for (const auto& [choice, hint] : std::vector<std::pair<int, QString>>{
           {0, "Automatic is small, from the template."}, {1, "Under panels and figures."}}) {
    library().set_shadow_choice(choice);
    frame();
    EXPECT_EQ(text_of("shadow_hint"), hint);
  }
  library().set_panels_template_text("filled");
  const QString automatic = QStringLiteral("Automatic is filled, from the template.");
  // Values outside the three choices, here -1 and 3, fall back to the Automatic sentence.
  for (const auto& [choice, hint] : std::vector<std::pair<int, QString>>{
           {-1, automatic},
           {0, automatic},
           {1, "Hairlines and white space; a tinted panel only for the item that stands out."},
           {2, "A panel behind every item."},
           {3, automatic}}) {
    SCOPED_TRACE(choice);
    library().set_panels_choice(choice);
    frame();
    EXPECT_EQ(text_of("panels_hint"), hint);
  }
}

TEST_F(StylesTab, the_link_sits_after_pt_and_returns_the_corners) {
  library().set_corners_automatic(false);
  frame();
  QQuickItem* link = part("template_corners_link", tab());
  ASSERT_NE(link, nullptr);
  QQuickItem* unit = part("corner_unit", tab());
  // The unit's text width is rounded up before the gap of 8 is added, so the link starts a whole
  // number of pixels after the unit.
  EXPECT_EQ(rect(link).x(), rect(unit).x() + std::ceil(unit->implicitWidth()) + 8);
  EXPECT_EQ(read(link, "text").toString(), QStringLiteral("Use the template's"));
  EXPECT_EQ(read(link, "font").value<QFont>().pixelSize(), 12);
  click(link);
  EXPECT_EQ(template_corners, 1);
}

TEST_F(StylesTab, a_row_click_toggles_its_menu_four_below_it) {
  // From closed, role 1 opens; when role 1 is already open, the same call closes it; when role 3
  // is open, the menu moves to role 1 without a closed state in between.
  for (const auto& [open_before, open_after] :
       std::vector<std::pair<int, int>>{{-1, 1}, {1, -1}, {3, 1}}) {
    SCOPED_TRACE(open_before);
    library().set_open_color_role(open_before);
    library().open_role_menu(1, 100);
    EXPECT_EQ(library().open_color_role(), open_after);
    // The position is set in all three cases, also when the call closes the menu: 100 + 4 = 104.
    EXPECT_EQ(library().color_menu_y(), 104);
  }
  library().set_open_color_role(-1);
  show_roles();
  // A real click must pass the row's bottom edge in window coordinates, which is its y plus the
  // row height of 36.
  click(role_row(1));
  EXPECT_EQ(library().open_color_role(), 1);
  EXPECT_EQ(library().color_menu_y(), rect(role_row(1)).y() + 36 + 4);
}

TEST_F(StylesTab, the_corners_field_shows_one_decimal_and_reports_settled_changes) {
  QQuickItem* field = part("corner_field", tab());
  frame();
  EXPECT_TRUE(corners.empty());  // nothing for the starting value
  // Rounding affects the shown text alone: 4.25 reads 4.3, while the handler receives 4.25
  // unrounded.
  library().set_corner_radius(4.25);
  frame();
  EXPECT_EQ(read(field, "text").toString(), QStringLiteral("4.3"));
  ASSERT_EQ(corners.size(), 1u);
  EXPECT_EQ(corners[0], 4.25);
  // Typed text stays as typed while the field has the focus.
  click(part("input", field));
  // The function is called by name, with the text wrapped in a QVariant, the type QML gives an
  // untyped parameter.
  QMetaObject::invokeMethod(field, "set_text", Q_ARG(QVariant, QStringLiteral("7.25")));
  frame();
  EXPECT_EQ(read(field, "text").toString(), QStringLiteral("7.25"));
  EXPECT_EQ(library().corner_radius(), 7.25);
  EXPECT_EQ(corners.back(), 7.25);
}

TEST_F(StylesTab, clicking_the_selected_segment_reports_it_again) {
  library().set_shadow_choice(2);
  frame();
  QQuickItem* small = nullptr;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (item->objectName() == QLatin1String("segment") &&
        read(item, "modelData").toString() == QLatin1String("Small"))
      small = item;
    for (QQuickItem* child : item->childItems())
      walk(child);
  };
  walk(part("shadow_choice", tab()));
  ASSERT_NE(small, nullptr);
  // Small is index 2 and is already selected, so neither click changes anything, yet both must be
  // reported.
  click(small);
  click(small);
  EXPECT_EQ(shadows, (std::vector<int>{2, 2}));
  // The host refusing a pick: the control shows the host's choice again.
  library().set_panels_choice(0);
  // The lambda calls itself through the captured variable, so after this assignment the recursion
  // uses the new body, which looks for Filled.
  walk = [&](QQuickItem* item) {
    if (item->objectName() == QLatin1String("segment") &&
        read(item, "modelData").toString() == QLatin1String("Filled"))
      small = item;
    for (QQuickItem* child : item->childItems())
      walk(child);
  };
  walk(part("panels_choice", tab()));
  click(small);
  EXPECT_EQ(panels, (std::vector<int>{2}));
  // The handler recorded the pick but left panels_choice at 0, so the control has to return to
  // Automatic rather than keep the clicked segment.
  EXPECT_EQ(read(part("panels_choice", tab()), "selected").toInt(), 0);
}

TEST_F(StylesTab, rows_show_swatch_name_value_pill_and_separator) {
  show_roles();
  const double w = 466;  // the tab's width − 34
  // The pill is as wide as its label at size 11, rounded up, plus 12.
  const double pill = std::ceil(text_width(QStringLiteral("Automatic"), 11)) + 12;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    QQuickItem* row = role_row(i);
    ASSERT_NE(row, nullptr);
    // Rows start inside the box's border of 1 and follow without gaps, so row 2 starts at 73.
    EXPECT_EQ(rect(row, part("role_box", tab())), QRectF(1, 36 * i + 1, w, 36));
    // The last row has no separator, as the box's border already closes it.
    EXPECT_EQ(part("separator", row)->isVisible(), i != 3);
    EXPECT_EQ(rect(part("swatch", row), row), QRectF(10, 9, 18, 18));
    EXPECT_EQ(read(part("swatch", row), "border.color").value<QColor>(), QColor("#1F000000"));
    // Row 2 holds the user's color, so it has no pill and its value is drawn in the darker text
    // color.
    const bool automatic = i != 2;
    EXPECT_EQ(part("pill", row)->isVisible(), automatic);
    QQuickItem* value = part("role_value", row);
    EXPECT_EQ(value->x(), 118);
    // The value starts at 118 and ends 8 before the pill, hence 118 + 8 = 126. Without a pill the
    // same sum with a pill width of 0 gives w − 156, which is 310.
    EXPECT_EQ(value->width(), automatic ? w - 30 - pill - 126 : w - 156);
    EXPECT_EQ(read(value, "color").value<QColor>(), QColor(automatic ? "#616161" : "#242424"));
    if (automatic) {
      EXPECT_EQ(rect(part("pill", row), row), QRectF(w - 30 - pill, 9, pill, 18));
    }
  }
  // Row 0 is automatic with an empty value, so a fixed sentence stands in for the missing name.
  EXPECT_EQ(read(part("role_value", role_row(0)), "text").toString(),
            QStringLiteral("The template's color"));
  EXPECT_EQ(read(part("role_value", role_row(1)), "text").toString(), QStringLiteral("Coral"));
  // The open row keeps its tint under the pointer; another row shows the hover grey.
  library().set_open_color_role(2);
  hover(centre(role_row(2)));
  EXPECT_EQ(read(role_row(2), "color").value<QColor>(), QColor("#E8F3F2"));
  hover(centre(role_row(1)));
  EXPECT_EQ(read(role_row(1), "color").value<QColor>(), QColor("#F0F0F0"));
}

TEST_F(StylesTab, the_popup_offers_automatic_and_the_palette_and_reports_picks) {
  show_roles();
  QVariantList colours;
  QStringList names;
  // Sixty entries fill ten columns and six rows. The hue steps by 6 and ends at 354, so no two
  // colors are the same.
  for (int i = 0; i < 60; ++i) {
    colours.append(QColor::fromHsv(i * 6, 200, 200));
    names.append(QStringLiteral("Colour %1").arg(i));
  }
  library().set_palette_colors(colours);
  library().set_palette_names(names);
  library().open_role_menu(1, 100);
  frame();
  QQuickItem* popup = instance("color_menu");
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(rect(popup), QRectF(126, 104, 251, 222));
  // The label names the color that Automatic would give, taken from the row's value, and the
  // colored border marks Automatic as the current choice.
  EXPECT_EQ(read(part("automatic_label", popup), "text").toString(),
            QStringLiteral("Automatic: Coral"));
  EXPECT_EQ(read(part("automatic_row", popup), "border.color").value<QColor>(), QColor("#0F6B66"));
  EXPECT_EQ(read(part("hint_line", popup), "text").toString(),
            QStringLiteral("Point at a color to see its name"));

  // Padding picks nothing and keeps it open.
  click(rect(popup).topLeft() + QPointF(4, 4));
  EXPECT_TRUE(picks.empty());
  ASSERT_NE(instance("color_menu"), nullptr);
  // The first cell lies 12 in from the popup's left edge and 48 below its top.
  const QPointF grid = rect(popup).topLeft() + QPointF(12, 48);
  hover(grid + QPointF(10, 10));
  EXPECT_EQ(read(part("hint_line", popup), "text").toString(), QStringLiteral("Colour 0"));
  click(grid + QPointF(10, 10));
  // Columns are reported from 1 and rows from 0, so the first cell is (1, 0). Column 0 is left for
  // Automatic, which the last pick below reports as (0, 0).
  EXPECT_EQ(picks.back(), std::make_tuple(1, 1, 0));
  EXPECT_EQ(instance("color_menu"), nullptr);  // a pick closes it

  // The user's colour: its cell ringed, "Automatic" plain and grey-bordered.
  library().open_role_menu(2, 100);
  frame();
  popup = instance("color_menu");
  // This role has a color of its own, so its value is not what Automatic would give and the label
  // leaves it out.
  EXPECT_EQ(read(part("automatic_label", popup), "text").toString(), QStringLiteral("Automatic"));
  EXPECT_EQ(read(part("automatic_row", popup), "border.color").value<QColor>(), QColor("#D1D1D1"));
  // Cells repeat every 23, with 3 more added on the way down to the last row. This point is the
  // tenth column and sixth row, reported as (10, 5). The earlier grid origin still holds because
  // the menu opens at the same height.
  click(grid + QPointF(9 * 23 + 10, 5 * 23 + 3 + 10));
  EXPECT_EQ(picks.back(), std::make_tuple(2, 10, 5));
  library().open_role_menu(0, 100);
  frame();
  click(part("automatic_row", instance("color_menu")));
  EXPECT_EQ(picks.back(), std::make_tuple(0, 0, 0));

  // Near the bottom the popup stays 12 above the window's edge.
  library().open_role_menu(3, 560);
  frame();
  // 234 is the popup's height of 222 plus the margin of 12, so it sits at 366 instead of the 564
  // asked for.
  EXPECT_EQ(rect(instance("color_menu")).y(), 600 - 234);
  // The catcher closes it without a pick.
  click(QPointF(900, 50));
  EXPECT_EQ(instance("color_menu"), nullptr);
  // The three picks are the two cells and the Automatic row; the click on the padding and the one
  // outside added none.
  EXPECT_EQ(picks.size(), 3u);
}

TEST_F(StylesTab, only_the_texts_rows_and_the_entry_box_are_accessible) {
  show_roles({four_roles()[0], four_roles()[2]});
  QStringList spoken;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    // An invisible item ends the walk for its whole subtree, so the hidden pill of a role with its
    // own color is not collected.
    if (!item->isVisible()) return;
    // Accessible is an attached property, so its name can be resolved only with the item's QML
    // context. Role 0 means that no role was set.
    QQmlProperty role(item, QStringLiteral("Accessible.role"), qmlContext(item));
    QQmlProperty ignored(item, QStringLiteral("Accessible.ignored"), qmlContext(item));
    if (role.isValid() && role.read().toInt() != 0 && !ignored.read().toBool())
      spoken.append(QQmlProperty(item, QStringLiteral("Accessible.name"), qmlContext(item))
                        .read()
                        .toString());
    for (QQuickItem* child : item->childItems())
      walk(child);
  };
  library().set_corners_automatic(true);
  frame();
  walk(tab());
  // The order is that of the item tree. Primary is followed by its pill's "Automatic" and Tertiary
  // is not; swatches, dividers and separators do not appear. The lone "0" is the entry box with
  // its starting radius.
  EXPECT_EQ(spoken, (QStringList{"Colors",
                                 "Theme colors and their shades",
                                 "Primary",
                                 "The template's color",
                                 "Automatic",
                                 "Tertiary",
                                 "Accent 3, lighter 40%",
                                 "Corners",
                                 "0",
                                 "pt",
                                 "Automatic follows the template.",
                                 "Shadow",
                                 "Automatic",
                                 "None",
                                 "Small",
                                 "Medium",
                                 "Large",
                                 "Automatic follows the template.",
                                 "Panels",
                                 "Automatic",
                                 "Outlines",
                                 "Filled",
                                 "Automatic follows the template."}));
}

// The tab over the styles model: the window follows every pick, and Reset brings Automatic back.
TEST_F(StylesTab, the_model_answers_the_tab) {
  std::vector<pane_ui::StylesRequest> requests;
  auto styles = pane_ui::attach_styles(
      library(), [&](pane_ui::StylesRequest request) { requests.push_back(request); });
  corvella::core::ThemePalette theme{};
  // The red part differs for each entry, so the theme colors can be told apart; with ten entries
  // it ends at 220, within a byte.
  for (std::size_t i = 0; i < theme.size(); ++i)
    theme[i] = corvella::core::Rgb{static_cast<std::uint8_t>(20 * i + 40), 100, 160};
  pane_ui::open_styles_state(*styles, {}, theme);
  pane_ui::store_template_look(
      *styles, pane_ui::TemplateLook{.colors = {}, .corner = 6, .filled = false, .shadow = 1});
  frame();
  // The model passes the template's corner to the window while the corners are automatic, and a
  // whole number is shown without a decimal.
  EXPECT_EQ(read(part("corner_field", tab()), "text").toString(), QStringLiteral("6"));

  click(role_row(0));
  QQuickItem* popup = instance("color_menu");
  ASSERT_NE(popup, nullptr);
  // The point lies four cells of 23 to the right in the first row, which is the fifth theme color.
  click(rect(popup).topLeft() + QPointF(12 + 23 * 4 + 10, 48 + 10));  // Accent 1
  EXPECT_EQ(read(part("role_value", role_row(0)), "text").toString(), QStringLiteral("Accent 1"));
  EXPECT_FALSE(read(part("pill", role_row(0)), "visible").toBool());
  EXPECT_TRUE(library().look_modified());

  QQuickItem* field = part("corner_field", tab());
  click(part("input", field));
  QMetaObject::invokeMethod(field, "set_text", Q_ARG(QVariant, QStringLiteral("12")));
  frame();
  // The typed text has gone from the field through the model into the current look, and that also
  // ends the automatic state of the corners.
  EXPECT_EQ(library().current_look().corner_radius, 12);
  EXPECT_FALSE(library().corners_automatic());

  library().panels_picked(2);
  frame();
  EXPECT_TRUE(library().current_look().filled_panels);
  EXPECT_EQ(text_of("panels_hint"), QStringLiteral("A panel behind every item."));

  library().reset_to_template();
  frame();
  EXPECT_FALSE(library().look_modified());
  EXPECT_TRUE(read(part("pill", role_row(0)), "visible").toBool());
  EXPECT_EQ(library().current_look().corner_radius, 6);
  // The sentence says outlines because the stored template look has filled set to false.
  EXPECT_EQ(text_of("panels_hint"), QStringLiteral("Automatic is outlines, from the template."));
  EXPECT_EQ(read(field, "value").toDouble(), 6);  // its typed text stays while it has the focus
}

}  // namespace
}  // namespace library_test

namespace library_test {
namespace {
TEST_F(StylesTab, typing_into_the_corners_field_sets_the_radius) {
  QQuickItem* field = part("corner_field", tab());
  // The click lands 2 in from the input's right edge, which puts the cursor behind the starting
  // "0"; the typed digits are then appended to it.
  click(rect(part("input", field)).topRight() + QPointF(-2, 13));
  EXPECT_TRUE(read(field, "input_focused").toBool());
  key(QStringLiteral("1"));
  key(QStringLiteral("2"));
  frame();
  // The leading zero stays because the text is not rewritten while the field has the focus; the
  // radius is the parsed number, 12.
  EXPECT_EQ(read(field, "text").toString(), QStringLiteral("012"));
  EXPECT_EQ(library().corner_radius(), 12);
  ASSERT_FALSE(corners.empty());
  // The last report alone is compared, since the first digit may have been reported by itself.
  EXPECT_EQ(corners.back(), 12);
}
}  // namespace
}  // namespace library_test

namespace library_test {
namespace {
// Role values and the template's texts come from a received deck: markup in them stays text.
TEST_F(StylesTab, texts_from_the_deck_show_as_plain_text) {
  const QString markup = QStringLiteral("<b>Bold</b> <img src=\"http://127.0.0.1/x.png\">");
  std::vector<ColorRoleRowData> rows = four_roles();
  // Row 1 is automatic, so this one value shows up both in the row and in the popup's "Automatic:
  // ..." label.
  rows[1].value = markup;
  show_roles(rows);
  // The corners hint quotes the template's text only while the corners are automatic.
  library().set_corners_automatic(true);
  library().set_corners_template_text(markup);
  library().open_role_menu(1, 100);
  frame();
  for (QQuickItem* text : {part("role_value", role_row(1)), part("corners_hint", tab()),
                           part("automatic_label", instance("color_menu"))}) {
    // 0 is Qt's PlainText. With automatic detection, Text could take the string for markup, style
    // it and try to load the image.
    EXPECT_EQ(read(text, "textFormat").toInt(), 0);
    // The hint and the label put the value inside a longer text, so the check is for containment
    // rather than equality.
    EXPECT_TRUE(read(text, "text").toString().contains(markup));
  }
}
}  // namespace
}  // namespace library_test

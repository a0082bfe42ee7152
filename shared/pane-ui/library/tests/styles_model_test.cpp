// The Colors & Styles model: what the window shows of the user's choices and the template's look,
// the changes the callbacks make, what they save through the queue and when they do nothing.
#include <string>
#include <variant>
#include <vector>

#include "library_fixture.h"
#include "pane_ui/styles_model.hpp"

namespace library_test {
namespace {

namespace core = corvella::core;
using pane_ui::StylesRequest;

// A deck's theme: Dark 1 black, Light 1 white, the rest middle tones (so every shade step of an
// accent is a lighter or darker one of the middle class).
core::ThemePalette middle_theme() {
  // The order is Dark 1, Light 1, Dark 2, Light 2, then Accents 1 to 6, so Accent 1 is at index 4
  // and Accent 2 at index 5. The tests rely on these positions when they replace a colour or work
  // out a palette cell.
  return {core::Rgb{0, 0, 0},       core::Rgb{255, 255, 255}, core::Rgb{68, 84, 106},
          core::Rgb{231, 230, 230}, core::Rgb{68, 114, 196},  core::Rgb{237, 125, 49},
          core::Rgb{165, 165, 165}, core::Rgb{255, 192, 0},   core::Rgb{91, 155, 213},
          core::Rgb{112, 173, 71}};
}

// Names colours for roles 0 and 1 only. Roles 2 and 3 are left out on purpose by the tests' terms:
// they show what a role falls back to when the template says nothing about it.
pane_ui::TemplateLook template_look() {
  return pane_ui::TemplateLook{
      .colors = {{.text = QStringLiteral("Deep teal"), .role = 0, .rgb = {15, 107, 102}},
                 {.text = QStringLiteral("Coral"), .role = 1, .rgb = {240, 110, 90}}},
      .corner = 6.0f,
      .filled = true,
      .shadow = 1};
}

class StylesModel : public LibraryFixture {
 protected:
  // The window has to be open before the styles are attached to it. The callback stands in for the
  // program's queue: it only records each request, in order, and nothing answers it.
  void SetUp() override {
    LibraryFixture::SetUp();
    open();
    styles = pane_ui::attach_styles(library(),
                                    [this](StylesRequest request) { requests.push_back(request); });
  }
  void open_state(pane_ui::StyleChoices saved = {}, core::ThemePalette theme = middle_theme()) {
    pane_ui::open_styles_state(*styles, std::move(saved), theme);
  }
  // Dereferences the row without a check, so the index must be one of the four roles, 0 to 3.
  pane_ui::ColorRoleRowData role(int index) const { return *styles->role_rows.row(index); }
  // Counts over the whole test, since the list of requests is never cleared, and leaves out the
  // requests to read the template's look.
  int saves() const {
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
      return std::holds_alternative<pane_ui::SaveStyleChoices>(r);
    }));
  }

  std::shared_ptr<pane_ui::StylesSession> styles;
  std::vector<StylesRequest> requests;
};

TEST_F(StylesModel, fills_the_palette_roles_and_defaults_without_a_template_look) {
  open_state();
  // Ten theme colours in six rows. A cell's index is row * 10 + column, so 35 is row 3, column 5,
  // which is Accent 2 in its third shade.
  EXPECT_EQ(library().palette_colors().size(), 60);
  EXPECT_EQ(library().palette_names().value(35), QStringLiteral("Accent 2, lighter 40%"));
  EXPECT_EQ(library().palette_colors().value(4).value<QColor>(), QColor(68, 114, 196));
  ASSERT_EQ(library().color_roles(), &styles->role_rows);
  ASSERT_EQ(styles->role_rows.count(), 4);
  // Without a template look the roles take theme colours: Accents 1 to 3 for the first three and
  // Dark 1 for the text. An empty value and a palette index of -1 mark them as not chosen by the
  // user.
  const std::vector<std::pair<QString, QColor>> expected{{"Primary", QColor(68, 114, 196)},
                                                         {"Secondary", QColor(237, 125, 49)},
                                                         {"Tertiary", QColor(165, 165, 165)},
                                                         {"Text", QColor(0, 0, 0)}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(role(i).label, expected[i].first);
    EXPECT_EQ(role(i).color, expected[i].second);
    EXPECT_TRUE(role(i).value.isEmpty());
    EXPECT_EQ(role(i).palette_index, -1);
    EXPECT_TRUE(role(i).automatic);
  }
  EXPECT_TRUE(library().corners_automatic());
  EXPECT_TRUE(library().corners_template_text().isEmpty());
  EXPECT_TRUE(library().shadow_template_text().isEmpty());
  EXPECT_TRUE(library().panels_template_text().isEmpty());
  EXPECT_FALSE(library().look_modified());
  EXPECT_EQ(library().current_look().background, QColor(255, 255, 255));
  EXPECT_FALSE(library().current_look().filled_panels);
}

TEST_F(StylesModel, the_template_look_gives_automatic_values_and_texts) {
  open_state();
  pane_ui::store_template_look(*styles, template_look());
  EXPECT_EQ(role(0).value, QStringLiteral("Deep teal"));
  EXPECT_EQ(role(0).color, QColor(15, 107, 102));
  EXPECT_TRUE(role(0).automatic);
  // The template look has no entry for this role, so it still has no text of its own.
  EXPECT_TRUE(role(2).value.isEmpty());
  EXPECT_EQ(library().corner_radius(), 6.0);
  EXPECT_EQ(library().corners_template_text(), QStringLiteral("6 pt"));
  EXPECT_EQ(library().shadow_template_text(), QStringLiteral("small"));
  EXPECT_EQ(library().panels_template_text(), QStringLiteral("filled"));
  EXPECT_EQ(library().current_look().shadow, 1);
  EXPECT_TRUE(library().current_look().filled_panels);
  EXPECT_EQ(library().current_look().accent_2, QColor(240, 110, 90));
  // Showing what the template holds is not a choice by the user, so nothing goes to the queue.
  EXPECT_EQ(saves(), 0);
}

TEST_F(StylesModel, a_stored_shade_reads_as_its_palette_cell_or_falls_back) {
  // Accent 2, lighter 40% is a step of a middle Accent 2: slot 6, shade 3.
  pane_ui::StyleChoices saved;
  saved.colors[1] = QStringLiteral("Accent 2, lighter 40%");
  open_state(saved);
  pane_ui::store_template_look(*styles, template_look());
  EXPECT_EQ(role(1).palette_index, 35);
  EXPECT_FALSE(role(1).automatic);
  EXPECT_EQ(role(1).value, QStringLiteral("Accent 2, lighter 40%"));
  EXPECT_EQ(role(1).color, library().palette_colors().value(35).value<QColor>());
  EXPECT_TRUE(library().look_modified());

  // On a dark Accent 2 the lighter steps are 90% … 50%: 40% is none of them.
  core::ThemePalette dark = middle_theme();
  // Index 5 is Accent 2. The shade steps offered depend on how light the colour is, so the same
  // stored name can match a cell in one theme and none in another.
  dark[5] = core::Rgb{20, 10, 5};
  open_state(saved, dark);
  pane_ui::store_template_look(*styles, template_look());
  EXPECT_EQ(role(1).palette_index, -1);
  // The stored name matches no cell of this theme, so the role shows the template's entry and
  // counts as automatic.
  EXPECT_EQ(role(1).value, QStringLiteral("Coral"));
  EXPECT_TRUE(role(1).automatic);

  // Names that are no palette shade pass over to the template too.
  for (const char* text : {"Hyperlink", "Accent 9", "nonsense", "Accent 2, lighter 41%"}) {
    SCOPED_TRACE(text);
    pane_ui::StyleChoices odd;
    odd.colors[1] = QString::fromLatin1(text);
    open_state(odd);
    // The last name differs from a real step by one percent, so names have to match exactly and
    // are not rounded to the nearest shade.
    EXPECT_TRUE(role(1).automatic);
  }
}

TEST_F(StylesModel, callbacks_change_save_and_show_the_choices) {
  open_state();
  pane_ui::store_template_look(*styles, template_look());
  library().set_template_notice(QStringLiteral("The template changed."));

  // 48 is the largest radius: the 100 is cut to it before it is shown and saved. A real change
  // also clears the template notice.
  library().corner_radius_changed(100.0);
  EXPECT_EQ(library().corner_radius(), 48.0);
  EXPECT_FALSE(library().corners_automatic());
  EXPECT_TRUE(library().template_notice().isEmpty());
  ASSERT_EQ(saves(), 1);
  EXPECT_EQ(std::get<pane_ui::SaveStyleChoices>(requests.back()).choices.corner, 48.0f);

  library().corner_radius_changed(48.005);  // within 0.01: nothing changes, nothing is saved
  EXPECT_EQ(saves(), 1);

  library().shadow_picked(3);
  EXPECT_EQ(library().shadow_choice(), 3);
  // Choice 0 means the template's own shadow, so the explicit choices are shifted by one: choice 3
  // gives shadow 2.
  EXPECT_EQ(library().current_look().shadow, 2);
  library().shadow_picked(0);  // back to the template's shadow
  EXPECT_EQ(library().shadow_choice(), 0);
  EXPECT_EQ(library().current_look().shadow, 1);

  library().panels_picked(1);
  EXPECT_EQ(library().panels_choice(), 1);
  // The template asks for filled panels, so this shows that an explicit choice wins over it.
  EXPECT_FALSE(library().current_look().filled_panels);

  // The arguments are role, colour and shade. The colour counts from 1 and 0 means Automatic, so
  // colour 10 at shade 5 is cell 5 * 10 + 10 - 1 = 59.
  library().pick_role_color(0, 10, 5);
  EXPECT_EQ(role(0).value, QStringLiteral("Accent 6, darker 50%"));
  EXPECT_EQ(role(0).palette_index, 59);
  library().pick_role_color(0, 0, 0);  // Automatic
  EXPECT_EQ(role(0).value, QStringLiteral("Deep teal"));
  library().pick_role_color(7, 1, 1);   // no such role
  library().pick_role_color(-3, 5, 9);  // counts as role 0, shade held to 5
  // Colour 5 with the shade 9 cut to 5 is cell 5 * 10 + 5 - 1 = 54. The call for role 7 is
  // dropped, while a negative role is raised to 0.
  EXPECT_EQ(role(0).palette_index, 54);

  library().use_template_corners();
  EXPECT_TRUE(library().corners_automatic());
  EXPECT_EQ(library().corner_radius(), 6.0);

  library().reset_to_template();
  EXPECT_FALSE(library().look_modified());
  EXPECT_EQ(std::get<pane_ui::SaveStyleChoices>(requests.back()).choices, pane_ui::StyleChoices{});
  // Taken after the first reset, because that one does save: it sends the default choices.
  const int before = saves();
  library().reset_to_template();  // nothing left to reset
  EXPECT_EQ(saves(), before);
}

TEST_F(StylesModel, opening_the_tab_asks_for_the_look_and_waits_for_the_state) {
  library().tab_changed(1);
  EXPECT_EQ(library().message(), QStringLiteral("Reading this presentation's template…"));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<pane_ui::ReadTemplateLook>(requests[0]));
  library().tab_changed(0);
  EXPECT_EQ(requests.size(), 1u);

  // Without a state a look is dropped and the callbacks do nothing.
  pane_ui::store_template_look(*styles, template_look());
  library().shadow_picked(2);
  EXPECT_FALSE(styles->state.has_value());
  EXPECT_EQ(saves(), 0);

  open_state();
  EXPECT_TRUE(library().message().isEmpty());
  library().tab_changed(1);
  EXPECT_TRUE(library().message().isEmpty());
  // Each visit to the tab asks for the look again, but the waiting message appears only while
  // there is no state. The total of two also shows that nothing else was sent in between.
  EXPECT_EQ(requests.size(), 2u);
}

TEST_F(StylesModel, callbacks_outlive_their_session_harmlessly) {
  open_state();
  // Drops the fixture's own reference while the window keeps its callbacks. If one of them kept
  // the session alive, the switch to tab 1 below would still add a request.
  styles.reset();
  library().shadow_picked(2);
  library().tab_changed(1);
  EXPECT_TRUE(requests.empty());
}

}  // namespace
}  // namespace library_test

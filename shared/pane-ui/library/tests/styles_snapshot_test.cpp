// Colors & Styles at 144 DPI against committed pictures: the tab with the preview, a role's
// palette popup open, and filled panels with a shadow.
#include <QImage>

#include "../../platform/tests/snapshot_compare.h"
#include "library_fixture.h"
#include "pane_ui/styles_model.hpp"

namespace library_test {
namespace {

namespace core = corvella::core;

// Drives the styles tab through the styles model and compares the drawn surface with one stored
// picture per case. SetUp opens the window, attaches the model, gives it a theme and then a
// template look, and switches to the tab, so a test starts from that template's look. A test then
// calls the window's callbacks directly and hands over to expect_picture, which draws a frame
// first so that the changes are in the pixels it compares.
class StylesSnapshots : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    open(1080, 700, 1.5);
    styles = pane_ui::attach_styles(library(), [](pane_ui::StylesRequest) {});
    const core::ThemePalette theme{core::Rgb{36, 36, 36},   core::Rgb{255, 255, 255},
                                   core::Rgb{31, 56, 100},  core::Rgb{238, 236, 225},
                                   core::Rgb{15, 107, 102}, core::Rgb{232, 106, 75},
                                   core::Rgb{242, 178, 51}, core::Rgb{91, 155, 213},
                                   core::Rgb{112, 48, 160}, core::Rgb{112, 173, 71}};
    pane_ui::open_styles_state(*styles, {}, theme);
    pane_ui::store_template_look(
        *styles,
        pane_ui::TemplateLook{
            .colors = {{.text = QStringLiteral("Deep teal"), .role = 0, .rgb = {15, 107, 102}}},
            .corner = 6,
            .filled = false,
            .shadow = 1});
    library().set_current_tab(1);
    frame();
  }
  void expect_picture(const char* name) {
    frame();
    // The QImage wraps the surface's pixels without copying them, so the surface must stay
    // unchanged until the comparison is done.
    const QImage rendered(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
                          int(surface.height), QImage::Format_ARGB32_Premultiplied);
    pane_snapshot::expect_matches(
        rendered, QStringLiteral(PANE_LIBRARY_SNAPSHOT_DIR "/") + name + QStringLiteral(".png"),
        QStringLiteral(PANE_LIBRARY_SNAPSHOT_OUT_DIR), QString::fromLatin1(name));
  }
  std::shared_ptr<pane_ui::StylesSession> styles;
};

TEST_F(StylesSnapshots, the_tab_with_its_preview) {
  expect_picture("library-styles");
}

TEST_F(StylesSnapshots, a_role_s_palette_open) {
  library().pick_role_color(1, 7, 2);
  // The argument is the bottom edge of role 1's row; its last term, 72, is two rows of 36. The sum
  // is 146, and the popup opens 4 below it, at 150.
  library().open_role_menu(1, 36 + 14 + 16 + 8 + 72);
  expect_picture("library-styles-palette");
}

TEST_F(StylesSnapshots, filled_panels_with_a_large_shadow) {
  library().panels_picked(2);
  // Choices count from Automatic as 0, so 4 is Large here and the 2 above is Filled.
  library().shadow_picked(4);
  library().corner_radius_changed(14);
  expect_picture("library-styles-filled");
}

}  // namespace
}  // namespace library_test

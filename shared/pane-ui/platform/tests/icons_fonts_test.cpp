// Icons by id (drawn from their SVG at the asked size, replaced by registration, never read from
// outside the icon folder) and the project's fonts.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>

#include "pane_ui/icons.h"
#include "pane_ui/pane_platform.h"

namespace {

TEST(Icons, are_drawn_at_the_asked_size_from_their_drawings) {
  pane_ui::install_pane_platform();
  const QImage small = pane_ui::icon_image(QStringLiteral("gallery/check"), QSize(16, 16));
  const QImage large = pane_ui::icon_image(QStringLiteral("gallery/check"), QSize(48, 48));
  ASSERT_EQ(small.size(), QSize(16, 16));
  ASSERT_EQ(large.size(), QSize(48, 48));
  // The circle's teal at its rim, transparent outside it.
  EXPECT_EQ(QColor(large.pixel(24, 3)).name(), u"#0f6b66"_qs);
  EXPECT_EQ(qAlpha(large.pixel(0, 0)), 0);
  // Without a size: the drawing's own.
  EXPECT_EQ(pane_ui::icon_image(QStringLiteral("gallery/check"), QSize()).size(), QSize(16, 16));
}

TEST(Icons, registered_drawings_replace_cached_pictures_and_unknown_ids_give_none) {
  pane_ui::install_pane_platform();
  const QString id = QStringLiteral("test/square");
  EXPECT_TRUE(pane_ui::icon_image(id, QSize(8, 8)).isNull());
  pane_ui::register_icon(id, R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">
    <rect width="8" height="8" fill="#FF0000"/></svg>)");
  EXPECT_EQ(QColor(pane_ui::icon_image(id, QSize(8, 8)).pixel(4, 4)).name(), u"#ff0000"_qs);
  pane_ui::register_icon(id, R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">
    <rect width="8" height="8" fill="#0000FF"/></svg>)");
  EXPECT_EQ(QColor(pane_ui::icon_image(id, QSize(8, 8)).pixel(4, 4)).name(), u"#0000ff"_qs);

  // A tint draws the drawing as a mask in one colour; a tint that is no colour leaves it as drawn.
  EXPECT_EQ(QColor(pane_ui::icon_image(id + u"?tint=0F6B66"_qs, QSize(8, 8)).pixel(4, 4)).name(),
            u"#0f6b66"_qs);
  EXPECT_EQ(QColor(pane_ui::icon_image(id + u"?tint=teal"_qs, QSize(8, 8)).pixel(4, 4)).name(),
            u"#0000ff"_qs);
  EXPECT_TRUE(
      pane_ui::icon_image(QStringLiteral("../platform/qml/Gallery?tint=0F6B66"), QSize(8, 8))
          .isNull());
  EXPECT_TRUE(pane_ui::icon_image(QStringLiteral("../platform/qml/Gallery"), QSize(8, 8)).isNull());
  EXPECT_TRUE(pane_ui::icon_image(QStringLiteral("/etc/passwd"), QSize(8, 8)).isNull());
  pane_ui::register_icon(QStringLiteral("test/broken"), "<svg");
  EXPECT_TRUE(pane_ui::icon_image(QStringLiteral("test/broken"), QSize(8, 8)).isNull());
}

}  // namespace

namespace {

TEST(ProjectFonts, give_the_windows_face_names_their_metric_compatible_faces) {
  pane_ui::install_pane_platform();
  // Only the project's font folders are read (the system's other faces would change widths).
  EXPECT_FALSE(QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")));
  EXPECT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Calibri")));
  struct Case {
    const char* asked;
    const char* face;
  };
  for (const Case c :
       {Case{"Segoe UI", "Noto Sans"}, Case{"Calibri", "Carlito"}, Case{"Cambria", "Caladea"}}) {
    SCOPED_TRACE(c.asked);
    ASSERT_TRUE(QFontDatabase::hasFamily(QString::fromLatin1(c.face)));
    QFont asked(QString::fromLatin1(c.asked));
    QFont face(QString::fromLatin1(c.face));
    asked.setPixelSize(12);
    face.setPixelSize(12);
    const QString text = QStringLiteral("Chart handles");
    EXPECT_DOUBLE_EQ(QFontMetricsF(asked).horizontalAdvance(text),
                     QFontMetricsF(face).horizontalAdvance(text));
  }
}

}  // namespace

// The library window at 144 DPI against committed pictures: the gallery's six components with
// nothing picked.
#include <QImage>

#include "../../platform/tests/snapshot_compare.h"
#include "library_fixture.h"

namespace library_test {
namespace {

class LibrarySnapshots : public LibraryFixture {
 protected:
  void expect_picture(const char* name) {
    // The image wraps the surface's pixels without copying them, so nothing may draw to the
    // surface before the comparison is done.
    const QImage rendered(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
                          int(surface.height), QImage::Format_ARGB32_Premultiplied);
    pane_snapshot::expect_matches(
        rendered, QStringLiteral(PANE_LIBRARY_SNAPSHOT_DIR "/") + name + QStringLiteral(".png"),
        QStringLiteral(PANE_LIBRARY_SNAPSHOT_OUT_DIR), QString::fromLatin1(name));
  }
};

TEST_F(LibrarySnapshots, six_components_and_nothing_picked) {
  // A scale of 1.5 is 144 DPI, so a window of 1080 by 700 covers 1620 by 1050 pixels.
  open(1080, 700, 1.5, QStringLiteral("LibraryGallery"));
  ASSERT_NE(instance("components"), nullptr);
  // Checked before the picture, so a wrong number of components is reported as such.
  EXPECT_EQ(read(instance("components"), "tile_count").toInt(), 6);
  expect_picture("library-nothing-picked");
}

}  // namespace
}  // namespace library_test

// Pictures of the chart toolbar at scales 1 and 1.5: a column chart's series toolbar, the
// chart's colour menu with a series' palette open beside it, a hint bubble under a button and
// the strip of three selected charts. CORVELLA_UPDATE_SNAPSHOTS=1 writes them anew, only after
// a person looked.
#include <gtest/gtest.h>

#include <QString>

#include <functional>

#include "../../platform/tests/snapshot_compare.h"
#include "toolbar_fixture.h"

namespace toolbar_tests {
namespace {

struct Picture {
  const char* name;
  std::function<void(ToolbarModelFixture&)> arrange;
};

class ChartToolbarSnapshotTest : public ToolbarModelFixture,
                                 public ::testing::WithParamInterface<double> {};

void series_toolbar(ToolbarModelFixture& f) {
  f.show(column_data(), {HitTarget{HitTarget::Series{0}}});
}

void colour_cascade(ToolbarModelFixture& f) {
  f.show(column_data(), {});
  f.press("Colors");
  f.toolbar_handlers().menu_row_hovered(1);
}

void hint_bubble(ToolbarModelFixture& f) {
  f.show(column_data(), {HitTarget{HitTarget::Series{0}}});
  f.hover_button("Bold");
  f.wait(460);
}

void three_charts(ToolbarModelFixture& f) {
  f.strip(3);
}

TEST_P(ChartToolbarSnapshotTest, pictures) {
  const double scale = GetParam();
  const Picture pictures[] = {{"series-toolbar", series_toolbar},
                              {"colour-cascade", colour_cascade},
                              {"hint-bubble", hint_bubble},
                              {"three-charts", three_charts}};
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.name);
    ToolbarModelFixture::TearDown();
    ToolbarModelFixture::SetUp();
    p.arrange(*this);
    const QString name =
        QString::fromLatin1(p.name) + (scale == 1.0 ? QString() : QStringLiteral("@1.5x"));
    pane_snapshot::expect_matches(
        picture(scale),
        QStringLiteral(PANE_CHART_TOOLBAR_SNAPSHOT_DIR "/") + name + QStringLiteral(".png"),
        QStringLiteral(PANE_CHART_TOOLBAR_SNAPSHOT_OUT_DIR), name);
  }
}

INSTANTIATE_TEST_SUITE_P(scales, ChartToolbarSnapshotTest, ::testing::Values(1.0, 1.5));

}  // namespace
}  // namespace toolbar_tests

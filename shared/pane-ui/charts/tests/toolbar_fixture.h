// The chart toolbar window on the simulated desktop: frames on the desktop clock, input in
// window coordinates, its parts by name and its conditional children.
#pragma once

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QQmlProperty>
#include <QQuickItem>
#include <QRectF>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/chart_toolbar_window.h"
#include "pane_ui/global_types.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/toolbar_model.h"
#include "pane_ui/ui_window.h"

namespace toolbar_tests {

using chart::HitTarget;

// The natural one-line width of `text` in the window's face, rounded up.
inline double face_width(const QString& text, int pixel_size = 12, int weight = 400) {
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(pixel_size);
  // The number is used directly as Qt's weight, where 400 is normal and 600 is demi-bold.
  font.setWeight(static_cast<QFont::Weight>(weight));
  return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

// Builds a record that can act in every way, so a test switches off just what it is about. The
// hint goes into label, which is the field find_button searches; the visible text plays no part
// there.
inline pane_ui::ToolItemData button(int kind, const QString& text, const QString& hint = {},
                                    const QString& note = {}) {
  pane_ui::ToolItemData record;
  record.kind = kind;
  record.text = text;
  record.label = hint;
  record.detail = note;
  record.enabled = true;
  record.can_decrease = true;
  record.can_increase = true;
  return record;
}

// Owns the simulated desktop and one toolbar window on it. Input helpers lay the window out
// afterwards, so a test can read geometry straight after a hover or click.
class ToolbarFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    pane_ui::install_pane_platform();
    // The desktop and its clock are in place before the window is created and first rendered.
    desktop::install(&desk);
    desk.clock().set(1000);
    auto made = pane_ui::ChartToolbarWindow::create();
    ASSERT_TRUE(made) << made.error();
    toolbar = std::move(*made);
    // The first render gives the items their geometry before a test looks for them.
    toolbar->render(1.0);
  }
  void TearDown() override {
    // The window goes first, then the work it left behind runs, and only then is the desktop taken
    // away.
    toolbar.reset();
    pane_ui::update_toolkit();
    desktop::install(nullptr);
  }

  // A frame at the wanted size.
  void frame(double scale = 1.0) { toolbar->render(scale); }
  // A frame at a given window size (logical pixels).
  void frame_at(int width, int height) {
    // Sizes the surface directly instead of going through render, which uses the toolbar's wanted
    // size.
    pane_ui::resize_surface(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                            1.0, toolbar->surface());
    toolbar->lay_out();
  }
  // Time passes in steps of at most 10 ms with a layout after each, so transitions go through
  // their middle states. For 25 ms the steps are 10, 10 and 5; for 0 nothing happens.
  void advance(std::uint64_t ms) {
    for (std::uint64_t passed = 0; passed < ms; passed += 10) {
      desk.clock().advance(std::min<std::uint64_t>(10, ms - passed));
      toolbar->lay_out();
    }
  }
  void hover(QPointF at) {
    toolbar->window().mouse_move(at);
    toolbar->lay_out();
  }
  void click(QPointF at) {
    pane_ui::UiWindow& window = toolbar->window();
    // The pointer moves there first, so the press arrives with the hover state already set for
    // that spot.
    window.mouse_move(at);
    window.mouse_press(at, Qt::LeftButton);
    window.mouse_release(at, Qt::LeftButton);
    toolbar->lay_out();
  }

  QQuickItem* root() const { return toolbar->root(); }
  pane_ui::HintState& hints() { return *toolbar->window().globals().hint_state(); }
  // The item named `name` under `from` (the root when none), or null.
  QQuickItem* part(const char* name, QQuickItem* from = nullptr) const {
    return find(from ? from : root(), QString::fromLatin1(name));
  }
  // Searches depth first through the visual children, so items made by loaders are found too. The
  // starting item is not tested itself and must not be null.
  static QQuickItem* find(QQuickItem* under, const QString& name) {
    for (QQuickItem* child : under->childItems()) {
      if (child->objectName() == name) return child;
      if (QQuickItem* found = find(child, name)) return found;
    }
    return nullptr;
  }
  // Every item named `name` under the root, in tree order.
  QList<QQuickItem*> parts(const char* name, QQuickItem* from = nullptr) const {
    QList<QQuickItem*> found;
    collect(from ? from : root(), QString::fromLatin1(name), found);
    return found;
  }
  // Goes on below a match, unlike find, so nested items of the same name are listed after their
  // parent.
  static void collect(QQuickItem* under, const QString& name, QList<QQuickItem*>& found) {
    for (QQuickItem* child : under->childItems()) {
      if (child->objectName() == name) found.push_back(child);
      collect(child, name, found);
    }
  }
  // What a conditional child holds, or null while it holds nothing.
  QQuickItem* instance(const char* place) const {
    // A place that does not exist gives null as well, so null alone does not prove that the place
    // is there and empty.
    QQuickItem* loader = part(place);
    return loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
  }
  QVariant read(QObject* object, const char* property) const {
    // QQmlProperty also resolves grouped names such as "font.pixelSize", which QObject::property
    // does not.
    return QQmlProperty::read(object, QString::fromLatin1(property));
  }
  double number(const char* property) const { return toolbar->number(property); }
  // The result is in the root's coordinates, and its centre is what press and hover_button pass on
  // as the pointer position.
  QRectF rect(QQuickItem* item) const {
    const QPointF at = item->mapToItem(root(), QPointF(0, 0));
    return QRectF(at, QSizeF(item->width(), item->height()));
  }
  QImage picture(double scale) {
    frame(scale);
    const pane_ui::WindowSurface& surface = toolbar->surface();
    // This image only wraps the surface's pixels. The conversion to another format makes the copy
    // that stays valid after the next frame. Its size is in physical pixels: at scale 2, logical
    // (10, 5) is pixel (20, 10).
    return QImage(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
                  int(surface.height), QImage::Format_ARGB32_Premultiplied)
        .convertToFormat(QImage::Format_ARGB32);
  }

  desktop::SimDesktop desk;
  std::unique_ptr<pane_ui::ChartToolbarWindow> toolbar;
};

// A clustered column chart: years 2020 on, "Series 1" on.
inline chart::ChartData column_data(int series = 3, int categories = 6) {
  // Values rise by 3 per series and 2 per category from 10, so the defaults end at 10 + 6 + 10 =
  // 26 for "Series 3" in 2025.
  chart::ChartData data;
  data.kind = chart::ChartKind::clustered;
  for (int c = 0; c < categories; ++c)
    data.categories.push_back(std::to_string(2020 + c));
  for (int s = 0; s < series; ++s) {
    chart::ChartSeries row{"Series " + std::to_string(s + 1), {}};
    for (int c = 0; c < categories; ++c)
      row.values.push_back(10.0 + s * 3 + c * 2);
    data.series.push_back(row);
  }
  return data;
}

inline corvella::core::ThemePalette test_theme() {
  corvella::core::ThemePalette theme{};
  // Only red differs between slots, by 20 each, so slot 3 is (60, 90, 160).
  for (std::size_t i = 0; i < theme.size(); ++i)
    theme[i] = corvella::core::Rgb{static_cast<std::uint8_t>(20 * i), 90, 160};
  return theme;
}

// What the toolbar's handlers sent, in order.
class SentToolbarActions {
 public:
  // The returned sender keeps a pointer to this recorder, which must stay in place for as long as
  // the sender may be called.
  pane_ui::ToolbarEventSender sender() {
    return [this](pane_ui::ToolbarAction action) { sent_.push_back(std::move(action)); };
  }
  const std::vector<pane_ui::ToolbarAction>& sent() const { return sent_; }

 private:
  std::vector<pane_ui::ToolbarAction> sent_;
};

// The window with a toolbar model over it, its handlers sending to a recorder.
class ToolbarModelFixture : public ToolbarFixture {
 public:
  void SetUp() override {
    ToolbarFixture::SetUp();
    // The deleter does nothing because toolbar remains the owner. This pointer lends the window to
    // the model and must not be used once TearDown has reset toolbar.
    shared = std::shared_ptr<pane_ui::ChartToolbarWindow>(toolbar.get(), [](auto*) {});
    model = pane_ui::make_toolbar_model(shared);
    pane_ui::install_toolbar_handlers(model, sink.sender());
  }
  void TearDown() override {
    // The model is let go while the window it was made over still exists.
    model.reset();
    ToolbarFixture::TearDown();
  }
  // The chart data goes in before the selection, and the button groups are set after both. The
  // closing frame brings the items up to date for button_item.
  void show(const chart::ChartData& data, std::vector<HitTarget> targets) {
    pane_ui::refresh_toolbar_model(*model, pane_ui::toolbar_chart_from_data(data, test_theme()));
    pane_ui::set_toolbar_selection(*model, std::move(targets));
    pane_ui::set_button_groups(*model);
    frame();
  }
  // The cell of the first button with that hint title: (line, cell).
  std::pair<int, int> find_button(const char* label) const {
    // The first match in line order wins, and records of kind 7 and above are passed over. With no
    // match the test is marked as failed but runs on with cell (0, 0).
    const auto& records = model->buttons.records;
    for (std::size_t l = 0; l < records.size(); ++l)
      for (std::size_t b = 0; b < records[l].size(); ++b)
        if (records[l][b].kind < 7 && records[l][b].label == QString::fromUtf8(label))
          return {static_cast<int>(l), static_cast<int>(b)};
    ADD_FAILURE() << "no button " << label;
    return {0, 0};
  }
  QQuickItem* button_item(std::pair<int, int> at) const {
    // Indexes the items by record position, so groups and buttons must appear in the tree in the
    // order of the records, and a frame must have been drawn since they changed.
    return parts("toolbar_button", parts("button_group")[at.first])[at.second];
  }
  void press(const char* label) { click(rect(button_item(find_button(label))).center()); }
  std::optional<QString> title() const {
    const auto& records = model->buttons.records;
    // Only the very first cell can hold the title, marked by kind 8. No value means there is no
    // title, which differs from a title with empty text.
    if (records.empty() || records[0].empty() || records[0][0].kind != 8) return std::nullopt;
    return records[0][0].text;
  }

  pane_ui::ToolbarWindowHandlers& toolbar_handlers() { return toolbar->handlers(); }
  void hover_button(const char* label) { hover(rect(button_item(find_button(label))).center()); }
  void wait(std::uint64_t ms) { advance(ms); }
  // The strip of `count` selected charts, every tool able to act.
  void strip(int count) {
    // Works on the window directly and leaves the model untouched, clearing the groups before the
    // count is set.
    toolbar->set_button_groups({});
    toolbar->set_chart_count(count);
    toolbar->set_same_scale_enabled(true);
    toolbar->set_size_align_enabled(true);
    frame();
  }

  std::shared_ptr<pane_ui::ChartToolbarWindow> shared;
  std::shared_ptr<pane_ui::ToolbarModel> model;
  SentToolbarActions sink;
};

}  // namespace toolbar_tests

// The pane's layers as the pane changes size under them: each opened from its own tool in a tall
// pane stays inside the pane, with the item that has the keys in view, as the pane shrinks; and
// in a short pane the Format page brings the tool Tab reaches into view, so the palette it opens
// is seen while the keys choose in it.
#include <QQuickWindow>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace window_test {
namespace {

class LayerPlacement : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open(400, 800);
    pane().set_selected_count(6);
    globals().color_tools()->apply_color.set_handler(
        [this](int target, pane_ui::ColorChoice) { colours.push_back(target); });
    // The program's answer to the composer's model button.
    auto& picker = *globals().model_picker_state();
    picker.toggle_picker.set_handler([&picker] { picker.set_picker_open(!picker.picker_open()); });
    picker.close_picker.set_handler([&picker] { picker.set_picker_open(false); });
    window().focus(true);
    frame();
  }

  QQuickItem* focused() { return window().quick_window().activeFocusItem(); }
  QQuickItem* tool(const char* name) const {
    return part(QStringLiteral("tool_") + QString::fromLatin1(name));
  }
  // Whether `item` is drawn whole: inside the pane and inside every clipping item above it.
  bool in_view(QQuickItem* item, int width, int height) const {
    const QRectF box = rect(item);
    if (!QRectF(0, 0, width, height).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box)) return false;
    return clipped_by(item) == nullptr;
  }
  // The clipping item above `item` that cuts it, or null.
  QQuickItem* clipped_by(QQuickItem* item) const {
    const QRectF box = rect(item);
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
      if (up->clip() && !rect(up).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box)) return up;
    }
    return nullptr;
  }
  std::string where(QQuickItem* item) const {
    const QRectF box = rect(item);
    QQuickItem* cut = clipped_by(item);
    return item->objectName().toStdString() + " at " + std::to_string(box.x()) + "," +
           std::to_string(box.y()) + " to " + std::to_string(box.right()) + "," +
           std::to_string(box.bottom()) +
           (cut ? " cut by " + cut->objectName().toStdString() + " at " +
                      std::to_string(rect(cut).y()) + " to " + std::to_string(rect(cut).bottom())
                : std::string());
  }

  std::vector<int> colours;
};

// Every layer, opened from its tool in a 400 x 800 pane, then the pane shrunk to 300 x 300 and
// to its least size: the layer lies inside the pane and what has the keys is in view.
TEST_F(LayerPlacement, each_layer_opened_from_its_tool_stays_in_a_pane_that_shrinks) {
  struct Layer {
    const char* place;
    std::function<void()> open;
  };
  auto format_tool = [this](const char* name, double at_x) {
    return [this, name, at_x] {
      click(part("tab_format"));
      QQuickItem* button = tool(name);
      ASSERT_NE(button, nullptr) << name;
      click(rect(button).topLeft() + QPointF(at_x, 16));
    };
  };
  auto chat_button = [this](const char* name) {
    return [this, name] {
      click(part("tab_chat"));
      QQuickItem* button = part(name);
      ASSERT_NE(button, nullptr) << name;
      click(button);
    };
  };
  const std::vector<Layer> layers = {
      {"matrix_dialog", format_tool("matrix", 16)},
      {"slice_dialog", format_tool("slice", 16)},
      {"circle_dialog", format_tool("circle", 16)},
      {"margins_dialog", format_tool("text_margins", 16)},
      {"chain_dialog", format_tool("process_chain", 16)},
      {"tool_menu", format_tool("text_margins", 39)},
      {"palette", format_tool("fill", 39)},
      {"account_panel",
       [this] {
         click(part("tab_format"));
         click(part("account_button"));
       }},
      {"chat_history", chat_button("history_button")},
      {"model_picker", chat_button("composer_model_button")},
  };
  for (const Layer& layer : layers) {
    SCOPED_TRACE(layer.place);
    resize(400, 800);
    layer.open();
    advance(250);  // the drawer slides in
    QQuickItem* item =
        std::string(layer.place) == "chat_history" ? part("chat_history") : instance(layer.place);
    ASSERT_NE(item, nullptr) << "opened from its tool";
    ASSERT_TRUE(item->isVisible());
    if (std::string(layer.place) != "chat_history") {
      // Opened from a tool low on the page, away from the pane's top.
      EXPECT_TRUE(in_view(item, 400, 800)) << where(item);
    }
    for (const QSize size : {QSize(300, 300), QSize(175, 182)}) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
      resize(size.width(), size.height());
      advance(20);  // the frames after the resize
      const QRectF box = rect(item);
      EXPECT_GE(box.top(), -0.5) << where(item);
      EXPECT_LE(box.bottom(), size.height() + 0.5) << where(item);
      EXPECT_LE(box.right(), size.width() + 0.5) << where(item);
      QQuickItem* keys = focused();
      ASSERT_NE(keys, nullptr);
      EXPECT_TRUE(in_view(keys, size.width(), size.height())) << "the keys' item " << where(keys);
    }
    EXPECT_TRUE(key(QStringLiteral("\x1b")));
    advance(250);  // the drawer slides out
  }
}

// With six shapes selected in a short pane, Tab to the fill tool's arrow, Return, Down, Down,
// Return: at every stop the tool with the keys is in view, and the palette it opens is in view
// whole while the arrows choose in it.
TEST_F(LayerPlacement, the_keyboard_in_a_short_format_page_sees_what_it_does) {
  click(part("tab_format"));
  const QString tab = QStringLiteral("\t");
  for (const QSize size : {QSize(175, 300), QSize(300, 400)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    resize(size.width(), size.height());
    QQuickItem* format_page = part("format_page");
    ASSERT_NE(format_page, nullptr);
    write(format_page, "contentY", 0);
    frame();
    QQuickItem* arrow = part("more_part", tool("fill"));
    ASSERT_NE(arrow, nullptr);
    int tabs = 0;
    for (; tabs < 200 && focused() != arrow; ++tabs) {
      key(tab);
      QQuickItem* at = focused();
      ASSERT_NE(at, nullptr);
      if (at != root()) {
        EXPECT_TRUE(in_view(at, size.width(), size.height())) << "tab " << tabs << " " << where(at);
      }
    }
    ASSERT_EQ(focused(), arrow) << "Tab reached the fill tool's arrow";
    EXPECT_TRUE(key(QStringLiteral("\n")));
    advance(20);
    QQuickItem* palette = instance("palette");
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(in_view(palette, size.width(), size.height())) << where(palette);
    const QString down = QString(QChar(0xF701));
    key(down);
    key(down);
    frame();
    QQuickItem* choice = focused();
    ASSERT_NE(choice, nullptr);
    EXPECT_TRUE(in_view(choice, size.width(), size.height())) << where(choice);
    EXPECT_TRUE(in_view(palette, size.width(), size.height())) << where(palette);
    colours.clear();
    EXPECT_TRUE(key(QStringLiteral("\n")));
    frame();
    EXPECT_EQ(colours, std::vector<int>{0}) << "the fill applied once";
    EXPECT_FALSE(globals().color_popover_state()->open());
    // Back to the page's top for the next size.
    key(QStringLiteral("\x1b"));
    window().focus(false);
    window().focus(true);
    frame();
  }
}

}  // namespace
}  // namespace window_test

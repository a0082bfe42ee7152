// The globals as the markup sees them: singletons of the engine's own block, callbacks raised
// from QML, and a click on an item reaching the program's handler.
#include <gtest/gtest.h>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QStandardItemModel>

#include <memory>

#include "pane_ui/globals.hpp"
#include "pane_ui/record_list_model.hpp"

namespace pane_ui {
namespace {

std::unique_ptr<QObject> load(QQmlEngine& engine, const QByteArray& qml) {
  QQmlComponent component(&engine);
  component.setData(qml, QUrl("inline.qml"));
  std::unique_ptr<QObject> object(component.create());
  EXPECT_TRUE(object) << component.errorString().toStdString();
  return object;
}

TEST(QmlGlobals, singletons_answer_the_engines_own_block) {
  SharedGlobals pane_block;
  SharedGlobals chart_block;
  pane_block.initialise();
  chart_block.initialise();
  QQmlEngine pane_engine;
  QQmlEngine chart_engine;
  attach_globals(pane_engine, pane_block);
  attach_globals(chart_engine, chart_block);
  EXPECT_EQ(globals_of(pane_engine), &pane_block);

  pane_block.hint_state()->set_text("Pane hint");
  const QByteArray qml = R"(
    import QtQuick
    import Corvella.TestGlobals
    Item {
      property string hint: HintState.text
      property color accent: PaneTheme.accent_brush
      property string grey: ColorTools.grey_names[1]
      property color traffic: ColorTools.traffic_colors[2]
      property int scope: TemplateCheck.scope
      property string hex: ColorTools.color_hex("#1a2b3c")
    })";
  auto pane_root = load(pane_engine, qml);
  auto chart_root = load(chart_engine, qml);
  ASSERT_TRUE(pane_root && chart_root);
  EXPECT_EQ(pane_root->property("hint").toString(), "Pane hint");
  EXPECT_EQ(chart_root->property("hint").toString(), "");
  EXPECT_EQ(pane_root->property("accent").value<QColor>(), QColor(0x00, 0x78, 0xD4));
  EXPECT_EQ(pane_root->property("grey").toString(), "Grey 75%");
  EXPECT_EQ(pane_root->property("traffic").value<QColor>(), QColor(0x00, 0xB0, 0x50));
  EXPECT_EQ(pane_root->property("scope").toInt(), 1);
  EXPECT_EQ(pane_root->property("hex").toString(), "");  // no handler installed

  // Bindings in the markup follow the globals.
  pane_block.hint_state()->set_text("Changed");
  EXPECT_EQ(pane_root->property("hint").toString(), "Changed");
}

TEST(QmlGlobals, markup_raises_callbacks_and_builds_records_through_factories) {
  SharedGlobals block;
  block.initialise();
  QQmlEngine engine;
  attach_globals(engine, block);
  std::vector<std::pair<int, ColorChoice>> applied;
  block.color_tools()->apply_color.set_handler(
      [&](int target, ColorChoice c) { applied.emplace_back(target, c); });
  block.color_tools()->color_hex.set_handler([](QColor c) { return c.name().toUpper(); });
  QString renamed;
  block.chat_list()->rename_chat.set_handler(
      [&](QString id, QString title) { renamed = id + ":" + title; });
  RecordListModel<SavedChat> rows({SavedChat{.group = "Today", .id = "c1", .title = "Budget"}});
  block.chat_list()->set_rows(&rows);

  auto root = load(engine, R"(
    import QtQuick
    import Corvella.TestGlobals
    Item {
      property string hex: ColorTools.color_hex("#1a2b3c")
      property int kind: ColorTools.text_choice.kind
      property string first_title: ChatList.rows.get(0).title
      property int row_count: ChatList.rows.count
      function run() {
        ColorTools.pick(2, ColorTools.choice(2, "#0a0b0c", 0, 0))
        ChatList.rename_chat(ChatList.rows.get(0).id, "Q3 budget")
        HintState.shown = true
      }
    })");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->property("hex").toString(), "#1A2B3C");
  EXPECT_EQ(root->property("first_title").toString(), "Budget");
  EXPECT_EQ(root->property("row_count").toInt(), 1);
  QMetaObject::invokeMethod(root.get(), "run");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].first, 2);
  EXPECT_EQ(applied[0].second,
            (ColorChoice{.kind = 2, .color = QColor(0x0A, 0x0B, 0x0C), .shade = 0, .theme = 0}));
  EXPECT_EQ(block.color_tools()->text_choice(), applied[0].second);
  EXPECT_EQ(root->property("kind").toInt(), 2);
  EXPECT_EQ(renamed, "c1:Q3 budget");
  EXPECT_TRUE(block.hint_state()->shown());
}

void send_mouse(QQuickWindow& window, QEvent::Type type, QPointF at, ulong time) {
  Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, at, at, Qt::LeftButton, buttons, Qt::NoModifier,
                    QPointingDevice::primaryPointingDevice());
  event.setTimestamp(time);
  QCoreApplication::sendEvent(&window, &event);
}

TEST(QmlGlobals, a_click_reaches_the_programs_handler) {
  SharedGlobals block;
  block.initialise();
  int sign_ins = 0;
  block.sign_in_state()->sign_in.set_handler([&] { ++sign_ins; });

  QQuickRenderControl control;
  QQuickWindow window(&control);
  QImage pixels(200, 100, QImage::Format_ARGB32_Premultiplied);
  window.setRenderTarget(QQuickRenderTarget::fromPaintDevice(&pixels));
  window.resize(200, 100);
  QQmlEngine engine;
  attach_globals(engine, block);
  auto root_object = load(engine, R"(
    import QtQuick
    import Corvella.TestGlobals
    Item {
      width: 200; height: 100
      Rectangle {
        x: 120; y: 40; width: 60; height: 30
        color: PaneTheme.accent_brush
        MouseArea {
          anchors.fill: parent
          onClicked: {
            SignInState.account_menu_open = false
            SignInState.sign_in()
          }
        }
      }
    })");
  auto* root = qobject_cast<QQuickItem*>(root_object.get());
  ASSERT_TRUE(root);
  root->setParentItem(window.contentItem());
  block.set_root(root);
  block.sign_in_state()->set_account_menu_open(true);

  control.polishItems();
  control.beginFrame();
  control.sync();
  control.render();
  control.endFrame();
  EXPECT_EQ(pixels.pixelColor(150, 55), QColor(0x00, 0x78, 0xD4));

  send_mouse(window, QEvent::MouseButtonPress, {20, 20}, 10);
  send_mouse(window, QEvent::MouseButtonRelease, {20, 20}, 20);
  EXPECT_EQ(sign_ins, 0);  // outside the button

  send_mouse(window, QEvent::MouseButtonPress, {150, 55}, 30);
  send_mouse(window, QEvent::MouseButtonRelease, {150, 55}, 40);
  EXPECT_EQ(sign_ins, 1);
  EXPECT_FALSE(block.sign_in_state()->account_menu_open());
  root_object.reset();
}

}  // namespace
}  // namespace pane_ui

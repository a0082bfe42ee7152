// The message at W 400: the bubble's width and side, the strip and copy button's places, the
// copy flow on the desktop's clock, the strip's clicks, and links and images from a model's text.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include "desktop/shell.h"
#include "message_fixture.h"
#include "pane_ui/chat_markup.hpp"

namespace chat_message_test {
namespace {

using pane_ui::ChatMessageRow;

ChatMessageRow user_row(QString text, QList<pane_ui::AttachmentChip> files = {}) {
  ChatMessageRow row;
  row.from_user = true;
  row.text = std::move(text);
  row.files = std::move(files);
  return row;
}

TEST_F(MessageFixture, a_user_bubble_hugs_its_text_at_the_right) {
  struct Case {
    const char* text;
  };
  const Case cases[] = {{"Short"},
                        {"A message long enough to wrap onto a second line inside the bubble, "
                         "which then takes the widest width it may have"}};
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    show_message(user_row(text));
    QQuickItem* bubble = part("message_bubble");
    const double natural = pane_ui::plain_text_width(text, 13);
    const double expected_width = std::min(natural + 24, 400.0 - 72);
    EXPECT_EQ(bubble->width(), expected_width) << c.text;
    EXPECT_EQ(rect(bubble).right(), 400 - 12);
    EXPECT_EQ(bubble->y(), 3);
    EXPECT_EQ(color(bubble), QColor(u"#0F6B66"_qs));
    EXPECT_EQ(color(part("message_text")), QColor(u"#FFFFFF"_qs));
    QQuickItem* copy = part("copy_layer");
    EXPECT_EQ(copy->x(), 400 - 36);
    EXPECT_EQ(copy->y(), bubble->height() + 3 + 2);
    EXPECT_EQ(message()->height(), bubble->height() + 3 + 26 + 3);
  }
}

TEST_F(MessageFixture, an_answer_with_a_code_block_takes_the_full_width_at_the_left) {
  show_message(pane_ui::answer_row(QStringLiteral("Hi\n\n```\nx\n```\n")));
  QQuickItem* bubble = part("message_bubble");
  EXPECT_EQ(bubble->width(), 400 - 72);
  EXPECT_EQ(bubble->x(), 12);
  EXPECT_EQ(color(bubble), QColor(u"#F3F3F3"_qs));
  EXPECT_EQ(part("copy_layer")->x(), 12);
  // Without a rich part the bubble is the widest block's preferred width + 24.
  set_row(pane_ui::answer_row(QStringLiteral("Hi\n\nHello there")));
  EXPECT_EQ(bubble->width(),
            pane_ui::measure_rich_text(QStringLiteral("Hello there"), 13).natural_width + 24);
}

TEST_F(MessageFixture, files_only_and_empty_records) {
  show_message(user_row({}, {make_file(QStringLiteral("a"), QStringLiteral("/a"))}));
  QQuickItem* strip = part("message_strip");
  EXPECT_FALSE(part("message_bubble")->isVisible());
  EXPECT_FALSE(part("copy_button")->isVisible());
  EXPECT_EQ(strip->y(), 3);
  EXPECT_EQ(strip->x(), 60);
  EXPECT_EQ(message()->height(), 44 + 6);
  set_row({});
  EXPECT_EQ(message()->height(), 6);
  // Parts without text show no bubble either.
  ChatMessageRow parts_only = pane_ui::answer_row(QStringLiteral("text"));
  parts_only.text.clear();
  set_row(parts_only);
  EXPECT_FALSE(part("message_bubble")->isVisible());
  EXPECT_EQ(message()->height(), 6);
}

// Most messages have no files: theirs make no strip, and one that gains files makes it under
// the bubble.
TEST_F(MessageFixture, only_a_message_with_files_makes_a_strip) {
  show_message(user_row(QStringLiteral("No files")));
  EXPECT_EQ(part("message_strip"), nullptr);
  const double height = message()->height();
  set_row(
      user_row(QStringLiteral("No files"), {make_file(QStringLiteral("a"), QStringLiteral("/a"))}));
  QQuickItem* strip = part("message_strip");
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->x(), 60);
  EXPECT_EQ(strip->y(), part("message_bubble")->height() + 7);
  EXPECT_EQ(message()->height(), height + 44 + 4);
  set_row(user_row(QStringLiteral("No files")));
  EXPECT_EQ(message()->height(), height);
}

TEST_F(MessageFixture, the_copy_button_fades_and_confirms_for_1500_ms) {
  show_message(user_row(QStringLiteral("Copy me")));
  QQuickItem* layer = part("copy_layer");
  EXPECT_EQ(layer->opacity(), 0);
  hover(QPointF(200, 10));
  advance(60);
  EXPECT_NEAR(layer->opacity(), 0.5, 0.1);
  advance(70);
  EXPECT_EQ(layer->opacity(), 1);
  QSignalSpy copies(message(), SIGNAL(copy_requested()));
  const QPointF button = rect(layer).center();
  click(button);
  EXPECT_TRUE(message()->property("copied").toBool());
  EXPECT_EQ(read(part("copy_hit"), "hint_text").toString(), u"Copied"_qs);
  EXPECT_EQ(read(part("copy_icon"), "source").toString(),
            u"image://icon/chat/check?tint=0F6B66"_qs);
  advance(700);
  click(button);
  advance(700);
  click(button);
  EXPECT_EQ(copies.count(), 3);
  advance(99);  // 1499 ms after the first click
  EXPECT_TRUE(message()->property("copied").toBool());
  advance(2);
  EXPECT_FALSE(message()->property("copied").toBool());
  EXPECT_EQ(read(part("copy_hit"), "hint_text").toString(), u"Copy"_qs);
  // Leaving the message fades the button out over 120 ms.
  window().mouse_leave();
  frame();
  advance(60);
  EXPECT_NEAR(layer->opacity(), 0.5, 0.1);
  advance(70);
  EXPECT_EQ(layer->opacity(), 0);
}

// A message the pointer never came over makes no copy button; the first hover makes it, and it
// fades in as one made before does.
TEST_F(MessageFixture, the_copy_button_is_made_when_the_pointer_first_comes) {
  show_message(user_row(QStringLiteral("Copy me")), 400, false);
  EXPECT_EQ(part("copy_layer"), nullptr);
  EXPECT_EQ(part("copy_hit"), nullptr);
  hover(QPointF(200, 10));
  QQuickItem* layer = part("copy_layer");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->x(), 400 - 36);
  advance(60);
  EXPECT_NEAR(layer->opacity(), 0.5, 0.1);
  advance(70);
  EXPECT_EQ(layer->opacity(), 1);
  QSignalSpy copies(message(), SIGNAL(copy_requested()));
  click(rect(layer).center());
  EXPECT_EQ(copies.count(), 1);
}

TEST_F(MessageFixture, a_confirmation_outlasts_the_pointer_leaving) {
  show_message(user_row(QStringLiteral("Copy me")));
  QQuickItem* layer = part("copy_layer");
  hover(QPointF(200, 10));
  advance(200);
  click(rect(layer).center());
  window().mouse_leave();
  frame();
  advance(1000);
  EXPECT_EQ(layer->opacity(), 1);
  advance(1000);
  EXPECT_EQ(layer->opacity(), 0);
}

// The pointer resting on the button keeps it lit; leaving the message fades it out.
TEST_F(MessageFixture, the_pointer_on_the_copy_button_keeps_it_lit) {
  show_message(user_row(QStringLiteral("Copy me")));
  hover(QPointF(200, 10));
  advance(200);
  QQuickItem* layer = part("copy_layer");
  hover(rect(layer).center());
  advance(300);
  EXPECT_EQ(layer->opacity(), 1);
  window().mouse_leave();
  frame();
  advance(200);
  EXPECT_EQ(layer->opacity(), 0);
}

TEST_F(MessageFixture, without_actions_the_button_is_hidden_but_its_row_stays) {
  show_message(user_row(QStringLiteral("Copy me")));
  const double height = message()->height();
  message()->setProperty("actions_enabled", false);
  frame();
  EXPECT_FALSE(part("copy_button")->isVisible());
  EXPECT_EQ(message()->height(), height);
  QSignalSpy copies(message(), SIGNAL(copy_requested()));
  hover(QPointF(200, 10));
  advance(200);
  click(rect(part("copy_layer")).center());
  EXPECT_EQ(copies.count(), 0);
}

TEST_F(MessageFixture, strip_clicks_name_a_file_or_raise_nothing) {
  show_message(user_row(QStringLiteral("files"),
                        {make_file(QStringLiteral("a"), QStringLiteral("/files/a.pdf")),
                         make_file(QStringLiteral("b"), QString())}));
  QSignalSpy opened(message(), SIGNAL(file_clicked(QString)));
  QQuickItem* strip = part("message_strip");
  QMetaObject::invokeMethod(strip, "file_clicked", Q_ARG(int, 0));
  QMetaObject::invokeMethod(strip, "file_clicked", Q_ARG(int, 1));
  QMetaObject::invokeMethod(strip, "file_clicked", Q_ARG(int, 5));
  QMetaObject::invokeMethod(strip, "file_clicked", Q_ARG(int, -1));
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(opened.at(0).at(0).toString(), u"/files/a.pdf"_qs);
  QSignalSpy all(message(), SIGNAL(show_all_files(QVariant)));
  QMetaObject::invokeMethod(strip, "show_all_clicked");
  ASSERT_EQ(all.count(), 1);
  EXPECT_EQ(all.at(0).at(0).toList().size(), 2);
}

// A link's target leaves the message as it is; whether it may open is the link command's
// decision (web and mail addresses only), which sees `file:`, shares and scripts unchanged.
TEST_F(MessageFixture, links_reach_link_clicked_with_their_target) {
  const char* targets[] = {"https://example.com/a", "file:///C:/Windows/calc.exe",
                           "\\\\host\\share\\x.pptx", "javascript:alert(1)"};
  for (const char* target : targets) {
    ChatMessageRow row;
    row.text = QStringLiteral("link");
    // Markdown reads a backslash in a destination as an escape: each is written twice.
    const QString destination = QString::fromUtf8(target).replace(u'\\', u"\\\\"_qs);
    pane_ui::MessagePart link =
        make_part(0, QStringLiteral("[LINKLINKLINK](<%1>)").arg(destination));
    row.parts = {link};
    show_message(row);
    QSignalSpy links(message(), SIGNAL(link_clicked(QString)));
    click(rect(part("message_parts")).topLeft() + QPointF(10, 8));
    ASSERT_EQ(links.count(), 1) << target;
    EXPECT_EQ(links.at(0).at(0).toString(), QString::fromUtf8(target));
    EXPECT_TRUE(desktop::shell_requests().empty());
  }
}

// Images in an answer load nothing: markdown_blocks keeps their syntax as text, so neither a
// loopback server nor a local picture is asked for.
TEST_F(MessageFixture, images_in_an_answer_load_nothing) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("big.png"));
  QImage big(300, 300, QImage::Format_ARGB32);
  big.fill(Qt::red);
  ASSERT_TRUE(big.save(file));
  const QString markdown = QStringLiteral(
                               "![remote](http://127.0.0.1:%1/a.png)\n\n"
                               "![local](file://%2)\n\n<img src=\"file://%2\">")
                               .arg(server.serverPort())
                               .arg(file);
  show_message(pane_ui::answer_row(markdown));
  for (int i = 0; i < 5; ++i)
    advance(50);
  EXPECT_FALSE(server.waitForNewConnection(50));
  // Three one-line paragraphs, no 300 px picture.
  EXPECT_LT(part("message_parts")->height(), 150);
}

}  // namespace
}  // namespace chat_message_test

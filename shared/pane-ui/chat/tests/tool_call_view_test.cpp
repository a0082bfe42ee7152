// The tool and thinking line at W 400: which rows open and to what, the icon table, the header's
// hover look and clicks, the title's pulse on the animation clock, and the frame timer it holds
// only while a line runs. Text heights come from the pane's default face at 12 px.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>

#include <cmath>
#include <optional>

#include "message_fixture.h"
#include "pane_ui/chat_view.hpp"

namespace chat_message_test {
namespace {

using pane_ui::ChatMessageRow;

constexpr int line_width = 400;

ChatMessageRow tool_row(int state, QString input, QString output, int icon = 1,
                        bool expanded = true) {
  ChatMessageRow row;
  row.tool_id = 7;
  row.icon = icon;
  row.state = state;
  row.expanded = expanded;
  row.text = QStringLiteral("Edited slide 2");
  row.input = std::move(input);
  row.detail = std::move(output);
  return row;
}

ChatMessageRow thinking_row(int state, QString text, bool expanded = true) {
  ChatMessageRow row;
  row.thinking = true;
  row.state = state;
  row.expanded = expanded;
  row.text = state == 0 ? QStringLiteral("Thinking") : QStringLiteral("Thought for 3s");
  row.detail = std::move(text);
  return row;
}

// One line of the pane's default face at 12 px as a text element lays it out: each line takes
// the face's height rounded up to whole pixels.
double line_height_12() {
  QFont font = QGuiApplication::font();
  font.setPixelSize(12);
  return std::ceil(QFontMetricsF(font).height());
}

class ToolLineTest : public MessageFixture {
 protected:
  void show_line(const ChatMessageRow& row) {
    show(QStringLiteral("Item { ToolCallView { objectName: \"message\"; row_width: %1 } }")
             .arg(line_width),
         line_width, 800);
    set_row(row);
  }
  QQuickItem* line() const { return message(); }
  double height() const { return line()->height(); }
  // Where the pointer is over the header, away from its title.
  QPointF header_point() const { return QPointF(line_width - 60, 14); }
  QString icon_source() const { return read(part("tool_icon"), "source").toString(); }
  bool shown(const char* name) const {
    QQuickItem* item = part(name);
    return item != nullptr && item->isVisible();
  }
};

// Each kind of line: its height, chevron, icon, boxes and what a click on its header does.
TEST_F(ToolLineTest, rows_open_to_their_details_only_when_they_have_some) {
  struct Case {
    const char* name;
    ChatMessageRow row;
    bool chevron;
    const char* icon;  // the drawing and tint of the header's icon
    bool input_box;
    const char* output_caption;  // null: no tool details
    const char* output_code;
    bool error_look;
  };
  const Case cases[] = {
      {"running with expanded set stays closed", tool_row(0, u"{}"_qs, u"out"_qs), false,
       "tool-pencil?tint=616161", false, nullptr, nullptr, false},
      {"done shows both boxes", tool_row(1, u"{\"slide\": 2}"_qs, u"Done."_qs), true,
       "tool-pencil?tint=616161", true, "Output", "Done.", false},
      {"done without input shows the output alone", tool_row(1, {}, u"Done."_qs), true,
       "tool-pencil?tint=616161", false, "Output", "Done.", false},
      {"empty output reads (nothing)", tool_row(1, {}, {}), true, "tool-pencil?tint=616161", false,
       "Output", "(nothing)", false},
      {"failed whatever its icon", tool_row(2, u"x"_qs, {}, 3), true, "tool-alert?tint=C50F1F",
       true, "Error", "(nothing)", true},
      {"failed with output", tool_row(2, {}, u"No such slide"_qs, 5), true,
       "tool-alert?tint=C50F1F", false, "Error", "No such slide", true},
      {"closed done line", tool_row(1, u"x"_qs, u"y"_qs, 1, false), true, "tool-pencil?tint=616161",
       false, nullptr, nullptr, false},
      {"icon 0 is the eye", tool_row(1, {}, u"y"_qs, 0, false), true, "tool-eye?tint=616161", false,
       nullptr, nullptr, false},
      {"icon 6 is the eye", tool_row(1, {}, u"y"_qs, 6, false), true, "tool-eye?tint=616161", false,
       nullptr, nullptr, false},
      {"icon -1 is the eye", tool_row(1, {}, u"y"_qs, -1, false), true, "tool-eye?tint=616161",
       false, nullptr, nullptr, false},
      {"icon 2", tool_row(1, {}, {}, 2, false), true, "tool-slide-add?tint=616161", false, nullptr,
       nullptr, false},
      {"icon 3", tool_row(1, {}, {}, 3, false), true, "tool-shield-check?tint=616161", false,
       nullptr, nullptr, false},
      {"icon 4", tool_row(1, {}, {}, 4, false), true, "tool-globe-search?tint=616161", false,
       nullptr, nullptr, false},
      {"icon 5", tool_row(1, {}, {}, 5, false), true, "tool-globe?tint=616161", false, nullptr,
       nullptr, false},
      {"thinking without text cannot open", thinking_row(1, {}), false, "tool-bulb?tint=616161",
       false, nullptr, nullptr, false},
      {"failed thinking keeps the bulb", thinking_row(2, {}), false, "tool-bulb?tint=C50F1F", false,
       nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show_line(c.row);
    EXPECT_EQ(icon_source(), u"image://icon/chat/"_qs + QString::fromLatin1(c.icon));
    EXPECT_EQ(shown("tool_chevron"), c.chevron);
    EXPECT_EQ(rect(part("tool_header")), QRectF(12, 1, line_width - 24, 26));
    EXPECT_EQ(rect(part("tool_icon")), QRectF(16, 6, 16, 16));
    EXPECT_EQ(color(part("tool_title")), QColor(c.row.state == 2 ? u"#C50F1F"_qs : u"#616161"_qs));
    if (c.chevron) {
      EXPECT_EQ(rect(part("tool_chevron")), QRectF(12 + line_width - 44, 7, 14, 14));
    }
    if (c.output_caption == nullptr) {
      EXPECT_EQ(height(), 28);
      EXPECT_FALSE(shown("tool_output"));
    } else {
      QQuickItem* output = part("tool_output");
      ASSERT_NE(output, nullptr);
      EXPECT_EQ(read(output, "caption").toString(), QString::fromLatin1(c.output_caption));
      EXPECT_EQ(read(output, "code").toString(), QString::fromLatin1(c.output_code));
      EXPECT_EQ(read(output, "shows_error").toBool(), c.error_look);
      EXPECT_EQ(output->width(), line_width - 50);
      EXPECT_EQ(rect(output).x(), 38);
      double body = output->height();
      if (c.input_box) {
        QQuickItem* input = part("tool_input");
        ASSERT_TRUE(shown("tool_input"));
        EXPECT_EQ(read(input, "caption").toString(), u"Input"_qs);
        EXPECT_EQ(read(input, "code").toString(), c.row.input);
        EXPECT_EQ(rect(input).topLeft(), QPointF(38, 31));
        EXPECT_EQ(rect(output).y(), 31 + input->height() + 6);
        body += input->height() + 6;
      } else {
        EXPECT_FALSE(shown("tool_input"));
        EXPECT_EQ(rect(output).y(), 31);
      }
      EXPECT_EQ(height(), body + 34);
    }
    // The header answers the pointer only where there is something to open.
    QSignalSpy clicks(line(), SIGNAL(header_clicked()));
    click(header_point());
    EXPECT_EQ(clicks.count(), c.chevron ? 1 : 0);
  }
}

TEST_F(ToolLineTest, the_chevron_points_down_while_open) {
  show_line(tool_row(1, {}, u"y"_qs, 1, false));
  EXPECT_EQ(read(part("tool_chevron"), "source").toString(),
            u"image://icon/chat/chevron-right?tint=767676"_qs);
  ChatMessageRow open = tool_row(1, {}, u"y"_qs);
  set_row(open);
  EXPECT_EQ(read(part("tool_chevron"), "source").toString(),
            u"image://icon/chat/chevron-down?tint=767676"_qs);
  // A line that goes back to running keeps its expanded flag but shows closed.
  open.state = 0;
  set_row(open);
  EXPECT_EQ(height(), 28);
  EXPECT_FALSE(shown("tool_chevron"));
}

// The line never opens itself: a click asks, the program flips the stored row's flag and the
// line follows the row it is given back.
TEST_F(ToolLineTest, a_click_opens_the_line_only_through_its_row) {
  pane_ui::ChatMessages messages;
  messages.append(thinking_row(1, u"Reasoning"_qs, false));
  messages.append(tool_row(1, u"x"_qs, u"y"_qs, 1, false));
  show_line(*messages.row(1));
  QSignalSpy clicks(line(), SIGNAL(header_clicked()));
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens);
    click(header_point());
    ASSERT_EQ(clicks.count(), 1);
    clicks.clear();
    EXPECT_EQ(height() > 28, !opens);
    pane_ui::toggle_line(&messages, 1);
    set_row(*messages.row(1));
    EXPECT_EQ(height() > 28, opens);
    EXPECT_EQ(shown("tool_output"), opens);
  }
  EXPECT_FALSE(messages.row(0)->expanded);
}

TEST_F(ToolLineTest, opening_a_thinking_line_adds_its_text_height_and_6) {
  const QString reasoning = u"First the chart.\nThen the title.\nLast the notes."_qs;
  show_line(thinking_row(0, reasoning, false));
  EXPECT_EQ(height(), 28);
  EXPECT_TRUE(shown("tool_chevron"));  // text to show, while still thinking
  const double title_height = line_height_12();
  EXPECT_EQ(rect(part("tool_title_group")),
            QRectF(12 + 26, 1 + (26 - title_height) / 2, line_width - 72, title_height));
  set_row(thinking_row(0, reasoning));
  const double text_height = 3 * line_height_12();
  EXPECT_EQ(height(), 28 + text_height + 6);
  EXPECT_EQ(rect(part("thinking_bar")), QRectF(24, 31, 1, text_height));
  EXPECT_EQ(color(part("thinking_bar")), QColor(u"#D1D1D1"_qs));
  QQuickItem* text = part("thinking_text");
  EXPECT_EQ(rect(text), QRectF(38, 31, line_width - 50, text_height));
  EXPECT_EQ(read(text, "text").toString(), reasoning);
  EXPECT_FALSE(shown("tool_output"));
  // Still running while open: the title keeps pulsing.
  EXPECT_TRUE(pane_ui::toolkit_animating());
  set_row(thinking_row(1, reasoning, false));
  EXPECT_EQ(height(), 28);
  EXPECT_EQ(part("thinking_text"), nullptr);
}

TEST_F(ToolLineTest, a_long_title_is_elided_before_the_chevron) {
  ChatMessageRow row = tool_row(1, {}, {}, 1, false);
  row.text = QString(u"Replaced the text of every placeholder on slide 12 "_qs).repeated(3);
  show_line(row);
  QQuickItem* title = part("tool_title");
  EXPECT_TRUE(read(title, "truncated").toBool());
  EXPECT_EQ(title->width(), line_width - 72);
  EXPECT_EQ(read(title, "lineCount").toInt(), 1);
  EXPECT_LT(rect(title).right(), rect(part("tool_chevron")).left());
}

// A title is one isolated run without its own direction controls: an override at its start
// (as in "\u202Eelif.exe") no longer turns it round, and right-to-left words keep theirs.
TEST_F(ToolLineTest, a_title_is_isolated_and_loses_its_direction_overrides) {
  struct Case {
    QString title;
    QString shown;
  };
  const Case cases[] = {
      {u"\u202Eelif.exe"_qs, u"\u2068elif.exe\u2069"_qs},
      {u"Read \u2067notes\u2069 and \u202Atext\u202C"_qs, u"\u2068Read notes and text\u2069"_qs},
      {u"\u05E7\u05D5\u05D1\u05E5 report.docx"_qs,
       u"\u2068\u05E7\u05D5\u05D1\u05E5 report.docx\u2069"_qs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    ChatMessageRow row = tool_row(1, {}, {}, 1, false);
    row.text = c.title;
    show_line(row);
    EXPECT_EQ(read(part("tool_title"), "text").toString(), c.shown);
  }
}

TEST_F(ToolLineTest, a_hovered_expandable_header_is_lit) {
  struct Case {
    const char* name;
    ChatMessageRow row;
    const char* fill;
    const char* title;
  };
  const Case cases[] = {
      {"done", tool_row(1, {}, {}, 1, false), "#F0F0F0", "#242424"},
      {"failed", tool_row(2, {}, {}, 1, false), "#F0F0F0", "#C50F1F"},
      {"running", tool_row(0, {}, {}, 1, false), nullptr, "#616161"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show_line(c.row);
    hover(header_point());
    const QColor fill = color(part("tool_header"));
    if (c.fill != nullptr) {
      EXPECT_EQ(fill, QColor(QString::fromLatin1(c.fill)));
      // And on the surface: the header's pixels beside its chevron.
      const QImage picture =
          QImage(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
                 int(surface.height), QImage::Format_ARGB32_Premultiplied)
              .convertToFormat(QImage::Format_ARGB32);
      EXPECT_EQ(QColor(picture.pixel(line_width - 60, 4)), QColor(QString::fromLatin1(c.fill)));
    } else {
      EXPECT_EQ(fill.alpha(), 0);
    }
    EXPECT_EQ(color(part("tool_title")), QColor(QString::fromLatin1(c.title)));
    EXPECT_EQ(read(part("tool_touch"), "cursorShape").toInt(),
              c.fill != nullptr ? int(Qt::PointingHandCursor) : int(Qt::ArrowCursor));
  }
}

TEST_F(ToolLineTest, a_running_title_pulses_on_the_animation_clock) {
  struct Case {
    std::uint64_t ms;
    double opacity;
  };
  const Case cases[] = {
      {0, 0.45}, {500, 1.0}, {250, 0.45 + 0.55 * std::sin(M_PI / 4)}, {1000, 0.45}, {1500, 1.0}};
  desk.clock().set(0);
  show_line(tool_row(0, {}, {}));
  QQuickItem* group = part("tool_title_group");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    desk.clock().set(c.ms);
    frame();
    EXPECT_NEAR(group->opacity(), c.opacity, 1e-9);
  }
  EXPECT_EQ(part("tool_icon")->opacity(), 1);
  set_row(tool_row(1, {}, {}));
  EXPECT_EQ(group->opacity(), 1);
}

// Reading the clock is what keeps frames coming: only a running line may read it.
TEST_F(ToolLineTest, only_a_running_line_holds_the_frame_timer) {
  show_line(tool_row(1, u"x"_qs, u"y"_qs));
  advance(20);
  EXPECT_FALSE(pane_ui::toolkit_animating());
  set_row(tool_row(0, u"x"_qs, u"y"_qs));
  advance(20);
  EXPECT_TRUE(pane_ui::toolkit_animating());
  set_row(tool_row(2, u"x"_qs, u"y"_qs));
  advance(20);
  EXPECT_FALSE(pane_ui::toolkit_animating());
}

}  // namespace
}  // namespace chat_message_test

// The gallery against committed pictures, and the rules the module's markup keeps.
//
// A picture may differ by 2 per channel in at most 0.1 % of its pixels (antialiasing and font
// rasterising differ slightly between library builds). On failure the actual picture, the expected
// one and a difference map are written to the build folder. Pictures are regenerated only on
// purpose, after a person looked: CORVELLA_UPDATE_SNAPSHOTS=1 writes the actual ones over the
// committed ones.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"
#include "snapshot_compare.h"

namespace {

class GallerySnapshot : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override { desktop::install(&desk); }
  void TearDown() override { desktop::install(nullptr); }
  desktop::SimDesktop desk;
};

TEST_P(GallerySnapshot, matches_the_committed_picture) {
  const double scale = GetParam();
  pane_ui::WindowSurface surface;
  surface.window = pane_ui::UiWindow::create(QStringLiteral("Gallery"));
  pane_ui::resize_surface(std::uint32_t(400 * scale), std::uint32_t(800 * scale), scale, surface);
  pane_ui::update_toolkit();
  pane_ui::render_surface(surface);
  // The animation is caught at 100 of its 200 ms.
  for (int i = 0; i < 10; ++i) {
    desk.clock().advance(10);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
  }
  const QImage actual =
      QImage(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
             int(surface.height), QImage::Format_ARGB32_Premultiplied)
          .convertToFormat(QImage::Format_ARGB32);

  const QString name = scale == 1.0 ? u"gallery-1x"_qs : u"gallery-1.5x"_qs;
  const QString expected_file =
      QStringLiteral(PANE_SNAPSHOT_DIR "/") + name + QStringLiteral(".png");
  pane_snapshot::expect_matches(actual, expected_file, QStringLiteral(PANE_SNAPSHOT_OUT_DIR), name);
}

INSTANTIATE_TEST_SUITE_P(Scales, GallerySnapshot, ::testing::Values(1.0, 1.5),
                         [](const auto& info) { return info.param == 1.0 ? "x1" : "x1_5"; });

TEST(ModuleMarkup, keeps_out_the_toolkit_timer_layouts_controls_and_shaders) {
  // The toolkit's Timer rides the animation driver (a window with one would tick every 10 ms);
  // Layouts and Controls fight the specified geometry; shader effects need a graphics device.
  const QRegularExpression forbidden(
      QStringLiteral(R"((^|[^A-Za-z0-9_.])Timer\s*\{|QtQuick\.Layouts|QtQuick\.Controls|)"
                     R"(ShaderEffect|MultiEffect)"));
  int files = 0;
  // Every markup file of the module, wherever it sits under the interface folder.
  QDirIterator it(QStringLiteral(PANE_MARKUP_DIR), {QStringLiteral("*.qml")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const auto match = forbidden.match(text);
    EXPECT_FALSE(match.hasMatch())
        << file.fileName().toStdString() << ": " << match.captured(0).toStdString();
    ++files;
  }
  EXPECT_GT(files, 0);
}

// The markup with its comments blanked out (line breaks kept, so positions keep their lines).
QString without_comments(const QString& text) {
  QString out = text;
  QChar quote;
  for (qsizetype i = 0; i < out.size(); ++i) {
    const QChar c = out[i];
    if (!quote.isNull()) {
      if (c == u'\\')
        ++i;
      else if (c == quote)
        quote = QChar();
      continue;
    }
    if (c == u'"' || c == u'\'' || c == u'`') {
      quote = c;
    } else if (c == u'/' && i + 1 < out.size() && out[i + 1] == u'/') {
      for (; i < out.size() && out[i] != u'\n'; ++i)
        out[i] = u' ';
    } else if (c == u'/' && i + 1 < out.size() && out[i + 1] == u'*') {
      for (; i + 1 < out.size() && !(out[i] == u'*' && out[i + 1] == u'/'); ++i) {
        if (out[i] != u'\n') out[i] = u' ';
      }
    }
  }
  return out;
}

// An element's own bindings: what lies between its braces, less what its nested elements and
// blocks hold.
QString own_bindings(const QString& text, qsizetype open) {
  QString own;
  int depth = 0;
  QChar quote;
  for (qsizetype i = open; i < text.size(); ++i) {
    const QChar c = text[i];
    if (!quote.isNull()) {
      if (c == u'\\')
        ++i;
      else if (c == quote)
        quote = QChar();
      if (depth == 1) own += c;
      continue;
    }
    if (c == u'"' || c == u'\'' || c == u'`') quote = c;
    if (c == u'{') ++depth;
    if (c == u'}' && --depth == 0) break;
    if (depth == 1 && c != u'{') own += c;
  }
  return own;
}

// A text element shows whatever it is given: a shape's name, a file's name, a chat's title, a
// notice. Qt Quick's Text takes anything that looks like markup for rich text and loads the
// images it names, from the network or from files, so every text element of the module says it
// shows plain text; links open through the pane's commands, never from markup or scripts. The one
// exception is PartRichText, the chat's rich text of a message part (restricted Markdown that
// markdown_blocks escapes): it draws Markdown and hands its link clicks to its user, nothing else.
TEST(ModuleMarkup, every_text_element_shows_plain_text_and_nothing_reaches_out) {
  const QRegularExpression element(QStringLiteral(R"((^|[^A-Za-z0-9_.])(Text|TextEdit)\s*\{)"));
  const QRegularExpression plain(
      QStringLiteral(R"((^|\s|;)textFormat\s*:\s*(Text|TextEdit)\.PlainText\b)"));
  const QRegularExpression any_format(QStringLiteral(R"(\btextFormat\s*:\s*([A-Za-z.]*))"));
  const QRegularExpression reaching_out(
      QStringLiteral(R"(\bXMLHttpRequest\b|\bopenUrlExternally\b|\bonLinkActivated\b)"));
  int elements = 0;
  int rich_elements = 0;
  // Every window's markup is covered, the library window's included.
  int library_elements = 0;
  QDirIterator it(QStringLiteral(PANE_MARKUP_DIR), {QStringLiteral("*.qml")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = without_comments(QString::fromUtf8(file.readAll()));
    const std::string name = QFileInfo(file).fileName().toStdString();
    if (name == "PartRichText.qml") {
      // Markdown (or, for a text without markup, its plain shown characters), its link clicks
      // raised as a signal, and no other way out.
      const QRegularExpression rich_format(
          QStringLiteral(
              R"(\btextFormat\s*:\s*((bands\.shown_as_plain \? Text\.PlainText : )?Text\.MarkdownText|Text\.PlainText)\s*$)"),
          QRegularExpression::MultilineOption);
      const QRegularExpression format_line(QStringLiteral(R"(\btextFormat\s*:.*$)"),
                                           QRegularExpression::MultilineOption);
      int formats = 0;
      int markdown_formats = 0;
      for (auto match = format_line.globalMatch(text); match.hasNext();) {
        const QString line = match.next().captured(0).trimmed();
        EXPECT_TRUE(rich_format.match(line).hasMatch())
            << "PartRichText.qml: " << line.toStdString();
        ++formats;
        if (line.contains(QStringLiteral("Text.MarkdownText"))) ++markdown_formats;
      }
      EXPECT_GT(formats, 0);
      EXPECT_GT(markdown_formats, 0);
      EXPECT_TRUE(
          text.contains(QStringLiteral("onLinkActivated: link => rich.link_activated(link)")));
      EXPECT_FALSE(text.contains(QStringLiteral("XMLHttpRequest")) ||
                   text.contains(QStringLiteral("openUrlExternally")) ||
                   text.contains(QStringLiteral("Qt.openUrl")));
      ++rich_elements;
      continue;
    }
    auto line_of = [&](qsizetype at) { return text.left(at).count(u'\n') + 1; };
    for (auto match = element.globalMatch(text); match.hasNext();) {
      const QRegularExpressionMatch found = match.next();
      const QString own = own_bindings(text, found.capturedEnd() - 1);
      EXPECT_TRUE(plain.match(own).hasMatch())
          << name << ":" << line_of(found.capturedStart(2)) << ": a "
          << found.captured(2).toStdString()
          << " without textFormat: " << found.captured(2).toStdString() << ".PlainText";
      ++elements;
      if (QFileInfo(file).absolutePath().endsWith(QStringLiteral("/library"))) ++library_elements;
    }
    for (auto match = any_format.globalMatch(text); match.hasNext();) {
      const QRegularExpressionMatch found = match.next();
      EXPECT_TRUE(found.captured(1).endsWith(QStringLiteral(".PlainText")))
          << name << ":" << line_of(found.capturedStart()) << ": textFormat "
          << found.captured(1).toStdString();
    }
    const auto out = reaching_out.match(text);
    EXPECT_FALSE(out.hasMatch()) << name << ":" << line_of(out.capturedStart()) << ": "
                                 << out.captured(0).toStdString();
  }
  EXPECT_GT(elements, 50);
  EXPECT_GE(library_elements, 3);
  EXPECT_EQ(rich_elements, 1);
}

}  // namespace

namespace {

// The gallery rendered at `scale`, optionally first shown at another scale, after 100 ms.
QImage gallery_picture(desktop::SimDesktop& desk, double scale, std::optional<double> first) {
  pane_ui::WindowSurface surface;
  surface.window = pane_ui::UiWindow::create(QStringLiteral("Gallery"));
  const double start = first.value_or(scale);
  pane_ui::resize_surface(std::uint32_t(400 * start), std::uint32_t(800 * start), start, surface);
  pane_ui::update_toolkit();
  pane_ui::render_surface(surface);
  if (first) {
    pane_ui::resize_surface(std::uint32_t(400 * scale), std::uint32_t(800 * scale), scale, surface);
  }
  for (int i = 0; i < 10; ++i) {
    desk.clock().advance(10);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
  }
  return QImage(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
                int(surface.height), QImage::Format_ARGB32_Premultiplied)
      .convertToFormat(QImage::Format_ARGB32);
}

TEST(ScaleChange, a_window_moved_to_another_scale_draws_as_one_made_there) {
  desktop::SimDesktop desk;
  desktop::install(&desk);
  const QImage moved = gallery_picture(desk, 1.5, 1.0);
  const QImage made = gallery_picture(desk, 1.5, std::nullopt);
  desktop::install(nullptr);
  ASSERT_EQ(moved.size(), made.size());
  QImage diff;
  const qint64 differing = pane_snapshot::differing_pixels(moved, made, diff);
  EXPECT_LE(differing, qint64(made.width()) * made.height() / 1000);
  if (differing > 0) {
    const QString out = QStringLiteral(PANE_SNAPSHOT_OUT_DIR);
    QDir().mkpath(out);
    moved.save(out + QStringLiteral("/scale-change-moved.png"));
    made.save(out + QStringLiteral("/scale-change-made.png"));
    diff.save(out + QStringLiteral("/scale-change-diff.png"));
  }
}

}  // namespace

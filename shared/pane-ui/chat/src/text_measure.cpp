// Text measurement and the shown plain text: the widths and heights of a block's text as the
// rich text element lays it out, whether a text is drawn as its plain shown text, and the
// documents, faces and line layouts the chat's other markup helpers share (text_layout.h).
#include "pane_ui/text_measure.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "text_layout.h"

namespace pane_ui {

using text_layout::ClosedDocument;
using text_layout::pane_face;
using text_layout::prepare_rich_document;
using text_layout::without_markup_from;

namespace text_layout {

// Has the blocks of `document` keep their shaped glyphs after each layout, the blocks it makes
// later too. A block's layout otherwise lets them go once its lines are made, and the element
// that draws the document shapes every line once more to find its glyphs. Each layout still
// shapes the text anew, so the kept glyphs are always those of the last layout.
void keep_glyphs(QTextDocument& document) {
  static const char* const keeps = "corvella_keeps_glyphs";
  if (document.property(keeps).toBool()) return;
  document.setProperty(keeps, true);
  const auto keep = [&document](int from, int, int added) {
    for (QTextBlock block = document.findBlock(from);
         block.isValid() && block.position() <= from + added; block = block.next()) {
      if (QTextLayout* layout = block.layout()) layout->setCacheEnabled(true);
    }
  };
  QObject::connect(&document, &QTextDocument::contentsChange, &document, keep);
  keep(0, 0, document.characterCount());
}

// Has the document of a rich text element (`element`, a Text) wait, unlaid, for the page size the
// element gives it once it has taken its new text: a document whose page size is 0 x 0 does not lay
// itself out. The element sets the size again (and lays its text out) whenever it takes a text.
// Its blocks keep their glyphs (keep_glyphs) for the element's drawing.
void wait_for_page_size(QObject* element) {
  if (element == nullptr) return;
  auto* document = element->findChild<QTextDocument*>(QString(), Qt::FindDirectChildrenOnly);
  if (document == nullptr) return;
  keep_glyphs(*document);
  if (!document->pageSize().isNull()) document->setPageSize(QSizeF(0, 0));
}

QFont pane_face(double pixel_size, const QString& family) {
  QFont font = QGuiApplication::font();
  if (!family.isEmpty()) font.setFamilies({family});
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixel_size))));
  return font;
}

// The document as Text.MarkdownText lays it out: the element's font as the default, no margin.
void prepare_rich_document(QTextDocument& document, const QString& markdown, const QFont& face) {
  document.setDefaultFont(face);
  document.setDocumentMargin(0);
  document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
}

void prepare_rich_document(QTextDocument& document, const QString& markdown, double pixel_size) {
  prepare_rich_document(document, markdown, pane_face(pixel_size));
}

}  // namespace text_layout

namespace {

double whole_pixels(double length) {
  return std::isfinite(length) ? std::ceil(length - 1e-6) : 0.0;
}

bool ascii_punctuation(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) ||
         (u >= 123 && u <= 126);
}

// A code span's end in `md` for the fence of `run` backticks at `at`, or -1.
qsizetype code_span_end(QStringView md, qsizetype at, qsizetype run) {
  qsizetype from = at + run;
  while (from < md.size()) {
    const qsizetype next = md.indexOf(u'`', from);
    if (next < 0) return -1;
    qsizetype other = 0;
    while (next + other < md.size() && md[next + other] == u'`')
      ++other;
    if (other == run) return next;
    from = next + other;
  }
  return -1;
}

// The document of `markdown` as the pane shows it: an escape-dense text as its plain shown text.
void prepare_shown_document(QTextDocument& document, const QString& markdown, double pixel_size) {
  if (!escape_dense(markdown)) {
    prepare_rich_document(document, markdown, pixel_size);
    return;
  }
  document.setDefaultFont(pane_face(pixel_size));
  document.setDocumentMargin(0);
  document.setPlainText(shown_plain(markdown));
}

}  // namespace

bool escape_dense(QStringView markdown) {
  // A few escapes cost little; past one in 24 characters the layouts dominate.
  constexpr qsizetype fewest = 16;
  constexpr qsizetype one_in = 24;
  qsizetype escapes = 0;
  for (qsizetype i = 0; i + 1 < markdown.size(); ++i) {
    if (markdown[i] == u'\\' && ascii_punctuation(markdown[i + 1])) {
      ++escapes;
      ++i;
    }
  }
  return escapes >= fewest && escapes * one_in >= markdown.size();
}

namespace {

// Whether `c` (not after a backslash) is markup to the reader: a mark that opens a span, an
// entity, raw markup or an autolink, or a line break or tab.
bool marks_up(char16_t c) {
  switch (c) {
    case u'\\':
    case u'`':
    case u'*':
    case u'_':
    case u'[':
    case u']':
    case u'<':
    case u'>':
    case u'!':
    case u'&':
    case u'~':
    case u'|':
    case u'#':
    case u':':
    case u'@':
    case u'$':
    case u'\n':
    case u'\r':
    case u'\t':
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace text_layout {

// Whether `markdown` from `from` on (a character that no escape before it takes) is without
// markup.
bool without_markup_from(QStringView markdown, qsizetype from) {
  const char16_t* const chars = markdown.utf16();
  const qsizetype n = markdown.size();
  for (qsizetype i = from; i < n; ++i) {
    const char16_t c = chars[i];
    if (c == u'\\' && i + 1 < n && ascii_punctuation(QChar(chars[i + 1]))) {
      ++i;
      continue;
    }
    if (marks_up(c)) return false;
  }
  return true;
}

// Whether `markdown` is one strong span of words without other markup ("**" words "**"), as a
// heading's rich text most often is.
bool one_strong_span(QStringView markdown) {
  const qsizetype n = markdown.size();
  if (n < 5 || !markdown.startsWith(u"**") || !markdown.endsWith(u"**")) return false;
  const QStringView words = markdown.mid(2, n - 4);
  // A span opens before a letter and closes after one that no backslash escapes.
  if (words.front().isSpace() || words.back().isSpace()) return false;
  return without_markup_from(words, 0);
}

}  // namespace text_layout

bool without_markup(QStringView markdown) {
  if (markdown.isEmpty()) return false;
  // At the start, a mark or a number may open a block; a space may be the start of code.
  const QChar first = markdown.front();
  if (first.isSpace() || first.isDigit() || (first != u'\\' && ascii_punctuation(first)))
    return false;
  return without_markup_from(markdown, 0);
}

QString shown_plain(QStringView md) {
  QString out;
  out.reserve(md.size());
  qsizetype i = 0;
  const qsizetype n = md.size();
  while (i < n) {
    const QChar c = md[i];
    if (c == u'\\' && i + 1 < n && ascii_punctuation(md[i + 1])) {
      out += md[i + 1];
      i += 2;
      continue;
    }
    if (c == u'`') {
      qsizetype run = 0;
      while (i + run < n && md[i + run] == u'`')
        ++run;
      const qsizetype end = code_span_end(md, i, run);
      if (end < 0) {
        out += md.mid(i, run);
        i += run;
        continue;
      }
      QStringView code = md.mid(i + run, end - i - run);
      // The reader drops one space on each side of a code span that has other characters.
      if (code.size() >= 2 && code.front() == u' ' && code.back() == u' ' &&
          !code.trimmed().isEmpty())
        code = code.mid(1, code.size() - 2);
      out += code;
      i = end + run;
      continue;
    }
    if (c == u']' && md.mid(i, 3) == u"](<") {
      const qsizetype end = md.indexOf(u">)", i + 3);
      i = end < 0 ? n : end + 2;
      continue;
    }
    // Unescaped, these are the renderer's own span marks.
    if (c == u'*' || c == u'~' || c == u'[') {
      ++i;
      continue;
    }
    if (c == u'\n' || c == u'\r') {
      while (!out.isEmpty() && (out.back() == u' ' || out.back() == u'\t'))
        out.chop(1);
      out += u' ';
      ++i;
      while (i < n && (md[i] == u' ' || md[i] == u'\t'))
        ++i;
      continue;
    }
    out += c;
    ++i;
  }
  return out.trimmed();
}

TextExtent measure_rich_text(const QString& markdown, double pixel_size) {
  if (markdown.size() > wide_chars) return {wide_width, wide_width};
  ClosedDocument document;
  prepare_shown_document(document, markdown, pixel_size);
  TextExtent extent;
  document.setTextWidth(-1);
  extent.natural_width = whole_pixels(document.idealWidth());
  // Laid out at no width, every line holds one unbreakable run.
  document.setTextWidth(0);
  extent.min_width = whole_pixels(document.idealWidth());
  extent.min_width = std::min(extent.min_width, extent.natural_width);
  return extent;
}

double rich_text_height(const QString& markdown, double pixel_size, double width) {
  ClosedDocument document;
  prepare_shown_document(document, markdown, pixel_size);
  document.setTextWidth(std::max(width, 0.0));
  return whole_pixels(document.size().height());
}

double plain_text_width(const QString& text, double pixel_size, const QString& family, double limit,
                        qsizetype most_chars) {
  const QFontMetricsF metrics(pane_face(pixel_size, family));
  double widest = 0;
  qsizetype measured = 0;
  for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
    if (measured + line.size() > most_chars) return limit;
    measured += line.size();
    if (line.size() <= measured_line_chars) {
      widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
    } else {
      // A long line is measured a stretch at a time until it is `limit` wide: shaping it whole
      // costs a great deal where no face has its characters (each one is looked for in every
      // fallback face), and past that width only its being that wide counts.
      double reached = 0;
      qsizetype from = 0;
      while (from < line.size() && reached < limit) {
        qsizetype to = std::min(line.size(), from + measured_line_chars);
        if (to < line.size() && line[to].isLowSurrogate()) ++to;
        reached += metrics.horizontalAdvance(line.sliced(from, to - from).toString());
        from = to;
      }
      widest =
          std::max(widest, reached >= limit ? reached : metrics.horizontalAdvance(line.toString()));
    }
    if (widest >= limit) return limit;
  }
  return std::min(whole_pixels(widest), limit);
}

const TextExtent& RichTextMeasure::extent_of(const QString& markdown, double pixel_size) const {
  ExtentKey key{markdown, pixel_size};
  const auto found = extents_.constFind(key);
  if (found != extents_.constEnd()) return *found;
  if (extents_.size() >= kept_extents) extents_.clear();
  const TextExtent extent =
      markdown.isEmpty() ? TextExtent{} : measure_rich_text(markdown, pixel_size);
  return *extents_.insert(std::move(key), extent);
}

double RichTextMeasure::min_width(const QString& markdown, double pixel_size) const {
  return extent_of(markdown, pixel_size).min_width;
}

double RichTextMeasure::natural_width(const QString& markdown, double pixel_size) const {
  return extent_of(markdown, pixel_size).natural_width;
}

double RichTextMeasure::height_for(const QString& markdown, double pixel_size, double width) const {
  return rich_text_height(markdown, pixel_size, width);
}

double RichTextMeasure::plain_width(const QString& text, double pixel_size) const {
  return plain_text_width(text, pixel_size);
}

double RichTextMeasure::plain_width_within(const QString& text, double pixel_size,
                                           double limit) const {
  return plain_text_width(text, pixel_size, {}, limit, measured_chars_within);
}

bool RichTextMeasure::holds_link(const QString& markdown) const {
  return pane_ui::holds_link(markdown);
}

QVariantList RichTextMeasure::shown_links(QQuickItem* under) const {
  return pane_ui::shown_links(under);
}

bool holds_link(QStringView markdown) {
  return markdown.contains(u"](<");
}

namespace {

// The links of one rich text element's laid-out `document`, as shown_links gives them.
void add_links(const QTextDocument& document, QQuickItem* element, QQuickItem* under,
               QVariantList& links) {
  QAbstractTextDocumentLayout* layout = document.documentLayout();
  if (layout == nullptr) return;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // Asked first: it lays the block out where the element has not yet.
    const QRectF block_box = layout->blockBoundingRect(block);
    const QTextLayout* lines = block.layout();
    if (lines == nullptr || lines->lineCount() == 0) continue;
    QString target;
    QString text;
    int start = -1;
    int end = -1;
    const auto finish = [&] {
      if (start < 0) return;
      const QTextLine line = lines->lineForTextPosition(start);
      if (line.isValid()) {
        const double from = line.cursorToX(start);
        const double to = end <= line.textStart() + line.textLength()
                              ? line.cursorToX(end)
                              : line.x() + line.naturalTextWidth();
        const QRectF piece(block_box.x() + std::min(from, to), block_box.y() + line.y(),
                           std::abs(to - from), line.height());
        const QRectF box = element->mapRectToItem(under, piece);
        bool seen = true;
        for (QQuickItem* up = element->parentItem(); up && up != under && seen;
             up = up->parentItem()) {
          if (up->clip())
            seen = up->mapRectToItem(under, up->boundingRect()).contains(box.center());
        }
        if (seen) {
          links.push_back(QVariantMap{{QStringLiteral("target"), target},
                                      {QStringLiteral("text"), text},
                                      {QStringLiteral("x"), box.x()},
                                      {QStringLiteral("y"), box.y()},
                                      {QStringLiteral("width"), box.width()},
                                      {QStringLiteral("height"), box.height()}});
        }
      }
      start = -1;
      target.clear();
      text.clear();
    };
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      const QTextCharFormat format = fragment.charFormat();
      const QString href = format.isAnchor() ? format.anchorHref() : QString();
      const int at = fragment.position() - block.position();
      if (href.isEmpty() || href != target || at != end) finish();
      if (href.isEmpty()) continue;
      if (start < 0) {
        start = at;
        target = href;
      }
      text += fragment.text();
      end = at + fragment.length();
    }
    finish();
  }
}

}  // namespace

QVariantList shown_links(QQuickItem* under) {
  QVariantList links;
  if (under == nullptr) return links;
  std::vector<QQuickItem*> waiting{under};
  while (!waiting.empty()) {
    QQuickItem* item = waiting.back();
    waiting.pop_back();
    const QList<QQuickItem*> children = item->childItems();
    waiting.insert(waiting.end(), children.begin(), children.end());
    if (!item->inherits("QQuickText")) continue;
    const auto* document = item->findChild<QTextDocument*>(QString(), Qt::FindDirectChildrenOnly);
    if (document != nullptr) add_links(*document, item, under, links);
  }
  const auto place = [](const QVariant& link) {
    const QVariantMap box = link.toMap();
    return std::pair(box.value(QStringLiteral("y")).toDouble(),
                     box.value(QStringLiteral("x")).toDouble());
  };
  std::stable_sort(links.begin(), links.end(),
                   [&](const QVariant& a, const QVariant& b) { return place(a) < place(b); });
  return links;
}

namespace text_layout {

// The lines of `piece` (one paragraph, or its start) word-wrapped at `width` in `face` with the
// direction `direction`, as a plain text element of that width lays them out: each line's end
// (its last character's index + 1) and height.
std::vector<LaidLine> lay_out_lines(const QString& piece, const QFont& face, double width,
                                    Qt::LayoutDirection direction) {
  QTextLayout layout(piece, face);
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WordWrap);
  wrap.setTextDirection(direction);
  layout.setTextOption(wrap);
  std::vector<LaidLine> lines;
  double top = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(width, 0.0));
    line.setPosition(QPointF(0, top));
    top += line.height();
    lines.push_back({line.textStart() + line.textLength(), line.height()});
  }
  layout.endLayout();
  return lines;
}

// The height of a row holding only a message of plain text (a user's without files), as the
// message lays it out at `row_width`: its bubble hugs the text up to W - 72 (12 px either side of
// the text), the text wraps as a word-wrapped plain text element of the pane's 13 px face does,
// and the bubble's 8 px margins, the 3 px above and below it, the copy button's 26 px row and the
// row's 3 px come round it.
// The text wraps at its own natural width or at W - 96, whichever is less; at its natural width
// no line wraps, and none does at W - 96 either when that is more, so it is laid out at W - 96
// alone (without measuring its natural width).
double plain_message_height(const QString& text, double row_width) {
  QString lines = text;
  lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
  // In the text's own direction, as an option left as made takes it.
  double height = 0;
  for (const LaidLine& line :
       lay_out_lines(lines, pane_face(13), row_width - 96, QTextOption().textDirection()))
    height += line.height;
  return std::ceil(height) + 16 + 3 + 26 + 3;
}

}  // namespace text_layout

}  // namespace pane_ui

// Text measurement for the chat's markup: `RichTextMeasure` (the widths and heights of a block's
// text, measured as Text.MarkdownText lays it out) and the shown plain text of a rich text.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QStringView>
#include <QVariantList>

#include <limits>

namespace pane_ui {

// Texts with more characters than this are not measured for a bubble that hugs them: they
// are reported `wide_width` wide, wider than any pane.
inline constexpr qsizetype wide_chars = 4096;
inline constexpr double wide_width = 8192;

// One measurement of a text as the rich text element shows it: widths rounded up to whole
// pixels, as they enter the layouts.
struct TextExtent {
  // The widest unbreakable run.
  double min_width = 0;
  // The width on one line (each hard line break starts a line).
  double natural_width = 0;
};

// Whether `markdown` (the restricted Markdown of MessagePart::rich_text) escapes so much of its
// punctuation that it is drawn as its plain shown text: the rich text element lays a paragraph
// out again for each escape it reads, which makes an answer full of punctuation (plain-text JSON,
// a run of "[") take quadratic time. Its spans (strong, emphasis, code, links) are then not drawn.
bool escape_dense(QStringView markdown);
// Whether `markdown` holds no markup the reader acts on: no mark that opens a span, an entity,
// raw markup or an autolink left unescaped, no line break, and no start that could open a block.
// Such a text is drawn as its plain shown text, in the same bands (the pixels are the rich text
// element's): one layout for each piece that streams in, where the rich text element reads it
// and lays it out twice.
bool without_markup(QStringView markdown);
// The characters the rich text element shows for `markdown` (one paragraph of the restricted
// Markdown): escapes read, span marks and link targets dropped, a line break with the spaces
// around it one space, the ends trimmed.
QString shown_plain(QStringView markdown);

// Measures `markdown` (the restricted Markdown of MessagePart::rich_text) at `pixel_size` in the
// pane's default face; an escape-dense one as its shown plain text. A text longer than
// `wide_chars` is not laid out: both its widths are `wide_width`. The document loads no
// resources: an image named in the text is neither fetched nor read from disk.
TextExtent measure_rich_text(const QString& markdown, double pixel_size);
// The height of `markdown` wrapped at `width`, rounded up.
double rich_text_height(const QString& markdown, double pixel_size, double width);
// The one-line width of plain `text` (its widest line), rounded up; `family` empty is the pane's
// default face. A width of `limit` or more is reported as `limit`: the lines are measured only
// until one is that wide, a line of more than `measured_line_chars` characters a stretch at a
// time. A text whose lines up to the first that is `limit` wide hold more than `most_chars`
// characters is reported `limit` wide, the lines past those characters not measured.
inline constexpr qsizetype measured_line_chars = 1024;
double plain_text_width(const QString& text, double pixel_size, const QString& family = {},
                        double limit = wide_width,
                        qsizetype most_chars = std::numeric_limits<qsizetype>::max());
// Whether `markdown` (the restricted Markdown of MessagePart::rich_text, where every other
// punctuation is escaped) holds a link: its "](<" closing a link's text.
bool holds_link(QStringView markdown);
// The links the rich text elements under `under` show, in reading order (top to bottom, left to
// right), each {target, text, x, y, width, height}: the link's piece of its first line in
// `under`'s coordinates, laid out as the element laid it out. A link whose piece lies outside a
// clip between its element and `under` is not shown there (a band draws the line above it too,
// hidden under its clip). Hidden elements count (a row not drawn yet shows its links once it is).
QVariantList shown_links(QQuickItem* under);

class RichTextMeasure : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE double min_width(const QString& markdown, double pixel_size) const;
  Q_INVOKABLE double natural_width(const QString& markdown, double pixel_size) const;
  Q_INVOKABLE double height_for(const QString& markdown, double pixel_size, double width) const;
  Q_INVOKABLE double plain_width(const QString& text, double pixel_size) const;
  // The same, a width of `limit` or more reported as `limit`, and so is a text whose lines
  // narrower than that hold more than `measured_chars_within` characters: measuring every line of
  // a long text costs what laying it all out does (a long user's message drawn in bands then takes
  // the widest bubble).
  Q_INVOKABLE double plain_width_within(const QString& text, double pixel_size, double limit) const;
  static constexpr qsizetype measured_chars_within = 4096;
  Q_INVOKABLE bool holds_link(const QString& markdown) const;
  Q_INVOKABLE QVariantList shown_links(QQuickItem* under) const;

  // How many measurements are kept (the parts of the answers on show, several times over).
  static constexpr qsizetype kept_extents = 512;

 private:
  // Each text's widths are measured once: a block asks for both widths of its text, and the
  // parts an update did not change (all but the growing one, as an answer streams in) ask for
  // them again whenever a binding re-reads them. When the store is full it starts over.
  const TextExtent& extent_of(const QString& markdown, double pixel_size) const;
  struct ExtentKey {
    QString text;
    double pixel_size = 0;
    bool operator==(const ExtentKey&) const = default;
  };
  friend size_t qHash(const ExtentKey& key, size_t seed) {
    return qHashMulti(seed, key.text, key.pixel_size);
  }
  mutable QHash<ExtentKey, TextExtent> extents_;
};

}  // namespace pane_ui

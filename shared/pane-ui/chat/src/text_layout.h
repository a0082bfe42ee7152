// What the chat's text measurement shares with its bands and records: a document that loads
// no resources, the pane's face, the rich text document as the element lays it out, the markup
// test of a text's end, and plain lines laid out as a text element lays them out.
#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#include <vector>

namespace pane_ui::text_layout {

// A document that never loads a resource: an image in a model's text stays a blank, whether it
// names an address or a local file.
class ClosedDocument final : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

// Has the blocks of `document` keep their shaped glyphs after each layout, the blocks it makes
// later too. A block's layout otherwise lets them go once its lines are made, and the element
// that draws the document shapes every line once more to find its glyphs. Each layout still
// shapes the text anew, so the kept glyphs are always those of the last layout.
void keep_glyphs(QTextDocument& document);

// Has the document of a rich text element (`element`, a Text) wait, unlaid, for the page size the
// element gives it once it has taken its new text: a document whose page size is 0 x 0 does not lay
// itself out. The element sets the size again (and lays its text out) whenever it takes a text.
// Its blocks keep their glyphs (keep_glyphs) for the element's drawing.
void wait_for_page_size(QObject* element);

// The pane's face (the application's, or `family`) at `pixel_size`, in whole pixels.
QFont pane_face(double pixel_size, const QString& family = {});

// The document as Text.MarkdownText lays it out: the element's font as the default, no margin.
void prepare_rich_document(QTextDocument& document, const QString& markdown, const QFont& face);
void prepare_rich_document(QTextDocument& document, const QString& markdown, double pixel_size);

// Whether `markdown` from `from` on (a character that no escape before it takes) is without
// markup.
bool without_markup_from(QStringView markdown, qsizetype from);

// Whether `markdown` is one strong span of words without other markup ("**" words "**"), as a
// heading's rich text most often is.
bool one_strong_span(QStringView markdown);

// One line of a plain text laid out: its last character's index + 1, and its height.
struct LaidLine {
  qsizetype end = 0;
  double height = 0;
};
// The lines of `piece` (one paragraph, or its start) word-wrapped at `width` in `face` with the
// direction `direction`, as a plain text element of that width lays them out: each line's end
// (its last character's index + 1) and height.
std::vector<LaidLine> lay_out_lines(const QString& piece, const QFont& face, double width,
                                    Qt::LayoutDirection direction);

// The height of a row holding only a message of plain text (a user's without files), as the
// message lays it out at `row_width`: its bubble hugs the text up to W - 72 (12 px either side of
// the text), the text wraps as a word-wrapped plain text element of the pane's 13 px face does,
// and the bubble's 8 px margins, the 3 px above and below it, the copy button's 26 px row and the
// row's 3 px come round it.
// The text wraps at its own natural width or at W - 96, whichever is less; at its natural width
// no line wraps, and none does at W - 96 either when that is more, so it is laid out at W - 96
// alone (without measuring its natural width).
double plain_message_height(const QString& text, double row_width);

}  // namespace pane_ui::text_layout

// Long texts in bands of whole lines: `RichTextBands` (a long rich text cut into bands, drawn one
// text element each) and `PlainTextBands` (a long plain message's bands, made from its end).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>

#include <vector>

#include "pane_ui/chat_records.hpp"

namespace pane_ui {

// A long rich text cut into bands of whole lines, so that a paragraph that grows as an answer
// streams in is laid out and drawn again only in its last band: the bands before it keep their
// text, their layout and their drawing. A text under `split_length` characters stays one band
// and is not laid out here. A band ends only where the line after it starts a word outside every
// span (so each band is itself well-formed Markdown that breaks into the same lines as the whole);
// a text with no such place, or with a line break before it, stays one band.
//
// Made by markup, it cuts its text once, when it is complete: its elements, complete before it,
// are plain and empty until then, so a rich one makes its document only to take its first text,
// after its document has been told to keep its glyphs (its first drawing does not shape the
// text again), and the sizes and face set while it is made do not each cut the text anew.
class RichTextBands : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // The text cut into bands: the part's rich text while a part is set, else the text set here.
  Q_PROPERTY(QString text READ text WRITE set_text NOTIFY text_changed)
  // A message part (MessagePart) whose `rich_text` is cut in place of the text set: read here, a long
  // streamed text never passes through the script engine, where each new copy would count
  // towards its next collection.
  Q_PROPERTY(QVariant part READ part WRITE set_part NOTIFY part_changed)
  Q_PROPERTY(double pixel_size READ pixel_size WRITE set_pixel_size NOTIFY pixel_size_changed)
  Q_PROPERTY(double width READ width WRITE set_width NOTIFY width_changed)
  // Whether the elements draw in a bold face (a heading's): a text that is one strong span of
  // words without other markup is then drawn as plain text too, as its rich text element draws
  // it.
  Q_PROPERTY(bool bold READ bold WRITE set_bold NOTIFY bold_changed)
  // The first band, at the top of the text (the whole text while it is one band).
  Q_PROPERTY(QString first READ first NOTIFY first_changed)
  // Whether the bands are plain text: `first`, each middle band's `shown` and `last_shown` the
  // shown characters of a text without markup (without_markup), which their elements draw as
  // plain text. True while the bands are made by markup (their elements start plain).
  Q_PROPERTY(bool shown_as_plain READ shown_as_plain NOTIFY shown_as_plain_changed)
  // Where the band after the first starts (-1 while the text is one band).
  Q_PROPERTY(double first_bottom READ first_bottom NOTIFY first_bottom_changed)
  // The finished bands after the first, each `{text, y, bottom, lead, lead_y, shown}`: the top of its
  // first line, where the band after it starts, and the lines of the band before it that it draws
  // too (hidden under its clip) with the top of their first line. A text element clips each run
  // of glyphs of one font to the run's box, so a band whose first line were the first in its
  // element would lose the antialiased tops of its glyphs at fractional scales; the lead line
  // above keeps them as the one text element does. `shown` is what its element draws: the lead,
  // then the band.
  Q_PROPERTY(QVariantList middle READ middle NOTIFY middle_changed)
  // The last band, empty while the text is one band, the top of its first line, and its lead.
  Q_PROPERTY(QString last READ last NOTIFY last_changed)
  Q_PROPERTY(double last_y READ last_y NOTIFY last_y_changed)
  Q_PROPERTY(QString last_lead READ last_lead NOTIFY last_changed)
  Q_PROPERTY(double last_lead_y READ last_lead_y NOTIFY last_changed)
  // What the last band's element draws: its lead, then the band (joined here, not in script,
  // where each new joined text would count towards the engine's next collection).
  Q_PROPERTY(QString last_shown READ last_shown NOTIFY last_changed)
  // Whether the text is escape-dense (escape_dense) and shown as plain text in `plain_bands`:
  // its shown characters cut at line starts into bands of `band_lines` lines (the last up to
  // twice as many), each a plain text element stacked under the one before. The rich bands are
  // then empty.
  Q_PROPERTY(bool plain READ plain NOTIFY plain_changed)
  Q_PROPERTY(QVariantList plain_bands READ plain_bands NOTIFY plain_bands_changed)
  // The rich text elements that draw `first` and `last_shown`. Before either text changes, the
  // element's document is told to wait for its width: a rich text element otherwise lays its
  // whole text out on each step of taking a new text (the import, its font, its options, its
  // page and its width), where only the last two are needed.
  Q_PROPERTY(QObject* first_element MEMBER first_element_)
  Q_PROPERTY(QObject* last_element MEMBER last_element_)

 public:
  using QObject::QObject;
  const QString& text() const { return text_; }
  void set_text(const QString& text);
  const QVariant& part() const { return part_; }
  void set_part(const QVariant& part);
  double pixel_size() const { return pixel_size_; }
  void set_pixel_size(double pixel_size);
  double width() const { return width_; }
  void set_width(double width);
  bool bold() const { return bold_; }
  void set_bold(bool bold);
  const QString& first() const { return first_; }
  bool shown_as_plain() const { return shown_as_plain_; }
  double first_bottom() const { return first_bottom_; }
  const QVariantList& middle() const { return middle_; }
  const QString& last() const { return last_; }
  double last_y() const { return last_y_; }
  const QString& last_lead() const { return last_lead_; }
  double last_lead_y() const { return last_lead_y_; }
  const QString& last_shown() const { return last_shown_; }
  bool plain() const { return plain_; }
  const QVariantList& plain_bands() const { return plain_bands_; }

  // Texts shorter than this stay one band.
  static constexpr qsizetype split_length = 400;
  // Lines in a finished band. Each chunk that streams into a paragraph lays its last band out
  // again (most of a chunk's cost), so the bands are short; one line each would have every band
  // draw as many lines of the band above it as of its own.
  static constexpr int band_lines = 2;
  // Lines the last band keeps after a cut: it is cut once it holds a finished band's lines and
  // these, so it lays out between one and three lines (and its lead) for each chunk.
  static constexpr int last_band_lines = 1;

  void classBegin() override;
  void componentComplete() override;

 Q_SIGNALS:
  void text_changed();
  void part_changed();
  void pixel_size_changed();
  void width_changed();
  void bold_changed();
  void first_changed();
  void shown_as_plain_changed();
  void first_bottom_changed();
  void middle_changed();
  void last_changed();
  void last_y_changed();
  void plain_changed();
  void plain_bands_changed();

 private:
  // The plain bands of an escape-dense text: the finished ones kept while the shown text still
  // starts with them (through the word after the last cut) at the same size and width.
  void update_plain_bands();
  void clear_plain_bands();
  // Cuts the part's rich text when a part is set, else the given text.
  void show_text();
  void update_bands();
  // Lays the last band out and cuts finished bands off its top while it is long enough.
  // `bare`: the text is without markup (drawn as plain text).
  void cut_last_band(bool bare);
  // Hands the bands out; `bare`: the text is without markup, its bands handed out as plain text.
  void publish(bool bare = false);

  // The face the elements draw with.
  QFont face() const;

  // Between classBegin and componentComplete: the text is cut only once it is complete.
  bool making_ = false;
  QString given_text_;
  QVariant part_;
  // The text cut into bands.
  QString text_;
  double pixel_size_ = 13;
  double width_ = 0;
  bool bold_ = false;
  QString first_;
  bool shown_as_plain_ = false;
  double first_bottom_ = -1;
  QVariantList middle_;
  QString last_;
  double last_y_ = 0;
  QString last_lead_;
  double last_lead_y_ = 0;
  QString last_shown_;
  // The finished bands (all but the last), kept while the text still starts with them at the
  // same size and width: the text they hold and each band's text and top, and where in it its
  // last line that may start a band starts (the lead of the band after it) and that line's top.
  struct FinishedBand {
    QString text;
    double y = 0;
    qsizetype lead_at = 0;
    double lead_y = 0;
    // What its element draws as plain text (the lead of the band before it, then this band's
    // shown characters), made the first time it is drawn so.
    QString plain_shown;
    bool plain_made = false;
    // Its entry of `middle` as last handed out, the bottom it was made with and whether as plain
    // text: made once, so the list handed out on each chunk shares the entries of the bands
    // that stay (and compares equal to the list before without reading their texts).
    QVariant middle_entry;
    double middle_bottom = 0;
    bool middle_bare = false;
  };
  std::vector<FinishedBand> finished_;
  QString finished_prefix_;
  // The text that must stay for the finished bands to hold: through the word after the last cut.
  QString finished_guard_;
  double finished_pixel_size_ = 0;
  double finished_width_ = 0;
  double tail_y_ = 0;
  // The last band is laid out again (to look for a cut) once it is this long: about the lines
  // it lacked for a cut, the last time it was laid out.
  qsizetype recheck_length_ = 0;
  // The longest text found without markup so far: a streamed text that still starts with it is
  // looked at from its end on.
  QString bare_text_;
  // Whether the text is without markup (without_markup), looked at once for each text.
  bool check_bare();

  QPointer<QObject> first_element_;
  QPointer<QObject> last_element_;

  bool plain_ = false;
  QVariantList plain_bands_;
  QString plain_shown_;
  std::vector<QString> plain_finished_;
  qsizetype plain_prefix_ = 0;
  QString plain_guard_;
  double plain_pixel_size_ = 0;
  double plain_width_ = 0;
  qsizetype plain_recheck_ = 0;
};

// A user's message of more than `banded_text_chars` characters is drawn as `PlainTextBands`, not
// as one text element: the element lays all of its text out at once (for 100,000 emoji, where no
// face has the characters, well over a second of the UI thread).
inline constexpr qsizetype banded_text_chars = 8192;

// A long plain text (`text`, word-wrapped at `width` in the pane's face at `pixel_size`) as bands
// of whole lines, a list model whose rows are the bands from the top: `band_text` (drawn by a
// plain text element of that width; a band whose own first strong character is of the other
// direction starts with the whole text's direction mark, so that each lines up as the whole text
// would), `band_top`, `band_height` and `exact`.
//
// Set to a text, it shows its end at once: a placeholder for the text above (`band_text` empty,
// an estimated height) and the last `tail_chars` or so as one band whose element gives its
// height (`exact` false), cut after a line break or else at a place where a line may break.
// While `staging`, each `advance` (one a frame) cuts the next `step_chars` from the top at the
// starts of the lines the whole text laid out at once would have, each band's height its lines'
// (`exact`); once all is cut, the exact bands take the place of the placeholder and the end.
class PlainTextBands : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE set_text NOTIFY text_changed)
  Q_PROPERTY(double width READ width WRITE set_width NOTIFY width_changed)
  Q_PROPERTY(double pixel_size READ pixel_size WRITE set_pixel_size NOTIFY pixel_size_changed)
  Q_PROPERTY(bool staging READ staging NOTIFY staging_changed)

 public:
  static constexpr qsizetype band_chars = 2048;
  static constexpr qsizetype tail_chars = 4096;
  static constexpr qsizetype step_chars = 6144;

  struct Band {
    QString text;
    // The sum of the heights above it.
    double top = 0;
    double height = 0;
    bool exact = false;
  };

  explicit PlainTextBands(QObject* parent = nullptr);
  ~PlainTextBands() override;
  const QString& text() const { return text_; }
  void set_text(const QString& text);
  double width() const { return width_; }
  void set_width(double width);
  double pixel_size() const { return pixel_size_; }
  void set_pixel_size(double size);
  bool staging() const { return cut_ >= 0; }
  const std::vector<Band>& bands() const { return bands_; }
  // The next `step_chars` cut; once all is, the exact bands in place of the first ones.
  Q_INVOKABLE void advance();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void text_changed();
  void width_changed();
  void pixel_size_changed();
  void staging_changed();

 private:
  // The end shown and the cutting started again from the top.
  void restart();
  // The band that starts at `from` (a line's start), `cut_` moved past it.
  Band cut_band(qsizetype from);
  void set_bands(std::vector<Band> bands);

  QString text_;
  double width_ = 0;
  double pixel_size_ = 13;
  // The text's own direction (of its first strong character) as a mark.
  QChar mark_;
  std::vector<Band> bands_;
  // The exact bands cut so far, and where the next starts (-1 while not staging).
  std::vector<Band> cut_bands_;
  qsizetype cut_ = -1;
};

}  // namespace pane_ui

// What the chat message markup needs from C++: `RichTextMeasure` (the widths and heights of a
// block's text, measured as Text.MarkdownText lays it out), `RichTextBands` (a long rich text
// cut into bands of whole lines, drawn one text element each), `RecordRows` (a list of records as a
// list model that tells views only about the entries that differ, so a part row or a file chip
// reused by index keeps its component), `RecordPicture` (an attached file's preview picture,
// drawn to cover its item) and `ChatRecords` (records built from plain objects, for galleries and
// tests: markup cannot build gadgets itself).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "pane_ui/chat_records.hpp"

class QPainter;
class QQmlComponent;
class QQmlEngine;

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

// A list of records (variants compared by value) as a list model with one role, `record`.
// Setting `values` to a list whose length holds notifies only the entries that differ; a longer
// or shorter list inserts or removes rows at its end, so the views of the other entries stay.
// With `row_limit` at 0 or more, only the first that many entries are rows (a view that shows a
// few of thousands makes a delegate for those few); `count` still counts every entry.
class RecordRows : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList values READ values WRITE set_values NOTIFY values_changed)
  Q_PROPERTY(int count READ count NOTIFY count_changed)
  Q_PROPERTY(int row_limit READ row_limit WRITE set_row_limit NOTIFY row_limit_changed)
  // A message row (ChatMessageRow) or a group of its parts (PartGroup) whose parts become the
  // values. Taken here, an answer's parts never pass through the script engine as a list on
  // every piece that streams in.
  Q_PROPERTY(QVariant parts_of READ parts_of WRITE set_parts_of NOTIFY parts_of_changed)
  // With `chunk_size` above 0 a row's parts are grouped: each value is a PartGroup of up to that
  // many parts, in order (a streamed answer's groups far above its end hold more, see regroup),
  // so a long answer is a few groups that can each be made or let go.
  Q_PROPERTY(int chunk_size READ chunk_size WRITE set_chunk_size NOTIFY chunk_size_changed)
  // Set while a long saved answer (a row whose parts are only its end, `parts_partial`) is made
  // in steps: `advance` makes the next (once a frame), its groups counted from its end so that
  // those shown stay as the groups above come.
  Q_PROPERTY(bool staging READ staging NOTIFY staging_changed)

 public:
  explicit RecordRows(QObject* parent = nullptr);
  ~RecordRows() override;
  const QVariantList& values() const { return values_; }
  void set_values(const QVariantList& values);
  const QVariant& parts_of() const { return parts_of_; }
  void set_parts_of(const QVariant& row);
  int count() const { return static_cast<int>(values_.size()); }
  int row_limit() const { return row_limit_; }
  void set_row_limit(int limit);
  int chunk_size() const { return chunk_size_; }
  void set_chunk_size(int size);
  // The entry at `row`, or an undefined value past the end.
  Q_INVOKABLE QVariant get(int row) const;
  bool staging() const;
  // One step of a long saved answer: the next piece of its Markdown converted (the whole taking
  // the place of its end once all is), or more groups above the ones shown.
  Q_INVOKABLE void advance();
  // Whether the groups of `column` (this model's) are to be looked at with the range from `top`
  // to `bottom` (ChatRecords::update_groups). After a step has put groups above those shown, the
  // column places them before the view moves the range with them (keeping what it shows in
  // place): the range the column's placing asks with is the one before, where the new groups now
  // stand, and looked at with it the new groups there would be made and the ones shown let go,
  // only to be made again once the range comes, in every step. So that range is passed over
  // once: the view's next range is looked at, or, should the view keep the range, the next step
  // looks at it first.
  bool take_range(QQuickItem* column, double offset, double top, double bottom);
  // The column has placed its groups (its positioning completed). Until then after a step put
  // groups in, the groups stand where they were made (all at the column's top), and no range is
  // looked at with them: a view scrolled near the answer's top would make every new group there
  // at once (seconds for an 8 MB answer). The look waits for the placing, or for the next step.
  Q_INVOKABLE void placed();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void values_changed();
  void count_changed();
  void parts_of_changed();
  void row_limit_changed();
  void chunk_size_changed();
  void staging_changed();

 private:
  struct Staging;
  // The groups of `parts` from `from` on, counted from the end (the last group full).
  void show_from_end(const QList<MessagePart>& parts, qsizetype from);
  // Ends a staging (its groups stay).
  void stop_staging();
  // Looks at the groups with the last range, if a look at it was passed over (take_range).
  void look_if_owed();

  // How many of `entries` entries are rows under `limit` (the model's own by default).
  qsizetype shown(qsizetype entries) const { return shown(entries, row_limit_); }
  static qsizetype shown(qsizetype entries, int limit) {
    return limit < 0 ? entries : std::min<qsizetype>(entries, limit);
  }

  // The values, announcing the entries that differ and the rows inserted or removed.
  void replace_values(const QVariantList& values);
  // The values as the groups of a streamed answer's `parts` (chunk_size), announcing the groups
  // that changed, came or went.
  void regroup(const QList<MessagePart>& parts);
  // The values as the groups starting at `starts`: `made(n)` the value of
  // group n, `same(n, old)` whether the group held before where group n starts is that group.
  void regroup(const std::vector<qsizetype>& starts,
               const std::function<QVariant(std::size_t)>& made,
               const std::function<bool(std::size_t, const PartGroup&)>& same);

  QVariantList values_;
  QVariant parts_of_;
  // Where each of the grouped values' groups starts among the parts (set through `parts_of`;
  // empty once the values are set any other way): a group whose parts an update left alone
  // keeps its value.
  std::vector<qsizetype> grouped_starts_;
  int row_limit_ = -1;
  int chunk_size_ = 0;
  // The long saved answer being made in steps, or null.
  std::unique_ptr<Staging> staging_;
  // The last range the groups were asked to be looked at with (take_range), whether groups have
  // come above since, and whether a look at that range was passed over.
  struct Range {
    QPointer<QQuickItem> column;
    double offset = 0;
    double top = 0;
    double bottom = 0;
  };
  Range range_;
  bool groups_above_ = false;
  bool look_owed_ = false;
  // Whether a step's groups came and the column has not placed them yet (see placed).
  bool unplaced_ = false;
  // Whether a streamed answer's groups came since the last look (see take_range).
  bool piece_placed_ = false;
};

// A picture scaled to cover the item (keeping its aspect ratio, centred, the rest cut off).
class RecordPicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image READ image WRITE set_image NOTIFY image_changed)

 public:
  explicit RecordPicture(QQuickItem* parent = nullptr);
  const QImage& image() const { return image_; }
  void set_image(const QImage& image);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void image_changed();

 private:
  QImage image_;
};

// One block of an answer, made from the one component its part's `kind` names: ParagraphBlock,
// HeadingBlock, PartCodeBlock, QuoteBlock, RuleBlock or ListItemBlock for kinds 0 to 5 (any
// other kind makes no block), each compiled once for the engine. A part row is then this item and its block, not a loader with a
// component for each kind around it. The block stands `block_top` below the item's top, as wide
// as the item, and takes `part` (and `measures_widths` where it has one); a part of the same kind
// reaches the block as its `part`, a part of another kind makes a new block. The block's
// `link_activated` leaves as this item's.
//
// A block let go (its row destroyed, as a long answer's groups are let go above the view) waits
// among its window's spare blocks of its kind, and a new row of that kind takes it and its new
// part: a streamed answer's rows come and go by the thousand, and a block taken again costs
// only its new text (a code box taken again starts at its text's top).
class PartBlock : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant part READ part WRITE set_part NOTIFY part_changed)
  Q_PROPERTY(bool measures_widths READ measures_widths WRITE set_measures_widths NOTIFY
                 measures_widths_changed)
  Q_PROPERTY(double block_top READ block_top WRITE set_block_top NOTIFY block_top_changed)
  Q_PROPERTY(QQuickItem* block READ block NOTIFY block_changed)
  // The part's gap above its block (0 for none), and the block's `block_height`, `min_width` and
  // `preferred_width` (0 without a block), typed: the part row's markup reads them in bindings
  // that are compiled ahead of time, where the untyped part and block would be read by the
  // script interpreter.
  Q_PROPERTY(double space_above READ space_above NOTIFY part_changed)
  Q_PROPERTY(double block_height READ block_height NOTIFY block_height_changed)
  Q_PROPERTY(double block_min_width READ block_min_width NOTIFY block_widths_changed)
  Q_PROPERTY(double block_preferred_width READ block_preferred_width NOTIFY block_widths_changed)

 public:
  explicit PartBlock(QQuickItem* parent = nullptr);
  ~PartBlock() override;
  const QVariant& part() const { return part_; }
  void set_part(const QVariant& part);
  bool measures_widths() const { return measures_widths_; }
  void set_measures_widths(bool measures);
  double block_top() const { return block_top_; }
  void set_block_top(double top);
  QQuickItem* block() const { return block_; }
  double space_above() const;
  double block_height() const { return block_number("block_height"); }
  double block_min_width() const { return block_number("min_width"); }
  double block_preferred_width() const { return block_number("preferred_width"); }

 Q_SIGNALS:
  void part_changed();
  void measures_widths_changed();
  void block_top_changed();
  void block_changed();
  void block_height_changed();
  void block_widths_changed();
  void link_activated(const QString& target);

 protected:
  void componentComplete() override;
  void geometryChange(const QRectF& now, const QRectF& before) override;

 private:
  // The component for `kind` (null for none or one that failed to compile).
  QQmlComponent* component_for(int kind) const;
  // Keeps, feeds, makes or lets go of the block for the part's kind.
  void update_block();
  void drop_block();
  // Hands the block to its window's spare blocks of its kind (false: it has none, or its kind
  // keeps none, or they are full).
  bool park_block();
  // Takes `item` (made from `component` for `kind` by `engine`) as the block.
  void adopt_block(QQuickItem* item, QQmlComponent* component, int kind, QQmlEngine* engine);
  // The block's number property `name`, 0 without a block.
  double block_number(const char* name) const;
  // The part as the blocks take it: a message part; a plain object standing for one becomes one.
  QVariant block_part() const;
  // Forwards the block's change signal of `name` as this item's `signal`.
  void forward_notify(QQuickItem* item, const char* name, const char* signal);

  QVariant part_;
  bool measures_widths_ = true;
  double block_top_ = 0;
  QPointer<QQuickItem> block_;
  QPointer<QQmlComponent> block_component_;
  // The block's kind and the engine that made it.
  int block_kind_ = -1;
  QPointer<QQmlEngine> block_engine_;
};

class ChatRecords : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // A row from its fields; `parts` and `files` take lists of objects (or of records).
  Q_INVOKABLE pane_ui::ChatMessageRow row(const QVariantMap& fields) const;
  Q_INVOKABLE pane_ui::MessagePart part(const QVariantMap& fields) const;
  // An attached file by the names of the message's file: `details`, `extension`, `path`, `name`,
  // `preview` (an icon id drawn at 64 × 64), `kind`, `rejected`, `has_preview`, `openable`.
  Q_INVOKABLE pane_ui::AttachmentChip file(const QVariantMap& fields) const;
  // A message list model (owned by the caller's engine), one row per object.
  Q_INVOKABLE QObject* rows(const QVariantList& rows) const;
  // Opens or closes the line at `index` of a message list made by `rows` (as the pane logic
  // does when a line's header is clicked); anything else is left alone.
  Q_INVOKABLE void toggle_line(QObject* rows, int index) const;
  // A list model of ComposerChipRow records by their fields (a composer's chips in a gallery),
  // and one of attached files by the names `file` takes; both owned by the caller's engine.
  Q_INVOKABLE QObject* chip_rows(const QVariantList& rows) const;
  Q_INVOKABLE QObject* file_rows(const QVariantList& files) const;
  // A list model of ComposerMenuItem records by their fields (a gallery's open menu).
  Q_INVOKABLE QObject* menu_items(const QVariantList& items) const;
  // An answer: `text` and the parts and flag that markdown_blocks makes of it.
  Q_INVOKABLE pane_ui::ChatMessageRow answer(const QString& markdown) const;
  // A title from outside (a tool's, an agent's) as one isolated run: its own embedding,
  // override and isolate controls dropped, the rest between U+2068 and U+2069, so it neither
  // turns round the text after it nor is turned round by a control of its own.
  Q_INVOKABLE QString isolated(const QString& title) const;
  // A rough height for a group of an answer's parts (MessagePart values) not made yet, at
  // `width`: about 7 px a character, 18 px a line, and each part's gap.
  // `parts` is a list of parts or a PartGroup.
  Q_INVOKABLE double estimated_height(const QVariant& parts, double width) const;
  // Whether `text` runs right to left: its first strong character is a right-to-left one.
  Q_INVOKABLE bool right_to_left(const QString& text) const { return text.isRightToLeft(); }
  // Makes the groups of an answer's parts (the children of `column` that have an
  // `unmade_height`) near the range from `top` to `bottom` and lets go of the others: a group is
  // `wanted` while its box, `offset` below its place in the column, meets the range. Here and
  // not in script: a long answer has a hundred groups and the message looks at them each time
  // its streamed text grows.
  // A range whose top has passed its bottom (the view sets its ends one at a time) is left
  // until its other end comes, and so is the range the column's groups were placed with after a
  // staged answer's step put groups above them (RecordRows::take_range).
  Q_INVOKABLE void update_groups(QQuickItem* column, double offset, double top,
                                 double bottom) const;
  // `row` as a message row: itself when it is one, one made from the fields of a plain object,
  // an empty row for nothing (a message not given one yet).
  Q_INVOKABLE pane_ui::ChatMessageRow row_of(const QVariant& row) const;
  // What a transcript row shows of `row` (as `row_of` reads it), as the sum of the flags below:
  // the summary divider 1, a notice 2, a tool or thinking line 4, a message 8; and what it holds:
  // parts 16, a text 32, files 64, more parts than a group of 16 holds 128, a message's text
  // without parts of more than `banded_text_chars` characters (drawn in bands) 256. Read in one
  // call, the flags need no field of the untyped record (whose reads run in the script
  // interpreter) and no script value of its text, parts or files.
  Q_INVOKABLE int row_kinds(const QVariant& row) const;
  // A rough height for a transcript row of `row` whose answer is not made yet, at `width`: its
  // text at about 7 px a character, 18 px a line and 45 px besides; 0 for no row.
  Q_INVOKABLE double estimated_row_height(const QVariant& row, double width) const;
  // The rich text of `part` (a message part, or a plain object standing for one); empty for
  // anything else. Typed, a binding that reads it is compiled ahead of time.
  Q_INVOKABLE QString rich_text_of(const QVariant& part) const;
};

// The answer row of `markdown`, as the chat view builds it.
ChatMessageRow answer_row(const QString& markdown);

// The composer box's two texts (ComposerInput's `message_text` and `known_text`), kept here and
// not in properties of the markup, whose values live in the script engine: each new copy of a
// long text there counts towards its next collection, and a keystroke into a long text would set
// one going every time.
class ComposerBoxTexts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(
      QString message_text READ message_text WRITE set_message_text NOTIFY message_text_changed)
  Q_PROPERTY(QString known_text READ known_text WRITE set_known_text NOTIFY known_text_changed)

 public:
  using QObject::QObject;
  const QString& message_text() const { return message_text_; }
  void set_message_text(const QString& text);
  const QString& known_text() const { return known_text_; }
  void set_known_text(const QString& text);

 Q_SIGNALS:
  void message_text_changed();
  void known_text_changed();

 private:
  QString message_text_;
  QString known_text_;
};

// What places a composer chip again, as one key: the composer's message text, the input's width
// (written as a script writes the number) and the chip's token start, `text|width|position`. It
// changes whenever one of them does, and is made only when read.
class ComposerChipKey : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(pane_ui::ComposerBoxTexts* texts READ texts WRITE set_texts NOTIFY key_changed)
  Q_PROPERTY(double width READ width WRITE set_width NOTIFY key_changed)
  Q_PROPERTY(int position READ position WRITE set_position NOTIFY key_changed)
  Q_PROPERTY(QString key READ key NOTIFY key_changed)

 public:
  using QObject::QObject;
  ComposerBoxTexts* texts() const { return texts_; }
  void set_texts(ComposerBoxTexts* texts);
  double width() const { return width_; }
  void set_width(double width);
  int position() const { return position_; }
  void set_position(int position);
  QString key() const;

 Q_SIGNALS:
  void key_changed();

 private:
  QPointer<ComposerBoxTexts> texts_;
  QMetaObject::Connection texts_changed_;
  double width_ = 0;
  int position_ = 0;
};

}  // namespace pane_ui

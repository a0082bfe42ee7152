// The chat's record rows and their factories: `RecordRows` (a list of records as a list model that
// tells views only about the entries that differ, so a part row or a file chip reused by index
// keeps its component), `PartBlock` (one block of an answer), `ChatRecords` (records built from
// plain objects, for galleries and tests: markup cannot build gadgets itself) and the composer
// box's texts and chip keys.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

#include "pane_ui/chat_records.hpp"

class QQmlComponent;
class QQmlEngine;

namespace pane_ui {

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
  // so a long answer is a few groups that can each be made or let go. A group's parts are
  // grouped the same way (the groups of a large group, made each on its own).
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
  // The parts of a group of an answer's parts (a PartGroup); 0 for anything else.
  Q_INVOKABLE int part_count(const QVariant& group) const;
  // Whether `text` runs right to left: its first strong character is a right-to-left one.
  Q_INVOKABLE bool right_to_left(const QString& text) const { return text.isRightToLeft(); }
  // Makes the groups of an answer's parts (the children of `column` that have an
  // `unmade_height`) near the range from `top` to `bottom` and lets go of the others: a group is
  // `wanted` while its box, `offset` below its place in the column, meets the range. A group
  // made before whose `made_parts` (its made column) has `placed` its own groups has them
  // looked at the same way: a large group then makes only its parts near the range. Here and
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

// What the chat message markup needs from C++: `RichTextMeasure` (the widths and heights of a
// block's text, measured as Text.MarkdownText lays it out), `RecordRows` (a list of records as a
// list model that tells views only about the entries that differ, so a part row or a file chip
// reused by index keeps its component), `RecordPicture` (an attached file's preview picture,
// drawn to cover its item) and `ChatRecords` (records built from plain objects, for galleries and
// tests: markup cannot build gadgets itself).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "pane_ui/chat_records.hpp"

class QPainter;

namespace pane_ui {

// One measurement of a text as the rich text element shows it: widths rounded up to whole
// pixels, as they enter the layouts.
struct TextExtent {
  // The widest unbreakable run.
  double min_width = 0;
  // The width on one line (each hard line break starts a line).
  double natural_width = 0;
};

// Measures `markdown` (the restricted Markdown of MessagePart::rich_text) at `pixel_size` in the
// pane's default face. The document loads no resources: an image named in the text is neither
// fetched nor read from disk.
TextExtent measure_rich_text(const QString& markdown, double pixel_size);
// The height of `markdown` wrapped at `width`, rounded up.
double rich_text_height(const QString& markdown, double pixel_size, double width);
// The one-line width of plain `text` (its widest line), rounded up; `family` empty is the pane's
// default face.
double plain_text_width(const QString& text, double pixel_size, const QString& family = {});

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

// A list of records (variants compared by value) as a list model with one role, `record`.
// Setting `values` to a list whose length holds notifies only the entries that differ; a longer
// or shorter list inserts or removes rows at its end, so the views of the other entries stay.
class RecordRows : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList values READ values WRITE set_values NOTIFY values_changed)
  Q_PROPERTY(int count READ count NOTIFY count_changed)

 public:
  using QAbstractListModel::QAbstractListModel;
  const QVariantList& values() const { return values_; }
  void set_values(const QVariantList& values);
  int count() const { return static_cast<int>(values_.size()); }
  // The entry at `row`, or an undefined value past the end.
  Q_INVOKABLE QVariant get(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void values_changed();
  void count_changed();

 private:
  QVariantList values_;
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
  // An answer: `text` and the parts and flag that markdown_blocks makes of it.
  Q_INVOKABLE pane_ui::ChatMessageRow answer(const QString& markdown) const;
};

// The answer row of `markdown`, as the chat view builds it.
ChatMessageRow answer_row(const QString& markdown);

}  // namespace pane_ui

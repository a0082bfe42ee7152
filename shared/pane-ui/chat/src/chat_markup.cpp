// The chat message markup's helpers: text measurement, the record rows, the preview picture and
// the records' factories.
#include "pane_ui/chat_markup.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QPainter>
#include <QQmlEngine>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pane_ui/chat_view.hpp"
#include "pane_ui/icons.h"
#include "pane_ui/record_list_model.hpp"

namespace pane_ui {
namespace {

// A document that never loads a resource: an image in a model's text stays a blank, whether it
// names an address or a local file.
class ClosedDocument final : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

// The font that both rich and plain measurements use: the application's font, with its family
// replaced only when one is named. Qt takes whole, positive pixel sizes here, so 13.4 is measured
// as 13, and 0.3, which rounds to 0, as 1.
QFont pane_face(double pixel_size, const QString& family = {}) {
  QFont font = QGuiApplication::font();
  if (!family.isEmpty()) font.setFamilies({family});
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixel_size))));
  return font;
}

// The document as Text.MarkdownText lays it out: the element's font as the default, no margin.
void prepare_rich_document(QTextDocument& document, const QString& markdown, double pixel_size) {
  document.setDefaultFont(pane_face(pixel_size));
  // QTextDocument has a margin by default, which would otherwise be added to each width and height
  // measured.
  document.setDocumentMargin(0);
  document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
}

// Rounds up so that text given this width still fits. The small allowance keeps floating-point
// noise from costing a pixel: 120.0000004 stays 120, while 120.2 becomes 121. An infinite or NaN
// length becomes 0.
double whole_pixels(double length) {
  return std::isfinite(length) ? std::ceil(length - 1e-6) : 0.0;
}

// A record from the fields that `fields` names (by the record's property names); a value that
// does not convert to its field's type is left out, and so are read-only properties.
template <class T>
T chat_record_from(const QVariantMap& fields) {
  // Starts from the record's defaults, which stay for each property the map does not name; keys
  // that match no property are ignored.
  T record;
  const QMetaObject& meta = T::staticMetaObject;
  for (int i = 0; i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    if (!property.isWritable()) continue;
    const auto found = fields.constFind(QString::fromLatin1(property.name()));
    if (found == fields.constEnd()) continue;
    QVariant value = *found;
    // The conversion changes the value in place, hence the copy above. For an int property the
    // text "12" is written as 12, while "abc" fails and leaves the default.
    if (!value.convert(property.metaType())) continue;
    property.writeOnGadget(&record, value);
  }
  return record;
}

// Accepts ready records and plain maps mixed in one list, keeping their order. An entry that is
// neither turns into an empty map, so `make` still yields a record for it and the count stays the
// same.
template <class T, class Make>
QList<T> chat_records_of(const QVariant& list, Make make) {
  QList<T> records;
  for (const QVariant& entry : list.toList()) {
    if (entry.metaType() == QMetaType::fromType<T>())
      records.push_back(entry.value<T>());
    else
      records.push_back(make(entry.toMap()));
  }
  return records;
}

}  // namespace

TextExtent measure_rich_text(const QString& markdown, double pixel_size) {
  ClosedDocument document;
  prepare_rich_document(document, markdown, pixel_size);
  TextExtent extent;
  // A negative text width turns wrapping off, so the ideal width is that of the longest line
  // between hard breaks.
  document.setTextWidth(-1);
  extent.natural_width = whole_pixels(document.idealWidth());
  // Laid out at no width, every line holds one unbreakable run.
  document.setTextWidth(0);
  extent.min_width = whole_pixels(document.idealWidth());
  // The two widths come from separate layouts, each rounded; this keeps the minimum from ever
  // exceeding the natural width.
  extent.min_width = std::min(extent.min_width, extent.natural_width);
  return extent;
}

double rich_text_height(const QString& markdown, double pixel_size, double width) {
  ClosedDocument document;
  prepare_rich_document(document, markdown, pixel_size);
  // A negative width would mean "do not wrap" to the document and give the height of unwrapped
  // text, so it is raised to 0, the narrowest wrapping.
  document.setTextWidth(std::max(width, 0.0));
  return whole_pixels(document.size().height());
}

double plain_text_width(const QString& text, double pixel_size, const QString& family) {
  const QFontMetricsF metrics(pane_face(pixel_size, family));
  double widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return whole_pixels(widest);
}

// The reference points into the hash, and a later call may clear or regrow it, so callers must
// read what they need at once, as min_width and natural_width do. The pixel size is part of the
// key: the same text at two sizes takes two entries.
const TextExtent& RichTextMeasure::extent_of(const QString& markdown, double pixel_size) const {
  ExtentKey key{markdown, pixel_size};
  const auto found = extents_.constFind(key);
  if (found != extents_.constEnd()) return *found;
  // Cleared before the insert, never after, so the entry whose reference is returned survives.
  // With 512 entries kept, the next new text empties the store and becomes its only entry.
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

// Not kept in the store, since the height also depends on the width: each call lays the text out
// anew.
double RichTextMeasure::height_for(const QString& markdown, double pixel_size, double width) const {
  return rich_text_height(markdown, pixel_size, width);
}

double RichTextMeasure::plain_width(const QString& text, double pixel_size) const {
  return plain_text_width(text, pixel_size);
}

// Compares by position, so views keep their delegates for rows that stay equal. Only the tail
// grows or shrinks: going from [a, b, c] to [b, c] announces rows 0 and 1 as changed and removes
// row 2.
void RecordRows::set_values(const QVariantList& values) {
  const qsizetype old_count = values_.size();
  const qsizetype new_count = values.size();
  const qsizetype common = std::min(old_count, new_count);
  // The entries both lists have: only those that differ are announced.
  for (qsizetype i = 0; i < common; ++i) {
    if (values_[i] == values[i]) continue;
    values_[i] = values[i];
    const QModelIndex at = index(static_cast<int>(i));
    Q_EMIT dataChanged(at, at);
  }
  if (new_count > old_count) {
    // The last row is inclusive: growing from 3 to 5 entries announces rows 3 to 4. The list may
    // change only between the begin and end calls, or views see a count that does not match.
    beginInsertRows({}, static_cast<int>(old_count), static_cast<int>(new_count - 1));
    for (qsizetype i = old_count; i < new_count; ++i)
      values_.push_back(values[i]);
    endInsertRows();
  } else if (new_count < old_count) {
    beginRemoveRows({}, static_cast<int>(new_count), static_cast<int>(old_count - 1));
    values_.resize(new_count);
    endRemoveRows();
  }
  // Sent even when no entry differed, unlike `count_changed`, and only after the rows are settled,
  // so a handler reads the new list.
  Q_EMIT values_changed();
  if (new_count != old_count) Q_EMIT count_changed();
}

QVariant RecordRows::get(int row) const {
  if (row < 0 || row >= values_.size()) return {};
  return values_[row];
}

// A flat list: rows have no children, so a valid parent has none.
int RecordRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(values_.size());
}

QVariant RecordRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= values_.size() || role != Qt::UserRole + 1) return {};
  return values_[index.row()];
}

QHash<int, QByteArray> RecordRows::roleNames() const {
  return {{Qt::UserRole + 1, QByteArrayLiteral("record")}};
}

RecordPicture::RecordPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void RecordPicture::set_image(const QImage& image) {
  if (image == image_) return;
  image_ = image;
  update();
  Q_EMIT image_changed();
}

void RecordPicture::paint(QPainter* painter) {
  // A null image has zero width and height, which the scale below divides by.
  if (image_.isNull() || width() <= 0 || height() <= 0) return;
  // Cover: the picture's smaller side fills the item, centred; the rest is cut off.
  const double scale =
      std::max(width() / double(image_.width()), height() / double(image_.height()));
  const QSizeF drawn(image_.width() * scale, image_.height() * scale);
  // A 200 by 200 picture in a 100 by 50 item is scaled by 0.5 to 100 by 100 and starts at y = -25,
  // losing 25 pixels at the top and bottom.
  const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(),
                      drawn.height());
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(target, image_);
}

ChatMessageRow ChatRecords::row(const QVariantMap& fields) const {
  ChatMessageRow row = chat_record_from<ChatMessageRow>(fields);
  // The lists are filled after the plain fields, entry by entry, because their entries may be maps
  // that need building into records. A missing key leaves the list as the first pass made it.
  if (const auto parts = fields.constFind(QStringLiteral("parts")); parts != fields.constEnd()) {
    row.parts = chat_records_of<MessagePart>(
        *parts, [this](const QVariantMap& entry) { return part(entry); });
  }
  if (const auto files = fields.constFind(QStringLiteral("files")); files != fields.constEnd()) {
    row.files = chat_records_of<AttachmentChip>(
        *files, [this](const QVariantMap& entry) { return file(entry); });
  }
  return row;
}

MessagePart ChatRecords::part(const QVariantMap& fields) const {
  return chat_record_from<MessagePart>(fields);
}

AttachmentChip ChatRecords::file(const QVariantMap& fields) const {
  // The message's names of the chip's fields.
  QVariantMap named = fields;
  const std::pair<const char*, const char*> renames[] = {{"details", "detail"},
                                                         {"name", "stem"},
                                                         {"rejected", "error"},
                                                         {"has_preview", "has_thumbnail"}};
  // Looks up in `fields` but writes to `named`, so one rename cannot feed another. If both names
  // are given, the message's name wins: `name` overwrites `stem`.
  for (const auto& [from, to] : renames) {
    const auto found = fields.constFind(QString::fromLatin1(from));
    if (found != fields.constEnd()) named.insert(QString::fromLatin1(to), *found);
  }
  // Both picture keys are kept from the generic pass; the chip's thumbnail is set only from
  // `preview`, below.
  named.remove(QStringLiteral("preview"));
  named.remove(QStringLiteral("thumbnail"));
  AttachmentChip chip = chat_record_from<AttachmentChip>(named);
  if (const auto preview = fields.constFind(QStringLiteral("preview"));
      preview != fields.constEnd()) {
    // A ready image is taken as it is; any other value is read as text and looked up through
    // icon_image at 64 by 64.
    if (preview->metaType() == QMetaType::fromType<QImage>())
      chip.thumbnail = preview->value<QImage>();
    else
      chip.thumbnail = icon_image(preview->toString(), QSize(64, 64));
  }
  return chip;
}

QObject* ChatRecords::rows(const QVariantList& rows) const {
  std::vector<ChatMessageRow> records;
  records.reserve(static_cast<std::size_t>(rows.size()));
  for (const QVariant& entry : rows) {
    if (entry.metaType() == QMetaType::fromType<ChatMessageRow>())
      records.push_back(entry.value<ChatMessageRow>());
    else
      records.push_back(row(entry.toMap()));
  }
  auto* model = new ChatMessages(std::move(records));
  // The model has no parent, so the QML engine's garbage collector is made its owner; C++ code
  // must not delete it.
  QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
  return model;
}

ChatMessageRow ChatRecords::answer(const QString& markdown) const {
  return answer_row(markdown);
}

ChatMessageRow answer_row(const QString& markdown) {
  const std::string text = markdown.toStdString();
  return words_row(false, text);
}

}  // namespace pane_ui

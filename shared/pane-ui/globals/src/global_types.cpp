// Initial values and bindings of the globals, set by their block's initialise() in the order the
// block fixes; within a global, in the order listed.
#include "pane_ui/global_types.hpp"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "pane_ui/globals.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pane_ui {
namespace {

const QColor transparent(0, 0, 0, 0);

}  // namespace

// Null until SharedGlobals::initialise() has set block_. The static cast relies on nothing but a
// SharedGlobals being stored there.
SharedGlobals* Global::block() const {
  return static_cast<SharedGlobals*>(block_.data());
}

// Passing this global as the context ends the connection when the global dies, so `forget` never
// runs on a destroyed object.
void Global::forget_on_destruction(QObject* model, std::function<void()> forget) {
  if (!model) return;
  connect(model, &QObject::destroyed, this, [forget = std::move(forget)] { forget(); });
}

void ToolDialogState::initialise() {
  set_matrix_cell_alignment(4);
  set_chain_point_angle(90);
  set_chain_height(40.0f);
  set_slice_columns(2);
  set_matrix_count(2);
  set_margin_all(7.2f);
  set_margin_bottom(3.6f);
  set_margin_left(7.2f);
  set_margin_right(7.2f);
  set_margin_top(3.6f);
  set_circle_radius(100);
  set_circle_turn_mode(1);
  set_slice_rows(2);
}

void TemplateCheck::initialise() {
  set_scope(1);
}

// A default QColor is invalid and compares unequal to a transparent one, so both colours get a
// valid transparent value before initialise() runs.
ColorTools::ColorTools(QObject* parent) : Global(parent) {
  set_strip_color(transparent);
  set_picked_color(transparent);
}

void ColorTools::initialise() {
  set_fill_choice(ColorChoice{.kind = 1, .shade = 0, .theme = 5});
  // The binding reads no other property, so it is never evaluated again. It lasts until a write
  // through the setter replaces it.
  bindable_grey_names().setBinding([] {
    return QStringList{"Black",    "Grey 75%", "Grey 65%", "Grey 50%", "Grey 35%",
                       "Grey 25%", "Grey 15%", "Grey 5%",  "White"};
  });
  bindable_grey_colors().setBinding([] {
    return QList<QColor>{
        QColor(0x00, 0x00, 0x00), QColor(0x40, 0x40, 0x40), QColor(0x59, 0x59, 0x59),
        QColor(0x7F, 0x7F, 0x7F), QColor(0xA6, 0xA6, 0xA6), QColor(0xBF, 0xBF, 0xBF),
        QColor(0xD9, 0xD9, 0xD9), QColor(0xF2, 0xF2, 0xF2), QColor(0xFF, 0xFF, 0xFF)};
  });
  set_line_choice(ColorChoice{.kind = 1, .shade = 0, .theme = 1});
  set_text_choice(ColorChoice{.kind = 1, .shade = 0, .theme = 1});
  bindable_traffic_colors().setBinding([] {
    return QList<QColor>{QColor(0xC0, 0x00, 0x00), QColor(0xFF, 0xC0, 0x00),
                         QColor(0x00, 0xB0, 0x50)};
  });
  bindable_traffic_names().setBinding([] { return QStringList{"Red", "Amber", "Green"}; });
}

ColorChoice ColorTools::choice(int kind, const QColor& color, int shade, int theme) const {
  return ColorChoice{.kind = kind, .color = color, .shade = shade, .theme = theme};
}

// Kind 1 looks up theme_colors() as rows of ten, the shade choosing the row and the theme, counted
// from 1, the column: shade 2 and theme 7 give 2 * 10 + 7 - 1 = 26. Kind 2 carries its own colour.
// Any other kind, and an index outside the palette, gives transparent.
QColor ColorTools::resolve_color(const ColorChoice& choice) const {
  if (choice.kind == 2) return choice.color;
  if (choice.kind != 1) return transparent;
  // Wide enough that no shade or theme the program writes can overflow the index.
  const std::int64_t index = std::int64_t(choice.shade) * 10 + std::int64_t(choice.theme) - 1;
  const QList<QColor> palette = theme_colors();
  if (index < 0 || index >= palette.size()) return transparent;
  return palette[qsizetype(index)];
}

// Every target except 0 and 1 writes the text choice. The choice is stored before apply_color is
// raised, so a handler that reads the state back sees the new one, and the handler gets the target
// unchanged.
void ColorTools::pick(int target, const ColorChoice& choice) {
  if (target == 0) {
    set_fill_choice(choice);
  } else if (target == 1) {
    set_line_choice(choice);
  } else {
    set_text_choice(choice);
  }
  apply_color(target, choice);
}

void ComposerState::initialise() {
  set_menu_highlight(-1);
}

// Turns a caret counted in UTF-8 bytes into a position in UTF-16 units by adding up the size of
// each character. A caret inside a character moves to its end: in "é", two bytes long, caret 1
// gives position 1. A caret past the text gives its length.
int ComposerState::text_position(const QString& text, int caret) const {
  int bytes = 0;
  for (qsizetype at = 0; at < text.size(); ++at) {
    if (bytes >= caret) return static_cast<int>(at);
    const char16_t unit = text[at].unicode();
    // A surrogate pair is one character of four bytes in two units. Stepping over both together
    // keeps the returned position from falling between them.
    if (QChar::isHighSurrogate(unit) && at + 1 < text.size() &&
        QChar::isLowSurrogate(text[at + 1].unicode())) {
      bytes += 4;
      ++at;
    } else {
      bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    }
  }
  return static_cast<int>(text.size());
}

// The reverse of text_position: the bytes of the UTF-8 form of everything before `position`, which
// is first clamped to the text.
int ComposerState::byte_offset(const QString& text, int position) const {
  const qsizetype end = std::clamp<qsizetype>(position, 0, text.size());
  return static_cast<int>(QStringView(text).first(end).toUtf8().size());
}

QString ComposerState::written_text(QObject* input) const {
  if (input == nullptr) return {};
  return input->property("written_text").toString();
}

// Copies the input's text to the composer and returns true when it differs from the text last
// recorded by know_message_text(). Without a composer nothing is stored and the answer is false.
bool ComposerState::read_message_text(QObject* composer, QObject* input) const {
  if (composer == nullptr) return false;
  composer->setProperty("message_text", written_text(input));
  return !message_text_known(composer);
}

// A property that was never set reads as an empty string, so a composer with neither text set
// counts as known.
bool ComposerState::message_text_known(QObject* composer) const {
  if (composer == nullptr) return true;
  return composer->property("message_text").toString() ==
         composer->property("known_text").toString();
}

void ComposerState::know_message_text(QObject* composer) const {
  if (composer == nullptr) return;
  composer->setProperty("known_text", composer->property("message_text"));
}

int ComposerState::message_position(QObject* composer, int caret) const {
  if (composer == nullptr) return 0;
  return text_position(composer->property("message_text").toString(), caret);
}

void ComposerState::keep_shaped_text(QObject* text_document) const {
  const auto* quick = qobject_cast<QQuickTextDocument*>(text_document);
  QTextDocument* document = quick != nullptr ? quick->textDocument() : nullptr;
  if (document == nullptr) return;
  static constexpr char kept[] = "pane_ui_shaped_text_kept";
  // The mark lives on the document itself, so a second call for the same document adds no second
  // connection.
  if (document->property(kept).toBool()) return;
  document->setProperty(kept, true);
  // The paragraphs an edit touched (a new text makes them all anew).
  const auto keep = [document](int from, int, int added) {
    // If the position lies past the last paragraph, this block is invalid, equals none of those
    // visited, and the loop runs on to the end of the document.
    const QTextBlock last = document->findBlock(from + added);
    for (QTextBlock block = document->findBlock(from); block.isValid(); block = block.next()) {
      block.layout()->setCacheEnabled(true);
      if (block == last) break;
    }
  };
  keep(0, 0, document->characterCount());
  QObject::connect(document, &QTextDocument::contentsChange, document, keep);
}

// The gap and the pair differ by 20 spaces, so their difference gives the width of one. The
// padding is the number of such spaces that cover the label plus 26, rounded up: widths 14, 96 and
// 16 give a space of 4 and a padding of 40 / 4 = 10.
int ComposerState::chip_padding(double label_width, double gap_width, double pair_width) const {
  const double space = (gap_width - pair_width) / 20;
  // The negated comparison also catches NaN, which a plain `space <= 0` would let through.
  if (!(space > 0) || !std::isfinite(space)) return 0;
  const double padding = std::ceil((label_width + 26) / space);
  if (std::isnan(padding) || padding <= 0) return 0;
  // The limit is compared as a double because converting an infinite or too large double to int is
  // undefined.
  return padding >= max_padding ? max_padding : static_cast<int>(padding);
}

void ChatList::initialise() {
  set_selected_row(-1);
  set_menu_row(-1);
  set_second_row(-1);
  set_renaming_row(-1);
  // Connected after the -1 values are written, so setting those up does not run the slots.
  connect(this, &ChatList::second_row_changed, this, &ChatList::keep_second_chat);
  connect(this, &ChatList::renaming_row_changed, this, &ChatList::keep_renaming_chat);
  connect(this, &ChatList::rows_changed, this, &ChatList::watch_rows);
}

// Runs whenever another model is installed. The old model's links are cut first, otherwise its
// changes would go on raising the revision of a list that no longer shows it.
void ChatList::watch_rows() {
  for (QMetaObject::Connection* link :
       {&rows_reset_, &rows_removed_, &rows_inserted_, &rows_changed_})
    disconnect(*link);
  QAbstractItemModel* model = rows();
  if (model == nullptr) {
    follow_renaming_chat();
    return;
  }
  const auto changed = &ChatList::rows_changed_now;
  rows_reset_ = connect(model, &QAbstractItemModel::modelReset, this, changed);
  rows_removed_ = connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
  rows_inserted_ = connect(model, &QAbstractItemModel::rowsInserted, this, changed);
  rows_changed_ = connect(model, &QAbstractItemModel::dataChanged, this, changed);
  set_rows_revision(rows_revision() + 1);
  follow_renaming_chat();
}

// A list refilled in steps reports each step, and the chat being renamed can be absent in between.
// Following at once would then end the rename, so it waits for the event loop.
void ChatList::rows_changed_now() {
  set_rows_revision(rows_revision() + 1);
  follow_renaming_chat_later();
}

QVariantMap ChatList::row_record(int row) const {
  QVariantMap record;
  const QAbstractItemModel* model = rows();
  if (model == nullptr || row < 0 || row >= model->rowCount()) return record;
  const QModelIndex at = model->index(row, 0);
  const QHash<int, QByteArray> names = model->roleNames();
  for (auto it = names.begin(); it != names.end(); ++it)
    record.insert(QString::fromUtf8(it.value()), model->data(at, it.key()));
  return record;
}

// Binary search for the last row whose list_y is not above `y`, so the rows must be in ascending
// list_y. With rows at 0, 76, 122 and 198, a `y` of 130 gives row 2. A `y` above the first row
// gives 0, an empty list -1.
int ChatList::row_at(double y) const {
  const QAbstractItemModel* model = rows();
  if (model == nullptr || model->rowCount() == 0) return -1;
  int role = -1;
  const QHash<int, QByteArray> names = model->roleNames();
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (it.value() == "list_y") role = it.key();
  }
  if (role < 0) return 0;
  int low = 0;
  int high = model->rowCount() - 1;
  while (low < high) {
    // Rounded up so that `low = middle` always advances. Rounded down, low 2 and high 3 would give
    // middle 2 again and again.
    const int middle = (low + high + 1) / 2;
    if (model->data(model->index(middle, 0), role).toDouble() <= y)
      low = middle;
    else
      high = middle - 1;
  }
  return low;
}

void ChatList::follow_renaming_chat_later() {
  // One queued call serves any number of changes made before it runs.
  if (follow_pending_ || renaming_row() < 0) return;
  follow_pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before following, so that a change raised by the following itself can queue
        // another call.
        follow_pending_ = false;
        follow_renaming_chat();
      },
      Qt::QueuedConnection);
}

// Finds the renamed chat by its id and moves renaming_row to wherever it now stands. If the id is
// empty or no row has it, the rename ends with -1.
void ChatList::follow_renaming_chat() {
  if (renaming_row() < 0) return;
  const QString id = renaming_id();
  const QAbstractItemModel* model = rows();
  const int count = model == nullptr || id.isEmpty() ? 0 : model->rowCount();
  for (int row = 0; row < count; ++row) {
    if (row_text(row, "id") != id) continue;
    if (row != renaming_row()) set_renaming_row(row);
    return;
  }
  set_renaming_row(-1);
}

void ChatList::keep_renaming_chat() {
  const int row = renaming_row();
  std::optional<QString> id = row >= 0 ? row_text(row, "id") : std::nullopt;
  // The same chat followed to another row keeps what was typed; another rename starts afresh.
  const bool same_chat = id && *id == renaming_id();
  // Replaced only now, since the comparison above needs the previous id.
  set_renaming_id(id.value_or(QString()));
  set_renaming_title(id ? row_text(row, "title").value_or(QString()) : QString());
  if (!same_chat) set_renaming_text(renaming_title());
}

bool ChatList::commit_rename(int row, const QString& text) {
  if (row < 0 || row != renaming_row()) return false;
  const QString id = renaming_id();
  const QString title = renaming_title();
  // Closing the rename runs keep_renaming_chat(), which empties the kept id and title; that is why
  // both were copied first. The result is true even when the title is unchanged or the chat is
  // gone and rename_chat is not raised.
  set_renaming_row(-1);
  if (!id.isEmpty() && text != title && has_chat(id)) rename_chat(id, text);
  return true;
}

// Taken when the index is set, never later: a search, a rename or a chat saved in the background
// rebuilds the list under an open confirmation, and the index may then name another chat.
void ChatList::keep_second_chat() {
  const int row = second_row();
  std::optional<QString> id = row >= 0 ? row_text(row, "id") : std::nullopt;
  set_second_id(id.value_or(QString()));
  set_second_title(id ? row_text(row, "title").value_or(QString()) : QString());
}

// No value means there is no such row or field, which callers can tell apart from a field that is
// present but empty.
std::optional<QString> ChatList::row_text(int row, const QByteArray& field) const {
  const QAbstractItemModel* model = rows();
  if (model == nullptr || row < 0 || row >= model->rowCount()) return std::nullopt;
  const QHash<int, QByteArray> names = model->roleNames();
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (it.value() == field) return model->data(model->index(row, 0), it.key()).toString();
  }
  return std::nullopt;
}

bool ChatList::has_chat(const QString& id) const {
  const QAbstractItemModel* model = rows();
  if (model == nullptr) return false;
  for (int row = 0; row < model->rowCount(); ++row) {
    if (row_text(row, "id") == id) return true;
  }
  return false;
}

// Deletes by the id kept when the row was chosen, provided the list still has that chat. The row
// is reset in every case, and that clears the kept id and title through keep_second_chat().
void ChatList::confirm_delete() {
  const QString id = second_id();
  if (second_row() >= 0 && !id.isEmpty() && has_chat(id)) delete_chat(id);
  set_second_row(-1);
}

void ChatHistoryMetrics::initialise() {
  set_group_header_height(30.0f);
  set_row_height(46.0f);
}

void ModelPickerState::initialise() {
  set_threshold_editable(true);
  set_selected_model_row(-1);
}

PaneTheme::PaneTheme(QObject* parent) : Global(parent) {
  set_text_brush(transparent);
  set_accent_brush(transparent);
  set_background_brush(transparent);
  set_selection_brush(transparent);
  set_selected_text_brush(transparent);
}

void PaneTheme::initialise() {
  set_color_scheme(2);
  // The light scheme's highlight and highlighted text.
  set_selection_brush(QColor(0x00, 0x78, 0xD4));
  set_selected_text_brush(QColor(0xFF, 0xFF, 0xFF));
  // Scheme 1 gives white text on black; every other value counts as light.
  bindable_text_brush().setBinding([this] {
    return color_scheme() == 1 ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x00, 0x00, 0x00, 0xE6);
  });
  // platform_accent() reads the block's generation counter, which makes this binding depend on it
  // and run again after platform_accent_changed().
  bindable_accent_brush().setBinding([this] {
    SharedGlobals* globals = block();
    return pane_accent(globals ? globals->platform_accent() : std::nullopt);
  });
  bindable_background_brush().setBinding(
      [this] { return color_scheme() == 1 ? QColor(0x00, 0x00, 0x00) : QColor(0xFF, 0xFF, 0xFF); });
}

}  // namespace pane_ui

// `TextLinesItem`: a plain text drawn and edited over `TextLines`, for the composer's long
// texts. A key lays out again only the lines it changes (see text_lines.hpp), and only the lines
// in view (`view_top`, `view_height`, in the item's coordinates; a negative height shows all) have
// nodes in the scene: a line keeps its node, moved, for as long as it is laid out the same.
//
// Its properties and methods are named as the toolkit's text edit names them (`text`,
// `cursorPosition`, `selectedText`, `positionToRectangle`, `textDocument`...), so that it can
// stand where a text edit stands and be read as one (the pane's accessible text inputs, tests).
//
// What it does so far: the text, the caret (`cursorPosition`, `cursorRectangle`) and the
// selection (from `selectionStart` to `selectionEnd`, drawn as the text edit draws it, in
// `selectionColor` and `selectedTextColor`), typed text over
// the selection, Backspace, Delete, Return (with Shift a line break in the paragraph), the
// arrows, Home and End (Shift extends the selection), words and the text's ends with Ctrl
// (Backspace and Delete with Ctrl take a word), select all, copy, cut and paste of plain text, a
// plain text dropped from another program (`drop_text`),
// undo and redo (typed characters one after the other are one step), the mouse (a press puts
// the caret, Shift or a drag extends the selection, a double press selects a word, a third its
// paragraph with its break, and a drag or Shift press after them extends by words or
// paragraphs), an input
// method's committed text and its preedit (laid out within the caret's line, the caret at the
// input method's place in it, underlined and in the text and background colours the input
// method asks for, as the text edit draws them; no part of `text`; a
// commit or new preedit takes the selection; a press or an edit ends it), its queries answered
// within the caret's paragraph as the text edit answers them, and `textDocument`: a text edit's
// QQuickTextDocument over a document kept in step with the text, edit by edit, that is never
// laid out (a hidden text edit holds it, with a layout that does nothing). Assistive technology
// reads it as a text edit (see platform/src/text_input_accessible.cpp). Not yet: the caret's
// blinking, Page Up and Page Down (the pane's keys hold neither).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QTextDocument>

#include <optional>
#include <vector>

#include "pane_ui/text_lines.hpp"

namespace pane_ui {

// Whether a key's text is written into the input as typed: every text of whole characters but
// for control characters (Return, Tab, Backspace and Escape come as keys). Characters beyond the
// first plane (a pair of UTF-16 halves), joiners, variation selectors, direction marks and
// combining marks are kept; a lone half of a pair is no character and writes nothing.
bool typed_text_kept(QStringView typed);

// A text as the composer holds it, the form every road into the input gives it (typed, pasted,
// dropped, set, an input method's commit), so that the text shown, its carets, edits and undo
// steps, and the text sent are one text, character for character:
// - every line end in one form, U+000A: a text copied on Windows ends its lines with CR LF, an
//   old Mac program's with CR alone; each of those becomes one U+000A;
// - a lone half of a UTF-16 pair (a program's clipboard can hold one) is no character and
//   becomes U+FFFD; nothing else of the text changes.
QString written_form(QStringView text);

class TextLinesItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE set_text NOTIFY textChanged)
  Q_PROPERTY(QString written_text READ written_text NOTIFY textChanged)
  Q_PROPERTY(QFont font READ font WRITE set_font NOTIFY fontChanged)
  Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY colorChanged)
  Q_PROPERTY(int cursorPosition READ cursor_position WRITE set_cursor_position NOTIFY
                 cursorPositionChanged)
  Q_PROPERTY(QRectF cursorRectangle READ cursor_rectangle NOTIFY cursorRectangleChanged)
  Q_PROPERTY(int selectionStart READ selection_start NOTIFY selectionChanged)
  Q_PROPERTY(int selectionEnd READ selection_end NOTIFY selectionChanged)
  Q_PROPERTY(QString selectedText READ selected_text NOTIFY selectionChanged)
  Q_PROPERTY(
      QColor selectionColor READ selection_color WRITE set_selection_color NOTIFY colorChanged)
  Q_PROPERTY(QColor selectedTextColor READ selected_text_color WRITE set_selected_text_color NOTIFY
                 colorChanged)
  Q_PROPERTY(qreal contentHeight READ content_height NOTIFY contentHeightChanged)
  Q_PROPERTY(int length READ length NOTIFY textChanged)
  Q_PROPERTY(QObject* textDocument READ text_document CONSTANT)
  Q_PROPERTY(qreal view_top READ view_top WRITE set_view_top NOTIFY viewChanged)
  Q_PROPERTY(qreal view_height READ view_height WRITE set_view_height NOTIFY viewChanged)

 public:
  explicit TextLinesItem(QQuickItem* parent = nullptr);
  ~TextLinesItem() override;

  // The text as the toolkit's text edit reads it out: line breaks within a paragraph as U+000A,
  // no-break spaces as spaces. What is written (shown, edited and sent) is `written_text`.
  QString text() const;
  void set_text(const QString& text);
  // The text as written, character for character: what is shown, edited and sent.
  const QString& written_text() const { return lines().text(); }
  QFont font() const { return font_; }
  void set_font(const QFont& font);
  QColor color() const { return color_; }
  void set_color(const QColor& color);
  int cursor_position() const { return cursor_; }
  void set_cursor_position(int position);
  QRectF cursor_rectangle() const;
  int selection_start() const { return std::min(anchor_, cursor_); }
  int selection_end() const { return std::max(anchor_, cursor_); }
  QString selected_text() const;
  QColor selection_color() const { return selection_color_; }
  void set_selection_color(const QColor& color);
  QColor selected_text_color() const { return selected_text_color_; }
  void set_selected_text_color(const QColor& color);
  qreal content_height() const { return lines().height(); }
  int length() const { return int(lines().text().size()); }
  // The hidden text edit's QQuickTextDocument, made on first use (the item must be in a
  // QML engine's context by then); null without an engine.
  QObject* text_document();
  qreal view_top() const { return view_top_; }
  void set_view_top(qreal top);
  qreal view_height() const { return view_height_; }
  void set_view_height(qreal height);

  // Replaces `removed` characters at `position` with `added`; the caret goes after them.
  Q_INVOKABLE void replace(int position, int removed, const QString& added);
  Q_INVOKABLE QRectF positionToRectangle(int position) const {
    return position_to_rectangle(position);
  }
  QRectF position_to_rectangle(int position) const;
  // The selection from `start` (the anchor) to `end` (the caret).
  Q_INVOKABLE void select(int start, int end);
  Q_INVOKABLE void selectAll() { select(0, length()); }
  void select_all() { selectAll(); }
  Q_INVOKABLE void copy() const;
  Q_INVOKABLE void cut();
  Q_INVOKABLE void paste();
  // A text dragged from another program and let go at `scene_at` (the window's coordinates):
  // written whole, as a paste is, one step to undo, at the character under the point when the
  // point is over the text in view, or else at the caret (the selected text stays).
  Q_INVOKABLE void drop_text(const QString& dropped, QPointF scene_at);
  Q_INVOKABLE void undo();
  Q_INVOKABLE void redo();

 Q_SIGNALS:
  void textChanged();
  void fontChanged();
  void colorChanged();
  void cursorPositionChanged();
  void cursorRectangleChanged();
  void contentHeightChanged();
  void viewChanged();
  void selectionChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private:
  class Nodes;
  const TextLines& lines() const { return *lines_; }
  // The backgrounds of the lines in view from `top` to `bottom`, made again when they change.
  void show_backgrounds(Nodes& nodes, qreal top, qreal bottom);
  void text_replaced(qreal old_height);
  // One change of the text, as undo and redo apply it.
  struct Edit {
    int position = 0;
    QString removed;
    QString added;
    int cursor_before = 0;
    int anchor_before = 0;
  };
  // Replaces the selection (or nothing at the caret) with `added`, as one step to undo.
  void write(const QString& added, bool typed);
  void apply(int position, int removed, const QString& added);
  // The caret to `position`; the anchor stays with `keep_anchor`, or comes along.
  void move_to(int position, bool keep_anchor);
  bool move_key(QKeyEvent* event);
  bool edit_key(QKeyEvent* event);
  int line_end(int line) const;
  // Where Ctrl with an arrow takes the caret from `from`: the next word's start, or the start
  // of the word before, as the toolkit's cursor moves by words.
  int word_step(int from, bool forward) const;

  // The document behind text_document, once made, and the hidden edit that holds it.
  QQuickItem* document_holder_ = nullptr;
  QTextDocument* document_ = nullptr;
  QObject* quick_document_ = nullptr;

  QFont font_;
  QColor color_ = Qt::black;
  std::optional<TextLines> lines_;
  QColor selection_color_ = QColor(0xE8, 0xF3, 0xF2);
  QColor selected_text_color_ = QColor(0x24, 0x24, 0x24);
  int cursor_ = 0;
  int anchor_ = 0;
  // The x the caret keeps over Up and Down, until it moves another way.
  std::optional<qreal> kept_x_;
  std::vector<Edit> undo_;
  std::size_t undone_ = 0;  // how many of undo_'s last steps are undone
  bool typing_ = false;     // the last step is typed characters that the next may join
  qreal view_top_ = 0;
  qreal view_height_ = -1;
  // Whether the lines' glyphs (their colour) must be drawn anew, not only moved.
  bool redraw_all_ = true;
  // The caret's place in the preedit while an input method composes, and whether the input
  // method hides the caret.
  int preedit_cursor_ = 0;
  bool preedit_hides_caret_ = false;
  // What the last presses selected: the word of a double press or the paragraph of a third, which
  // a drag or a Shift press after them extends by words or paragraphs, as in the text edit.
  struct Pressed {
    enum class Unit { characters, words, paragraphs };
    Unit unit = Unit::characters;
    int start = 0;
    int end = 0;
  };
  Pressed pressed_;
  void extend_to(int position, qreal x);
  void extend_by_words(int position, qreal x);
  void extend_by_paragraphs(int position);
  std::optional<int> start_of_word(int position) const;
  std::optional<int> end_of_word(int position) const;
  // Where and until when a press after a double press selects the paragraph (a triple press).
  QPointF triple_press_at_;
  quint64 triple_press_until_ = 0;
  // Takes the preedit away (an edit or a commit replaces it).
  void drop_preedit();
  // Commits the input method's composing, and takes away a preedit it leaves.
  void end_composing();
};

}  // namespace pane_ui

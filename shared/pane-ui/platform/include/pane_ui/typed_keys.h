// `TypedKeys`: the markup's road to the one rule of which modifiers type text
// (`modifiers_type_text`, window_surface.h), for key handlers of its own that tell typing from
// shortcuts.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace pane_ui {

class TypedKeys : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit TypedKeys(QObject* parent = nullptr) : QObject(parent) {}
  // Whether a key event's text with these modifiers (a Qt.KeyboardModifiers value) is typed
  // text: with Ctrl alone it is a shortcut's, with Ctrl and Alt (AltGr) it is text.
  Q_INVOKABLE bool types_text(int modifiers) const;
  // What a one-line input keeps of a text pasted or dropped into it: each line break (CR LF, CR
  // or LF alone, U+2028, U+2029) one space, as a chat's title takes them.
  Q_INVOKABLE QString one_line(const QString& text) const;
  // The one rule of every one-line input of the markup (its `textEdited` handler calls it first):
  // a text with line breaks is written again as `one_line` gives it, the caret where it stood
  // among the same characters. Answers whether it wrote the text.
  Q_INVOKABLE bool keep_one_line(QObject* input) const;
};

}  // namespace pane_ui

// What assistive technology reaches of the pane's text inputs (one-line and multi-line, and the
// composer's `TextLinesItem`, which reads as a text edit). The toolkit's own interface for a
// text input reads its text and selection but answers a selection request with nothing and writes
// a value past the input's own handlers. A text input of the markup that declares the function
// `accessible_set_value(text)` is answered by this interface instead: a value goes through that
// function (which does what the input's edit does), a selection request moves the input's
// selection, and everything else is read from the input as the toolkit reads it. A masked input
// (a password's dots) reports no text at all: a value set through it still goes in, but what it
// holds is never read back.
#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleObject>
#include <QAccessibleTextInterface>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace pane_ui {
namespace detail {
namespace {

constexpr char set_value_handler[] = "accessible_set_value(QVariant)";

bool has_set_value_handler(const QObject& object) {
  return object.metaObject()->indexOfMethod(set_value_handler) >= 0;
}

class TextInputAccessible : public QAccessibleObject,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
 public:
  explicit TextInputAccessible(QQuickItem* input) : QAccessibleObject(input) {}

  QQuickItem* input() const { return static_cast<QQuickItem*>(object()); }
  // What the input holds, and what of it is handed out: nothing while it masks its text.
  QString held_text() const { return input()->property("text").toString(); }
  bool masked() const {
    const QVariant echo = input()->property("echoMode");
    return echo.isValid() && echo.toInt() != 0;  // 0: the input shows its text as it is
  }
  QString value() const { return masked() ? QString() : held_text(); }
  void set_value(const QString& text) {
    QMetaObject::invokeMethod(input(), "accessible_set_value", Q_ARG(QVariant, QVariant(text)));
  }

  // The markup's accessibility settings, kept by the toolkit on the input's attached object.
  QObject* attached() const {
    for (QObject* child : input()->children()) {
      if (child->inherits("QQuickAccessibleAttached")) return child;
    }
    return nullptr;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return nullptr;
  }

  // ---- the element ----
  QAccessibleInterface* parent() const override {
    QQuickWindow* window = input()->window();
    return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::EditableText; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.editable = true;
    state.focusable = true;
    // A stand-in element speaks for another input and says so through the markup's focus.
    const QObject* marked = attached();
    state.focused =
        input()->hasActiveFocus() || (marked != nullptr && marked->property("focused").toBool());
    state.invisible = !input()->isVisible();
    return state;
  }
  QRect rect() const override {
    QQuickWindow* window = input()->window();
    if (window == nullptr) return {};
    const QRectF scene = input()->mapRectToScene(input()->boundingRect());
    return QRect(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }
  QString text(QAccessible::Text type) const override {
    if (type == QAccessible::Value) return value();
    if (type == QAccessible::Name) {
      if (const QObject* marked = attached()) return marked->property("name").toString();
    }
    return {};
  }
  void setText(QAccessible::Text type, const QString& text) override {
    if (type == QAccessible::Value) set_value(text);
  }

  // ---- its text ----
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || masked()) return;
    *start = input()->property("selectionStart").toInt();
    *end = input()->property("selectionEnd").toInt();
  }
  int selectionCount() const override {
    if (masked()) return 0;
    return input()->property("selectionStart") != input()->property("selectionEnd") ? 1 : 0;
  }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0) setCursorPosition(cursorPosition());
  }
  void setSelection(int index, int start, int end) override {
    if (index != 0) return;
    const int length = characterCount();
    QMetaObject::invokeMethod(input(), "select", Q_ARG(int, std::clamp(start, 0, length)),
                              Q_ARG(int, std::clamp(end, 0, length)));
  }
  int cursorPosition() const override {
    return masked() ? 0 : input()->property("cursorPosition").toInt();
  }
  void setCursorPosition(int position) override {
    input()->setProperty("cursorPosition", std::clamp(position, 0, characterCount()));
  }
  QString text(int start, int end) const override {
    const QString all = value();
    start = std::clamp(start, 0, int(all.size()));
    end = std::clamp(end, start, int(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override { return int(value().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

  // ---- editing: through the value, as typing would ----
  void deleteText(int start, int end) override { replaceText(start, end, QString()); }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  // Edits work on what the input holds, so a masked input's typed text is edited, not lost.
  void replaceText(int start, int end, const QString& text) override {
    QString all = held_text();
    start = std::clamp(start, 0, int(all.size()));
    end = std::clamp(end, start, int(all.size()));
    set_value(all.replace(start, end - start, text));
  }
};

QAccessibleInterface* text_input_factory(const QString& class_name, QObject* object) {
  // Asked once for each class of the object's chain, the markup's own type first.
  if (object == nullptr || class_name != QLatin1String(object->metaObject()->className()) ||
      !(object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit") ||
        object->inherits("pane_ui::TextLinesItem")) ||
      !has_set_value_handler(*object))
    return nullptr;
  auto* item = qobject_cast<QQuickItem*>(object);
  if (item == nullptr) return nullptr;
  return new TextInputAccessible(item);
}

}  // namespace

// The toolkit asks its factories newest first and installs its own when its module is first
// imported: this one goes behind it again each time, so it is asked first.
void install_text_input_accessibility() {
  QAccessible::removeFactory(text_input_factory);
  QAccessible::installFactory(text_input_factory);
}

}  // namespace detail
}  // namespace pane_ui

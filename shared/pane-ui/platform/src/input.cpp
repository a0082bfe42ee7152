// Input into a window's scene. Qt Quick takes synthetic events only when they are built as its
// platform would build them: local, scene and global positions, the primary pointing device and
// rising timestamps. Every event the windows deliver is built here.
#include "pane_ui/input.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"

namespace pane_ui {

namespace {

struct NamedKey {
  char16_t text;
  int key;
  const char16_t* event_text;
  Qt::KeyboardModifier modifier;
};

// The key texts of 14.113's table and the Qt keys beneath them.
constexpr NamedKey named_keys[] = {
    {0x0008, Qt::Key_Backspace, u"\b", Qt::NoModifier},
    {0x0009, Qt::Key_Tab, u"\t", Qt::NoModifier},
    {0x000A, Qt::Key_Return, u"\r", Qt::NoModifier},
    {0x0010, Qt::Key_Shift, u"", Qt::ShiftModifier},
    {0x0011, Qt::Key_Control, u"", Qt::ControlModifier},
    {0x0012, Qt::Key_Alt, u"", Qt::AltModifier},
    {0x001B, Qt::Key_Escape, u"\x1b", Qt::NoModifier},
    {0x007F, Qt::Key_Delete, u"\x7f", Qt::NoModifier},
    {0xF700, Qt::Key_Up, u"", Qt::NoModifier},
    {0xF701, Qt::Key_Down, u"", Qt::NoModifier},
    {0xF702, Qt::Key_Left, u"", Qt::NoModifier},
    {0xF703, Qt::Key_Right, u"", Qt::NoModifier},
    {0xF705, Qt::Key_F2, u"", Qt::NoModifier},
    {0xF729, Qt::Key_Home, u"", Qt::NoModifier},
    {0xF72B, Qt::Key_End, u"", Qt::NoModifier},
    {0xF72C, Qt::Key_PageUp, u"", Qt::NoModifier},
    {0xF72D, Qt::Key_PageDown, u"", Qt::NoModifier},
    {0xF727, Qt::Key_Insert, u"", Qt::NoModifier},
};

}  // namespace

QString text_as_given(std::u16string_view units) {
  return QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
}

QString text_as_given(char32_t code_point) {
  if (!QChar::requiresSurrogates(code_point)) return QString(QChar(char16_t(code_point)));
  const char16_t pair[] = {QChar::highSurrogate(code_point), QChar::lowSurrogate(code_point)};
  return text_as_given(std::u16string_view(pair, 2));
}

int qt_key_for_char(char32_t code_point) {
  if (code_point >= U'a' && code_point <= U'z') return static_cast<int>(code_point - 0x20);
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<int>(code_point);
  // Latin-1 letters have their upper-case code as the Qt key.
  if (code_point >= 0xA0 && code_point <= 0xFF) {
    return static_cast<int>(QChar::toUpper(code_point));
  }
  return Qt::Key_unknown;
}

std::optional<QtKey> qt_key_for_text(const QString& key_text) {
  if (key_text.size() != 1) return std::nullopt;
  const char16_t unit = key_text[0].unicode();
  for (const NamedKey& named : named_keys) {
    if (named.text == unit) {
      return QtKey{named.key, QString::fromUtf16(named.event_text), named.modifier};
    }
  }
  if (QChar::isSurrogate(unit)) return std::nullopt;
  return QtKey{qt_key_for_char(unit), key_text, Qt::NoModifier};
}

// ---- UiWindow's input ----

std::uint64_t UiWindow::next_timestamp() {
  // The desktop clock, but always rising: the toolkit drops events that go back in time and
  // reads equal stamps as one gesture.
  const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(toolkit_now_ms(), 0));
  timestamp_ = std::max(now, timestamp_ + 1);
  return timestamp_;
}

bool UiWindow::send(QObject* receiver, QEvent& event) {
  update_toolkit();
  return QCoreApplication::sendEvent(receiver, &event);
}

bool UiWindow::mouse_move(QPointF at) {
  pointer_ = at;
  QMouseEvent event(QEvent::MouseMove, at, at, at, Qt::NoButton, buttons_, modifiers_,
                    QPointingDevice::primaryPointingDevice());
  event.setTimestamp(next_timestamp());
  return send(window_.get(), event);
}

bool UiWindow::mouse_press(QPointF at, Qt::MouseButton button) {
  pointer_ = at;
  buttons_ |= button;
  const std::uint64_t time = next_timestamp();
  QMouseEvent press(QEvent::MouseButtonPress, at, at, at, button, buttons_, modifiers_,
                    QPointingDevice::primaryPointingDevice());
  press.setTimestamp(time);
  const bool taken = send(window_.get(), press);

  // A second press soon after and near the first is a double click, as the toolkit's platform
  // would report it.
  const QStyleHints* hints = QGuiApplication::styleHints();
  const bool second =
      last_press_ && last_press_->button == button &&
      time - last_press_->time <= std::uint64_t(hints->mouseDoubleClickInterval()) &&
      (at - last_press_->at).manhattanLength() <= hints->mouseDoubleClickDistance();
  if (!second) {
    last_press_ = Press{time, at, button};
    return taken;
  }
  last_press_.reset();
  QMouseEvent twice(QEvent::MouseButtonDblClick, at, at, at, button, buttons_, modifiers_,
                    QPointingDevice::primaryPointingDevice());
  twice.setTimestamp(time);
  send(window_.get(), twice);
  return taken;
}

bool UiWindow::mouse_release(QPointF at, Qt::MouseButton button) {
  pointer_ = at;
  buttons_ &= ~Qt::MouseButtons(button);
  QMouseEvent event(QEvent::MouseButtonRelease, at, at, at, button, buttons_, modifiers_,
                    QPointingDevice::primaryPointingDevice());
  event.setTimestamp(next_timestamp());
  return send(window_.get(), event);
}

bool UiWindow::mouse_leave() {
  QEvent event(QEvent::Leave);
  return send(window_.get(), event);
}

bool UiWindow::wheel(QPointF at, QPointF pixels) {
  pointer_ = at;
  // The toolkit counts wheel pixels in whole units while the windows scroll in physical pixels
  // (fractions of a logical one): carry the fractions so the whole turn arrives, not less.
  wheel_carry_ += pixels;
  const QPoint whole(qRound(wheel_carry_.x()), qRound(wheel_carry_.y()));
  if (whole.isNull()) return false;
  wheel_carry_ -= QPointF(whole);
  // Two eighths of a degree per pixel: a notch (120) is 60 pixels, as the windows scroll it.
  QWheelEvent event(at, at, whole, whole * 2, buttons_, modifiers_, Qt::NoScrollPhase, false,
                    Qt::MouseEventNotSynthesized, QPointingDevice::primaryPointingDevice());
  event.setTimestamp(next_timestamp());
  return send(window_.get(), event);
}

bool UiWindow::key(bool down, bool repeat, const QString& key_text) {
  const std::optional<QtKey> key = qt_key_for_text(key_text);
  if (!key) return false;
  // The modifiers follow the modifier keys' own events, as the toolkit's platform tracks them.
  if (key->modifier != Qt::NoModifier) {
    modifiers_.setFlag(key->modifier, down);
  }
  QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key->key, modifiers_, key->text,
                  repeat);
  event.setTimestamp(next_timestamp());
  return send(window_.get(), event);
}

bool UiWindow::typed_char(char32_t code_point) {
  const QString text = text_as_given(code_point);
  const int qt_key = qt_key_for_char(code_point);
  QKeyEvent press(QEvent::KeyPress, qt_key, modifiers_, text);
  press.setTimestamp(next_timestamp());
  const bool taken = send(window_.get(), press);
  QKeyEvent release(QEvent::KeyRelease, qt_key, modifiers_, text);
  release.setTimestamp(next_timestamp());
  send(window_.get(), release);
  return taken;
}

bool UiWindow::focus(bool in) {
  QFocusEvent event(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  return send(window_.get(), event);
}

}  // namespace pane_ui

// Every control of the pane by keyboard and by pointer, found by walking the pane itself. Each
// page and layer is shown in the window the program binds (its composer, picker and chat view),
// at every size the pane can take, at 96 and 144 DPI, in a fresh window and in one shrunk from
// 700x900 with the keys on its last control (which then shows whole, or the keys moved to one
// that does). The controls are the window's own: every shown, enabled touch area that answers a
// press, a release or a click (a MouseArea, a TapHandler; not one holding other controls, as a
// backdrop or a card's, and not a scroll bar's) and every link inside a text, as the toolkit laid
// it out; found in the scene as it opens, and again after the Tab rounds in every scrolling area
// turned through from top to bottom, with the pointer resting on each message (what it makes
// there counts too). Each must be
//   - reached by Tab from where the page puts the keys, going round the page or layer the same
//     way on every round, every stop on the way drawn whole inside the pane with its focus ring,
//     and Shift+Tab going the same way back, round after round;
//   - reached by the pointer: brought into view by the wheel where it is out of view, then the
//     topmost touch area at its middle.
// The library window and the data sheet are walked the same way, at their own sizes (the data
// sheet's follow its grid: shrunk, the grid lost rows and columns under the keys). A scene may
// start on a stop that goes as the keys leave it (the drawer's rename box), or build the pane
// window anew as a later activation of the pane control does.
// A new control is covered without a change here.
#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "agent/records/shown_turn.h"
#include "desktop/desktop.h"
#include "pane_ui/attachments.hpp"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/library_records.hpp"
#include "pane_ui/library_root.hpp"
#include "pane_ui/model_picker.hpp"
#include "pane_ui/pane_command.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/record_list_model.hpp"
#include "pane_ui/records.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace window_test {
namespace {

using pane_ui::PaneState;

// Keeps the commands the pane sends, for a scene to look at; runs none.
class KeptCommands final : public pane_ui::PaneCommandSender {
 public:
  void send(pane_ui::PaneCommand command) override { sent.push_back(std::move(command)); }
  std::vector<pane_ui::PaneCommand> sent;
};

// Reads how many handlers a signal has (the markup's own among them).
struct SignalPeek : QObject {
  using QObject::receivers;
};

bool shown(const QQuickItem* item) {
  for (const QQuickItem* at = item; at; at = at->parentItem()) {
    if (!at->isVisible() || at->opacity() <= 0) return false;
  }
  return true;
}
bool is_a(const QQuickItem* item, const char* type) {
  return item->inherits(type) || QByteArray(item->metaObject()->className()).startsWith(type);
}
bool within(const QQuickItem* item, const QQuickItem* ancestor) {
  for (const QQuickItem* at = item; at; at = at->parentItem()) {
    if (at == ancestor) return true;
  }
  return false;
}
std::string name_of(const QQuickItem* item) {
  std::string name;
  for (const QQuickItem* at = item; at && name.size() < 120; at = at->parentItem()) {
    if (!at->objectName().isEmpty()) {
      name += (name.empty() ? "" : " in ") + at->objectName().toStdString();
      if (name.find(" in ") != std::string::npos) break;
    }
  }
  return name.empty() ? std::string(item->metaObject()->className()) : name;
}

struct Scene {
  const char* name;
  std::function<void()> show;
  // Tab rounds walked each way: a list that makes only the rows near its view is gone round
  // three times.
  int rounds = 1;
  // The window the scene is in (the task pane's, when none), and the sizes it takes (the
  // pane's, when none: a window of its own sizes is not resized by the user).
  const char* window = nullptr;
  std::vector<QSize> own_sizes = {};
  // What makes a window of its own sizes smaller (the data sheet's grid losing rows): it is then
  // walked at the later sizes after a shrink from the first.
  std::function<void()> shrink = {};
  // The scene leaves the keys on a stop that goes once they leave it (the drawer's rename box,
  // taken as the keys go): the walk checks it as the round's first stop, shrinks the window with
  // the keys on it, and never looks for it again.
  bool starts_on_its_stop = false;
  // What the scene checks once walked (what the keys did there).
  std::function<void()> after = {};
};

// What a Tab stop is known by: the item, the row of the list or transcript it stands in (the
// `index` of the nearest item above that has one, -1 none) and its place in that row (in its
// scrolled rows, where it stands in none). A row's control made again for the same row is the
// same stop; a list's slot made again for another row is another.
struct StopKey {
  QPointer<QQuickItem> item;
  QString name;
  int row = -1;
  QPointF at;
  bool operator==(const StopKey& other) const {
    if ((at - other.at).manhattanLength() >= 1 || row != other.row) return false;
    return row >= 0 && !name.isEmpty() ? name == other.name : item == other.item;
  }
};

// A link inside a text element, where the toolkit laid it out (its first line's piece).
struct LinkSpot {
  QPointer<QQuickItem> text;
  QString target;
  QRectF box;
};

class KeyboardRoad : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
  }
  void TearDown() override {
    state.reset();
    desktop::install(nullptr);
  }

  // Another window than the pane's (`window_name`), as it opens, at the size.
  void open_other(const char* window_name, int width, int height, double scale) {
    state.reset();
    state = std::make_unique<PaneState>();
    state->surface.window = std::shared_ptr<pane_ui::UiWindow>(
        pane_ui::UiWindow::create(QString::fromLatin1(window_name)));
    ASSERT_TRUE(state->surface.window);
    resize(width, height, scale);
    window().focus(true);
    frame();
  }
  void open_scene(const Scene& scene, int width, int height, double scale) {
    if (scene.window)
      open_other(scene.window, width, height, scale);
    else
      open(width, height, scale);
  }
  pane_ui::LibraryRoot& library() {
    return *qobject_cast<pane_ui::LibraryRoot*>(state->surface.window->root());
  }
  // A window as the program binds it, at the size.
  void open(int width, int height, double scale) {
    state.reset();
    state = std::make_unique<PaneState>();
    state->surface.window = std::shared_ptr<pane_ui::UiWindow>(
        pane_ui::UiWindow::create(QStringLiteral("TaskPaneWindow")));
    ASSERT_TRUE(state->surface.window);
    pane_ui::ComposerModels models = pane_ui::bind_composer(*state->surface.window, sender);
    state->attachments = models.attachments;
    state->composer = models.composer;
    state->model_picker =
        pane_ui::bind_model_picker(globals(), state->surface.window->root(), sender);
    pane_ui::bind_chat_view(*state, sender);
    // The program's answers to the picker's button, as its command handler gives them.
    auto& picker = *globals().model_picker_state();
    picker.toggle_picker.set_handler([&picker] { picker.set_picker_open(!picker.picker_open()); });
    picker.close_picker.set_handler([&picker] { picker.set_picker_open(false); });
    globals().chat_list()->set_rows(&saved);
    resize(width, height, scale);
    window().focus(true);
    frame();
  }
  // A window as `open` makes it, signed in, on the Chat page.
  void open_chat(int width, int height, double scale) {
    open(width, height, scale);
    globals().sign_in_state()->set_needs_sign_in(false);
    pane().set_current_page(1);
  }
  void resize(int width, int height, double scale) {
    width_ = width;
    height_ = height;
    scale_ = scale;
    pane_ui::resize_surface(std::uint32_t(std::lround(width * scale)),
                            std::uint32_t(std::lround(height * scale)), scale, state->surface);
    frame();
  }
  void frame() {
    pane_ui::update_toolkit();
    pane_ui::render_surface(state->surface);
  }
  void advance(int ms) {
    for (int passed = 0; passed < ms; passed += 10) {
      desk.clock().advance(10);
      frame();
    }
  }
  pane_ui::UiWindow& window() { return *state->surface.window; }
  pane_ui::SharedGlobals& globals() { return state->surface.window->globals(); }
  pane_ui::TaskPaneRoot& pane() {
    return *qobject_cast<pane_ui::TaskPaneRoot*>(state->surface.window->root());
  }
  QQuickItem* root() { return state->surface.window->root(); }
  QQuickItem* focused() { return window().quick_window().activeFocusItem(); }
  QQuickItem* part(const QString& name) {
    const std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* under) -> QQuickItem* {
      for (QQuickItem* child : under->childItems()) {
        if (child->objectName() == name && shown(child)) return child;
        if (QQuickItem* found = find(child)) return found;
      }
      return nullptr;
    };
    return find(root());
  }
  QRectF rect(const QQuickItem* item) const {
    return QRectF(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
  }
  void click(QQuickItem* item) {
    const QPointF at = rect(item).center();
    window().mouse_move(at);
    window().mouse_press(at, Qt::LeftButton);
    window().mouse_release(at, Qt::LeftButton);
    frame();
  }
  bool key(const QString& text, bool shift = false) {
    if (shift) window().key(true, false, QString(QChar(0x10)));
    const bool taken = window().key(true, false, text);
    window().key(false, false, text);
    if (shift) window().key(false, false, QString(QChar(0x10)));
    frame();
    return taken;
  }

  // Tab (Shift+Tab going back) to the next stop: a focus scope that keeps the keys as Tab moves
  // within it (a grid's cells) is one stop, left once Tab goes past its last place.
  void tab_on(bool back) {
    QQuickItem* from = focused();
    key(QStringLiteral("\t"), back);
    for (int within = 0; within < 500 && from != nullptr && focused() == from && from != root() &&
                         is_a(from, "QQuickFocusScope");
         ++within)
      key(QStringLiteral("\t"), back);
  }

  // What of `item` is drawn: its box within the pane and within every clipping item above it.
  QRectF drawn(const QQuickItem* item) const {
    QRectF box = rect(item).intersected(QRectF(0, 0, width_, height_));
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
      if (up->clip()) box = box.intersected(rect(up));
    }
    return box;
  }
  // Whether `item` is in view: drawn whole, or (taller or wider than its room) filling it. Its
  // room is as wide and high as the window and each box that clips it (within the window) are:
  // a box partly scrolled out of the area around it is no smaller a room, so a touch area filling
  // a box that shows only its foot is not in view.
  bool in_view(const QQuickItem* item) const {
    const QRectF box = rect(item);
    const QRectF seen = drawn(item);
    if (seen.isEmpty()) return false;
    const QRectF window(0, 0, width_, height_);
    QSizeF room = window.size();
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
      if (up->clip()) room = room.boundedTo(rect(up).intersected(window).size());
    }
    const bool tall = box.height() > room.height() + 0.5;
    const bool wide = box.width() > room.width() + 0.5;
    return (tall ? seen.height() >= room.height() - 0.5 : seen.height() >= box.height() - 0.5) &&
           (wide ? seen.width() >= room.width() - 0.5 : seen.width() >= box.width() - 0.5);
  }
  std::string where(const QQuickItem* item) const {
    const QRectF box = rect(item);
    return name_of(item) + " at " + std::to_string(int(box.x())) + "," +
           std::to_string(int(box.y())) + " " + std::to_string(int(box.width())) + "x" +
           std::to_string(int(box.height()));
  }

  // The item the keys go round: the layer on top, else the window.
  QQuickItem* scope() {
    QVariant layer;
    if (root()->metaObject()->indexOfMethod("tab_scope()") < 0) return root();
    QMetaObject::invokeMethod(root(), "tab_scope", Q_RETURN_ARG(QVariant, layer));
    auto* item = qvariant_cast<QQuickItem*>(layer);
    return item ? item : root();
  }

  // The controls under `from`: shown, enabled touch areas that answer a press or a click, but
  // those that hold another (a backdrop's, a card's) and a scroll bar's.
  std::vector<QQuickItem*> controls(QQuickItem* from) {
    std::vector<QQuickItem*> areas;
    std::vector<QQuickItem*> stops;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      // A control's own `enabled` (a disabled button that still hears the pointer for its hint)
      // counts as the toolkit's.
      if (!item->isVisible() || item->opacity() <= 0 || !item->isEnabled() ||
          !QQmlProperty::read(item, QStringLiteral("enabled")).toBool())
        return;
      if (is_a(item, "PaneScrollBar")) return;
      // What a clip of no room holds is not drawn (a list closed to no height); a list the
      // arrow keys go through from its field (`rows_by_arrows`) is reached that way.
      if (item->clip() && (item->width() <= 0 || item->height() <= 0)) return;
      if (QQmlProperty::read(item, QStringLiteral("rows_by_arrows")).toBool()) return;
      if (item->activeFocusOnTab()) stops.push_back(item);
      // A text field the user types in is a control as well.
      if (is_a(item, "QQuickTextInput") &&
          !QQmlProperty::read(item, QStringLiteral("readOnly")).toBool())
        areas.push_back(item);
      if (is_a(item, "QQuickMouseArea")) {
        auto* peek = static_cast<SignalPeek*>(static_cast<QObject*>(item));
        if (peek->receivers(SIGNAL(clicked(QQuickMouseEvent*))) > 0 ||
            peek->receivers(SIGNAL(pressed(QQuickMouseEvent*))) > 0 ||
            peek->receivers(SIGNAL(released(QQuickMouseEvent*))) > 0)
          areas.push_back(item);
      }
      // A tap handler makes its item a control.
      for (QObject* handler : item->children()) {
        if (handler->inherits("QQuickTapHandler") &&
            QQmlProperty::read(handler, QStringLiteral("enabled")).toBool()) {
          areas.push_back(item);
          break;
        }
      }
      for (QQuickItem* child : item->childItems())
        walk(child);
    };
    walk(from);
    std::vector<QQuickItem*> found;
    for (QQuickItem* area : areas) {
      if (stop_of(area) != nullptr) {
        found.push_back(area);
        continue;
      }
      const QRectF box = rect(area).adjusted(-0.5, -0.5, 0.5, 0.5);
      const auto holds = [&](QQuickItem* other) {
        return other != area && !within(area, other) && box.contains(rect(other)) &&
               rect(other).width() * rect(other).height() < 0.9 * box.width() * box.height();
      };
      if (std::any_of(areas.begin(), areas.end(), holds) ||
          std::any_of(stops.begin(), stops.end(), holds))
        continue;
      found.push_back(area);
    }
    return found;
  }
  // The Tab stop that holds a control: the control or the nearest item above it that Tab stops
  // at.
  static QQuickItem* stop_of(QQuickItem* control) {
    for (QQuickItem* at = control; at; at = at->parentItem()) {
      if (at->activeFocusOnTab()) return at->isEnabled() ? at : nullptr;
    }
    return nullptr;
  }

  // The links the shown text elements under `from` draw: each piece of a link's first line, as
  // the element's own document laid it out, where it is drawn.
  std::vector<LinkSpot> links(QQuickItem* from) {
    std::vector<LinkSpot> found;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (!item->isVisible() || item->opacity() <= 0 || !item->isEnabled()) return;
      if (item->clip() && (item->width() <= 0 || item->height() <= 0)) return;
      for (QQuickItem* child : item->childItems())
        walk(child);
      if (!is_a(item, "QQuickText")) return;
      const auto* document = item->findChild<QTextDocument*>(QString(), Qt::FindDirectChildrenOnly);
      if (document == nullptr) return;
      for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QRectF block_box = document->documentLayout()->blockBoundingRect(block);
        const QTextLayout* lines = block.layout();
        if (lines == nullptr || lines->lineCount() == 0) continue;
        QString open;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
          const QTextCharFormat format = it.fragment().charFormat();
          const QString href = format.isAnchor() ? format.anchorHref() : QString();
          if (href.isEmpty() || href == open) {
            open = href;
            continue;
          }
          open = href;
          const int at = it.fragment().position() - block.position();
          const QTextLine line = lines->lineForTextPosition(at);
          const int end =
              std::min(at + it.fragment().length(), line.textStart() + line.textLength());
          const double from_x = line.cursorToX(at);
          const double to_x = line.cursorToX(end);
          const QRectF piece(block_box.x() + std::min(from_x, to_x), block_box.y() + line.y(),
                             std::abs(to_x - from_x), line.height());
          const QRectF box = item->mapRectToScene(piece);
          if (drawn(item).contains(box.center())) found.push_back({item, href, box});
        }
      }
    };
    walk(from);
    return found;
  }
  // The Tab stop over a link: a stop under `from` over the link's middle that is not the text
  // itself nor above it.
  QQuickItem* stop_over(QQuickItem* from, const LinkSpot& link) {
    QQuickItem* found = nullptr;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (found || !item->isVisible() || !item->isEnabled()) return;
      if (item->activeFocusOnTab() && !within(link.text, item) &&
          rect(item).adjusted(-0.5, -0.5, 0.5, 0.5).contains(link.box.center())) {
        found = item;
        return;
      }
      for (QQuickItem* child : item->childItems())
        walk(child);
    };
    walk(from);
    return found;
  }
  static StopKey key_of(QQuickItem* item) {
    // The rows it stands in, outermost last (a file chip's slot in a message's row), and the
    // how-manieth stop of its name it is in the row it stands in most closely (a row's parts
    // move as it lays out).
    QQuickItem* nearest = nullptr;
    int row = -1;
    int weight = 1;
    for (QQuickItem* at = item; at; at = at->parentItem()) {
      if (at->metaObject()->indexOfProperty("index") < 0) continue;
      if (!nearest) nearest = at;
      row = (row < 0 ? 0 : row) +
            weight * (QQmlProperty::read(at, QStringLiteral("index")).toInt() + 1);
      weight *= 1000;
    }
    if (!nearest) return {item, item->objectName(), -1, place_of(item)};
    int ordinal = 0;
    bool seen = false;
    const std::function<void(QQuickItem*)> count = [&](QQuickItem* under) {
      if (seen) return;
      if (under == item) {
        seen = true;
        return;
      }
      if (under->activeFocusOnTab() && under->objectName() == item->objectName()) ++ordinal;
      for (QQuickItem* child : under->childItems())
        count(child);
    };
    count(nearest);
    return {item, item->objectName(), row, QPointF(ordinal, 0)};
  }

  // The topmost item under the window point that takes the left button, as the window delivers
  // a press.
  static QQuickItem* topmost_at(QQuickItem* item, QPointF at) {
    if (!item->isVisible() || !item->isEnabled() || item->opacity() <= 0) return nullptr;
    const QPointF local = item->mapFromScene(at);
    if (item->clip() && !item->contains(local)) return nullptr;
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      if (QQuickItem* hit = topmost_at(*child, at)) return hit;
    }
    // A scrolling area the wheel alone moves lets presses through, as does a plain item (its
    // press is ignored).
    const QMetaObject* native = item->metaObject();
    while (native->superClass() && QByteArray(native->className()).contains("_QML"))
      native = native->superClass();
    const bool passes = QByteArray(native->className()) == "QQuickItem" ||
                        (is_a(item, "QQuickFlickable") &&
                         !QQmlProperty::read(item, QStringLiteral("interactive")).toBool());
    if (!passes && (item->acceptedMouseButtons() & Qt::LeftButton) && item->contains(local))
      return item;
    return nullptr;
  }

  // Where `item` stands in the rows of the scrolling area nearest above it (in the window, if
  // none).
  static QPointF place_of(QQuickItem* item) {
    for (QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
      if (is_a(at, "QQuickFlickable")) {
        auto* rows =
            qvariant_cast<QQuickItem*>(QQmlProperty::read(at, QStringLiteral("contentItem")));
        if (rows) return item->mapToItem(rows, QPointF(0, 0));
      }
    }
    return item->mapToScene(QPointF(0, 0));
  }
  // The scrolling areas above `item`, nearest first.
  static std::vector<QQuickItem*> scrollers_of(QQuickItem* item) {
    std::vector<QQuickItem*> found;
    for (QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
      if (is_a(at, "QQuickFlickable")) found.push_back(at);
    }
    return found;
  }
  // The 24 px rule: a stop is drawn at least 24 px each way (the pointer's and the keyboard's
  // least target), as much as its room shows; a stop the keys type into at least 24 px wide and
  // as high as its line (24 px at most), so that what is typed shows; a link drawn as text (a
  // text element, or a link's stop over its text) whole, as high as its line.
  bool big_enough(const QQuickItem* item) const {
    const QRectF box = rect(item);
    QRectF room(0, 0, width_, height_);
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
      if (up->clip()) room = room.intersected(rect(up));
    }
    const QRectF seen = drawn(item);
    const bool typed = item->metaObject()->indexOfProperty("cursorPosition") >= 0;
    const bool text_link =
        !typed && (is_a(item, "QQuickText") || item->objectName() == QStringLiteral("link_stop"));
    const double wide = text_link ? std::min(24.0, box.width()) : 24.0;
    const double high = typed || text_link ? std::min(24.0, box.height()) : 24.0;
    return seen.width() >= std::min(wide, room.width()) - 0.5 &&
           seen.height() >= std::min(high, room.height()) - 0.5;
  }
  // Whether the pointer can take `item`: at least half of it drawn (half its room, where it is
  // taller than that).
  bool reachable(const QQuickItem* item) const {
    if (in_view(item)) return true;
    QRectF room(0, 0, width_, height_);
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
      if (up->clip()) room = room.intersected(rect(up));
    }
    const QRectF seen = drawn(item);
    return !seen.isEmpty() &&
           seen.height() >= std::min(rect(item).height(), room.height()) / 2 - 0.5;
  }
  // Turns the wheel over the scrolling areas above the control `find` gives (found again after
  // every turn: a list makes its rows anew as it scrolls) until the pointer can take it; the
  // control, or null.
  // `list` is the scrolling area the control's rows stood in when it was found, `place` its
  // place in them: while the control is not there (its row not made), the wheel turns that way.
  QQuickItem* wheel_into_view(const std::function<QQuickItem*()>& find, QQuickItem* list,
                              QPointF place) {
    std::vector<QPointer<QQuickItem>> scrollers;
    bool below = false;
    if (list) {
      scrollers.push_back(list);
      for (QQuickItem* scroller : scrollers_of(list))
        scrollers.push_back(scroller);
      below = place.y() >
              QQmlProperty::read(list, QStringLiteral("contentY")).toDouble() + list->height() / 2;
    }
    for (int turn = 0; turn < 120; ++turn) {
      if (QQuickItem* item = find()) {
        if (reachable(item)) return item;
        scrollers.clear();
        for (QQuickItem* scroller : scrollers_of(item))
          scrollers.push_back(scroller);
        const QRectF seen = drawn(item);
        const QRectF room = scrollers.empty() ? QRectF() : drawn(scrollers.front());
        below = rect(item).center().y() > (!seen.isEmpty() ? seen : room).center().y();
      }
      bool moved = false;
      bool outer_first = false;
      bool outer_way = false;
      for (std::size_t k = 0; k < scrollers.size() && !moved; ++k) {
        QQuickItem* scroller = scrollers[k];
        if (!scroller) continue;
        const QRectF room = drawn(scroller);
        if (room.isEmpty()) continue;
        // An area its content fits takes no wheel: the one around it does.
        if (QQmlProperty::read(scroller, QStringLiteral("contentHeight")).toDouble() <=
            scroller->height() + 0.5)
          continue;
        // Turned near the edge the item lies past, else where the area itself takes the wheel
        // (another area inside it may lie under the first point).
        // An area showing less than the item (a list mostly scrolled out of the card around
        // it) can't show it: the area around it scrolls first, while it can.
        bool way = below;
        if (k == 0 && scrollers.size() > 1 && scrollers[1]) {
          QQuickItem* outer = scrollers[1];
          const double y = QQmlProperty::read(outer, QStringLiteral("contentY")).toDouble();
          const double most =
              QQmlProperty::read(outer, QStringLiteral("contentHeight")).toDouble() -
              outer->height();
          const bool inner_below = rect(scroller).center().y() > drawn(outer).center().y();
          const QQuickItem* item = find();
          if (item && room.height() < rect(item).height() + 32 &&
              (inner_below ? y < most - 0.5 : y > 0.5)) {
            outer_way = inner_below;
            outer_first = true;
            continue;
          }
        }
        if (k > 0 && outer_first) way = outer_way;
        outer_first = false;
        std::vector<double> points = {way ? room.bottom() - 4 : room.top() + 4};
        if (k > 0)
          points.insert(points.end(),
                        {room.center().y(), way ? room.top() + 4 : room.bottom() - 4});
        for (const double y : points) {
          const QVariant before = QQmlProperty::read(scroller, QStringLiteral("contentY"));
          // A room lower than a notch is turned by a touchpad's smaller steps.
          const double notch = std::clamp(room.height() - 8, 8.0, 60.0);
          window().wheel(QPointF(room.center().x(), y), QPointF(0, way ? -notch : notch));
          frame();
          advance(30);
          if (QQmlProperty::read(scroller, QStringLiteral("contentY")) != before) {
            moved = true;
            break;
          }
        }
      }
      if (!moved) break;
    }
    QQuickItem* item = find();
    return item && reachable(item) ? item : nullptr;
  }

  void fit_to_least(QSize size, double scale) {
    pane().update_places();
    const int least_width = int(std::ceil(pane().size_constraint(Qt::Horizontal).min));
    const int least_height = int(std::ceil(pane().size_constraint(Qt::Vertical).min));
    // The walk goes at the size asked: only the frame's rows (the update notice's, a notice
    // banner's) raise the pane's least, never what the composer holds, which keeps to its room.
    const double frame_rows =
        QQmlProperty::read(&pane(), QStringLiteral("update_height")).toDouble();
    const bool banner = !pane().notice_text().isEmpty();
    if (!banner) {
      EXPECT_LE(least_height, 182 + int(std::ceil(frame_rows)))
          << "the pane's least height grew with what it shows";
    }
    if (size.width() < least_width || size.height() < least_height) {
      resize(std::max(size.width(), least_width), std::max(size.height(), least_height), scale);
      advance(100);
    }
  }
  // One page or layer at one size: every control by Tab and by the pointer.
  void check_scene(const Scene& scene, QSize size, double scale, bool shrunk) {
    if (shrunk) {
      const QSize from = scene.own_sizes.empty() ? QSize(700, 900) : scene.own_sizes.front();
      open_scene(scene, from.width(), from.height(), scale);
      scene.show();
      advance(300);
      // The keys on the last control, then the pane shrunk under them: the control shows whole,
      // or the keys went to one that does.
      window().mouse_leave();
      if (!scene.starts_on_its_stop) tab_on(true);
      if (scene.shrink) scene.shrink();
      resize(size.width(), size.height(), scale);
      advance(100);
    } else {
      open_scene(scene, size.width(), size.height(), scale);
      scene.show();
      advance(300);
    }
    // A size the pane can't take (lower than its least, which the update notice raises) is its
    // least, as the window manager keeps it.
    if (!scene.window) fit_to_least(size, scale);
    if (shrunk && focused() && focused() != root() && focused()->activeFocusOnTab()) {
      EXPECT_TRUE(in_view(focused()))
          << "after the shrink the keys are on " << where(focused()) << ", out of view";
    }
    // The pointer leaves: what it lit is not taken for a focus ring.
    window().mouse_leave();
    frame();
    QQuickItem* layer = scope();
    const std::vector<QQuickItem*> found = controls(layer);
    ASSERT_FALSE(found.empty()) << "no control in " << name_of(layer);
    std::vector<StopKey> wanted;
    std::vector<std::string> wanted_where;
    const auto want = [&](QQuickItem* stop, const std::string& what) {
      const StopKey stop_key = key_of(stop);
      if (std::find(wanted.begin(), wanted.end(), stop_key) == wanted.end()) {
        wanted.push_back(stop_key);
        wanted_where.push_back(what);
      }
    };
    const auto want_all = [&](QQuickItem* from) {
      for (QQuickItem* control : controls(from)) {
        QQuickItem* stop = stop_of(control);
        EXPECT_NE(stop, nullptr) << "no Tab stop holds " << where(control);
        if (stop) want(stop, where(stop));
      }
      for (const LinkSpot& link : links(from)) {
        QQuickItem* stop = stop_over(from, link);
        EXPECT_NE(stop, nullptr) << "no Tab stop holds the link to " << link.target.toStdString()
                                 << " in " << where(link.text);
        if (stop) want(stop, where(stop) + " (the link to " + link.target.toStdString() + ")");
      }
    };
    want_all(layer);

    // The pointer takes a control where it is topmost: at its middle, else at a quarter or
    // three quarters of its width (a button floating over part of a row).
    // Why the pointer can't take `control` at `box` (empty: it can).
    const auto pointer_miss = [&](QQuickItem* control, QRectF box) -> std::string {
      // (A choice whose segments stack has a gap between them at its middle height.)
      for (const double down : {0.5, 0.25, 0.75}) {
        for (const double along : {0.5, 0.25, 0.75}) {
          QQuickItem* hit = topmost_at(
              root(), QPointF(box.left() + box.width() * along, box.top() + box.height() * down));
          if (hit != nullptr && (hit == control || within(hit, control))) return {};
        }
      }
      QQuickItem* hit = topmost_at(root(), box.center());
      return "under " +
             (hit ? where(hit) + " " + hit->metaObject()->className() : std::string("nothing"));
    };
    // Tab round the page or layer, from where the keys are. Each stop is drawn otherwise while
    // it has the keys (its ring) than once they have gone on, where it stayed in its place.
    std::vector<QPointer<QQuickItem>> order;
    std::vector<StopKey> keys;
    struct Look {
      QRectF box;
      std::vector<std::uint32_t> pixels;
    };
    std::optional<Look> last_look;
    const auto look_at = [&](QQuickItem* item) {
      Look look{drawn(item).adjusted(-3, -3, 3, 3).intersected(QRectF(0, 0, width_, height_)), {}};
      const QRect physical(int(look.box.x() * scale_), int(look.box.y() * scale_),
                           int(look.box.width() * scale_), int(look.box.height() * scale_));
      for (int y = physical.top(); y <= physical.bottom(); ++y)
        for (int x = physical.left(); x <= physical.right(); ++x)
          look.pixels.push_back(
              state->surface.pixels[std::size_t(y) * state->surface.width + std::size_t(x)]);
      return look;
    };
    const auto ring_seen = [&](QQuickItem* item) {
      if (!last_look || item == nullptr || focused() == item) return;
      const Look now = look_at(item);
      if (now.box != last_look->box) return;  // it moved: the pictures can't be compared
      EXPECT_NE(now.pixels, last_look->pixels)
          << where(item) << " is drawn the same with the keys as without (no focus ring)";
    };
    // The stop with the keys is the control the pointer takes where it is drawn, and drawn wide
    // and high enough to be seen taking them (24 px, or its room where that is less).
    const auto check_stop = [&](QQuickItem* at, const std::string& label) {
      EXPECT_TRUE(in_view(at)) << label << ": " << where(at) << " is not in view";
      if (in_view(at)) {
        // A link's stop lies over its text, which takes the pointer for it.
        const bool link = at->objectName() == QStringLiteral("link_stop");
        const std::string miss = pointer_miss(at, drawn(at));
        QQuickItem* hit = topmost_at(root(), drawn(at).center());
        EXPECT_TRUE(miss.empty() || (link && hit && is_a(hit, "QQuickText")))
            << label << ": " << where(at) << " is " << miss;
        EXPECT_TRUE(big_enough(at)) << label << ": " << where(at) << " is drawn "
                                    << drawn(at).width() << "x" << drawn(at).height();
      }
      EXPECT_TRUE(within(at, layer)) << label << ": " << where(at) << " left the layer";
    };
    // The stop the scene left the keys on, which goes as they leave it.
    std::optional<StopKey> first_stop;
    if (scene.starts_on_its_stop) {
      QQuickItem* at = focused();
      ASSERT_TRUE(at && at != root() && at->activeFocusOnTab())
          << "the scene left the keys on " << (at ? where(at) : std::string("nothing"));
      check_stop(at, "the first stop");
      first_stop = key_of(at);
    }
    QPointer<QQuickItem> previous;
    const int most = int(wanted.size()) * 3 + 200;
    for (int tab = 0; tab < most; ++tab) {
      tab_on(false);
      QQuickItem* at = focused();
      ring_seen(previous);
      previous = nullptr;
      last_look.reset();
      if (at == nullptr || at == root()) continue;
      const StopKey at_key = key_of(at);
      if (!keys.empty() && at_key == keys.front()) break;
      if (std::find(keys.begin(), keys.end(), at_key) != keys.end()) {
        ADD_FAILURE() << "Tab came back to " << where(at) << " before going round";
        break;
      }
      order.push_back(at);
      keys.push_back(at_key);
      check_stop(at, "tab " + std::to_string(tab));
      if (!drawn(at).isEmpty()) {
        previous = at;
        last_look = look_at(at);
      }
    }
    // The rounds after the first go the same way.
    const std::size_t n = keys.size();
    for (int round = 2; round <= scene.rounds && n > 1; ++round) {
      bool same = true;
      for (std::size_t k = 1; k <= n && same; ++k) {
        tab_on(false);
        if (!focused() || !(key_of(focused()) == keys[k % n])) {
          ADD_FAILURE() << "round " << round << " of Tab went to "
                        << (focused() ? where(focused()) : std::string("nothing")) << ", not "
                        << (order[k % n] ? where(order[k % n]) : keys[k % n].name.toStdString())
                        << " (row " << keys[k % n].row << ")";
          same = false;
        } else {
          EXPECT_TRUE(in_view(focused()))
              << "round " << round << ": " << where(focused()) << " is not in view";
        }
      }
      if (!same) break;
    }
    // Shift+Tab goes the same way back, round after round.
    if (n > 1 && focused() && key_of(focused()) == keys.front()) {
      bool same = true;
      for (int round = 1; round <= scene.rounds && same; ++round) {
        for (std::size_t back = n; back-- > 0 && same;) {
          tab_on(true);
          if (!focused() || !(key_of(focused()) == keys[back])) {
            ADD_FAILURE() << "round " << round << " of Shift+Tab from "
                          << keys[(back + 1) % n].name.toStdString() << " (row "
                          << keys[(back + 1) % n].row << ") went to "
                          << (focused() ? where(focused()) : std::string("nothing")) << " (row "
                          << (focused() ? key_of(focused()).row : -1) << " at "
                          << (focused() ? key_of(focused()).at.y() : 0) << "), not "
                          << keys[back].name.toStdString() << " (row " << keys[back].row << " at "
                          << keys[back].at.y() << ")";
            same = false;
          } else {
            EXPECT_TRUE(in_view(focused()))
                << "Shift+Tab round " << round << ": " << where(focused()) << " is not in view";
          }
        }
      }
    }

    // What the pointer finds besides: every scrolling area turned through from its top to its
    // bottom, the pointer resting on each message on the way (a control it makes there counts
    // too), each control and link then topmost where it is drawn.
    const auto topmost_check = [&](QQuickItem* control, QRectF box, const std::string& what) {
      const std::string miss = pointer_miss(control, box);
      if (!miss.empty()) ADD_FAILURE() << what << " is " << miss;
    };
    // Each control and link met on the way is taken by the pointer in one place at least (a
    // button floating over the rows covers a part of each in turn).
    std::vector<std::pair<StopKey, QString>> taken;
    std::vector<std::pair<std::pair<StopKey, QString>, std::string>> missed;
    const auto note_pointer = [&](QQuickItem* control, const QString& link, QRectF box,
                                  const std::string& what) {
      const std::pair<StopKey, QString> id{key_of(control), link};
      const std::string miss = pointer_miss(control, box);
      if (miss.empty()) {
        if (std::find(taken.begin(), taken.end(), id) == taken.end()) taken.push_back(id);
      } else if (std::none_of(missed.begin(), missed.end(),
                              [&](const auto& entry) { return entry.first == id; })) {
        missed.push_back({id, what + " is " + miss});
      }
    };
    const auto look_around = [&] {
      want_all(layer);
      for (QQuickItem* control : controls(layer)) {
        if (in_view(control)) note_pointer(control, QString(), drawn(control), where(control));
      }
      // A link is pressed where it is drawn, when it is drawn whole (or 24 px of it).
      for (const LinkSpot& link : links(layer)) {
        const QRectF seen = drawn(link.text).intersected(link.box);
        if (seen.height() < std::min(link.box.height(), 24.0) - 0.5 ||
            seen.width() < std::min(link.box.width(), 24.0) - 0.5)
          continue;
        note_pointer(link.text, link.target, seen,
                     "the link to " + link.target.toStdString() + " at " +
                         std::to_string(int(link.box.x())) + "," +
                         std::to_string(int(link.box.y())) + " " +
                         std::to_string(int(link.box.width())) + "x" +
                         std::to_string(int(link.box.height())) + " in " + where(link.text));
      }
    };
    // Each message once.
    std::vector<StopKey> hovered;
    const auto hover_messages = [&] {
      std::vector<QQuickItem*> hovers;
      const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible()) return;
        if (item->objectName() == QStringLiteral("message_hover") && !drawn(item).isEmpty() &&
            std::find(hovered.begin(), hovered.end(), key_of(item)) == hovered.end()) {
          hovered.push_back(key_of(item));
          hovers.push_back(item);
        }
        for (QQuickItem* child : item->childItems())
          walk(child);
      };
      walk(layer);
      for (QQuickItem* hover : hovers) {
        window().mouse_move(drawn(hover).center());
        frame();
        advance(20);
        look_around();
      }
      window().mouse_leave();
      frame();
    };
    std::vector<QPointer<QQuickItem>> areas;
    const std::function<void(QQuickItem*)> find_areas = [&](QQuickItem* item) {
      if (!item->isVisible() || !item->isEnabled()) return;
      if (is_a(item, "QQuickFlickable") && item->height() >= 8) areas.push_back(item);
      for (QQuickItem* child : item->childItems())
        find_areas(child);
    };
    find_areas(layer);
    look_around();
    hover_messages();
    for (const QPointer<QQuickItem>& area : areas) {
      if (!area) continue;
      const double most_y =
          QQmlProperty::read(area, QStringLiteral("contentHeight")).toDouble() - area->height();
      if (most_y < 1) continue;
      const double before = QQmlProperty::read(area, QStringLiteral("contentY")).toDouble();
      // A step lets no row pass unmade: a list makes the rows near its view.
      const double step = std::max(area->height() / 2 + 80, 24.0);
      for (double y = 0;; y = std::min(y + step, most_y)) {
        if (!area) break;
        QQmlProperty::write(area, QStringLiteral("contentY"), y);
        frame();
        advance(30);
        look_around();
        hover_messages();
        // And 44 px on: what a button floating over the rows covered here shows beside it.
        if (area && y + 44 <= most_y && !missed.empty()) {
          QQmlProperty::write(area, QStringLiteral("contentY"), y + 44);
          frame();
          advance(30);
          look_around();
        }
        if (y >= most_y) break;
      }
      if (area) QQmlProperty::write(area, QStringLiteral("contentY"), before);
      frame();
    }
    // What the pointer lit has faded again.
    advance(300);
    for (const auto& [id, what] : missed) {
      EXPECT_NE(std::find(taken.begin(), taken.end(), id), taken.end()) << what;
    }
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      if (first_stop && wanted[k] == *first_stop) continue;
      EXPECT_NE(std::find(keys.begin(), keys.end(), wanted[k]), keys.end())
          << "Tab never reaches " << wanted_where[k] << " (row " << wanted[k].row << ")";
    }

    // The pointer: each control brought into view and topmost at its middle. A control is
    // known by its name and its place in its scrolled rows.
    struct Pointed {
      QString name;
      QPointF place;
      std::string where;
      QPointer<QQuickItem> list;
      QPointer<QQuickItem> item;
      StopKey key;
    };
    std::vector<Pointed> pointed;
    for (QQuickItem* control : controls(scope())) {
      const std::vector<QQuickItem*> lists = scrollers_of(control);
      pointed.push_back({control->objectName(), place_of(control), where(control),
                         lists.empty() ? nullptr : lists.front(), control, key_of(control)});
    }
    for (const Pointed& wanted_control : pointed) {
      // Known by its row where it stands in one (rows above it may take their heights as the
      // wheel turns), else by its name and place.
      const auto find = [&]() -> QQuickItem* {
        for (QQuickItem* control : controls(scope())) {
          if (wanted_control.key.row >= 0
                  ? key_of(control) == wanted_control.key
                  : control->objectName() == wanted_control.name &&
                        (place_of(control) - wanted_control.place).manhattanLength() < 1)
            return control;
        }
        return nullptr;
      };
      QQuickItem* control = wheel_into_view(find, wanted_control.list, wanted_control.place);
      // A control of no list that the wheel's moves took away (the jump button, once the
      // transcript is at its end again) is not looked for.
      if (control == nullptr && !wanted_control.list && !wanted_control.item) continue;
      EXPECT_NE(control, nullptr) << "the wheel never brings " << wanted_control.where
                                  << " into view";
      if (control == nullptr) continue;
      topmost_check(control, drawn(control), where(control));
    }
    if (scene.after) scene.after();
  }

  std::vector<Scene> scenes();

  desktop::SimDesktop desk;
  std::unique_ptr<PaneState> state;
  std::shared_ptr<KeptCommands> sender = std::make_shared<KeptCommands>();
  pane_ui::RecordListModel<pane_ui::SavedChat> saved;
  pane_ui::RecordListModel<pane_ui::TemplateFinding> findings;
  pane_ui::RecordListModel<pane_ui::ComponentRow> components;
  pane_ui::RecordListModel<pane_ui::LookTileData> looks;
  pane_ui::RecordListModel<pane_ui::ColorRoleRowData> color_roles;
  pane_ui::ColorListModel recent;
  QStringListModel files;
  QTemporaryDir files_dir;
  int renaming = -1;  // the row a scene renames
  // The turns stored of the chat the pane is closed and activated over (a question, reasoning, a
  // tool line and an answer with a link), and with its running answer once that has ended.
  std::vector<corvella::agent::ShownTurn> reactivated_stored = [] {
    using corvella::agent::Shown;
    using corvella::agent::ToolLine;
    corvella::agent::ShownTurn first{
        .message = "Check the deck against the template", .files = {}, .answer = {}};
    first.answer.push_back(Shown{Shown::Thinking{"The title font differs.", 2}});
    first.answer.push_back(Shown{ToolLine{.id = 1,
                                          .state = corvella::agent::ToolLineState::Done,
                                          .title = "Read slide 3",
                                          .input = "{\"slide\": 3}",
                                          .output = "Title: Sales 2026"}});
    first.answer.push_back(
        Shown{Shown::Words{"Slide 3's title is in **Arial**; the [template](https://example.com/t) "
                           "asks for Calibri."}});
    return std::vector<corvella::agent::ShownTurn>{first};
  }();
  std::vector<corvella::agent::ShownTurn> reactivated_turns;
  int width_ = 0;
  int height_ = 0;
  double scale_ = 1;
};

std::vector<pane_ui::SavedChat> saved_chats(int count) {
  std::vector<pane_ui::SavedChat> rows;
  for (int i = 0; i < count; ++i) {
    rows.push_back(pane_ui::SavedChat{.subtitle = "Today",
                                      .group = "Today",
                                      .id = QStringLiteral("c%1").arg(i),
                                      .title = QStringLiteral("Chat %1").arg(i)});
    rows.back().starts_group = i == 0;
    rows.back().list_y = i == 0 ? 0.0f : 30.0f + 46.0f * float(i);
  }
  return rows;
}

// Every harness the picker can show, each with a model or two, as the program's snapshot gives
// them.
pane_ui::PickerSnapshot picker_snapshot() {
  using pane_ui::PickerHarness;
  using pane_ui::PickerModel;
  namespace harness = pane_ui::harness;
  pane_ui::PickerSnapshot s;
  s.tab_kinds = {harness::own_agent, harness::openrouter, harness::claude_code, harness::codex,
                 harness::opencode};
  for (const auto kind : s.tab_kinds) {
    PickerHarness h;
    h.kind = kind;
    h.key_state = kind == harness::openrouter ? 1 : 2;
    s.harnesses.push_back(h);
  }
  const auto model = [](auto kind, std::string id, std::string name) {
    PickerModel m;
    m.kind = kind;
    m.id = std::move(id);
    m.name = std::move(name);
    m.efforts = {"low", "high"};
    return m;
  };
  s.models = {model(harness::own_agent, "", "Default"),
              model(harness::own_agent, "fast", "Fast"),
              model(harness::openrouter, "acme/one", "Acme One"),
              model(harness::claude_code, "claude-opus", "Claude Opus"),
              model(harness::codex, "gpt-5", "GPT-5"),
              model(harness::opencode, "opencode/big", "Big")};
  s.key_store_name = "Windows Credential Manager";
  return s;
}

std::vector<Scene> KeyboardRoad::scenes() {
  const auto signed_in = [this] {
    globals().sign_in_state()->set_needs_sign_in(false);
    pane().set_current_page(1);
  };
  const auto drawer = [this, signed_in](int count) {
    return [this, signed_in, count] {
      signed_in();
      saved.assign(saved_chats(count));
      globals().chat_list()->set_history_open(true);
    };
  };
  const auto format_tool = [this](const char* name, double at_x) {
    return [this, name, at_x] {
      pane().set_selected_count(6);
      pane().set_current_page(0);
      frame();
      QQuickItem* button = part(QStringLiteral("tool_") + QString::fromLatin1(name));
      ASSERT_NE(button, nullptr) << name;
      const QPointF at = rect(button).topLeft() + QPointF(at_x, 16);
      window().mouse_move(at);
      window().mouse_press(at, Qt::LeftButton);
      window().mouse_release(at, Qt::LeftButton);
      frame();
    };
  };
  // A real conversation: a question with files, reasoning, tool lines (one open, one failed),
  // an answer with links, code and a table, a failed turn with Retry; the key notice, and the
  // composer with more files than it shows.
  const auto real_conversation = [this, signed_in] {
    signed_in();
    globals().model_picker_state()->set_chat_key_missing(true);
    std::vector<pane_ui::ChatMessageRow> rows;
    pane_ui::ChatMessageRow question =
        pane_ui::words_row(true, "Check the sales deck against the template, please");
    for (int i = 0; i < 5; ++i) {
      question.files.push_back({.detail = QStringLiteral("12 KB"),
                                .extension = QStringLiteral("pdf"),
                                .path = QStringLiteral("/tmp/brief-%1.pdf").arg(i),
                                .stem = QStringLiteral("brief-%1").arg(i),
                                .openable = true});
    }
    rows.push_back(question);
    rows.push_back(pane_ui::thinking_row("The title font differs; I read the slide first."));
    using corvella::agent::ToolLine;
    using corvella::agent::ToolLineState;
    pane_ui::ChatMessageRow read = pane_ui::tool_row(ToolLine{.id = 1,
                                                              .state = ToolLineState::Done,
                                                              .title = "Read slide 3",
                                                              .input = "{\"slide\": 3}",
                                                              .output = "Title: Sales 2026"});
    read.expanded = true;
    rows.push_back(read);
    rows.push_back(pane_ui::tool_row(ToolLine{.id = 2,
                                              .state = ToolLineState::Failed,
                                              .title = "Open the template",
                                              .input = "{}",
                                              .output = "The template is not reachable"}));
    rows.push_back(pane_ui::words_row(
        false,
        "The title uses **Arial**; see [the template guide](https://example.com/guide) or "
        "[write to the team](mailto:team@example.com) and [the list](https://example.com/l).\n\n"
        "```\ntitle.font = \"Calibri Light\"\n```\n\n| Slide | Font |\n|---|---|\n| 3 | Arial "
        "|\n"));
    rows.push_back(pane_ui::words_row(true, "Fix it"));
    rows.push_back(pane_ui::notice_row("The model stopped answering", "Connection reset", 1, 0));
    pane_ui::pane_chat(*state).messages().assign(rows);
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 7; ++i) {
      paths.push_back(std::filesystem::path(files_dir.path().toStdString()) /
                      ("note-" + std::to_string(i) + ".txt"));
      std::FILE* file = std::fopen(paths.back().c_str(), "w");
      ASSERT_NE(file, nullptr);
      std::fputs("a note", file);
      std::fclose(file);
    }
    state->attachments->add_attachments(paths);
  };
  // The composer holding `pictures` pictures attached and `lines` lines of text (the cards and
  // the lines more than the pane's small sizes have room for).
  const auto composer_holding = [this, signed_in](int pictures, int lines) {
    return [this, signed_in, pictures, lines] {
      signed_in();
      std::vector<std::filesystem::path> paths;
      for (int i = 0; i < pictures; ++i) {
        paths.push_back(std::filesystem::path(files_dir.path().toStdString()) /
                        ("picture-" + std::to_string(i) + ".png"));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(40 * i, 120, 200));
        ASSERT_TRUE(picture.save(QString::fromStdString(paths.back().string())));
      }
      state->attachments->add_attachments(paths);
      QStringList text;
      for (int i = 0; i < lines; ++i)
        text.push_back(QStringLiteral("line %1").arg(i + 1));
      frame();
      QQuickItem* composer = part(QStringLiteral("composer"));
      ASSERT_NE(composer, nullptr);
      QMetaObject::invokeMethod(composer, "set_text", Q_ARG(QVariant, text.join(u'\n')));
    };
  };
  // The keys in a drawer row's rename box, opened by the keyboard: Tab to a row's "more", Return,
  // Return on "Rename"; `title` typed there. Gives the row's index.
  const auto open_rename = [this, drawer](const QString& title) -> int {
    if (!globals().chat_list()->history_open()) {
      drawer(12)();
      advance(300);
    }
    window().mouse_leave();
    for (int tab = 0; tab < 80 && !(focused() && focused()->objectName() == "more_button"); ++tab)
      tab_on(false);
    EXPECT_TRUE(focused() && focused()->objectName() == "more_button")
        << "Tab reached no row's more button";
    key(QStringLiteral("\n"));
    advance(50);
    EXPECT_TRUE(focused() && focused()->objectName() == "menu_rename")
        << (focused() ? where(focused()) : std::string("nothing")) << " has the keys in the menu";
    key(QStringLiteral("\n"));
    advance(50);
    const int row = globals().chat_list()->renaming_row();
    EXPECT_GE(row, 0) << "no rename box";
    EXPECT_TRUE(focused() && focused()->objectName() == "rename_field")
        << (focused() ? where(focused()) : std::string("nothing")) << " has the keys, not the box";
    for (const QChar c : title)
      window().typed_char(c.unicode());
    frame();
    return row;
  };
  // The last rename sent: for the chat of `row`, to `title`.
  const auto renamed = [this](int row, const QString& title) {
    const pane_ui::command::RenameChat* rename = nullptr;
    for (const pane_ui::PaneCommand& command : sender->sent) {
      if (const auto* sent = std::get_if<pane_ui::command::RenameChat>(&command)) rename = sent;
    }
    EXPECT_TRUE(rename && rename->chat_id == "c" + std::to_string(row) &&
                rename->title == title.toStdString())
        << "the chat of row " << row << " was not renamed " << title.toStdString()
        << " (last: " << (rename ? rename->chat_id + " " + rename->title : std::string("none"))
        << ")";
    EXPECT_LT(globals().chat_list()->renaming_row(), 0) << "the rename box stayed";
  };
  // The scene: the box with the keys, the title typed; the walk's first Tab takes it, and then a
  // rename by Return is sent as well.
  const auto rename_by_keyboard = [this, open_rename, renamed](const QString& title) {
    Scene scene{"rename_box", [this, open_rename, title] {
                  sender->sent.clear();
                  renaming = open_rename(title);
                }};
    scene.starts_on_its_stop = true;
    scene.after = [this, open_rename, renamed, title] {
      renamed(renaming, title);
      const int row = open_rename(QStringLiteral("Plan"));
      key(QStringLiteral("\n"));
      advance(50);
      renamed(row, QStringLiteral("Plan"));
    };
    return scene;
  };
  // A chat whose answer streams while the pane control is closed and activated again: the window
  // goes with its state, and one built anew as a later activation builds it binds the chat the
  // session is in (the running answer shown at once, the stored turns above it once read); the
  // answer streams on in it and ends. The chat shown is then the chat stored.
  const auto reactivated = [this, signed_in] {
    using corvella::agent::ChatUpdate;
    using corvella::agent::Shown;
    const std::vector<std::string> pieces = {
        "The title uses Arial; see ", "[the guide](https://example.com/guide) and ",
        "[the list][l] for the", " fonts.\n\n```\ntitle.font = \"Calibri\"\n```\n\n",
        "[l]: https://example.com/list\n"};
    corvella::agent::ShownTurn running{.message = "Fix the title font", .files = {}, .answer = {}};
    const auto stream = [this, &running, &pieces](std::size_t from, std::size_t to) {
      for (std::size_t k = from; k < to; ++k) {
        pane_ui::apply_chat_updates(pane_ui::pane_chat(*state),
                                    std::vector<ChatUpdate>{{ChatUpdate::Words{pieces[k]}}});
        std::string text = running.answer.empty()
                               ? std::string()
                               : std::get<Shown::Words>(running.answer.back().value).text;
        running.answer = {Shown{Shown::Words{text + pieces[k]}}};
        frame();
      }
    };
    const auto running_now = [&running] {
      return std::optional<pane_ui::RunningTurn>(pane_ui::RunningTurn{.turn = running});
    };
    signed_in();
    pane_ui::show_chat_going_on(pane_ui::pane_chat(*state),
                                pane_ui::stored_chat_rows(reactivated_stored, {}), running_now(),
                                {}, {});
    stream(0, 2);
    advance(50);
    // Closed: the window and its state go. Activated again: a new window, bound as the program
    // binds it, shows the running answer at once and the stored turns once read.
    const int width = width_;
    const int height = height_;
    const double scale = scale_;
    state.reset();
    open(width, height, scale);
    signed_in();
    pane_ui::show_chat_going_on(pane_ui::pane_chat(*state), {}, running_now(), {}, {});
    frame();
    pane_ui::show_chat_going_on(pane_ui::pane_chat(*state),
                                pane_ui::stored_chat_rows(reactivated_stored, {}), running_now(),
                                {}, {});
    frame();
    stream(2, pieces.size());
    pane_ui::apply_chat_updates(pane_ui::pane_chat(*state),
                                std::vector<ChatUpdate>{{ChatUpdate::TurnEnded{}}});
    reactivated_turns = reactivated_stored;
    reactivated_turns.push_back(running);
  };
  Scene reactivation{"chat_reactivated", reactivated};
  reactivation.after = [this] {
    std::vector<std::string> shown;
    for (const pane_ui::ChatMessageRow& row : pane_ui::pane_chat(*state).messages().rows())
      shown.push_back(pane_ui::chat_row_text(row));
    std::vector<std::string> stored;
    for (const pane_ui::ChatMessageRow& row : pane_ui::stored_chat_rows(reactivated_turns, {}))
      stored.push_back(pane_ui::chat_row_text(row));
    EXPECT_EQ(shown, stored) << "the pane built anew shows another chat than the stored one";
    EXPECT_FALSE(pane_ui::pane_chat(*state).busy());
  };
  std::vector<Scene> all = {
      reactivation,
      {"composer_pictures", composer_holding(2, 0)},
      {"composer_lines_picture", composer_holding(1, 6)},
      {"composer_lines_pictures", composer_holding(3, 6)},
      {"sign_in",
       [this] {
         globals().sign_in_state()->set_needs_sign_in(true);
         globals().sign_in_state()->set_several_agents(true);
         pane().set_current_page(1);
       }},
      {"chat_empty", signed_in},
      {"chat_long",
       [this, signed_in] {
         signed_in();
         std::vector<pane_ui::ChatMessageRow> rows;
         for (int i = 0; i < 30; ++i) {
           rows.push_back(pane_ui::words_row(true, "Make slide " + std::to_string(i) + " shorter"));
           rows.push_back(pane_ui::words_row(
               false, "Slide " + std::to_string(i) +
                          " now has a shorter title and the chart keeps its **data**."));
         }
         pane_ui::pane_chat(*state).messages().assign(rows);
       }},
      {"format",
       [this] {
         pane().set_selected_count(6);
         pane().set_current_page(0);
       }},
      {"check",
       [this] {
         globals().template_check()->set_findings(&findings);
         pane().set_current_page(2);
         std::vector<pane_ui::TemplateFinding> found;
         for (int i = 0; i < 4; ++i)
           found.push_back({.detail = QStringLiteral("Uses Arial; the template's heading font is "
                                                     "Calibri Light."),
                            .title = QStringLiteral("Font"),
                            .aside = QStringLiteral("Title %1").arg(i + 1),
                            .number = i + 1,
                            .fixable = true});
         findings.assign(found);
         globals().template_check()->set_summary(QStringLiteral("4 findings on 2 slides"));
         globals().template_check()->set_open_fix_count(4);
         globals().template_check()->set_check_done(true);
       }},
      {"account",
       [this, signed_in] {
         signed_in();
         globals().sign_in_state()->set_account_menu_open(true);
       }},
      {"model_picker",
       [this, signed_in] {
         signed_in();
         globals().model_picker_state()->set_picker_open(true);
       }},
      {"update_notice",
       [this, signed_in] {
         signed_in();
         globals().sign_in_state()->set_update_version(QStringLiteral("2.4.0"));
       }},
      {"chat_real", real_conversation, 3},
      {"drawer_empty", drawer(0)},
      {"drawer_12", drawer(12), 3},
      {"drawer_40", drawer(40), 3},
      {"row_menu",
       [this, drawer] {
         drawer(12)();
         advance(300);
         globals().chat_list()->set_menu_row(0);
       }},
      rename_by_keyboard(QStringLiteral("Budget")),
      {"delete_confirmation",
       [this, drawer] {
         drawer(12)();
         advance(300);
         globals().chat_list()->set_second_row(0);
       }},
      {"side_sheet",
       [this, signed_in] {
         signed_in();
         QStringList paths;
         for (int i = 0; i < 12; ++i)
           paths.push_back(QStringLiteral("/tmp/file-%1.pdf").arg(i));
         files.setStringList(paths);
         QMetaObject::invokeMethod(&pane(), "open_sheet",
                                   Q_ARG(QVariant, QVariant::fromValue<QObject*>(&files)),
                                   Q_ARG(QVariant, false));
       }},
      {"tool_menu", format_tool("text_margins", 39)},
      // The palette with the deck's sixty theme colours and three recent ones.
      {"palette",
       [this, format_tool] {
         QList<QColor> theme;
         for (int i = 0; i < 60; ++i)
           theme.push_back(QColor::fromHsv(i % 10 * 36, 200, 255 - i / 10 * 30));
         globals().color_tools()->set_theme_colors(theme);
         globals().color_tools()->set_recent_colors(&recent);
         recent.reset_colors({QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200)});
         format_tool("fill", 39)();
       }},
      {"matrix_dialog", format_tool("matrix", 16)},
      {"circle_dialog", format_tool("circle", 16)},
      {"slice_dialog", format_tool("slice", 16)},
      {"margins_dialog", format_tool("text_margins", 16)},
      {"chain_dialog", format_tool("process_chain", 16)},
  };
  // The library window (of one size, 1080x700): its two tabs, twelve components, the count
  // choice, twelve looks and the bottom bar; and the Colors & Styles tab with three colour roles.
  const auto library_window = [this](int tab) {
    return [this, tab] {
      std::vector<pane_ui::ComponentRow> rows;
      std::vector<pane_ui::LookTileData> tiles;
      for (int i = 0; i < 12; ++i) {
        rows.push_back({.preview = {},
                        .description = QStringLiteral("Items side by side, %1 of them").arg(i + 3),
                        .name = QStringLiteral("Component %1").arg(i + 1)});
        tiles.push_back({.preview = {},
                         .look_name = QStringLiteral("Look %1").arg(i + 1),
                         .takes = QStringLiteral("3 or 4"),
                         .fits = true});
      }
      components.assign(rows);
      looks.assign(tiles);
      color_roles.assign(std::vector<pane_ui::ColorRoleRowData>(
          3, pane_ui::ColorRoleRowData{.label = QStringLiteral("Primary"),
                                       .value = QStringLiteral("Coral"),
                                       .palette_index = -1,
                                       .color = QColor(240, 110, 90),
                                       .automatic = false}));
      library().set_components(&components);
      library().set_count_choices({QStringLiteral("3"), QStringLiteral("4")});
      library().set_picked_count(0);
      library().set_looks(&looks);
      library().set_chosen_component(0);
      library().set_color_roles(&color_roles);
      library().set_current_tab(tab);
    };
  };
  for (const int tab : {0, 1}) {
    all.push_back({tab == 0 ? "library_components" : "library_styles",
                   library_window(tab),
                   1,
                   "LibraryWindow",
                   {QSize(1080, 700)}});
  }
  // The data sheet, of its grid's own size: 12 categories of 8 series (737x383), and the
  // clustered chart's 4 of 3 (337x175), also after the grid lost the rows and columns.
  const auto sheet_grid = [](int categories, int series) {
    QVariantList grid;
    for (int r = 0; r <= categories; ++r) {
      QVariantList cells;
      for (int c = 0; c <= series; ++c)
        cells.push_back(r == 0   ? (c == 0 ? QString() : QStringLiteral("Series %1").arg(c))
                        : c == 0 ? QStringLiteral("%1").arg(2013 + r)
                                 : QString::number(r * 3 + c));
      grid.push_back(cells);
    }
    return grid;
  };
  const auto data_sheet = [this, sheet_grid](int categories, int series) {
    return [this, sheet_grid, categories, series] {
      root()->setProperty("rows", sheet_grid(categories, series));
    };
  };
  all.push_back({"data_sheet_small", data_sheet(4, 3), 1, "DataSheetWindow", {QSize(337, 175)}});
  all.push_back({"data_sheet_large",
                 data_sheet(12, 8),
                 1,
                 "DataSheetWindow",
                 {QSize(737, 383), QSize(337, 175)},
                 data_sheet(4, 3)});
  // The model picker on each harness's settings, the harness installed and not (its note over
  // the settings).
  for (int tab = 1; tab <= 10; ++tab) {
    static const char* const names[] = {"",
                                        "harness_settings_1",
                                        "harness_settings_2",
                                        "harness_settings_3",
                                        "harness_settings_4",
                                        "harness_settings_5",
                                        "harness_missing_1",
                                        "harness_missing_2",
                                        "harness_missing_3",
                                        "harness_missing_4",
                                        "harness_missing_5"};
    all.push_back({names[tab], [this, signed_in, tab] {
                     signed_in();
                     auto* picker =
                         static_cast<pane_ui::ModelPickerData*>(state->model_picker.get());
                     pane_ui::PickerSnapshot snapshot = picker_snapshot();
                     if (tab > 5) {
                       for (auto& harness : snapshot.harnesses)
                         harness.status_text =
                             "This agent is not installed on this computer. Install it, then "
                             "open the picker again to use its models here.";
                     }
                     pane_ui::apply_picker_snapshot(*picker, snapshot);
                     globals().model_picker_state()->set_picker_open(true);
                     frame();
                     picker->selected_tab = unsigned(tab > 5 ? tab - 5 : tab);
                     picker->settings_open = true;
                     pane_ui::fill_model_list(*picker);
                     pane_ui::fill_model_picker(*picker);
                   }});
  }
  return all;
}

const std::vector<QSize> sizes = {QSize(700, 900), QSize(400, 500), QSize(300, 350),
                                  QSize(300, 250), QSize(200, 250), QSize(175, 220),
                                  QSize(175, 182)};

TEST_P(KeyboardRoad, every_control_is_reached_by_tab_and_by_the_pointer_at_every_size) {
  const std::vector<Scene> all = scenes();
  const auto scene =
      std::find_if(all.begin(), all.end(), [&](const Scene& s) { return GetParam() == s.name; });
  ASSERT_NE(scene, all.end());
  for (const double scale : {1.0, 1.5}) {
    for (const QSize size : scene->own_sizes.empty() ? sizes : scene->own_sizes) {
      for (const bool shrunk : {false, true}) {
        // A window of its own sizes is opened at its first, and comes to the others by its
        // shrink.
        if (!scene->own_sizes.empty() &&
            (shrunk ? !scene->shrink || size == scene->own_sizes.front()
                    : size != scene->own_sizes.front()))
          continue;
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " at " +
                     std::to_string(int(scale * 96)) + " DPI" + (shrunk ? ", shrunk" : ", fresh"));
        check_scene(*scene, size, scale, shrunk);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Pictures and lines in the composer, and the update notice at the pane's least: the composer
// keeps to the room under the header (its cards scroll, its text shrinks to a line), so the
// header's buttons and the page tabs are the controls the pointer takes at their middles, and
// no card the keys reach is drawn smaller than its remove button.
using ComposerRoom = KeyboardRoad;
TEST_F(ComposerRoom, the_composer_never_covers_the_header) {
  struct Case {
    QSize size;
    int pictures;
    int lines;
    bool update_notice;
  };
  const std::vector<Case> cases = {
      {{300, 250}, 2, 0, false}, {{175, 220}, 2, 0, false}, {{300, 250}, 1, 6, false},
      {{300, 350}, 3, 6, false}, {{175, 182}, 0, 0, true},  {{175, 182}, 3, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) + ", " +
                 std::to_string(c.pictures) + " pictures, " + std::to_string(c.lines) + " lines" +
                 (c.update_notice ? ", the update notice" : ""));
    open_chat(c.size.width(), c.size.height(), 1.0);
    if (c.update_notice) globals().sign_in_state()->set_update_version(QStringLiteral("2.4.0"));
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < c.pictures; ++i) {
      paths.push_back(std::filesystem::path(files_dir.path().toStdString()) /
                      ("room-" + std::to_string(i) + ".png"));
      QImage picture(64, 48, QImage::Format_RGB32);
      picture.fill(QColor(40 * i, 120, 200));
      ASSERT_TRUE(picture.save(QString::fromStdString(paths.back().string())));
    }
    state->attachments->add_attachments(paths);
    frame();
    QStringList text;
    for (int i = 0; i < c.lines; ++i)
      text.push_back(QStringLiteral("line %1").arg(i + 1));
    QMetaObject::invokeMethod(part(QStringLiteral("composer")), "set_text",
                              Q_ARG(QVariant, text.join(u'\n')));
    advance(300);
    for (const char* name : {"history_button", "new_chat_button", "tab_chat", "tab_format"}) {
      QQuickItem* control = part(QString::fromLatin1(name));
      ASSERT_NE(control, nullptr) << name;
      QQuickItem* hit = topmost_at(root(), rect(control).center());
      EXPECT_TRUE(hit && (hit == control || within(hit, control)))
          << name << " is under " << (hit ? where(hit) : std::string("nothing"));
    }
    const std::function<void(QQuickItem*)> cards = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      // The text keeps a line of its own; the cards' stops are looked at.
      if (item->activeFocusOnTab() && within(item, part(QStringLiteral("composer_cards")))) {
        // The room it is scrolled into when it takes the keys.
        QRectF room(0, 0, width_, height_);
        for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
          if (up->clip()) room = room.intersected(rect(up));
        }
        EXPECT_GE(room.height(), std::min(24.0, rect(item).height()) - 0.5)
            << where(item) << " takes the keys in a room " << room.height() << " high";
      }
      for (QQuickItem* child : item->childItems())
        cards(child);
    };
    cards(root());
  }
}

// In the composer Return sends and Shift+Return breaks the line, Tab leaves it without writing a
// tab and Shift+Tab comes back to it, its text kept.
using ComposerKeys = KeyboardRoad;
TEST_F(ComposerKeys, return_sends_shift_return_breaks_the_line_and_tab_goes_on) {
  open_chat(400, 500, 1.0);
  advance(50);
  QQuickItem* input = part(QStringLiteral("composer_input"));
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(focused(), input);
  const auto type = [this](const std::u32string& text) {
    for (const char32_t c : text)
      window().typed_char(c);
    frame();
  };
  type(U"ab");
  key(QStringLiteral("\n"), true);
  type(U"c");
  EXPECT_EQ(QQmlProperty::read(input, QStringLiteral("text")).toString(), QStringLiteral("ab\nc"));
  key(QStringLiteral("\t"));
  EXPECT_NE(focused(), input) << "Tab went on";
  key(QStringLiteral("\t"), true);
  EXPECT_EQ(focused(), input) << "Shift+Tab came back";
  EXPECT_EQ(QQmlProperty::read(input, QStringLiteral("text")).toString(), QStringLiteral("ab\nc"))
      << "no tab written";
  key(QStringLiteral("\n"));
  const auto& rows = pane_ui::pane_chat(*state).messages().rows();
  ASSERT_EQ(rows.size(), 1u) << "Return sent the message";
  EXPECT_EQ(pane_ui::chat_row_text(rows[0]), "> ab\nc");
  EXPECT_EQ(QQmlProperty::read(input, QStringLiteral("text")).toString(), QString());
}

// Conversations as models and agents write them, made from a seed (printed; CORVELLA_WALK_SEED
// replays one): questions with or without files, reasoning, tool lines open and shut, failed or
// done, answers of paragraphs, lists, quotes, code, tables and links of every form the Markdown
// reader takes (inline, autolinks, bare web addresses, mail, a link in bold, one that wraps, one
// in a table, link-like text in code), and failed turns. Each is walked at a size and DPI the seed
// picks, fresh or shrunk, two rounds each way: the links are counted from the toolkit's own
// layout of each text.
std::vector<pane_ui::ChatMessageRow> random_conversation(std::mt19937& random) {
  const auto pick = [&](int count) { return int(random() % unsigned(count)); };
  static const char* const words[] = {"slide", "title", "chart", "template", "font", "colour",
                                      "deck",  "sales", "table", "heading",  "logo", "layout"};
  const auto sentence = [&](int length) {
    std::string text;
    for (int i = 0; i < length; ++i)
      text += (i ? " " : "") + std::string(words[pick(12)]);
    return text;
  };
  static const char* const links[] = {
      "[the guide](https://example.com/guide)",
      "<https://example.com/auto>",
      "www.example.com/bare",
      "[write to us](mailto:team@example.com)",
      "**[bold link](https://example.com/bold)**",
      "[a rather long link text that wraps over the end of a narrow line in the pane]"
      "(https://example.com/long)",
      "https://example.com/plain?x=1&y=2",
      "[ref](http://example.org/ref \"Title\")"};
  const auto answer = [&] {
    std::string text;
    const int blocks = 1 + pick(4);
    for (int b = 0; b < blocks; ++b) {
      switch (pick(6)) {
        case 0:
          text += "- " + sentence(3) + " " + links[pick(8)] + "\n- " + sentence(4) + "\n\n";
          break;
        case 1:
          text += "```\n" + sentence(3) + " [not](https://example.com/code)\n```\n\n";
          break;
        case 2:
          text += "| Slide | Note |\n|---|---|\n| 1 | " + std::string(links[pick(8)]) +
                  " |\n| 2 | " + sentence(2) + " |\n\n";
          break;
        case 3:
          text += "> " + sentence(5) + " " + links[pick(8)] + "\n\n";
          break;
        default:
          text += sentence(4 + pick(20)) + " " + links[pick(8)] + " " + sentence(pick(8)) + ". " +
                  (pick(2) ? std::string(links[pick(8)]) : std::string()) + "\n\n";
      }
    }
    return text;
  };
  using corvella::agent::ToolLine;
  using corvella::agent::ToolLineState;
  std::vector<pane_ui::ChatMessageRow> rows;
  const int turns = 1 + pick(4);
  for (int turn = 0; turn < turns; ++turn) {
    pane_ui::ChatMessageRow question = pane_ui::words_row(true, sentence(2 + pick(10)));
    for (int i = 0, files = pick(3) == 0 ? 1 + pick(6) : 0; i < files; ++i) {
      question.files.push_back({.extension = QStringLiteral("pdf"),
                                .path = QStringLiteral("/tmp/file-%1.pdf").arg(i),
                                .stem = QStringLiteral("file-%1").arg(i),
                                .openable = pick(2) == 0});
    }
    rows.push_back(question);
    if (pick(2)) rows.push_back(pane_ui::thinking_row(sentence(3 + pick(12))));
    for (int t = 0, tools = pick(3); t < tools; ++t) {
      pane_ui::ChatMessageRow line = pane_ui::tool_row(
          ToolLine{.id = std::uint32_t(rows.size()),
                   .state = pick(3) == 0 ? ToolLineState::Failed : ToolLineState::Done,
                   .title = "Read " + sentence(2),
                   .input = "{\"slide\": " + std::to_string(pick(9)) + "}",
                   .output = sentence(3)});
      line.expanded = pick(2) == 0;
      rows.push_back(line);
    }
    if (pick(4) == 0)
      rows.push_back(pane_ui::notice_row("The model stopped answering", sentence(3), 1, 0));
    else
      rows.push_back(pane_ui::words_row(false, answer()));
  }
  return rows;
}

// An answer with links streamed through the chat's update road in random piece cuts, its
// reference definitions last: once it has ended, each link the answer holds (as the generator's
// own reading of its Markdown lists them: inline links, autolinks and reference links, in
// order) has one Tab stop over it, and that stop opens the link's whole address.
struct StreamedAnswer {
  std::string text;
  std::vector<std::pair<QString, QString>> links;  // (text, address), in reading order
};
class RandomConversations : public KeyboardRoad {
 protected:
  // Walks the conversations of `seed` (only the `only`th, where given), each at the size of the
  // pane's, DPI and start the seed draws for it, two rounds each way; a failure prints the
  // conversation.
  void walk_seed(unsigned seed, int only) {
    std::mt19937 random(seed);
    constexpr int conversations = 24;
    for (int k = 0; k < conversations; ++k) {
      const std::vector<pane_ui::ChatMessageRow> rows = random_conversation(random);
      const QSize size = sizes[random() % sizes.size()];
      const double scale = random() % 2 ? 1.5 : 1.0;
      const bool shrunk = random() % 2;
      if (only >= 0 && k != only) continue;
      SCOPED_TRACE("seed " + std::to_string(seed) + ", conversation " + std::to_string(k) + ", " +
                   std::to_string(size.width()) + "x" + std::to_string(size.height()) + " at " +
                   std::to_string(int(scale * 96)) + " DPI" + (shrunk ? ", shrunk" : ""));
      const Scene scene{"random",
                        [this, &rows] {
                          globals().sign_in_state()->set_needs_sign_in(false);
                          pane().set_current_page(1);
                          pane_ui::pane_chat(*state).messages().assign(rows);
                        },
                        2};
      check_scene(scene, size, scale, shrunk);
      if (HasFailure()) {
        for (const auto& row : rows)
          std::printf("  %s\n", pane_ui::chat_row_text(row).c_str());
        return;
      }
    }
  }
  // `answer` streamed through the chat's update road in cuts `random` draws, at `size`: each
  // link it shows then has one Tab stop over it that opens its whole address.
  void stream_seed(unsigned seed);
  void stream_links(const StreamedAnswer& answer, QSize size, std::mt19937& random) {
    open_chat(size.width(), size.height(), 1.0);
    pane_ui::ChatView& chat = pane_ui::pane_chat(*state);
    chat.messages().assign({pane_ui::words_row(true, "Where is it written?")});
    using corvella::agent::ChatUpdate;
    const auto deliver = [&](ChatUpdate update) {
      pane_ui::apply_chat_updates(chat, std::vector<ChatUpdate>{std::move(update)});
      frame();
    };
    deliver({ChatUpdate::TurnStarted{}});
    // A sync hands over the pieces that came since the last: one to four of them a frame.
    for (std::size_t at = 0; at < answer.text.size();) {
      std::vector<ChatUpdate> batch;
      for (int n = 1 + int(random() % 4); n > 0 && at < answer.text.size(); --n) {
        const std::size_t length = 1 + random() % 12;
        batch.push_back({ChatUpdate::Words{answer.text.substr(at, length)}});
        at += length;
      }
      pane_ui::apply_chat_updates(chat, batch);
      frame();
    }
    deliver({ChatUpdate::TurnEnded{}});
    advance(100);
    const auto shown_stops = [&] {
      std::vector<std::pair<QPointF, std::pair<QString, QString>>> stops;
      const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible()) return;
        if (item->objectName() == QStringLiteral("link_stop")) {
          const QVariantMap link = QQmlProperty::read(item, QStringLiteral("modelData")).toMap();
          stops.push_back({rect(item).topLeft(),
                           {link.value(QStringLiteral("text")).toString(),
                            link.value(QStringLiteral("target")).toString()}});
        }
        for (QQuickItem* child : item->childItems())
          walk(child);
      };
      walk(root());
      std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) {
        return std::pair(a.first.y(), a.first.x()) < std::pair(b.first.y(), b.first.x());
      });
      std::vector<std::pair<QString, QString>> found;
      for (const auto& stop : stops)
        found.push_back(stop.second);
      return found;
    };
    // The links as lines of "text -> address", for a failure's message.
    const auto listed = [](const std::vector<std::pair<QString, QString>>& links) {
      std::string text;
      for (const auto& link : links)
        text += link.first.toStdString() + " -> " + link.second.toStdString() + "\n";
      return text;
    };
    const std::vector<std::pair<QString, QString>> found = shown_stops();
    if (size.height() >= 900) {
      // The whole answer shows: every link has its stop, in order.
      EXPECT_EQ(listed(found), listed(answer.links));
    } else {
      // A low pane shows the answer's end: the links it shows have their stops, each with its
      // whole address, as the text laid out again (a pixel wider and back) gives them.
      for (const auto& link : found)
        EXPECT_NE(std::find(answer.links.begin(), answer.links.end(), link), answer.links.end())
            << link.first.toStdString() << " -> " << link.second.toStdString();
      resize(size.width() + 1, size.height(), 1.0);
      advance(50);
      resize(size.width(), size.height(), 1.0);
      advance(50);
      EXPECT_EQ(listed(found), listed(shown_stops()));
    }
  }
};
TEST_F(RandomConversations, every_link_and_control_is_reached_by_tab_and_by_the_pointer) {
  const char* replay = std::getenv("CORVELLA_WALK_SEED");
  const unsigned seed =
      replay ? unsigned(std::strtoul(replay, nullptr, 10)) : std::random_device{}();
  std::printf("random conversations: seed %u (CORVELLA_WALK_SEED=%u replays it)\n", seed, seed);
  walk_seed(seed, -1);
}
StreamedAnswer streamed_answer(std::mt19937& random) {
  const auto pick = [&](int count) { return int(random() % unsigned(count)); };
  static const char* const words[] = {"slide", "title", "chart", "template",
                                      "font",  "deck",  "sales", "layout"};
  const auto sentence = [&](int length) {
    std::string text;
    for (int i = 0; i < length; ++i)
      text += (i ? " " : "") + std::string(words[pick(8)]);
    return text;
  };
  StreamedAnswer answer;
  std::string definitions;
  const int paragraphs = 1 + pick(3);
  int number = 0;
  for (int p = 0; p < paragraphs; ++p) {
    answer.text += sentence(2 + pick(6));
    for (int l = 0, links = 1 + pick(3); l < links; ++l, ++number) {
      const std::string label = sentence(1 + pick(3));
      switch (pick(3)) {
        case 0: {
          const std::string address = "https://example.com/p" + std::to_string(number);
          answer.text += " [" + label + "](" + address + ")";
          answer.links.push_back({QString::fromStdString(label), QString::fromStdString(address)});
          break;
        }
        case 1: {
          const std::string address = "https://example.com/a" + std::to_string(number);
          answer.text += " <" + address + ">";
          answer.links.push_back(
              {QString::fromStdString(address), QString::fromStdString(address)});
          break;
        }
        default: {
          const std::string address =
              "https://example.com/very-long-segment-" + std::to_string(number) + "-";
          answer.text += " [" + label + "][r" + std::to_string(number) + "]";
          definitions += "[r" + std::to_string(number) + "]: " + address + "\n";
          answer.links.push_back({QString::fromStdString(label), QString::fromStdString(address)});
        }
      }
      answer.text += " " + sentence(1 + pick(4));
      // Some paragraphs grow past a link into bands (400 characters and more), the links after
      // it in the later bands.
      if (l == 0 && pick(2) == 0) answer.text += " " + sentence(60 + pick(30));
    }
    answer.text += ".\n\n";
  }
  answer.text += definitions;
  return answer;
}

// The answers of `seed`, each streamed at a size it picks; a failure names the seed and answer.
void RandomConversations::stream_seed(unsigned seed) {
  std::mt19937 random(seed);
  for (int k = 0; k < 12; ++k) {
    const StreamedAnswer answer = streamed_answer(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", answer " + std::to_string(k) + ":\n" +
                 answer.text);
    const QSize size = k % 3 == 0   ? QSize(700, 900)
                       : k % 3 == 1 ? QSize(175, 220)
                                    : QSize(200, 250);
    stream_links(answer, size, random);
    if (HasFailure()) return;
  }
}
TEST_F(RandomConversations, streamed_links_keep_a_stop_with_their_whole_address) {
  const char* replay = std::getenv("CORVELLA_WALK_SEED");
  const unsigned seed =
      replay ? unsigned(std::strtoul(replay, nullptr, 10)) : std::random_device{}();
  std::printf("streamed links: seed %u (CORVELLA_WALK_SEED=%u replays it)\n", seed, seed);
  stream_seed(seed);
}
// A seed whose answer 4 (175x220) lost the stop of a link in a paragraph's last band once the
// pane was a pixel wider and back: the bands' places changed after the stops were taken.
TEST_F(RandomConversations, the_streamed_links_of_seeds_that_failed) {
  stream_seed(3169404420u);
}

// A paragraph with a link from its start that grows long enough to be drawn in bands (400
// characters and more), its reference link's definition streamed last: the late pieces make the
// reference a link and then lengthen its address ("…/very-long-segment" to
// "…/very-long-segment-1-") while the paragraph's lines stay as they were.
TEST_F(RandomConversations, a_long_paragraphs_links_made_by_late_pieces_have_their_stops) {
  const auto words = [](int count) {
    static const char* const some[] = {"slide", "title", "chart", "template", "font", "deck"};
    std::string text;
    for (int i = 0; i < count; ++i)
      text += (i ? " " : "") + std::string(some[i % 6]);
    return text;
  };
  StreamedAnswer answer;
  answer.text = "The [first link](https://example.com/p0) " + words(70) + " [the deck][r1] " +
                words(6) + ".\n\n[r1]: https://example.com/very-long-segment-1-\n";
  answer.links = {
      {QStringLiteral("first link"), QStringLiteral("https://example.com/p0")},
      {QStringLiteral("the deck"), QStringLiteral("https://example.com/very-long-segment-1-")}};
  for (const QSize size : {QSize(700, 900), QSize(400, 900)}) {
    SCOPED_TRACE(std::to_string(size.width()) + " wide");
    std::mt19937 cuts(7);
    stream_links(answer, size, cuts);
  }
}

// Conversations of seeds that failed, each walked alone.
TEST_F(RandomConversations, the_conversations_of_seeds_that_failed) {
  struct Case {
    unsigned seed;
    int conversation;
    const char* what;
  };
  for (const Case& c : {
           // 175x220, 96 DPI: the transcript about 20 px high makes the first question's row
           // again on round 2, its "+N more files" tile with it.
           Case{2997171931u, 20, "a message's more-files tile made again"},
           // 175x220 at 96 DPI: Shift+Tab from a message's Copy onto its answer's last link, on
           // round 2, left the keys on the loader of the link's group.
           Case{3643452826u, 23, "the keys on an answer's link on round 2"},
           // 200x250 at 144 DPI, shrunk: both.
           Case{3358271895u, 7, "the tile and the link at 200x250"},
           // 400x500 at 96 DPI: Tab scrolled a link's stop up to the transcript's foot, under
           // the jump button that showed as the rows left their end.
           Case{1570835489u, 14, "a link's stop under the jump button"},
           // 175x220 at 144 DPI: the transcript's last 17 px of a sideways-scrolling code box
           // (14 of them its bar) counted as its touch area in view, filling the box's room.
           Case{3461255132u, 1, "a code box's foot taken for the box, in a table's answer"},
           Case{2330066294u, 21, "a code box's foot taken for the box, shrunk"},
           Case{4062142172u, 10, "a code box's foot taken for the box, among three"},
           Case{2206883828u, 18, "a code box's foot taken for the box, with reasoning"},
       }) {
    SCOPED_TRACE(c.what);
    walk_seed(c.seed, c.conversation);
  }
}

// The drawer's rows by Tab every round: going round the drawer three times each way reaches
// every saved chat on each round, the list's real first and last rows among them (a list that
// keeps only the rows near its view went on at the first row still made).
using DrawerRounds = KeyboardRoad;
TEST_F(DrawerRounds, every_round_each_way_reaches_every_row) {
  struct Case {
    int chats;
    QSize size;
  };
  for (const Case& c :
       {Case{40, QSize(700, 900)}, Case{12, QSize(300, 250)}, Case{12, QSize(175, 220)}}) {
    SCOPED_TRACE(std::to_string(c.chats) + " chats at " + std::to_string(c.size.width()) + "x" +
                 std::to_string(c.size.height()));
    open(c.size.width(), c.size.height(), 1.0);
    globals().sign_in_state()->set_needs_sign_in(false);
    pane().set_current_page(1);
    saved.assign(saved_chats(c.chats));
    globals().chat_list()->set_history_open(true);
    advance(300);
    window().mouse_leave();
    const auto row_of_entry = [](QQuickItem* item) {
      for (QQuickItem* at = item; at; at = at->parentItem()) {
        if (at->objectName().startsWith(QStringLiteral("chat_entry_")))
          return at->objectName().mid(11).toInt();
      }
      return -1;
    };
    for (const bool forward : {true, false}) {
      for (int round = 1; round <= 3; ++round) {
        ASSERT_NE(focused(), nullptr);
        const StopKey start = key_of(focused());
        std::vector<int> rows;
        for (int tab = 0; tab < 400; ++tab) {
          key(QStringLiteral("\t"), !forward);
          ASSERT_NE(focused(), nullptr);
          const int row = row_of_entry(focused());
          if (row >= 0 && std::find(rows.begin(), rows.end(), row) == rows.end())
            rows.push_back(row);
          if (key_of(focused()) == start) break;
        }
        std::sort(rows.begin(), rows.end());
        std::vector<int> all(std::size_t(c.chats));
        for (int i = 0; i < c.chats; ++i)
          all[std::size_t(i)] = i;
        EXPECT_EQ(rows, all) << (forward ? "Tab" : "Shift+Tab") << " round " << round;
      }
    }
  }
}

// The drawer's two scroll bars where the card is too low for the list: the list's bar stands
// beside the body's, and a drag on either's thumb scrolls its own area (the body's first, then,
// the body at its end, the list's).
// At 300x250 and 144 DPI the card's body and the list both scroll, the list's bar left of the
// body's: each row's "more" button is the control at its middle, not the bar (whose press drags
// the list).
using DrawerRowBars = KeyboardRoad;
TEST_F(DrawerRowBars, each_rows_more_button_is_clear_of_the_lists_bar) {
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(std::to_string(int(scale * 96)) + " DPI");
    open_chat(300, 250, scale);
    saved.assign(saved_chats(12));
    globals().chat_list()->set_history_open(true);
    advance(300);
    int buttons = 0;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (item->objectName() == QStringLiteral("more_button") &&
          drawn(item).contains(rect(item).center())) {
        ++buttons;
        QQuickItem* hit = topmost_at(root(), rect(item).center());
        EXPECT_TRUE(hit && (hit == item || within(hit, item)))
            << where(item) << " is under " << (hit ? where(hit) : std::string("nothing"));
      }
      for (QQuickItem* child : item->childItems())
        walk(child);
    };
    walk(root());
    EXPECT_GT(buttons, 0);
  }
}

using DrawerBars = KeyboardRoad;
TEST_F(DrawerBars, the_lists_and_the_bodys_thumbs_are_each_taken_by_the_pointer) {
  for (const QSize size : {QSize(300, 250), QSize(175, 220)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    open_chat(size.width(), size.height(), 1.0);
    saved.assign(saved_chats(12));
    globals().chat_list()->set_history_open(true);
    advance(300);
    for (const char* bars : {"body_bars", "list_bars"}) {
      SCOPED_TRACE(bars);
      if (bars == std::string("list_bars")) {
        // The body at its end: the whole list in view, as the body's bar brings it.
        QQuickItem* body = part(QStringLiteral("history_body"));
        ASSERT_NE(body, nullptr);
        body->setProperty("contentY", body->property("contentHeight").toDouble() - body->height());
        frame();
      }
      QQuickItem* pair = part(QString::fromLatin1(bars));
      ASSERT_NE(pair, nullptr);
      auto* bar = pair->findChild<QQuickItem*>(QStringLiteral("vertical_bar"));
      ASSERT_NE(bar, nullptr);
      ASSERT_TRUE(bar->property("shown").toBool()) << "the area scrolls";
      auto* area = qvariant_cast<QQuickItem*>(bar->property("area"));
      ASSERT_NE(area, nullptr);
      const auto* other_area = qvariant_cast<QQuickItem*>(
          part(QString::fromLatin1(bars == std::string("list_bars") ? "body_bars" : "list_bars"))
              ->findChild<QQuickItem*>(QStringLiteral("vertical_bar"))
              ->property("area"));
      const double other_before = other_area->property("contentY").toDouble();
      // The thumb's middle, on the bar's middle line (the thumb widens under the pointer).
      const QRectF track = rect(bar);
      const double thumb_at =
          bar->property("thumb_position").toDouble() + bar->property("thumb_length").toDouble() / 2;
      const QPointF at(track.center().x(), track.y() + thumb_at);
      ASSERT_TRUE(drawn(bar).contains(at)) << where(bar) << " is not drawn under its thumb";
      window().mouse_move(at);
      advance(200);
      window().mouse_press(at, Qt::LeftButton);
      for (int step = 1; step <= 4; ++step) {
        window().mouse_move(at + QPointF(0, 5 * step));
        frame();
      }
      window().mouse_release(at + QPointF(0, 20), Qt::LeftButton);
      frame();
      EXPECT_GT(area->property("contentY").toDouble(), 0.5) << "the drag scrolled " << where(area);
      EXPECT_EQ(other_area->property("contentY").toDouble(), other_before)
          << "the drag scrolled " << where(other_area) << " too";
      window().mouse_leave();
      advance(200);
    }
  }
}

// A code block taller than its box and a table wider than its box are Tab stops, and the keys
// scroll them as the wheel and the bars do: the arrows by a line (sideways for the table), Page
// Down by a box less a line, End and Home to the far end and back. A press in one gives it the
// keys.
using CodeKeys = KeyboardRoad;
TEST_F(CodeKeys, a_tall_code_block_and_a_wide_table_scroll_by_keys) {
  open_chat(300, 700, 1.0);
  std::string code = "```\n";
  for (int i = 0; i < 30; ++i)
    code += "line_" + std::to_string(i) + " = " + std::to_string(i * i) + "\n";
  code +=
      "```\n\n| Slide | A long column heading | Another long column heading |\n|---|---|---|\n"
      "| 1 | a cell of some length | another cell of some length |\n";
  pane_ui::pane_chat(*state).messages().assign(
      {pane_ui::words_row(true, "Show me"), pane_ui::words_row(false, "Here:\n\n" + code)});
  advance(100);
  window().mouse_leave();
  std::vector<QQuickItem*> boxes;
  const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->objectName() == QStringLiteral("code_box")) boxes.push_back(item);
    for (QQuickItem* child : item->childItems())
      walk(child);
  };
  walk(root());
  ASSERT_EQ(boxes.size(), 2u) << "a code block and a table";
  struct Case {
    const char* what;
    bool down;  // scrolls down (else sideways)
  };
  const Case cases[] = {{"the code block", true}, {"the table", false}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].what);
    QQuickItem* box = boxes[i];
    auto* view = box->findChild<QQuickItem*>(QStringLiteral("code_view"));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(box->activeFocusOnTab()) << where(box) << " is no Tab stop";
    const char* along = cases[i].down ? "contentY" : "contentX";
    const auto at = [&] { return QQmlProperty::read(view, QString::fromLatin1(along)).toDouble(); };
    const double most =
        cases[i].down
            ? QQmlProperty::read(view, QStringLiteral("contentHeight")).toDouble() - view->height()
            : QQmlProperty::read(view, QStringLiteral("contentWidth")).toDouble() - view->width();
    ASSERT_GT(most, 0) << where(box) << " does not scroll";
    click(box);
    ASSERT_EQ(focused(), box) << "a press gave the keys to "
                              << (focused() ? where(focused()) : std::string("nothing"));
    key(QString(QChar(cases[i].down ? 0xF701 : 0xF703)));  // Down, Right
    EXPECT_GT(at(), 0) << "the arrow did not scroll it";
    key(QString(QChar(0xF72B)));  // End
    EXPECT_DOUBLE_EQ(at(), most) << "End";
    key(QString(QChar(0xF729)));  // Home
    EXPECT_DOUBLE_EQ(at(), 0) << "Home";
    if (cases[i].down) {
      key(QString(QChar(0xF72D)));  // Page Down
      EXPECT_DOUBLE_EQ(at(), std::min(most, box->height() - 16)) << "Page Down";
    }
  }
}

// The keys on the third suggestion of the empty chat at 700x900, the pane shrunk to 175x182:
// the keys are on a control in view, and Return never sends the suggestion from out of view.
using ResizeKeys = KeyboardRoad;
TEST_F(ResizeKeys, a_shrink_leaves_the_keys_on_a_control_in_view) {
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(std::to_string(int(scale * 96)) + " DPI");
    open_chat(700, 900, scale);
    advance(300);
    std::vector<QQuickItem*> chips;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (item->activeFocusOnTab() && item->objectName() == QStringLiteral("empty_chip") &&
          shown(item))
        chips.push_back(item);
      for (QQuickItem* child : item->childItems())
        walk(child);
    };
    walk(root());
    ASSERT_EQ(chips.size(), 3u);
    QPointer<QQuickItem> third = chips[2];
    third->forceActiveFocus(Qt::TabFocusReason);
    frame();
    ASSERT_EQ(focused(), third.data());
    resize(175, 182, scale);
    advance(100);
    ASSERT_NE(focused(), nullptr);
    const bool third_shown = focused() == third.data() && in_view(third);
    if (focused() != root()) {
      EXPECT_TRUE(in_view(focused())) << where(focused()) << " has the keys out of view";
    }
    key(QStringLiteral("\n"));
    const auto& rows = pane_ui::pane_chat(*state).messages().rows();
    if (!third_shown) {
      EXPECT_TRUE(rows.empty() || pane_ui::chat_row_text(rows[0]) != "> Check against the template")
          << "Return sent the suggestion out of view";
    }
  }
}

// The keys follow what the keyboard opened: the model picker closes on Escape from any of its
// controls and gives the keys back to the composer's model button; Return on a saved chat's
// "more" button takes them into its menu, Delete there into the confirmation, and Escape back to
// the "more" button.
using ScopeKeys = KeyboardRoad;
// The drawer opened from the header's Chats button by the keyboard: Escape closes it and the
// keys go back to that button, not into the composer.
TEST_F(ScopeKeys, escape_from_the_drawer_gives_the_keys_back_to_its_opener) {
  open_chat(400, 500, 1.0);
  saved.assign(saved_chats(12));
  advance(100);
  window().mouse_leave();
  QPointer<QQuickItem> opener = part(QStringLiteral("history_button"));
  ASSERT_NE(opener, nullptr);
  opener->forceActiveFocus(Qt::TabFocusReason);
  key(QStringLiteral("\n"));
  advance(300);
  ASSERT_TRUE(globals().chat_list()->history_open());
  key(QString(QChar(0x1B)));
  advance(300);
  EXPECT_FALSE(globals().chat_list()->history_open());
  EXPECT_EQ(focused(), opener.data())
      << (focused() ? where(focused()) : std::string("nothing")) << " has the keys";
}

// Escape from a layer the keyboard opened on the Chat page gives the keys back to the control
// that opened it: the account panel to the header's button, the side sheet to a message's
// "more files" tile.
TEST_F(ScopeKeys, escape_from_a_layer_gives_the_keys_back_to_its_opener) {
  struct Case {
    const char* opener;
    const char* layer;
    std::function<bool()> shown;
  };
  const Case cases[] = {
      {"account_button", "account_panel",
       [this] { return globals().sign_in_state()->account_menu_open(); }},
      {"more_files_tile", "side_sheet", [this] { return part(QStringLiteral("side_sheet")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    open_chat(400, 500, 1.0);
    pane_ui::ChatMessageRow question = pane_ui::words_row(true, "Read these");
    for (int i = 0; i < 12; ++i) {
      question.files.push_back({.extension = QStringLiteral("pdf"),
                                .path = QStringLiteral("/tmp/file-%1.pdf").arg(i),
                                .stem = QStringLiteral("file-%1").arg(i),
                                .openable = true});
    }
    pane_ui::pane_chat(*state).messages().assign({question});
    advance(100);
    window().mouse_leave();
    QPointer<QQuickItem> opener = part(QString::fromLatin1(c.opener));
    ASSERT_NE(opener, nullptr);
    opener->forceActiveFocus(Qt::TabFocusReason);
    key(QStringLiteral("\n"));
    advance(100);
    ASSERT_TRUE(c.shown()) << "Return opened nothing";
    key(QString(QChar(0x1B)));
    advance(100);
    EXPECT_FALSE(c.shown()) << "Escape left it open";
    EXPECT_EQ(focused(), opener.data())
        << (focused() ? where(focused()) : std::string("nothing")) << " has the keys";
  }
}

// Return on a failed turn's Retry: the notice's button goes as the turn is tried again, and the
// keys are in the composer, not on the row it left.
TEST_F(ScopeKeys, retry_by_the_keyboard_leaves_the_keys_in_the_composer) {
  open_chat(400, 500, 1.0);
  pane_ui::pane_chat(*state).messages().assign(
      {pane_ui::words_row(true, "Hello"),
       pane_ui::notice_row("The service did not answer.", "", pane_ui::notice_retry, 0)});
  advance(100);
  window().mouse_leave();
  QPointer<QQuickItem> retry = part(QStringLiteral("notice_action"));
  ASSERT_NE(retry, nullptr);
  retry->forceActiveFocus(Qt::TabFocusReason);
  key(QStringLiteral("\n"));
  advance(100);
  EXPECT_EQ(part(QStringLiteral("notice_action")), nullptr) << "Retry stayed";
  ASSERT_NE(focused(), nullptr);
  EXPECT_EQ(focused()->objectName().toStdString(), "composer_input")
      << where(focused()) << " has the keys";
}

// Return on New chat: once the chat is empty (the button disabled) the keys are in the composer.
TEST_F(ScopeKeys, new_chat_by_the_keyboard_leaves_the_keys_in_the_composer) {
  open_chat(400, 500, 1.0);
  pane_ui::pane_chat(*state).messages().assign({pane_ui::words_row(true, "Hello")});
  advance(100);
  window().mouse_leave();
  QPointer<QQuickItem> button = part(QStringLiteral("new_chat_button"));
  ASSERT_NE(button, nullptr);
  button->forceActiveFocus(Qt::TabFocusReason);
  key(QStringLiteral("\n"));
  // The program's answer to the command: the chat emptied.
  pane_ui::pane_chat(*state).messages().reset({});
  advance(100);
  ASSERT_NE(focused(), nullptr);
  EXPECT_EQ(focused()->objectName(), QStringLiteral("composer_input"))
      << where(focused()) << " has the keys";
}

// Tab to a drawer row's "more", Return, Return on "Rename": the rename box takes the keys (the
// menu closing hands them on, they don't go back to "more"), and the title typed renames the chat.
TEST_F(ScopeKeys, a_chat_is_renamed_by_the_keyboard) {
  open_chat(400, 500, 1.0);
  QString renamed_id;
  QString renamed_title;
  globals().chat_list()->rename_chat.set_handler([&](QString id, QString title) {
    renamed_id = id;
    renamed_title = title;
  });
  saved.assign(saved_chats(12));
  globals().chat_list()->set_history_open(true);
  advance(300);
  window().mouse_leave();
  QPointer<QQuickItem> more = part(QStringLiteral("more_button"));
  ASSERT_NE(more, nullptr);
  more->forceActiveFocus(Qt::TabFocusReason);
  key(QStringLiteral("\n"));
  advance(50);
  ASSERT_GE(globals().chat_list()->menu_row(), 0);
  ASSERT_NE(focused(), nullptr);
  ASSERT_EQ(focused()->objectName(), QStringLiteral("menu_rename")) << where(focused());
  key(QStringLiteral("\n"));
  advance(50);
  EXPECT_LT(globals().chat_list()->menu_row(), 0);
  EXPECT_EQ(globals().chat_list()->renaming_row(), 0) << "no rename box";
  ASSERT_NE(focused(), nullptr);
  ASSERT_EQ(focused()->objectName(), QStringLiteral("rename_field"))
      << where(focused()) << " has the keys";
  for (const QChar c : QStringLiteral("Budget"))
    key(QString(c));
  key(QStringLiteral("\n"));
  advance(50);
  EXPECT_EQ(renamed_id, QStringLiteral("c0"));
  EXPECT_EQ(renamed_title, QStringLiteral("Budget"));
  EXPECT_LT(globals().chat_list()->renaming_row(), 0);
}

// Tab from a drawer row's rename box goes on to its row's "more" and Shift+Tab back to the row
// above's, the rename taken as the box loses the keys (they went to the drawer's first stop and
// its last row's "more": the box was no stop of the order).
TEST_F(ScopeKeys, tab_from_the_rename_box_goes_on_beside_its_row) {
  struct Case {
    bool back;
    int row;  // the row whose "more" then has the keys
  };
  for (const Case c : {Case{false, 1}, Case{true, 0}}) {
    SCOPED_TRACE(c.back ? "Shift+Tab" : "Tab");
    open_chat(400, 500, 1.0);
    saved.assign(saved_chats(12));
    globals().chat_list()->set_history_open(true);
    advance(300);
    window().mouse_leave();
    globals().chat_list()->set_renaming_row(1);
    advance(50);
    ASSERT_NE(focused(), nullptr);
    ASSERT_EQ(focused()->objectName().toStdString(), "rename_field") << where(focused());
    sender->sent.clear();
    for (const QChar ch : QStringLiteral("Budget"))
      window().typed_char(ch.unicode());
    frame();
    tab_on(c.back);
    advance(50);
    EXPECT_LT(globals().chat_list()->renaming_row(), 0) << "the rename box stayed open";
    EXPECT_EQ(sender->sent, (std::vector<pane_ui::PaneCommand>{
                                pane_ui::command::RenameChat{.chat_id = "c1", .title = "Budget"}}))
        << "the title typed was not taken as the keys left";
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focused()->objectName().toStdString(), "more_button") << where(focused());
    // The row it stands in: the index of the nearest item above it that has one.
    int row = -1;
    for (QQuickItem* at = focused(); at && row < 0; at = at->parentItem()) {
      if (at->metaObject()->indexOfProperty("index") >= 0)
        row = QQmlProperty::read(at, QStringLiteral("index")).toInt();
    }
    EXPECT_EQ(row, c.row) << where(focused());
  }
}

// A title typed in a drawer row's rename box, then the pane resized (the row's box made again as
// the list lays out anew): the box still holds what was typed, and Tab takes it (the box was made
// again with the chat's old title, and the typed one was lost).
TEST_F(ScopeKeys, a_title_typed_in_the_rename_box_outlives_a_resize) {
  for (const QSize size : {QSize(400, 500), QSize(300, 250)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    open_chat(700, 900, 1.0);
    saved.assign(saved_chats(12));
    globals().chat_list()->set_history_open(true);
    advance(300);
    window().mouse_leave();
    globals().chat_list()->set_renaming_row(2);
    advance(50);
    for (const QChar ch : QStringLiteral("Budget"))
      window().typed_char(ch.unicode());
    resize(size.width(), size.height(), 1.0);
    advance(100);
    ASSERT_NE(focused(), nullptr);
    ASSERT_EQ(focused()->objectName().toStdString(), "rename_field") << where(focused());
    EXPECT_EQ(QQmlProperty::read(focused(), QStringLiteral("text")).toString().toStdString(),
              "Budget");
    sender->sent.clear();
    tab_on(false);
    advance(50);
    EXPECT_EQ(sender->sent, (std::vector<pane_ui::PaneCommand>{
                                pane_ui::command::RenameChat{.chat_id = "c2", .title = "Budget"}}));
  }
}

TEST_F(ScopeKeys, the_keys_go_into_what_the_keyboard_opens_and_come_back) {
  open_chat(400, 500, 1.0);
  advance(100);
  window().mouse_leave();
  QPointer<QQuickItem> model_button = part(QStringLiteral("composer_model_button"));
  ASSERT_NE(model_button, nullptr);
  model_button->forceActiveFocus(Qt::TabFocusReason);
  key(QStringLiteral("\n"));
  advance(50);
  ASSERT_TRUE(globals().model_picker_state()->picker_open());
  pane_ui::apply_picker_snapshot(*static_cast<pane_ui::ModelPickerData*>(state->model_picker.get()),
                                 picker_snapshot());
  advance(50);
  key(QStringLiteral("\t"));
  ASSERT_NE(focused(), nullptr);
  EXPECT_TRUE(within(focused(), scope())) << where(focused());
  EXPECT_NE(focused()->objectName(), QStringLiteral("search_input")) << "Tab left the search";
  key(QString(QChar(0x1B)));
  advance(50);
  EXPECT_FALSE(globals().model_picker_state()->picker_open()) << "Escape away from the search";
  EXPECT_EQ(focused(), model_button.data())
      << (focused() ? where(focused()) + " " + focused()->metaObject()->className()
                    : std::string("nothing"))
      << " has the keys";

  saved.assign(saved_chats(12));
  globals().chat_list()->set_history_open(true);
  advance(300);
  QPointer<QQuickItem> more = part(QStringLiteral("more_button"));
  ASSERT_NE(more, nullptr);
  more->forceActiveFocus(Qt::TabFocusReason);
  key(QStringLiteral("\n"));
  advance(50);
  ASSERT_GE(globals().chat_list()->menu_row(), 0);
  ASSERT_NE(focused(), nullptr);
  EXPECT_TRUE(within(focused(), scope()))
      << "the menu's first entry has the keys, not " << where(focused());
  key(QStringLiteral("\t"));
  key(QStringLiteral("\n"));
  advance(50);
  ASSERT_GE(globals().chat_list()->second_row(), 0) << "Delete asks first";
  ASSERT_NE(focused(), nullptr);
  EXPECT_TRUE(within(focused(), scope()))
      << "the confirmation has the keys, not " << where(focused());
  key(QString(QChar(0x1B)));
  advance(50);
  EXPECT_LT(globals().chat_list()->second_row(), 0);
  EXPECT_EQ(focused(), more.data())
      << (focused() ? where(focused()) + " " + focused()->metaObject()->className()
                    : std::string("nothing"))
      << " has the keys";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, KeyboardRoad,
    ::testing::Values("composer_pictures", "composer_lines_picture", "composer_lines_pictures",
                      "sign_in", "chat_empty", "chat_long", "chat_real", "chat_reactivated",
                      "update_notice", "format", "check", "account", "model_picker", "drawer_empty",
                      "drawer_12", "drawer_40", "row_menu", "rename_box", "delete_confirmation",
                      "side_sheet", "tool_menu", "palette", "matrix_dialog", "circle_dialog",
                      "slice_dialog", "margins_dialog", "chain_dialog", "harness_settings_1",
                      "harness_settings_2", "harness_settings_3", "harness_settings_4",
                      "harness_settings_5", "harness_missing_1", "harness_missing_2",
                      "harness_missing_3", "harness_missing_4", "harness_missing_5",
                      "library_components", "library_styles", "data_sheet_small",
                      "data_sheet_large"),
    [](const auto& info) { return info.param; });

}  // namespace
}  // namespace window_test

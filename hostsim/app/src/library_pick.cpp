/*
 * Turns one NAME:COUNT:LOOK text into clicks in the open library window. The request is checked in
 * full against the catalogue before the first click, so a refused one leaves the window untouched.
 * The clicks go tile, count, look, because the counts and looks on show belong to the component
 * picked. The window and its scene are looked up again for each click, since handling the click
 * before may have destroyed them. The log mark is taken ahead of the clicks, so the closing wait
 * reads the lines that follow from them.
 */
#include "library_pick.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QWindow>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "agent/library/catalogue.h"
#include "desktop/desktop.h"
#include "desktop/input.h"
#include "library/library_panel.h"
#include "library/library_window.h"
#include "library_insert.h"
#include "library_window_steps.h"

namespace hostsim_app {
namespace library_pick_steps {

// The parser keeps a reference to this string and writes to it while parsing, so it has to outlive
// the option's set-up; a function's static does. Empty means the option wasn't given.
std::string& pick_request() {
  static std::string request;
  return request;
}

std::string& pick_shot() {
  static std::string file;
  return file;
}

// `component` is the place in library_components(), the same number the tile's object name ends
// in, and `look` counts from 0. Both are in range once read_pick has returned a pick.
struct LibraryPick {
  std::size_t component = 0;
  std::optional<std::uint64_t> count;  // none: the component's own
  std::size_t look = 0;
};

// The whole text must be digits: "4x" stops before the end, "-1" and " 4" don't start with a
// digit, and a number beyond 64 bits gives an error, so each yields nothing.
std::optional<std::uint64_t> number_of(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The request read against the catalogue; the refusal's text otherwise.
std::optional<LibraryPick> read_pick(const std::string& request, std::string& refusal) {
  // For "kpis:4:0" the colons stand at 4 and 6, which gives the name "kpis", the count "4" and the
  // look "0". A further colon stays in the look's text, which then fails as a number. Without a
  // first colon the second search is skipped, as npos + 1 would wrap to 0.
  const std::size_t first = request.find(':');
  const std::size_t second = first == std::string::npos ? first : request.find(':', first + 1);
  if (second == std::string::npos) {
    refusal = "wants NAME:COUNT:LOOK, such as kpis:4:0";
    return std::nullopt;
  }
  const std::string name = request.substr(0, first);
  const std::string count = request.substr(first + 1, second - first - 1);
  const std::string look = request.substr(second + 1);
  const auto& components = corvella::agent::library_components();
  const auto found = std::ranges::find(components, name, &corvella::agent::LibraryComponent::name);
  if (found == components.end()) {
    refusal = "no component " + name + "; the library offers";
    for (const auto& offered : components)
      refusal += " " + offered.name;
    return std::nullopt;
  }
  LibraryPick pick;
  pick.component = static_cast<std::size_t>(found - components.begin());
  // An empty count or "0" leaves `pick.count` unset; run_library_pick then makes no click on a
  // count, and the component's own stands.
  if (!count.empty() && count != "0") {
    pick.count = number_of(count);
    const auto counts = corvella::library_panel::component_counts(*found);
    if (!pick.count || std::ranges::find(counts, *pick.count) == counts.end()) {
      refusal = name + " takes no count " + count;
      return std::nullopt;
    }
  }
  const auto place = number_of(look);
  if (!place || *place >= found->looks.size()) {
    refusal = name + " has " + std::to_string(found->looks.size()) + " looks, no look " + look;
    return std::nullopt;
  }
  pick.look = static_cast<std::size_t>(*place);
  return pick;
}

// The visible item of that name (with `index` set: the repeater's item of that index).
QQuickItem* item_named(QQuickItem* from, const QString& name, int index = -1) {
  // Depth first in child order, so the first match wins. A hidden item is passed over with all it
  // holds.
  for (QQuickItem* item : from->childItems()) {
    if (!item->isVisible()) continue;
    if (item->objectName() == name && (index < 0 || item->property("index").toInt() == index))
      return item;
    if (QQuickItem* found = item_named(item, name, index)) return found;
  }
  return nullptr;
}

// The library window's scene: the add-in's toolkit window that holds the component list (the
// add-in keeps its own records of the window; the toolkit's windows are the process's).
QQuickItem* library_scene() {
  for (QWindow* window : QGuiApplication::allWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (quick == nullptr || quick->contentItem() == nullptr) continue;
    if (item_named(quick->contentItem(), QStringLiteral("components_view")) != nullptr)
      return quick->contentItem();
  }
  return nullptr;
}

// A user's click on the middle of the item.
bool click_item(HWND window, QQuickItem* item) {
  if (item == nullptr) return false;
  // The scene counts in logical pixels, the window in device pixels. An item at 100,40 of size
  // 200x60 has its middle at 200,70; at 144 DPI the scale is 1.5 and the click goes to 300,105 of
  // the client area, then to screen coordinates. The lower bound of 1 also covers a DPI of 0,
  // which is what a destroyed window reports.
  const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  const double scale = std::max(1.0, GetDpiForWindow(window) / 96.0);
  POINT at{static_cast<LONG>(middle.x() * scale), static_cast<LONG>(middle.y() * scale)};
  ClientToScreen(window, &at);
  desktop::SimDesktop& desk = desktop::sim();
  desk.mouse_move(at);
  desk.click(at);
  desk.pump();
  return true;
}

// Scrolls the list that holds the item (the component list, or the looks of the component
// picked) so that the item stands in view, as a user's wheel does.
void scroll_to(QQuickItem* root, QQuickItem* tile) {
  if (tile == nullptr) return;
  for (const QString& name : {QStringLiteral("components_view"), QStringLiteral("looks_view")}) {
    QQuickItem* view = item_named(root, name);
    auto* content = view != nullptr ? view->property("contentItem").value<QQuickItem*>() : nullptr;
    if (content == nullptr || !content->isAncestorOf(tile)) continue;
    // Measured within the list's content, so the place doesn't depend on how far the list is
    // scrolled. With a content of 1000, a view of 400 and a tile at 900, contentY becomes 600, the
    // furthest the list goes. A content shorter than the view gives an upper bound of 0, which
    // keeps the clamp's range valid.
    const double y = tile->mapToItem(content, QPointF(0, 0)).y();
    const double height = view->height();
    const double extent = view->property("contentHeight").toDouble();
    const double top = view->property("contentY").toDouble();
    if (y >= top && y + tile->height() <= top + height) return;
    view->setProperty("contentY", std::clamp(y, 0.0, std::max(extent - height, 0.0)));
    desktop::sim().pump();
    return;
  }
}

// A click on the named item of the library window, the window and its scene found again first:
// the click before (or a close of the deck timed by the steps) may have destroyed them. False
// when the window or the item is gone.
bool click_named(const QString& name, int index = -1, bool scroll = false) {
  HWND window = FindWindowW(corvella::windows::library_class_name, nullptr);
  QQuickItem* root = window != nullptr ? library_scene() : nullptr;
  if (root == nullptr) return false;
  // May be null; scroll_to and click_item both accept that, and click_item turns it into false.
  QQuickItem* item = item_named(root, name, index);
  if (scroll) {
    scroll_to(root, item);
    // The scroll pumps the desktop's messages: look again.
    window = FindWindowW(corvella::windows::library_class_name, nullptr);
    root = window != nullptr ? library_scene() : nullptr;
    if (root == nullptr) return false;
    item = item_named(root, name, index);
  }
  return click_item(window, item);
}

}  // namespace library_pick_steps

void add_library_pick_option(CLI::App& cli) {
  cli.add_option("--library-pick", library_pick_steps::pick_request(),
                 "NAME:COUNT:LOOK: after the screen steps, click the component's tile in the open "
                 "library window, its count (empty or 0: the component's own) and its look of "
                 "that place (from 0), then wait for the slide to go in");
}

bool library_pick_requested() {
  return !library_pick_steps::pick_request().empty();
}

void set_library_pick_shot(const std::string& file) {
  library_pick_steps::pick_shot() = file;
}

int run_library_pick(const hostsim::Presentation& deck) {
  if (library_pick_steps::pick_request().empty()) return 0;
  std::string refusal;
  const std::optional<library_pick_steps::LibraryPick> pick =
      library_pick_steps::read_pick(library_pick_steps::pick_request(), refusal);
  if (!pick) {
    std::fprintf(stderr, "hostsim: --library-pick: %s\n", refusal.c_str());
    return 2;
  }
  HWND window = FindWindowW(corvella::windows::library_class_name, nullptr);
  QQuickItem* root = window != nullptr ? library_pick_steps::library_scene() : nullptr;
  if (root == nullptr) {
    std::fprintf(stderr,
                 "hostsim: --library-pick: no library window is open (--ribbon "
                 "OnAction:cvLibrary opens it)\n");
    return 1;
  }
  const std::size_t log_mark = library_log_mark();
  const auto& chosen = corvella::agent::library_components()[pick->component];
  bool clicked = library_pick_steps::click_named(
      QStringLiteral("tile_") + QString::number(pick->component), -1, true);
  if (clicked && pick->count) {
    const auto counts = corvella::library_panel::component_counts(chosen);
    // The segments are told apart by their place, not their number: with counts 3, 4, 5 a request
    // for 4 clicks segment 1. read_pick has already found the count in this same list, so the
    // search can't run off its end.
    const int place = static_cast<int>(std::ranges::find(counts, *pick->count) - counts.begin());
    clicked = library_pick_steps::click_named(QStringLiteral("segment"), place);
  }
  if (clicked)
    clicked = library_pick_steps::click_named(QStringLiteral("look_tile"),
                                              static_cast<int>(pick->look), true);
  if (!clicked) {
    std::fprintf(stderr, "hostsim: --library-pick: the window shows no item for %s\n",
                 library_pick_steps::pick_request().c_str());
    return 1;
  }
  std::printf("hostsim: library picked %s", chosen.name.c_str());
  if (pick->count) std::printf(", %llu items", static_cast<unsigned long long>(*pick->count));
  std::printf(", look %zu\n", pick->look);
  // Pictured before the wait, because the window may be gone once the slide is in.
  if (!library_pick_steps::pick_shot().empty() &&
      !write_library_snap(library_pick_steps::pick_shot()))
    return 1;
  const bool inserted = wait_for_library_insert(deck, window, log_mark);
  std::printf("hostsim: library window %s\n", IsWindow(window) ? "still open" : "closed");
  return inserted ? 0 : 1;
}

}  // namespace hostsim_app

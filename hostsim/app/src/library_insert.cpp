/*
 * Inserts a library component the way a user does: press the ribbon button, find the window it
 * opens, click a tile and then a look. The insert itself runs elsewhere, so its outcome is read
 * from the add-in's log, starting at a mark taken before the button is pressed. The log's wording
 * is thus part of the contract: a changed message would turn a good insert into a failure.
 */
#include "library_insert.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <desktop/desktop.h>
#include <desktop/input.h>
#include <oleauto/hresult.h>

#include "agent/library/catalogue.h"
#include "hostsim/deck.h"
#include "hostsim/frame_windows.h"
#include "hostsim/ribbon.h"
#include "hostsim/slide_picture.h"
#include "library/library_window.h"
#include "library_window_steps.h"

namespace hostsim_app {
namespace {

namespace fs = std::filesystem;
using corvella::agent::library_components;

std::string library_request;
std::string library_picture;

// The add-in log's text (the add-in writes it under its LOCALAPPDATA).
std::string addin_log_text() {
  // Without the variable, or before the log exists, the text is empty and the mark is 0.
  const char* local = std::getenv("LOCALAPPDATA");
  if (local == nullptr) return {};
  std::ifstream file(fs::path(local) / "Corvella" / "addin.log");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The log's library lines from `from` on, without their time stamps.
std::string library_lines(const std::string& log, std::size_t from) {
  // The start is held to the log's size, because substr throws if the log has become shorter than
  // the mark.
  std::istringstream lines(log.substr(std::min(from, log.size())));
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    // The stamp ends at the first "] ": "[12:00] library: inserted x" becomes "hostsim: library:
    // inserted x", and lines of other parts are dropped.
    const std::size_t text = line.find("] ");
    if (text == std::string::npos || line.compare(text + 2, 7, "library") != 0) continue;
    out += "hostsim: " + line.substr(text + 2) + "\n";
  }
  return out;
}

// A message shown on the panel: the insert ended without a slide.
bool shows_a_failure(const std::string& lines) {
  const std::string shown = "library panel: message: ";
  for (std::size_t at = lines.find(shown); at != std::string::npos;
       at = lines.find(shown, at + 1)) {
    const std::size_t end = at + shown.size();
    // An empty message, with the line ending right after the prefix, is no failure, so the search
    // goes on to the next one.
    if (end < lines.size() && lines[end] != '\n') return true;
  }
  return false;
}

// The index matters as well as the match: it gives the tile's place in the window.
std::optional<std::size_t> component_named(const std::string& name) {
  for (std::size_t at = 0; at < library_components().size(); ++at)
    if (library_components()[at].name == name) return at;
  return std::nullopt;
}

// A point of the window's client area given in logical pixels, on the screen.
POINT on_screen(HWND window, double x, double y) {
  // At 144 DPI the scale is 1.5, so (100, 40) becomes (150, 60) before it is moved to the screen.
  // The floor of 1 also covers the 0 that GetDpiForWindow returns for an invalid window.
  const double scale = std::max(1.0, GetDpiForWindow(window) / 96.0);
  POINT at{static_cast<LONG>(x * scale), static_cast<LONG>(y * scale)};
  ClientToScreen(window, &at);
  return at;
}

// Pumps before returning, so the window has handled this click when the next one is aimed.
void click_at(HWND window, double x, double y) {
  desktop::SimDesktop& desk = desktop::sim();
  const POINT at = on_screen(window, x, y);
  desk.mouse_move(at);
  desk.click(at);
  desk.pump();
}

}  // namespace

// To be taken before the insert is started; lines already in the log would otherwise be read as
// its outcome.
std::size_t library_log_mark() {
  return addin_log_text().size();
}

// Ends when the window is gone, a message is shown or the time is up, but none of these decides
// the result: only an "inserted" line after the mark counts, so a window closed without an insert
// gives false.
bool wait_for_library_insert(const hostsim::Presentation& deck, HWND window, std::size_t log_mark) {
  desktop::SimDesktop& desk = desktop::sim();
  // The build runs Python in the sandbox: seconds, on the library's worker.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string lines;
  while (std::chrono::steady_clock::now() < give_up) {
    desk.pump();
    lines = library_lines(addin_log_text(), log_mark);
    if (!IsWindow(window) || shows_a_failure(lines)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::fputs(lines.c_str(), stdout);
  std::fputs(hostsim::describe_deck(deck).c_str(), stdout);
  return lines.find("library: inserted ") != std::string::npos;
}

void add_library_insert_options(CLI::App& cli) {
  cli.add_option("--library-insert", library_request,
                 "NAME: open the slide library from the ribbon, pick the component (one of the "
                 "first nine tiles, kpis among them) and click its first look; it goes in after "
                 "the current slide");
  cli.add_option("--library-picture", library_picture,
                 "PNG file for the slide --library-insert put in (960 x 540)");
}

// Returns 2 while nothing has been pressed yet (no add-in, unknown component, no ribbon) and 1
// once the button was used but no slide came of it.
int run_library_insert(hostsim::Host& host, hostsim::LoadedAddin* addin,
                       hostsim::Presentation& deck) {
  if (library_request.empty()) return 0;
  if (addin == nullptr) {
    std::fprintf(stderr, "hostsim: --library-insert needs the add-in\n");
    return 2;
  }
  const auto pick = component_named(library_request);
  if (!pick) {
    std::fprintf(stderr, "hostsim: --library-insert: no component %s; the library offers",
                 library_request.c_str());
    for (const auto& offered : library_components())
      std::fprintf(stderr, " %.*s", static_cast<int>(offered.name.size()), offered.name.data());
    std::fputc('\n', stderr);
    return 2;
  }
  auto ribbon = hostsim::Ribbon::load(addin->com_addin().object.get());
  if (!ribbon) {
    std::fprintf(stderr, "hostsim: --library-insert: the add-in's ribbon can't be loaded (%s)\n",
                 oleauto::hresult_hex(ribbon.error()).c_str());
    return 2;
  }
  const std::size_t log_start = library_log_mark();
  VARIANT result;
  VariantInit(&result);
  if (HWND frame = hostsim::frame_windows(host, deck).frame) SetForegroundWindow(frame);
  const HRESULT hr = (*ribbon)->call("OnAction", "cvLibrary", &result);
  VariantClear(&result);
  desktop::SimDesktop& desk = desktop::sim();
  // Lets the window finish opening before it is looked for.
  desk.pump();
  HWND window = FindWindowW(corvella::windows::library_class_name, nullptr);
  if (FAILED(hr) || window == nullptr) {
    std::fprintf(stderr, "hostsim: --library-insert: the Library button opened no window (%s)\n",
                 oleauto::hresult_hex(hr).c_str());
    return 1;
  }
  // The component's tile in the list (three a row), then the first look of its details.
  const double tile_x = 16 + static_cast<double>(*pick % 3) * 470 / 3 + 434.0 / 6;
  // The integer division gives the row and the remainder the column. Component 4 is in row 1,
  // column 1: x = 16 + 156.7 + 72.3 = 245 and y = 50 + 135.1 + 60 = 245.1. Nothing is scrolled, so
  // the tile must be in view when the window opens.
  const double tile_y = 36 + 14 + static_cast<double>(*pick / 3) * 135.1 + 60;
  click_at(window, tile_x, tile_y);
  click_at(window, library_first_look_x, library_first_look_y);
  std::printf("hostsim: library picked %s after slide %d\n", library_request.c_str(),
              host.current_slide() != nullptr ? deck.index_of(*host.current_slide()) : 0);
  const bool inserted = wait_for_library_insert(deck, window, log_start);
  if (inserted && !library_picture.empty() && host.current_slide() != nullptr) {
    // Takes whichever slide is current after the insert. A picture that can't be made is passed
    // over, and the result still tells only of the insert.
    auto png = hostsim::slide_png(*host.current_slide(), 960, 540);
    if (png) {
      std::ofstream(library_picture, std::ios::binary) << *png;
      std::printf("hostsim: library slide pictured in %s\n", library_picture.c_str());
    }
  }
  return inserted ? 0 : 1;
}

}  // namespace hostsim_app

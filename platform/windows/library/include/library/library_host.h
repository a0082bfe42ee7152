// The slide library window's host: the window's user interface does no work itself; each action
// of the user becomes a `LibraryCommand` pushed onto a queue, and after each input message the
// window procedure calls `process_library_commands`, which carries out on the UI thread what was
// queued:
//
// | command      | what it does                                                              |
// |--------------|---------------------------------------------------------------------------|
// | `Close`      | posts WM_CLOSE to the window                                              |
// | `OpenStyles` | reads the deck's template, fills Colors & Styles with its theme colours  |
// |              | and the saved settings, starts "corvella-styles" for the template's look  |
// | `SaveStyles` | writes the settings to the template's styles file, or deletes it         |
// | `Insert`     | takes a file of the deck, reads its template and saved settings, starts  |
// |              | "corvella-library" to build the slide; WM_APP+1 puts it in                |
//
// At most one insert is pending; an `Insert` that arrives while one is prepared or built is
// dropped without a word. Everything here runs on the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/theme_colors.h"
#include "deck_host/deck_host.h"
#include "desktop/win32.h"
#include "library/workers.h"
#include "template/styles.h"

namespace corvella::windows {

struct LibraryInsert {
  std::string label;  // names the component in log lines
  std::string code;   // the component's Python code
  bool operator==(const LibraryInsert&) const = default;
};
struct LibraryClose {
  bool operator==(const LibraryClose&) const = default;
};
struct LibraryOpenStyles {
  bool operator==(const LibraryOpenStyles&) const = default;
};
struct LibrarySaveStyles {
  templates::Styles settings;
  bool operator==(const LibrarySaveStyles&) const = default;
};
using LibraryCommand =
    std::variant<LibraryInsert, LibraryClose, LibraryOpenStyles, LibrarySaveStyles>;

using LibraryQueue = std::deque<LibraryCommand>;

// What the Colors & Styles panel is filled with: the first master's theme colours (at most ten)
// and the saved settings fitted to the picker.
struct StylesPanelData {
  std::vector<core::Rgb> theme_colors;
  templates::Styles settings;
  bool operator==(const StylesPanelData&) const = default;
};

// What the host sets for the library window: the working flag, the window's message, the Colors &
// Styles message and data, the look that "Automatic" stands for; each change is recorded as a line
// (also in the add-in log, "library panel: working on"). `push` is the sender of the host's queue
// that the window's component raises its commands through; the window shows the working flag and
// the message after each message it handles.
struct LibraryPanel {
  bool working = false;
  std::string message;
  std::string styles_message;
  std::optional<StylesPanelData> styles;
  std::optional<TemplateLook> automatic;
  // Set while the component is being updated further up the stack; the host then skips its write.
  bool updating = false;
  std::vector<std::string> changes;  // "working on", "message: ...", "styles message: ..."
  std::function<void(LibraryCommand)> push;
};

// The library's pending insert.
struct InsertJob {
  OneShotReceiver<InsertOutcome> outcome;
  std::string deck;  // FullName of the presentation the command was given for
  std::string label;
  std::string snapshot;  // "{} ms ({}), template {} ms"
  std::chrono::steady_clock::time_point started;
  std::int32_t after_index = 0;  // 1-based; 0 when the current slide couldn't be read
};

// Reads a deck file's template model; none when it can't be read.
using TemplateReader = std::function<std::optional<std::shared_ptr<const templates::TemplateIndex>>(
    const std::filesystem::path&)>;
// The add-in's reader (`read_deck_package`).
TemplateReader deck_package_reader();

// Starts a worker thread with that name; the system's error text when it can't.
using WorkerStarter =
    std::function<std::expected<void, std::string>(std::string name, std::function<void()> work)>;
WorkerStarter named_thread_starter();

class LibraryHost {
 public:
  LibraryHost(const DeckHost& deck, TemplateReader read_template = deck_package_reader(),
              WorkerStarter start_worker = named_thread_starter());

  LibraryPanel panel;
  std::shared_ptr<LibraryQueue> queue = std::make_shared<LibraryQueue>();
  std::optional<InsertJob> pending;
  bool busy = false;
  std::optional<std::uint64_t> fingerprint;  // of the template `OpenStyles` last read
  std::optional<OneShotReceiver<StylesOutcome>> styles_result;

  const DeckHost& deck;
  TemplateReader read_template;
  WorkerStarter start_worker;
  // Set when the window went away while one of its handlers ran: closing the deck in the middle
  // of an object-model call destroys the deck's window and the library window it owns. The state
  // outlives the handlers on the stack; each command ends quietly at its next step.
  bool window_gone = false;
};

// The component's command callable: appends at the back of the queue it holds.
std::function<void(LibraryCommand)> push_library_command(std::shared_ptr<LibraryQueue> queue);

// Carries out everything queued, oldest first; commands queued meanwhile (an object-model call
// that dispatched messages) are left to the nested call that the window procedure makes.
void process_library_commands(LibraryHost& host, HWND window);

// A pending insert, one being prepared or the working flag on.
bool library_busy(const LibraryHost& host);

// The styles file's text: a two-space indented object of the set fields ("radius", "shadow",
// "look", "roles"), a radius that isn't finite as null.
std::string styles_file_text(const templates::Styles& settings);
// Writes the settings to the template's styles file through "....json.tmp" and a rename (0600), or
// deletes the file when nothing is set (a missing file counts as deleted).
std::expected<void, std::string> save_styles_file(
    const std::optional<std::filesystem::path>& folder, std::uint64_t fingerprint,
    const templates::Styles& settings);

inline constexpr std::string_view library_deck_closed_text =
    "the presentation the library ran on was closed, so its slide wasn't put in";
// The insert's error when the component fit on none of the layouts it was tried on and left
// words unreadable there (too small, or over other words); what it left so follows.
inline constexpr std::string_view unreadable_pick_text =
    "This look doesn't fit on any layout of the template with its words readable, so it wasn't "
    "put in; try fewer items or another look";
// The insert's error when the build worker posted WM_APP+1 without leaving an answer.
inline constexpr std::string_view runner_stopped_text = "the Python runner stopped";

// WM_APP+1: puts the built slide in after the job's slide of the job's presentation (found by its
// FullName, whichever presentation is active now; or shows why not), logs the insert,
// restores the arrow cursor and closes the window after a successful insert. A build that left
// notes (a text that holds more than fits) keeps the window open with
// `inserted_with_notes_text` as its message.
void finish_library_insert(LibraryHost& host, HWND window);

// "The slide was put in. " and the notes, one after another; empty without notes.
std::string inserted_with_notes_text(const std::vector<std::string>& notes);
// WM_APP+2: hands the template's own look to Colors & Styles, or logs why it wasn't read.
void take_template_look(LibraryHost& host);

}  // namespace corvella::windows

// The task pane window's procedure: input into the toolkit by the shared routines, painting and
// frame pacing, the selection refresh (WM_APP+1), the background sync (WM_APP+2), the circle
// preview (WM_APP+3) and the colour strip's screen picking mode. UI thread only, except
// `wake_pane` and the background stand-ins' producers.
#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <desktop/win32.h>

#include "agent/records/chat_update.h"
#include "core/theme_colors.h"
#include "pane_ui/pane_command.hpp"

namespace pane_ui {

struct PaneState;

inline constexpr UINT WM_PANE_PREVIEW = WM_APP + 3;  // 0x8003: the circle arrangement preview

LRESULT CALLBACK pane_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Renders what changed (unless the state is in use), invalidates that rectangle and re-arms the
// frame timer by the pacing rule.
void request_pane_frame(PaneState& state, HWND hwnd);

// What the pane reads of the presentation: the add-in's command host implements it beside
// PaneHost (the window procedure finds it on PaneState::host).
struct PaneSelection {
  bool has_window = false;  // "ActiveWindow" answered an object
  std::size_t shape_count = 0;
  std::string last_shape_name;  // the "Name" of the last selected shape ("" when unreadable)
  bool last_shape_wraps = false;
  bool has_chart = false;  // a selected shape is one of the program's charts
  std::optional<corvella::core::ThemePalette> theme_colors;
  // The charts the chart toolbar serves, which have left the presentation's selection: how many
  // and the last one's "Name".
  std::size_t served_chart_count = 0;
  std::string served_chart_name;
};
class PaneDeckReader {
 public:
  virtual ~PaneDeckReader() = default;
  // None without the per-thread application object.
  virtual std::optional<PaneSelection> read_selection() = 0;
  virtual void preview_circle_arrangement(PaneState& state, HWND hwnd) = 0;
  virtual void note_pane_activity() {}
  // The window is being destroyed: RevokeDragDrop.
  virtual void revoke_drop_target(HWND hwnd) = 0;
  // The screen colour under the cursor.
  virtual std::optional<QColor> pixel_under_cursor() { return std::nullopt; }
};

// "No presentation open", "No shapes selected", "{name} selected" or
// "{n} shapes selected · reference: {name}"; with nothing else selected, the charts the toolbar
// serves count as the selection.
QString selection_summary(const std::optional<PaneSelection>& selection);

struct SelectionFacts {
  int count = 0;
  bool has_chart = false;
  QString text;
  bool wraps = false;
  std::optional<corvella::core::ThemePalette> colors;
};
// Writes the facts into the root and the globals (each only when it differs); rebuilds the
// palette models only when the theme colours changed.
void apply_selection_facts(const SelectionFacts& facts, PaneState& state);

// Where the window procedure reports a fault ("pane wnd_proc panicked on message 0x8002").
void set_pane_log(std::function<void(std::string_view)> log);
// Writes a line to that log; nothing when no log is set.
void write_pane_log(std::string_view line);

// ---- the background sync's neighbours ----

// The chat session as the background sync sees it. The add-in installs its own host when it
// makes the pane (`set_pane_chat_host`): the sync asks whether the session is borrowed elsewhere,
// then pumps it, handing over a stop the pane asked for.
class PaneChatHost {
 public:
  virtual ~PaneChatHost() = default;
  // The chat session is borrowed elsewhere: this sync skips it.
  virtual bool in_use() = 0;
  // Stops the running turn first when `stop` is set; then the updates for the chat view, or
  // none when the session could not be taken.
  virtual std::optional<std::vector<corvella::agent::ChatUpdate>> pump(bool stop) = 0;
};

// The host until the add-in installs one (and in tests of the pane alone): its pump answers the
// scripted updates, or nothing.
class ScriptedChatHost final : public PaneChatHost {
 public:
  void script(std::vector<corvella::agent::ChatUpdate> updates) {
    scripted_.push_back(std::move(updates));
  }
  bool in_use() override { return busy; }
  std::optional<std::vector<corvella::agent::ChatUpdate>> pump(bool stop) override;
  bool busy = false;
  int stops = 0;
  int polls = 0;

 private:
  std::vector<std::vector<corvella::agent::ChatUpdate>> scripted_;
};
ScriptedChatHost& scripted_chat_host();

// The thread's chat host: the installed one, else the scripted one. Null puts the scripted one
// back. UI thread only.
void set_pane_chat_host(PaneChatHost* host);
PaneChatHost& pane_chat_host();

struct AccountChanged {
  bool operator==(const AccountChanged&) const = default;
};
// The Microsoft 365 file search numbered `seq`: its hits, or its error text.
struct DriveSearch {
  std::uint64_t seq = 0;
  std::variant<std::vector<DriveFile>, std::string> hits_or_error;
  bool operator==(const DriveSearch&) const = default;
};
// A drive file fetched for the composer: the path of its local copy, or the error text.
struct DriveFetch {
  struct Copy {
    std::string path;
    bool operator==(const Copy&) const = default;
  };
  std::string id;
  std::variant<Copy, std::string> copy_or_error;
  bool operator==(const DriveFetch&) const = default;
};
// What a worker finished that the UI thread carries on with: `run` is called there with the pane's
// state, under the background sync's exclusive hold (a saved chat read, for one). A task is equal
// only to itself.
struct PaneTask {
  std::shared_ptr<std::function<void(PaneState&)>> run;
  bool operator==(const PaneTask&) const = default;
};
using BackgroundResult = std::variant<AccountChanged, DriveSearch, DriveFetch, PaneTask>;
// The workers' results waiting for the pane (behind a lock).
void push_background_result(BackgroundResult result);
std::vector<BackgroundResult> take_background_results();
// One changed flag per harness (0 own agent ... 5 OpenCode), for changes the pane itself notes.
std::array<std::atomic<bool>, 6>& harness_changed();
// The harnesses' own changed flags: the reader swaps each of the six to false and answers whether
// any was set. The add-in installs it (each harness's `take_changed`); the background sync asks
// it beside the flags above. None installed: only those flags count.
void set_harness_change_reader(std::function<bool()> reader);

// Per-thread flags of the UI thread that the window procedure keeps besides PaneThreadValues.
struct PaneFlags {
  bool refresh_forced = false;
  bool preview_posted = false;
  bool poll_skipped = false;
};
PaneFlags& pane_flags();

}  // namespace pane_ui

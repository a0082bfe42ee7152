// The library window's component: the `LibraryWindow` markup in a toolkit window of its own, with
// the shipped catalogue's previews on its engine ("image://library/..."), its component list
// filled (`library_component_tiles`' texts), and its callbacks answered by the library's panel
// logic (`library/library_panel.h`):
//
// | callback         | answer                                                                |
// |------------------|-----------------------------------------------------------------------|
// | `pick_component` | the component is chosen with its first look's count; details shown   |
// | `count_picked`   | that count is chosen; the look tiles are refilled (some may fade)     |
// | `select_look`    | the look is highlighted                                               |
// | `insert_look`    | unless busy or the look does not take the count: the message clears  |
// |                  | and an `Insert` with the look's code goes to the host's queue         |
// | `close`          | a `Close` goes to the host's queue                                    |
//
// Colors & Styles is answered by the styles model (`pane_ui::attach_styles`): opening the tab asks
// the host for the template (`OpenStyles`), every change of the user's choices is a `SaveStyles`.
// The host's state comes back through `show_host_state` and `show_styles` after the queue is
// worked off. UI thread only.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "library/library_host.h"
#include "library/library_panel.h"
#include "library/library_previews.h"

class QObject;

namespace pane_ui {
class UiWindow;
struct StylesSession;
}  // namespace pane_ui

namespace corvella::windows {

class LibraryComponent {
 public:
  // Builds the component (the toolkit's error text when it can't) with `push` as the sender of
  // the host's queue.
  static std::expected<std::unique_ptr<LibraryComponent>, std::string> create(
      std::function<void(LibraryCommand)> push);
  ~LibraryComponent();
  LibraryComponent(const LibraryComponent&) = delete;
  LibraryComponent& operator=(const LibraryComponent&) = delete;

  std::shared_ptr<pane_ui::UiWindow> shared_window() const { return window_; }
  QObject* root() const;

  // Logical pixels the native window's client area starts with.
  double initial_width() const;
  double initial_height() const;

  // The working flag and the message of the host (its panel) shown in the window.
  void show_host_state(bool busy, const std::string& message);
  bool busy() const;
  std::string message() const;
  // The theme colours and saved choices the host read for Colors & Styles, and the template's own
  // look once its worker answered; shown when they differ from what was shown last.
  void show_styles(const LibraryPanel& panel);

  const library_panel::LibrarySelection& selection() const { return selection_; }
  PreviewCache& previews() { return *previews_; }

 private:
  explicit LibraryComponent(std::function<void(LibraryCommand)> push);
  void bind_callbacks();
  void show_fields();
  void on_pick_component(int index);
  void on_count_picked(int index);
  void on_insert_look(int index);

  std::span<const agent::LibraryComponent> components_;
  std::function<void(LibraryCommand)> push_;
  std::shared_ptr<PreviewCache> previews_;
  std::shared_ptr<pane_ui::UiWindow> window_;
  library_panel::LibrarySelection selection_;
  bool shown_ = false;        // a component's details have been shown
  std::string host_message_;  // the host's message last shown
  std::shared_ptr<pane_ui::StylesSession> styles_;
  std::optional<StylesPanelData> shown_styles_;
  std::optional<TemplateLook> shown_look_;
  // The models the window shows; the component owns them.
  std::vector<std::unique_ptr<QObject>> models_;
};

}  // namespace corvella::windows

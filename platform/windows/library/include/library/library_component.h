// The library window's component: the `LibraryWindow` markup in a toolkit window of its own, with
// the stand-in catalogue's previews on its engine ("image://library/..."), its component list
// filled, and its callbacks answered as the library's panel logic answers them:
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
#include <string>
#include <vector>

#include "library/library_host.h"
#include "library/library_previews.h"
#include "library/standin_catalogue.h"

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
      std::function<void(LibraryCommand)> push,
      const std::vector<StandinComponent>& catalogue = standin_catalogue());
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

  const LibrarySelection& selection() const { return selection_; }
  const LibraryFields& fields() const { return fields_; }
  PreviewCache& previews() { return *previews_; }

 private:
  LibraryComponent(const std::vector<StandinComponent>& catalogue,
                   std::function<void(LibraryCommand)> push);
  void bind_callbacks();
  void show_fields();
  void on_pick_component(int index);
  void on_count_picked(int index);
  void on_insert_look(int index);

  const std::vector<StandinComponent>& catalogue_;
  std::function<void(LibraryCommand)> push_;
  std::shared_ptr<PreviewCache> previews_;
  std::shared_ptr<pane_ui::UiWindow> window_;
  LibrarySelection selection_;
  LibraryFields fields_;
  std::string host_message_;  // the host's message last shown
  std::shared_ptr<pane_ui::StylesSession> styles_;
  std::optional<StylesPanelData> shown_styles_;
  std::optional<TemplateLook> shown_look_;
  // The models the window shows; the component owns them.
  std::vector<std::unique_ptr<QObject>> models_;
};

}  // namespace corvella::windows

// PaneState: the state of the task pane window. The add-in's `create_pane_window` builds it and
// hands it over with the window's creation (the CREATESTRUCTW's creation parameter); from then on
// the window owns it: `pane_wnd_proc` keeps it as the window's GWLP_USERDATA from WM_NCCREATE and
// deletes it at WM_NCDESTROY.
//
// Also here: the per-thread values of the UI thread and the process-wide values that the window
// procedure and the add-in's command handling share.
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <array>

#include <desktop/win32.h>

#include "core/theme_colors.h"
#include "pane_ui/pane_command.hpp"
#include "pane_ui/window_surface.h"

class QAbstractItemModel;
class QObject;

namespace pane_ui {

class Attachments;
class ChatView;
class ComposerModel;

// The recent colours (at most ten opaque colours) that ColorTools shows; one role, "color".
class ColorListModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  const std::vector<QColor>& colors() const { return colors_; }
  // Replaces the list and tells the views to reset.
  void reset_colors(std::vector<QColor> colors);

 private:
  std::vector<QColor> colors_;
};

struct PaneState;

// What the window procedure asks of the add-in that made the window.
class PaneHost {
 public:
  virtual ~PaneHost() = default;
  // `handle_pane_command`: drains the state's queue, running each command to its end.
  virtual void handle_pane_commands(PaneState& state, HWND window) = 0;
};

struct PaneState {
  PaneState();
  ~PaneState();
  PaneState(const PaneState&) = delete;
  PaneState& operator=(const PaneState&) = delete;

  SharedPaneCommandQueue queue;
  // The add-in side; null in tests of the window procedure alone.
  std::shared_ptr<PaneHost> host;
  // Shared holds of the state; `changing` marks a change in progress (see PaneStateHold).
  int in_use = 0;
  // The toolkit window (surface.window, the `TaskPaneWindow` root at surface.window->root()),
  // its pixels, size and smooth scroll.
  WindowSurface surface;
  FrameTimer frame_timer;
  InputTracking input;
  // The theme's ten colours as last read for the palettes.
  std::optional<std::array<corvella::core::Rgb, 10>> theme_cache;
  // The pane logic's own state (notice timer and the like).
  std::shared_ptr<void> ui_logic;
  // The chat's messages, the composer's attachments and the composer, made by `bind_composer`
  // (the message list is the interface's object, weak here).
  QPointer<QAbstractItemModel> chat_messages;
  std::shared_ptr<Attachments> attachments;
  std::shared_ptr<ComposerModel> composer;
  // The chat's rows and stream state (`pane_chat` makes it on first use).
  std::shared_ptr<ChatView> chat;
  // The model picker's program-side state (its subsystem's own record; none until it exists).
  std::shared_ptr<void> model_picker;
  std::unique_ptr<ColorListModel> recent_colors;
  // The template check's findings shown by TemplateCheck.
  QPointer<QAbstractItemModel> findings;
  std::optional<double> chat_list_position;
  std::optional<std::string> circle_preview_query;
  bool picking_color = false;

  static constexpr int changing = 1 << 30;
};

// A shared hold on the pane state for an interface update; empty (false) while the state is
// being changed, and then the update is skipped.
class PaneStateHold {
 public:
  explicit PaneStateHold(PaneState& state)
      : state_(state.in_use >= PaneState::changing ? nullptr : &state) {
    if (state_ != nullptr) ++state_->in_use;
  }
  ~PaneStateHold() {
    if (state_ != nullptr) --state_->in_use;
  }
  PaneStateHold(const PaneStateHold&) = delete;
  PaneStateHold& operator=(const PaneStateHold&) = delete;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  PaneState* state_;
};

// The exclusive hold for a change of the pane state; empty while any hold exists.
class PaneStateChange {
 public:
  explicit PaneStateChange(PaneState& state) : state_(state.in_use == 0 ? &state : nullptr) {
    if (state_ != nullptr) state_->in_use = PaneState::changing;
  }
  ~PaneStateChange() {
    if (state_ != nullptr) state_->in_use = 0;
  }
  PaneStateChange(const PaneStateChange&) = delete;
  PaneStateChange& operator=(const PaneStateChange&) = delete;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  PaneState* state_;
};

inline constexpr UINT WM_PANE_REFRESH = WM_APP + 1;  // 0x8001: re-read the presentation, repaint
inline constexpr UINT WM_PANE_PUMP = WM_APP + 2;     // 0x8002: take in background results

// Per-thread values of the UI thread.
struct PaneThreadValues {
  HWND pane_window = nullptr;
  bool refresh_posted = false;
  // The chat pump must run once more.
  bool pump_again = false;
  bool stop_requested = false;
};
PaneThreadValues& pane_thread_values();

// Process-wide values.
std::atomic<HWND>& shared_pane_window();
std::atomic<bool>& pump_posted();
// The waker slot (behind its own lock): background work that leaves results calls `wake_pane`.
void set_pane_waker(std::function<void()> waker);
void wake_pane();

// `PaneWaker`: posts one WM_APP+2 to `shared_pane_window` unless one is already waiting; safe on
// any thread.
void pane_waker();

// Asks the pane to re-read the presentation: one WM_APP+1 unless one is already waiting.
void post_pane_refresh();

// Called by the window procedure at WM_NCDESTROY: clears `pane_window` and `shared_pane_window`.
void forget_pane_window(HWND window);

}  // namespace pane_ui

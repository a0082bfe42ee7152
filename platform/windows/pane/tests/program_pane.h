// The pane window built by activating the pane control in the simulated program's task pane, its
// Chat page shown: its parts found by name, points of its root as the window's client
// coordinates, the pointer and the keys through the pane's window procedure, the task pane
// resized as the program resizes it, and saved or streamed chats put in as the pane's commands and
// its update path hand them over. For the pane's tests (program_pane_fixture.h) and benchmarks.
#pragma once

#include <chrono>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QPointF>
#include <QQuickItem>
#include <QRectF>

#include <desktop/desktop.h>
#include <desktop/win32.h>
#include <oleauto/hresult.h>

#include "addin/com_server.h"
#include "addin/ids.h"
#include "agent/chat/chat_store.h"
#include "agent/chat/session/folders.h"
#include "agent/chat/tool_state.h"
#include "agent/records/chat_update.h"
#include "hostsim/task_pane.h"
#include "pane/chat_commands.h"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/pane_command.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_wnd_proc.hpp"
#include "pane_ui/record_rows.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace corvella::windows {

class ProgramPane {
 public:
  // The pane opened in a task pane of 400 x 800, the process's folders under a fresh folder of
  // its own named by `tag`, the user signed in: empty, or what failed.
  std::string open_pane(const std::string& tag) {
    folder_ = std::filesystem::temp_directory_path() /
              ("corvella-program-pane-" + std::to_string(::getpid()) + "-" + tag);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "roaming" / "Corvella");
    ::setenv("LOCALAPPDATA", (folder_ / "local").c_str(), 1);
    ::setenv("APPDATA", (folder_ / "roaming").c_str(), 1);
    desktop::install(&desktop_);
    const HRESULT got =
        dll_get_class_object(addin_ids::CLSID_CorvellaPane, IID_IClassFactory, factory_.put_void());
    if (got != S_OK) return "the pane's class factory: " + oleauto::hresult_hex(got);
    auto opened = hostsim::TaskPaneContainer::open(factory_.get(), 400, 800);
    if (!opened) return "the task pane: " + oleauto::hresult_hex(opened.error());
    pane_ = std::move(*opened);
    if (pane_->pane_window() == nullptr) return "the task pane holds no pane window";
    desktop_.pump();
    state().surface.window->globals().sign_in_state()->set_needs_sign_in(false);
    root()->set_current_page(1);
    desktop_.advance(16);
    return {};
  }
  // The pane closed, the chat's state left as a new process finds it, the folders removed.
  void close_pane() {
    {
      auto session = agent::borrow_chat_state();
      session->state() = agent::ChatSession{};
    }
    pane_.reset();
    desktop_.pump();
    desktop::install(nullptr);
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("APPDATA");
    std::filesystem::remove_all(folder_);
  }

  HWND window() const { return pane_->pane_window(); }
  pane_ui::PaneState& state() {
    return *reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(window(), GWLP_USERDATA));
  }
  pane_ui::TaskPaneRoot* root() {
    return qobject_cast<pane_ui::TaskPaneRoot*>(state().surface.window->root());
  }
  pane_ui::SharedGlobals& globals() { return state().surface.window->globals(); }
  // The first item named `name` under `under` (the root by default), depth first; null if none.
  QQuickItem* part(const char* name, QQuickItem* under = nullptr) {
    const std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* at) -> QQuickItem* {
      for (QQuickItem* child : at->childItems()) {
        if (child->objectName() == QLatin1String(name)) return child;
        if (QQuickItem* found = find(child)) return found;
      }
      return nullptr;
    };
    return find(under != nullptr ? under : root());
  }
  // The item a place of the window's update pass holds now, or null.
  QQuickItem* instance(const char* place) {
    QQuickItem* holder = part(place);
    return holder ? holder->property("item").value<QQuickItem*>() : nullptr;
  }
  QRectF rect(QQuickItem* item) {
    return QRectF(item->mapToItem(root(), QPointF(0, 0)), QSizeF(item->width(), item->height()));
  }
  // Whether `item` is drawn whole: inside the pane's `size` and inside every clipping item above
  // it.
  bool in_view(QQuickItem* item) {
    const QRectF box = rect(item);
    const QRectF pane(0, 0, root()->width(), root()->height());
    if (!pane.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box)) return false;
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
      if (up->clip() && !rect(up).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box)) return false;
    }
    return true;
  }
  std::string where(QQuickItem* item) {
    const QRectF box = rect(item);
    return item->objectName().toStdString() + " at " + std::to_string(box.x()) + "," +
           std::to_string(box.y()) + " to " + std::to_string(box.right()) + "," +
           std::to_string(box.bottom()) + " in " + std::to_string(root()->width()) + " x " +
           std::to_string(root()->height());
  }

  // A point of the root (logical pixels) as the pane window's client coordinates.
  LPARAM at(QPointF point) {
    const double scale = pane_ui::window_scale(window());
    return MAKELPARAM(int(std::lround(point.x() * scale)), int(std::lround(point.y() * scale)));
  }
  // A click of the left button at the centre of `item`, and a frame.
  void click(QQuickItem* item) {
    const QPointF centre = rect(item).center();
    SendMessageW(window(), WM_MOUSEMOVE, 0, at(centre));
    SendMessageW(window(), WM_LBUTTONDOWN, MK_LBUTTON, at(centre));
    SendMessageW(window(), WM_LBUTTONUP, 0, at(centre));
    desktop_.advance(16);
  }
  // A key pressed and let go (a virtual-key code), and a frame.
  void press(UINT key) {
    SendMessageW(window(), WM_KEYDOWN, key, 1);
    SendMessageW(window(), WM_KEYUP, key, 1);
    desktop_.advance(16);
  }
  // Characters typed, and a frame.
  void type(const char* text) {
    for (const char* c = text; *c != '\0'; ++c)
      SendMessageW(window(), WM_CHAR, WPARAM(static_cast<unsigned char>(*c)), 1);
    desktop_.advance(16);
  }
  // The task pane resized by the program to `width` x `height` physical pixels, and the frames
  // after it.
  void resize(int width, int height) {
    pane_->set_size(width, height);
    for (int i = 0; i < 4; ++i)
      desktop_.advance(16);
  }

  double content_y() { return part("transcript")->property("contentY").toDouble(); }
  double content_height() { return part("transcript")->property("contentHeight").toDouble(); }
  // Whether an answer's groups are still staged to be made.
  bool staging() {
    for (auto* rows : root()->findChildren<pane_ui::RecordRows*>())
      if (rows->staging()) return true;
    return false;
  }
  // Time passes in frames until the pane has nothing left to make (no answer's groups staged, no
  // timer due within a frame) and, with `rows`, its chat holds that many rows; whether it came
  // to that.
  bool settle(std::optional<std::size_t> rows = std::nullopt) {
    for (int i = 0; i < 200'000; ++i) {
      desktop_.advance(16);
      if (rows && pane_ui::pane_chat(state()).messages().rows().size() != *rows) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const auto next = pane_ui::toolkit_next_timer();
      if (!staging() && (!next || *next > std::chrono::milliseconds(16))) return true;
    }
    return false;
  }
  // The saved chat of `turns` put in `store` (a store made anew in memory) and opened through the
  // pane's open command, as the drawer sends it; once the pane shows every turn's two rows and
  // nothing is left to make: empty, or what failed.
  std::string open_saved(agent::SharedChatStore& store,
                         const std::vector<agent::ShownTurn>& turns) {
    const std::string id = agent::new_chat_id();
    store = *agent::open_chat_store_in_memory();
    if (auto put = agent::upsert_chat(*store, {.id = id, .title = "Long"}, 1); !put)
      return "the chat's row: " + put.error();
    for (const agent::ShownTurn& turn : turns)
      if (auto put = agent::append_turn(*store, id, turn); !put)
        return "a turn of the chat: " + put.error();
    {
      auto session = agent::borrow_chat_state();
      session->state() = agent::ChatSession{};
      session->state().opened = true;
      session->state().store = store;
    }
    pane_ui::PaneCommand open = pane_ui::command::OpenChat{id};
    run_chat_command(state(), window(), open);
    if (!store->settle(std::chrono::seconds(60))) return "the store's writes";
    if (!settle(turns.size() * 2))
      return "the pane's chat holds " +
             std::to_string(pane_ui::pane_chat(state()).messages().rows().size()) + " rows of " +
             std::to_string(turns.size() * 2) + (staging() ? ", groups still staged" : "");
    return {};
  }
  // `text` streamed as a new turn's answer in `pieces` pieces through the pane's update path, as
  // its background sync hands them over, a frame after each; answers once nothing is left to
  // make.
  void stream(const std::string& text, std::size_t pieces) {
    using agent::ChatUpdate;
    pane_ui::ChatView& chat = pane_ui::pane_chat(state());
    const auto deliver = [&](std::vector<ChatUpdate> batch) {
      pane_ui::apply_chat_updates(chat, batch);
      pane_ui::request_pane_frame(state(), window());
      desktop_.advance(16);
    };
    deliver({{ChatUpdate::TurnStarted{}}});
    const std::size_t step = text.size() / pieces + 1;
    for (std::size_t start = 0; start < text.size(); start += step)
      deliver({{ChatUpdate::Words{text.substr(start, step)}}});
    deliver({{ChatUpdate::TurnEnded{}}});
    settle();
  }

  // The transcript's thumb held by the pointer: where it was pressed and the top of its track,
  // in the root's pixels.
  struct ThumbGrip {
    QPointF start;
    QPointF top;
    QQuickItem* thumb = nullptr;
    // The pointer's place after move `i` of `moves` on the way from the start to the top.
    QPointF step(int i, int moves) const {
      return {start.x(), start.y() + (top.y() - start.y()) * i / moves};
    }
  };
  // The pointer over the transcript's scroll bar (which widens under it), then the thumb pressed
  // at its centre, and a frame.
  ThumbGrip press_thumb() {
    QQuickItem* bar = part("vertical_bar", part("transcript_scroll_bars"));
    QQuickItem* thumb = part("vertical_thumb", bar);
    SendMessageW(window(), WM_MOUSEMOVE, 0,
                 at(bar->mapToItem(root(), QPointF(7, bar->height() / 2))));
    desktop_.advance(200);
    const ThumbGrip grip{thumb->mapToItem(root(), QPointF(thumb->width() / 2, thumb->height() / 2)),
                         bar->mapToItem(root(), QPointF(7, 0)), thumb};
    SendMessageW(window(), WM_MOUSEMOVE, 0, at(grip.start));
    SendMessageW(window(), WM_LBUTTONDOWN, MK_LBUTTON, at(grip.start));
    desktop_.advance(16);
    return grip;
  }
  // The pointer moved to `to` with the left button down, and a frame.
  void drag_to(QPointF to) {
    SendMessageW(window(), WM_MOUSEMOVE, MK_LBUTTON, at(to));
    desktop_.advance(16);
  }
  // The left button let go at `to`, and a frame.
  void release_at(QPointF to) {
    SendMessageW(window(), WM_LBUTTONUP, 0, at(to));
    desktop_.advance(16);
  }

  std::filesystem::path folder_;
  desktop::SimDesktop desktop_;
  oleauto::ComPtr<IClassFactory> factory_;
  std::unique_ptr<hostsim::TaskPaneContainer> pane_;
};

}  // namespace corvella::windows

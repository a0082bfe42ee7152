// The pane window built by activating the pane control in the simulated program's task pane, its
// Chat page shown: its parts found by name, points of its root as the window's client
// coordinates, the pointer and the keys through the pane's window procedure, and the task pane
// resized as the program resizes it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

#include <QPointF>
#include <QQuickItem>
#include <QRectF>

#include <desktop/desktop.h>
#include <desktop/win32.h>

#include "addin/com_server.h"
#include "addin/ids.h"
#include "agent/chat/tool_state.h"
#include "hostsim/task_pane.h"
#include "pane_ui/global_types.hpp"
#include "pane_ui/pane_wnd_proc.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace corvella::windows {

class ProgramPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("corvella-program-pane-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "roaming" / "Corvella");
    ::setenv("LOCALAPPDATA", (folder_ / "local").c_str(), 1);
    ::setenv("APPDATA", (folder_ / "roaming").c_str(), 1);
    desktop::install(&desktop_);
    ASSERT_EQ(
        dll_get_class_object(addin_ids::CLSID_CorvellaPane, IID_IClassFactory, factory_.put_void()),
        S_OK);
    auto opened = hostsim::TaskPaneContainer::open(factory_.get(), 400, 800);
    ASSERT_TRUE(opened.has_value()) << oleauto::hresult_hex(opened.error());
    pane_ = std::move(*opened);
    ASSERT_NE(pane_->pane_window(), nullptr);
    desktop_.pump();
    state().surface.window->globals().sign_in_state()->set_needs_sign_in(false);
    root()->set_current_page(1);
    desktop_.advance(16);
  }
  void TearDown() override {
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

  std::filesystem::path folder_;
  desktop::SimDesktop desktop_;
  oleauto::ComPtr<IClassFactory> factory_;
  std::unique_ptr<hostsim::TaskPaneContainer> pane_;
};

}  // namespace corvella::windows

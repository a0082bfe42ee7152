/*
 * Gives the command handlers plain functions that act on the pane's interface through the window
 * kept in the pane's state. The window is null until the interface is built, so the functions that
 * use it directly test it first and leave quietly. Dropping a text joins several of them: it asks
 * whether the composer takes text, closes the open layers, turns the page and hands the text to
 * the composer's own method.
 */
#include "pane_ui_calls.h"

#include <filesystem>

#include <QMetaObject>
#include <QPointF>
#include <QQuickItem>
#include <QString>
#include <QVariant>

#include <desktop/input.h>

#include "pane_ui/attachments.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/input.h"
#include "pane_ui/pane_globals.hpp"
#include "pane_ui/pane_wnd_proc.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"

namespace corvella::windows {

void set_root_property(pane_ui::PaneState& state, const char* name, const QVariant& value) {
  if (!state.surface.window || state.surface.window->root() == nullptr) return;
  // Qt turns a name the root doesn't declare into a new dynamic property, so a misspelt name
  // changes nothing on screen and reports nothing.
  state.surface.window->root()->setProperty(name, value);
}

void show_pane_notice(pane_ui::PaneState& state, std::string_view text) {
  pane_ui::show_pane_notice(state,
                            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void set_dialog_number(pane_ui::PaneState& state, double value) {
  if (!state.surface.window) return;
  pane_ui::set_dialog_number(*state.surface.window->globals().tool_dialog_state(), value);
}

void set_picked_color(pane_ui::PaneState& state, const QColor& color) {
  if (!state.surface.window) return;
  pane_ui::set_picked_color(*state.surface.window->globals().color_tools(), color);
}

void add_attachments(pane_ui::PaneState& state, const std::vector<std::string>& paths) {
  if (!state.attachments || paths.empty()) return;
  std::vector<std::filesystem::path> files;
  files.reserve(paths.size());
  // u8path reads the bytes as UTF-8, whatever the platform's narrow encoding is.
  for (const std::string& path : paths)
    files.emplace_back(std::filesystem::u8path(path));
  state.attachments->add_attachments(files);
}

void close_pane_layers(pane_ui::PaneState& state) {
  if (!state.surface.window) return;
  pane_ui::SharedGlobals& globals = state.surface.window->globals();
  // Leaving the circle dialog drops its preview (the window's own reaction to the change).
  globals.tool_dialog_state()->set_open_dialog(0);
  globals.tool_menu_state()->set_open(false);
  globals.color_popover_state()->set_open(false);
  globals.sign_in_state()->set_account_menu_open(false);
  set_root_property(state, "sheet_open", false);
  // The chats drawer goes with its row menu, rename and confirmation, as its own closing does.
  pane_ui::ChatList& chats = *globals.chat_list();
  chats.set_history_open(false);
  chats.set_menu_row(-1);
  chats.set_renaming_row(-1);
  chats.set_second_row(-1);
  globals.model_picker_state()->set_picker_open(false);
}

bool composer_takes_text(pane_ui::PaneState& state) {
  if (!state.surface.window) return false;
  // The cast gives null both for a missing root and for a root of another type.
  auto* root = qobject_cast<pane_ui::TaskPaneRoot*>(state.surface.window->root());
  return root != nullptr && root->composer_input() != nullptr &&
         !state.surface.window->globals().sign_in_state()->needs_sign_in();
}

bool write_dropped_text(pane_ui::PaneState& state, std::u16string_view text, POINT client) {
  // Asked before anything closes, so a refusal leaves the layers and the page as they were. It
  // also proves that the root and composer used below exist.
  if (!composer_takes_text(state)) return false;
  auto* root = qobject_cast<pane_ui::TaskPaneRoot*>(state.surface.window->root());
  close_pane_layers(state);
  root->set_current_page(1);
  const double scale = state.surface.window->scale();
  // The interface counts in unscaled units: at scale 1.5, client point (300, 150) becomes (200,
  // 100).
  const QPointF at(client.x / scale, client.y / scale);
  // The method is found by name and argument types at run time, so renaming it makes this return
  // false instead of failing to compile.
  return QMetaObject::invokeMethod(root->composer_input(), "drop_text",
                                   Q_ARG(QString, pane_ui::text_as_given(text)),
                                   Q_ARG(QPointF, at));
}

void return_focus_to_composer(pane_ui::PaneState& state, HWND window) {
  // The window gets the keyboard; inside the interface the composer's own field takes it when
  // it exists.
  SetFocus(window);
  if (!state.surface.window) return;
  if (auto* root = qobject_cast<pane_ui::TaskPaneRoot*>(state.surface.window->root())) {
    root->focus_composer();
  }
}

void after_pane_event(pane_ui::PaneState& state, HWND window) {
  pane_ui::request_pane_frame(state, window);
}

}  // namespace corvella::windows

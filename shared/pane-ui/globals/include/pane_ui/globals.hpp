// The block of shared globals of one interface window, and how QML reaches it.
//
// Every window (task pane, chart overlay, chart menu, toolbar, data sheet, library) builds its own
// SharedGlobals: twelve global objects in a fixed order, through which the program fills the
// window (properties, list models) and hears what the user did (one handler per callback). Nothing
// is shared between the blocks of two windows. In QML each global is a singleton named as its
// class (`SignInState.account_menu_open`, `ColorTools.pick(0, ColorTools.choice(...))`); the
// singleton's factory answers the block attached to the engine that asks.
//
// Ownership: the block owns its globals; a global holds only a weak reference to its block and
// the block only a weak reference to its window's root, so no cycle keeps a closed window alive.
// Everything here belongs to the UI thread.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pane_ui/global_types.hpp"

class QQmlEngine;

namespace pane_ui {

// What a block asks of the window adapter of its window.
class WindowAdapter {
 public:
  virtual ~WindowAdapter() = default;
  // The accent colour the platform reports for this window; none when it reports none.
  virtual std::optional<QColor> accent_color() const = 0;
};

// Makes `adapter` the window adapter found through `holder`: the window's root item, or the
// QQuickWindow that shows it. The adapter must outlive the blocks that take it.
void publish_window_adapter(QObject* holder, WindowAdapter* adapter);

class SharedGlobals : public QObject {
  Q_OBJECT

 public:
  // Builds a block whose globals hold their type defaults; initialise() gives them their initial
  // values and bindings.
  explicit SharedGlobals(QObject* parent = nullptr);

  // Sets every global's initial values and installs its bindings, global by global in the fixed
  // order. Runs once; later calls do nothing.
  void initialise();
  bool initialised() const { return initialised_; }

  // The window's root, held weakly. Set once; later calls do nothing.
  void set_root(QObject* root);
  QObject* root() const { return root_; }

  // The window adapter: the first request takes it from the root (or the root's window) and the
  // block keeps it. Null while none is published.
  WindowAdapter* window_adapter();
  // Tells the block that the platform's accent colour may have changed; the accent follows.
  void platform_accent_changed();
  // The platform's accent as the bindings read it: none without an adapter.
  std::optional<QColor> platform_accent();

  SignInState* sign_in_state() const { return sign_in_state_; }
  ToolDialogState* tool_dialog_state() const { return tool_dialog_state_; }
  TemplateCheck* template_check() const { return template_check_; }
  ColorTools* color_tools() const { return color_tools_; }
  ComposerState* composer_state() const { return composer_state_; }
  ToolMenuState* tool_menu_state() const { return tool_menu_state_; }
  ChatList* chat_list() const { return chat_list_; }
  ChatHistoryMetrics* chat_history_metrics() const { return chat_history_metrics_; }
  ModelPickerState* model_picker_state() const { return model_picker_state_; }
  HintState* hint_state() const { return hint_state_; }
  PaneTheme* pane_theme() const { return pane_theme_; }
  ColorPopoverState* color_popover_state() const { return color_popover_state_; }

  // The twelve globals in their fixed order.
  std::span<Global* const> all() const { return all_; }

 private:
  SignInState* sign_in_state_;
  ToolDialogState* tool_dialog_state_;
  TemplateCheck* template_check_;
  ColorTools* color_tools_;
  ComposerState* composer_state_;
  ToolMenuState* tool_menu_state_;
  ChatList* chat_list_;
  ChatHistoryMetrics* chat_history_metrics_;
  ModelPickerState* model_picker_state_;
  HintState* hint_state_;
  PaneTheme* pane_theme_;
  ColorPopoverState* color_popover_state_;
  Global* all_[12];

  QPointer<QObject> root_;
  WindowAdapter* adapter_ = nullptr;
  // Bumped when the accent's sources change, so the accent binding evaluates again.
  QProperty<int> accent_generation_{0};
  bool initialised_ = false;
};

// Registers the twelve globals as QML singletons of module `uri` (version 1.0), together with the
// record types. Call once per process, before any engine imports the module.
void register_globals(const char* uri);

// Makes `block` the globals of every singleton that `engine` creates. Attach before the engine
// loads the window's component; the block must outlive the engine's objects (destroy the root and
// the engine first, or parent the block to the engine). An engine without an attached block gets
// a fresh initialised block of its own, owned by the engine, on first use.
void attach_globals(QQmlEngine& engine, SharedGlobals& block);
SharedGlobals* globals_of(const QQmlEngine& engine);

// The accent colour: the platform's accent with the lightness of #0078D4 (in OKLCh); #0078D4
// itself when the platform reports none or a fully transparent one.
QColor pane_accent(const std::optional<QColor>& platform_accent);

// A token count as the model picker shows it: whole millions (multiples of 100,000 from
// 1,000,000) as "1M", "1.5M"; whole thousands (multiples of 100 from 1000) as "200K", "1.2K"; any
// other number in plain digits.
std::string format_token_count(std::uint64_t count);
// A compaction threshold in the picker's field: its `format_token_count`; empty when there is none.
QString threshold_text(std::optional<std::int64_t> threshold);

// Lays out the saved-chat rows top to bottom: a row starts a group when it is the first or its
// group label differs from the row above; its list_y is the running total before it, which grows
// by row_height, plus group_header_height for a row that starts a group.
void place_saved_chats(std::span<SavedChat> rows, float group_header_height, float row_height);

}  // namespace pane_ui

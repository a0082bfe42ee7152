// The pane interface's own operations that the command handlers call: one place, so the handlers
// read as the add-in's side only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QColor>

#include "pane_ui/pane_state.hpp"

namespace corvella::windows {

// Shows the text in the pane's notice line for four seconds.
void show_pane_notice(pane_ui::PaneState& state, std::string_view text);
// The dialog's whole number: rounded, kept between 1 and 2000; a non-finite value sets nothing.
void set_dialog_number(pane_ui::PaneState& state, double value);
// Picking on, showing the colour under the pointer.
void set_picked_color(pane_ui::PaneState& state, const QColor& color);
void add_attachments(pane_ui::PaneState& state, const std::vector<std::string>& paths);
// Closes every layer open over the pane (a tool dialog, with the circle's preview on the slide,
// the tool menu, the palette, the account panel, the side sheet, the chats drawer, the model
// picker).
void close_pane_layers(pane_ui::PaneState& state);
// Whether the composer takes a text now: the interface is built and asks for no sign-in.
bool composer_takes_text(pane_ui::PaneState& state);
// A text dropped at the window's client point (physical pixels), written into the composer on
// the Chat page with every layer over it closed: at the character under the point when it lies
// over the composer's text, else at its caret. False, with nothing changed, while the pane asks
// for a sign-in (no composer takes input) or when the interface is not built.
bool write_dropped_text(pane_ui::PaneState& state, std::u16string_view text, POINT client);
// The window takes the keyboard and the composer's input the keys inside it.
void return_focus_to_composer(pane_ui::PaneState& state, HWND window);
// Repaints what an event changed and re-arms the frame timer.
void after_pane_event(pane_ui::PaneState& state, HWND window);
// A root property of the pane's interface, by name; nothing when the interface is not built.
void set_root_property(pane_ui::PaneState& state, const char* name, const QVariant& value);

}  // namespace corvella::windows

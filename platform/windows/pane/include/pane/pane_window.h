// The task pane window: `create_pane_window` builds the interface, its bindings and the native
// child window that shows it inside the host's task pane, and hands the window its PaneState.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <QColor>
#include <QString>

#include <oleauto/oleauto.h>

#include "pane_ui/pane_command.hpp"
#include "pane_ui/pane_state.hpp"

namespace corvella::windows {

inline constexpr std::u16string_view pane_class_name = u"CorvellaPane";

// Builds the pane window as a child of `parent` covering `rect`. On failure: the error code (the
// thread's error information set where the system set it).
std::expected<HWND, HRESULT> create_pane_window(HWND parent, const RECT& rect);
// The same built from another component of the interface's module. An error anywhere in its
// tree fails the whole window: the engine's text logged, everything made so far released, E_FAIL
// and no window.
std::expected<HWND, HRESULT> create_pane_window(HWND parent, const RECT& rect,
                                                const QString& component);

// APPDATA/Corvella/recent-colors.txt; none when APPDATA is not set.
std::optional<std::filesystem::path> recent_colors_path();
// The colours of recent-colors.txt: one `parse_hex_color` line each ("\r\n" or "\n"), lines that
// do not parse skipped, the first ten, opaque. A missing or unreadable file gives none.
std::vector<QColor> read_recent_colors(const std::filesystem::path& path);
// Binds the interface's callbacks and models of a built pane to commands sent through `sender`:
// the slide-tool callback, then ColorTools, ToolDialogState, TemplateCheck and SignInState (the
// pane logic's handlers) and the colour strip's chosen colour. The composer's and the model
// picker's bindings are their subsystems'.
void bind_pane_callbacks(pane_ui::PaneState& state, HWND window,
                         const std::shared_ptr<pane_ui::PaneCommandSender>& sender);

// The six agent rows of the model picker: display name, harness number and icon SVG text, in
// their fixed order.
struct AgentRow {
  std::string_view name;
  pane_ui::HarnessNumber harness;
  std::string_view icon_svg;
};
std::span<const AgentRow> agent_rows();

}  // namespace corvella::windows

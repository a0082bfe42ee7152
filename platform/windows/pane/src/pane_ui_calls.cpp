#include "pane_ui_calls.h"

#include <cmath>

#include <QQuickItem>
#include <QVariant>

#include "pane_ui/global_types.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"

namespace corvella::windows {

void set_root_property(pane_ui::PaneState& state, const char* name, const QVariant& value) {
  if (!state.surface.window || state.surface.window->root() == nullptr) return;
  state.surface.window->root()->setProperty(name, value);
}

void show_pane_notice(pane_ui::PaneState& state, std::string_view text) {
  set_root_property(state, "notice_text",
                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void set_dialog_number(pane_ui::PaneState& state, double value) {
  if (!std::isfinite(value) || !state.surface.window) return;
  const double kept = std::clamp(std::round(value), 1.0, 2000.0);
  state.surface.window->globals().tool_dialog_state()->set_circle_radius(static_cast<int>(kept));
}

void set_picked_color(pane_ui::PaneState& state, bool picking, const QColor& color) {
  if (!state.surface.window) return;
  auto* tools = state.surface.window->globals().color_tools();
  tools->set_picking(picking);
  tools->set_picked_color(color);
}

void add_attachments(pane_ui::PaneState&, const std::vector<std::string>&) {}

void return_focus_to_composer(pane_ui::PaneState&) {}

void after_pane_event(pane_ui::PaneState&, HWND window) {
  InvalidateRect(window, nullptr, FALSE);
}

}  // namespace corvella::windows

// create_pane_window: the pane's interface, its bindings and its native window.
#include "pane/pane_window.h"

#include <stdexcept>

#include <QQuickWindow>

#include <fmt/format.h>

#include <desktop/dpi.h>
#include <desktop/input.h>
#include <desktop/shell.h>
#include <desktop/win32.h>

#include "agent/wake/pane_wake_hook.h"
#include "base/addin_log.h"
#include "base/dpi_scope.h"
#include "core/theme_colors.h"
#include "pane/account_snapshot.h"
#include "pane/chat_commands.h"
#include "pane/file_drop.h"
#include "pane/pane_commands.h"
#include "pane_ui/attachments.hpp"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/composer.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/model_picker.hpp"
#include "pane_ui/pane_globals.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_wnd_proc.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace corvella::windows {
namespace {

using namespace pane_ui::command;

constexpr DWORD pane_style = 0x54010000;  // WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP

HRESULT last_error_hresult() {
  const DWORD error = GetLastError();
  return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

std::string error_text(HRESULT code) {
  std::string message = system_message_text(code);
  if (message.empty()) return oleauto::hresult_hex(code);
  return fmt::format("{} ({})", message, oleauto::hresult_hex(code));
}

QString target_name(int target) {
  if (target <= 0) return QStringLiteral("fill");
  if (target == 1) return QStringLiteral("line");
  return QStringLiteral("text");
}

std::string hex6(const QColor& color) {
  return fmt::format("{:02X}{:02X}{:02X}", color.red(), color.green(), color.blue());
}

std::string utf8(const QString& text) {
  return text.toStdString();
}

constexpr std::string_view chart_colors_notice =
    "Not for charts: a chart's colors and text are set from its toolbar";

// Read at the click, not from the pane's last refresh: the selection may have changed since.
bool selection_holds_chart(pane_ui::PaneState& state) {
  auto* reader = dynamic_cast<pane_ui::PaneDeckReader*>(state.host.get());
  if (reader == nullptr) return false;
  const std::optional<pane_ui::PaneSelection> selection = reader->read_selection();
  return selection && selection->has_chart;
}

// The six agents' marks, drawn for this program.
constexpr std::string_view corvella_icon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><circle cx="8" cy="8" r="7" fill="#0078D4"/><path d="M11 5.5A3.5 3.5 0 1 0 11 10.5" fill="none" stroke="#fff" stroke-width="1.6" stroke-linecap="round"/></svg>)";
constexpr std::string_view claude_code_icon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect x="1" y="1" width="14" height="14" rx="3" fill="#D97757"/><path d="M8 3.5v9M3.5 8h9M4.8 4.8l6.4 6.4M11.2 4.8l-6.4 6.4" stroke="#fff" stroke-width="1.3" stroke-linecap="round"/></svg>)";
constexpr std::string_view codex_icon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect x="1" y="1" width="14" height="14" rx="3" fill="#202123"/><path d="M5 5.5 7.5 8 5 10.5M8.5 10.5H11" fill="none" stroke="#fff" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round"/></svg>)";
constexpr std::string_view copilot_icon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect x="1" y="3" width="14" height="11" rx="5" fill="#6E40C9"/><circle cx="5.8" cy="8.5" r="1.4" fill="#fff"/><circle cx="10.2" cy="8.5" r="1.4" fill="#fff"/></svg>)";
constexpr std::string_view opencode_icon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect x="1" y="1" width="14" height="14" rx="2" fill="#111"/><rect x="4.5" y="4.5" width="7" height="7" fill="none" stroke="#fff" stroke-width="1.4"/></svg>)";
constexpr std::string_view openrouter_icon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><circle cx="8" cy="8" r="7" fill="#6467F2"/><path d="M3.5 8h4l2-2.5h3M7.5 8l2 2.5h3" fill="none" stroke="#fff" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round"/></svg>)";

constexpr AgentRow agent_table[] = {
    {"Corvella", 0, corvella_icon}, {"Claude Code", 2, claude_code_icon},
    {"Codex", 3, codex_icon},       {"GitHub Copilot", 4, copilot_icon},
    {"OpenCode", 5, opencode_icon}, {"OpenRouter", 1, openrouter_icon},
};

}  // namespace

std::span<const AgentRow> agent_rows() {
  return agent_table;
}

void bind_pane_callbacks(pane_ui::PaneState& state, HWND window,
                         const std::shared_ptr<pane_ui::PaneCommandSender>& sender) {
  pane_ui::UiWindow& ui = *state.surface.window;
  if (auto* root = qobject_cast<pane_ui::TaskPaneRoot*>(ui.root())) {
    root->run_tool_command.set_handler(
        [sender](QString text) { sender->send(RunTool{utf8(text)}); });
  }
  // ColorTools (names, recent colours, its callbacks), ToolDialogState, TemplateCheck and
  // SignInState: the pane logic's handlers.
  pane_ui::install_pane_global_handlers(state, window, sender);
  // The colour chosen on the column, the popover or the action row: a slide-tool command, an RGB
  // colour remembered first. A chart of the program keeps its colours in its stored model, which
  // the next rebuild would restore, so a choice made while one is selected sends nothing.
  pane_ui::PaneState* kept = &state;
  ui.globals().color_tools()->apply_color.set_handler(
      [kept, sender](int target, pane_ui::ColorChoice choice) {
        if (selection_holds_chart(*kept)) {
          pane_ui::show_pane_notice(
              *kept, QString::fromUtf8(chart_colors_notice.data(), chart_colors_notice.size()));
          return;
        }
        const std::string where = utf8(target_name(target));
        if (choice.kind == 0) {
          sender->send(RunTool{fmt::format("cvNoColor?target={}", where)});
        } else if (choice.kind == 1) {
          sender->send(RunTool{fmt::format("cvColor?target={}&theme={}&shade={}", where,
                                           choice.theme, choice.shade)});
        } else {
          pane_ui::add_recent_color(*kept, *sender, choice.color);
          sender->send(RunTool{fmt::format("cvColor?target={}&rgb={}", where, hex6(choice.color))});
        }
      });
}

std::expected<HWND, HRESULT> create_pane_window(HWND parent, const RECT& rect) {
  return create_pane_window(parent, rect, QStringLiteral("TaskPaneWindow"));
}

std::expected<HWND, HRESULT> create_pane_window(HWND parent, const RECT& rect,
                                                const QString& component) {
  DpiAwarenessScope dpi(GetWindowDpiAwarenessContext(parent));

  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) return std::unexpected(last_error_hresult());
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  if (arrow == nullptr) return std::unexpected(last_error_hresult());

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_DBLCLKS;
  window_class.lpfnWndProc = pane_ui::pane_wnd_proc;
  window_class.hInstance = instance;
  window_class.hCursor = arrow;
  window_class.lpszClassName = pane_class_name.data();
  RegisterClassExW(&window_class);

  auto state = std::make_unique<pane_ui::PaneState>();
  auto host = std::make_shared<PaneCommandHost>();
  state->host = host;
  auto sender = std::make_shared<pane_ui::QueueSender>(state->queue);

  try {
    pane_ui::set_pane_log([](std::string_view line) { write_addin_log(line); });
    pane_ui::install_pane_platform();
    pane_ui::update_toolkit();
    state->surface.window =
        std::shared_ptr<pane_ui::UiWindow>(pane_ui::UiWindow::create(component));
    if (!state->surface.window) throw std::runtime_error("no window adapter");
    pane_ui::ComposerModels composer = pane_ui::bind_composer(*state->surface.window, sender);
    state->attachments = composer.attachments;
    state->attachments->set_waker(pane_ui::wake_pane);
    state->composer = composer.composer;
    state->model_picker = pane_ui::bind_model_picker(state->surface.window->globals(),
                                                     state->surface.window->root(), sender);
    // The chat view makes the message rows.
    pane_ui::bind_chat_view(*state, sender);
    // A compression started from the composer's menu shows the list's end, as a sent message does.
    state->composer->scroll_to_end = [held = state.get()] {
      pane_ui::pane_chat(*held).scroll_to_end();
    };
    install_pane_account_reader();
    pane_ui::update_toolkit();
  } catch (const std::exception& error) {
    write_addin_log(fmt::format("Qt pane failed: {}", error.what()));
    return std::unexpected(E_FAIL);
  }

  if (std::optional<std::filesystem::path> path = recent_colors_path()) {
    state->recent_colors->reset_colors(read_recent_colors(*path));
  } else {
    state->recent_colors->reset_colors({});
  }

  pane_ui::PaneState* handed = state.release();  // the window owns it from WM_NCCREATE on
  HWND window = CreateWindowExW(0, pane_class_name.data(), u"Corvella", pane_style, rect.left,
                                rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                                nullptr, instance, handed);
  if (window == nullptr) {
    const HRESULT failure = last_error_hresult();
    // The window procedure owns the state from WM_NCCREATE on and frees it at WM_NCDESTROY; a
    // window refused before WM_NCCREATE (a parent that is gone, say) leaves it with us. Only the
    // state and this function hold the host, so a second holder means the state is still here.
    if (host.use_count() > 1) delete handed;
    return std::unexpected(failure);
  }

  try {
    bind_pane_callbacks(*handed, window, sender);
  } catch (const std::exception& error) {
    write_addin_log(fmt::format("Qt pane failed: {}", error.what()));
    DestroyWindow(window);
    return std::unexpected(E_FAIL);
  }

  // The stand-in's creation sends no WM_SIZE: the surface takes the window's size here, and the
  // first frame is drawn (a later WM_SIZE only repeats it).
  pane_ui::resize_from_client_rect(window, handed->surface);
  pane_ui::request_pane_frame(*handed, window);

  pane_ui::shared_pane_window().store(window);
  pane_ui::pump_posted().store(false);
  pane_ui::set_pane_waker(pane_ui::pane_waker);
  // The chats' harness events and agent program checks wake the pane through the same waker.
  agent::set_pane_wake_hook([] { pane_ui::wake_pane(); });
  // Each background sync pumps the thread's chat session.
  install_pane_chat_host();
  // A window built anew (the control closed and activated again) shows the chat the session is in.
  bind_current_chat(*handed);
  // The first sync reads the accounts, so a new pane lists the harnesses and their models from
  // the start rather than after the next background change.
  pane_ui::harness_changed()[0].store(true);
  pane_ui::pane_waker();

  auto target = FileDropTarget::create(
      [window](DropEvent event) { return on_files_dropped(window, std::move(event)); });
  if (HRESULT hr = RegisterDragDrop(window, target.get()); FAILED(hr)) {
    write_addin_log(fmt::format("dropping files on the pane is off: {}", error_text(hr)));
  }
  target.reset();

  auto& values = pane_ui::pane_thread_values();
  values.pane_window = window;
  values.refresh_posted = true;
  if (!PostMessageW(window, pane_ui::WM_PANE_REFRESH, 0, 0)) values.refresh_posted = false;
  return window;
}

}  // namespace corvella::windows

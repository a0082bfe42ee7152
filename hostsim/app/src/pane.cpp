#include "pane.h"

#include <cmath>
#include <cstdio>

#include "desktop/desktop.h"
#include "desktop/dpi.h"
#include "desktop/image.h"
#include "desktop/input.h"
#include "desktop/win32.h"
#include "hostsim/task_pane.h"
#include "pane_ui/global_types.hpp"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"

namespace hostsim_app {
namespace {

// {AE35C47F-777C-42D0-AE68-951DC85D3ED4}, the pane control of "Corvella.Pane".
constexpr CLSID pane_clsid = oleauto::guid("{AE35C47F-777C-42D0-AE68-951DC85D3ED4}");

pane_ui::TaskPaneRoot* pane_root(HWND window) {
  auto* state = reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state == nullptr || !state->surface.window) return nullptr;
  return qobject_cast<pane_ui::TaskPaneRoot*>(state->surface.window->root());
}

// The desktop's time moves on in 10 ms steps, delivering what is due.
void let_time_pass(int ms) {
  desktop::SimDesktop& desk = desktop::sim();
  desk.pump();
  for (int passed = 0; passed < ms; passed += 10)
    desk.advance(10);
}

constexpr struct {
  const char* name;
  UINT key;
} pane_keys[] = {{"Escape", VK_ESCAPE}, {"Return", VK_RETURN}, {"Enter", VK_RETURN},
                 {"Tab", VK_TAB},       {"Up", VK_UP},         {"Down", VK_DOWN},
                 {"Left", VK_LEFT},     {"Right", VK_RIGHT},   {"Home", VK_HOME},
                 {"End", VK_END},       {"Delete", VK_DELETE}, {"Backspace", VK_BACK}};

// The input reaches the pane window as the desktop delivers it: messages in physical pixels.
void run_step(HWND window, const PaneStep& step, double scale) {
  switch (step.kind) {
    case PaneStep::Kind::click: {
      const LPARAM at = MAKELPARAM(static_cast<int>(std::lround(step.x * scale)),
                                   static_cast<int>(std::lround(step.y * scale)));
      SendMessageW(window, WM_MOUSEMOVE, 0, at);
      SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
      SendMessageW(window, WM_LBUTTONUP, 0, at);
      let_time_pass(20);
      std::printf("hostsim: pane click %g,%g\n", step.x, step.y);
      return;
    }
    case PaneStep::Kind::key:
      for (const auto& known : pane_keys) {
        if (step.key != known.name) continue;
        SendMessageW(window, WM_KEYDOWN, known.key, 1);
        SendMessageW(window, WM_KEYUP, known.key, LPARAM(0xC0000001));
      }
      let_time_pass(20);
      std::printf("hostsim: pane key %s\n", step.key.c_str());
      return;
    case PaneStep::Kind::advance:
      let_time_pass(step.ms);
      std::printf("hostsim: pane time +%d ms\n", step.ms);
      return;
  }
}

void print_pane(HWND window) {
  if (pane_ui::TaskPaneRoot* root = pane_root(window)) {
    std::printf("hostsim: pane status: %s\n", root->status_text().toStdString().c_str());
    if (!root->notice_text().isEmpty()) {
      std::printf("hostsim: pane notice: %s\n", root->notice_text().toStdString().c_str());
    }
  }
}

// What the steps left on screen: the page and whether the chat history is open.
void print_pane_view(HWND window) {
  pane_ui::TaskPaneRoot* root = pane_root(window);
  auto* state = reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (root == nullptr || state == nullptr) return;
  const bool history = state->surface.window->globals().chat_list()->history_open();
  std::printf("hostsim: pane page %d, chat history %s\n", root->current_page(),
              history ? "open" : "closed");
}

}  // namespace

std::optional<PaneStep> parse_pane_click(const std::string& text) {
  double x = 0;
  double y = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%lf,%lf%c", &x, &y, &end) != 2) return std::nullopt;
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return PaneStep{.kind = PaneStep::Kind::click, .x = x, .y = y};
}

std::optional<PaneStep> parse_pane_key(const std::string& name) {
  for (const auto& known : pane_keys) {
    if (name == known.name) return PaneStep{.kind = PaneStep::Kind::key, .key = name};
  }
  return std::nullopt;
}

int run_pane(hostsim::Host&, hostsim::LoadedAddin& addin, const hostsim::Presentation& deck,
             const PaneRun& run) {
  if (run.width <= 0 || run.height <= 0 || run.width > 4096 || run.height > 4096 ||
      !(run.scale >= 1.0) || run.scale > 4.0) {
    std::fprintf(stderr,
                 "hostsim: --pane: the size must be 1 to 4096 each way and the scale 1 to 4\n");
    return 2;
  }
  auto factory = addin.class_factory(pane_clsid);
  if (!factory) {
    std::fprintf(stderr, "hostsim: --pane: no pane control (%s)\n",
                 oleauto::hresult_hex(factory.error()).c_str());
    return 2;
  }
  desktop::SimDesktop& desk = desktop::sim();
  const UINT dpi = static_cast<UINT>(std::lround(96.0 * run.scale));
  desk.set_monitor_dpi(desk.primary_monitor(), dpi);
  const DPI_AWARENESS_CONTEXT before =
      SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const int width = static_cast<int>(std::lround(run.width * run.scale));
  const int height = static_cast<int>(std::lround(run.height * run.scale));
  auto pane = hostsim::TaskPaneContainer::open(factory->get(), width, height);
  SetThreadDpiAwarenessContext(before);
  if (!pane) {
    std::fprintf(stderr, "hostsim: --pane: the pane did not open (%s)\n",
                 oleauto::hresult_hex(pane.error()).c_str());
    return 1;
  }
  HWND window = (*pane)->pane_window();
  // The pane states its minimum when it opens (its window's answer to WM_GETMINMAXINFO); a smaller
  // --pane-size opens at that minimum.
  if (pane_ui::TaskPaneRoot* root = pane_root(window)) {
    std::printf("hostsim: pane minimum %.0f x %.0f\n",
                std::ceil(root->size_constraint(Qt::Horizontal).min),
                std::ceil(root->size_constraint(Qt::Vertical).min));
  }
  std::printf("hostsim: pane opened (%dx%d)\n", (*pane)->width(), (*pane)->height());
  let_time_pass(100);
  print_pane(window);

  for (const std::string& tool : run.tools) {
    pane_ui::TaskPaneRoot* root = pane_root(window);
    if (root == nullptr) break;
    // As the pane's button does: the callback queues the command; the pane runs it when it
    // next handles a message.
    root->run_tool_command(QString::fromStdString(tool));
    pane_ui::wake_pane();
    let_time_pass(100);
    std::printf("hostsim: pane tool %s\n", tool.c_str());
    std::fputs(hostsim::describe_deck(deck).c_str(), stdout);
    print_pane(window);
  }
  if (!run.tools.empty()) {
    let_time_pass(4000);
    std::printf("hostsim: after 4 s\n");
    print_pane(window);
  }

  for (const PaneStep& step : run.steps) {
    if (!IsWindow(window)) break;
    run_step(window, step, run.scale);
    print_pane_view(window);
  }
  if (!run.steps.empty()) {
    std::fputs(hostsim::describe_deck(deck).c_str(), stdout);
    print_pane(window);
  }

  int code = 0;
  if (!run.shot.empty()) {
    RECT area{};
    GetWindowRect(window, &area);
    const desktop::Image picture = desk.compose(area);
    if (auto written = desktop::write_png(picture, run.shot); !written) {
      std::fprintf(stderr, "hostsim: --pane-shot: %s\n", written.error().c_str());
      code = 1;
    } else {
      std::printf("hostsim: pane (%dx%d) written to %s\n", picture.width, picture.height,
                  run.shot.string().c_str());
    }
  }
  (*pane)->close();
  desk.pump();
  pane->reset();
  return code;
}

}  // namespace hostsim_app

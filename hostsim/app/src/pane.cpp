#include "pane.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "account_steps.h"
#include "chat_members.h"
#include "check_findings.h"
#include "composer_skills.h"
#include "desktop/desktop.h"
#include "desktop/dpi.h"
#include "desktop/image.h"
#include "desktop/input.h"
#include "desktop/win32.h"
#include "hostsim/task_pane.h"
#include "pane_command_text.h"
#include "pane_dump.h"
#include "pane_step_run.h"
#include "pane_ui/attachments.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "preview_shot.h"
#include "screen_steps.h"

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
  const pane_ui::ChatList& list = *state->surface.window->globals().chat_list();
  const bool history = list.history_open();
  std::printf("hostsim: pane page %d, chat history %s\n", root->current_page(),
              history ? "open" : "closed");
  // The open history's list: why it can't be read, or how many rows it shows.
  if (history && !list.unavailable_text().isEmpty()) {
    std::printf("hostsim: pane chat history unavailable: %s\n",
                list.unavailable_text().toStdString().c_str());
  } else if (history) {
    std::printf("hostsim: pane chat history lists %d\n",
                list.rows() != nullptr ? list.rows()->rowCount() : 0);
  }
}

void print_attachments(HWND window) {
  auto* state = reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state == nullptr || !state->attachments) return;
  const pane_ui::AttachmentRows& rows = state->attachments->rows();
  for (int row = 0; row < rows.rowCount(); ++row) {
    const std::optional<pane_ui::AttachmentChip> chip = rows.row(row);
    if (!chip) continue;
    std::printf("hostsim: pane attachment %s%s%s\n", chip->path.toStdString().c_str(),
                chip->error ? ": " : "", chip->error ? chip->detail.toStdString().c_str() : "");
  }
}

void print_places(HWND window) {
  pane_ui::TaskPaneRoot* root = pane_root(window);
  if (root == nullptr) return;
  // An update pass first: what the steps changed last is created before it is counted.
  root->update_places();
  std::string line;
  for (const pane_ui::PlaceEntry& place : root->places()) {
    if (place.instances == 0) continue;
    line += line.empty() ? "" : ", ";
    line += place.name.toStdString();
  }
  std::printf("hostsim: pane places: %s\n", line.empty() ? "(none)" : line.c_str());
}

// The circle preview the add-in keeps after the steps: its query, or "none" when it shows none.
void print_circle_preview(HWND window) {
  auto* state = reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state == nullptr) return;
  std::optional<std::string> query;
  if (pane_ui::PaneStateHold hold(*state); hold) query = state->circle_preview_query;
  std::printf("hostsim: circle preview: %s\n", query && !query->empty() ? query->c_str() : "none");
}

}  // namespace

int run_pane(hostsim::Host& host, hostsim::LoadedAddin& addin, const hostsim::Presentation& deck,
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
  // A display at that scale: the screen keeps its 1920 x 1080 logical size, so it has that many
  // more pixels, and the program's frame grows with the DPI as a per-monitor aware window does;
  // the pane then stands at the screen's right edge beside the slide view, not over it.
  desk.set_monitor_rect(desk.primary_monitor(),
                        RECT{0, 0, static_cast<LONG>(std::lround(1920 * run.scale)),
                             static_cast<LONG>(std::lround(1080 * run.scale))});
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
  if (run.print_commands) {
    pane_ui::set_pane_command_watcher([](const pane_ui::PaneCommand& command) {
      std::printf("hostsim: pane command %s\n", describe_pane_command(command).c_str());
    });
  }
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

  apply_composer_skills(window);
  int code = 0;
  if (!run.chat.script.empty() && !play_pane_script(window, run.chat.script, let_time_pass))
    code = 1;
  {
    PaneStepRunner runner(window, run.scale, let_time_pass);
    runner.print_holds(run.print_holds);
    // As the picker's controls do: the callback's handler runs and queues its command.
    // The steps after a reactivation go to the window it built.
    runner.set_reactivator([&pane, &window](int times) -> HWND {
      for (int i = 0; i < times; ++i) {
        (*pane)->close();
        let_time_pass(0);
        if (FAILED((*pane)->activate())) return nullptr;
        let_time_pass(0);
      }
      window = (*pane)->pane_window();
      return window;
    });
    runner.set_raiser([&window](const std::string& name) {
      auto* state = reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (state == nullptr || !state->surface.window) return false;
      const bool raised = QMetaObject::invokeMethod(
          state->surface.window->globals().model_picker_state(), name.c_str());
      pane_ui::wake_pane();
      return raised;
    });
    runner.set_idle_waiter(
        [&addin](int ms) { return wait_for_chat_idle(addin, static_cast<double>(ms) / 1000.0); });
    runner.set_chat_waiter(
        [&addin](const std::string& text) { return wait_for_chat_text(addin, text); });
    runner.set_account_steps([&window, scale = run.scale](const PaneStep& step) {
      return run_account_step(window, scale, step);
    });
    for (std::size_t at = 0; at < run.steps.size(); ++at) {
      if (!IsWindow(window)) break;
      if (run_screen_steps_after(host, deck, at) != 0) code = 1;
      if (!runner.run(run.steps[at])) code = 1;
      print_pane_view(window);
    }
    if (IsWindow(window) && run_screen_steps_after(host, deck, run.steps.size()) != 0) code = 1;
  }
  if (!run.steps.empty()) {
    std::fputs(hostsim::describe_deck(deck).c_str(), stdout);
    print_pane(window);
    print_attachments(window);
    print_check_findings(window);
  }
  if (run.print_places) print_places(window);
  if (chat_members_requested() && run_requested_chat_members(addin) != 0) code = 1;
  if (!run.steps.empty()) print_circle_preview(window);
  // The dumps in the order asked: the chat's messages, the composer, the model picker.
  for (const std::string& dump : run.chat.dumps) {
    if (!IsWindow(window)) break;
    if (!print_pane_dump(window, dump)) print_pane_dumps(window, {dump});
  }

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
  // What the add-in shows over the slide while the pane is open goes with the pane.
  if (int shot = write_requested_preview_shot(host, deck); shot != 0) code = shot;
  (*pane)->close();
  desk.pump();
  pane->reset();
  pane_ui::set_pane_command_watcher({});
  return code;
}

}  // namespace hostsim_app

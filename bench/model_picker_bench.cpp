// The model picker over the chat of the 400 x 800 task pane at scale 1.5, its list holding 300
// rows of one harness: `toggle_picker` raised as the composer's model button does, through the
// picker's handler, to the painted frame with the picker open (goal under 16 ms); and one wheel
// notch over the list to its painted frame (goal under 8 ms). The picker is closed again, and the
// list put back at its top, outside the timing (the closed picker's deletion included).
#include <benchmark/benchmark.h>

#include <QPointF>
#include <QQmlProperty>
#include <QQuickItem>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "desktop/desktop.h"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/model_picker.hpp"
#include "pane_ui/pane_command.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

QQuickItem* visual_part(QQuickItem* under, const QString& name) {
  for (QQuickItem* child : under->childItems()) {
    if (child->objectName() == name) return child;
    if (QQuickItem* found = visual_part(child, name)) return found;
  }
  return nullptr;
}

class DroppingSender final : public pane_ui::PaneCommandSender {
 public:
  void send(pane_ui::PaneCommand) override {}
};

pane_ui::PickerSnapshot three_hundred_models() {
  using namespace pane_ui;
  PickerSnapshot snapshot;
  snapshot.tab_kinds = {harness::own_agent, harness::openrouter};
  PickerHarness own;
  own.kind = harness::own_agent;
  PickerHarness openrouter;
  openrouter.kind = harness::openrouter;
  openrouter.key_state = 1;
  openrouter.model_id = "maker-7/model-7";
  snapshot.harnesses = {own, openrouter};
  snapshot.chat_kind = harness::openrouter;
  for (int i = 0; i < 300; ++i) {
    PickerModel model;
    model.kind = harness::openrouter;
    model.id = "maker-" + std::to_string(i % 12) + "/model-" + std::to_string(i);
    model.name = "Maker " + std::to_string(i % 12) + ": Model " + std::to_string(i);
    model.provider = "Maker " + std::to_string(i % 12);
    model.context_tokens = 128'000;
    model.price = 0.5 + i % 7;
    model.takes_images = i % 3 == 0;
    snapshot.models.push_back(std::move(model));
  }
  return snapshot;
}

struct PickerPane {
  desktop::SimDesktop desk;
  pane_ui::WindowSurface surface;
  pane_ui::SharedModelPicker picker;

  PickerPane() {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
    surface.window = pane_ui::UiWindow::create(QStringLiteral("TaskPaneWindow"));
    pane_ui::resize_surface(600, 1200, 1.5, surface);
    qobject_cast<pane_ui::TaskPaneRoot*>(root())->set_current_page(1);
    picker = pane_ui::bind_model_picker(surface.window->globals(), root(),
                                        std::make_shared<DroppingSender>());
    pane_ui::apply_picker_snapshot(*picker, three_hundred_models());
    for (int i = 0; i < 10; ++i)
      frame();
  }
  ~PickerPane() {
    picker.reset();
    surface.window.reset();
    desktop::install(nullptr);
  }
  QQuickItem* root() const { return surface.window->root(); }
  pane_ui::ModelPickerState& state() { return *surface.window->globals().model_picker_state(); }
  void frame() {
    desk.clock().advance(10);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
    surface.dirty.reset();
  }
};

void BM_model_picker_open(benchmark::State& state) {
  PickerPane pane;
  double handler_ms = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    pane.state().toggle_picker();
    handler_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    pane.frame();
    state.PauseTiming();
    if (visual_part(pane.root(), QStringLiteral("search_input")) == nullptr) {
      state.SkipWithError("the picker did not open");
      break;
    }
    pane.state().toggle_picker();
    pane.frame();
    // The closed picker's parts are deleted on the toolkit's next turn, as the host loop's turn
    // after the closing frame does; not in the next opening.
    pane_ui::update_toolkit();
    state.ResumeTiming();
  }
  // Of each opening, the part until the handler returns (the rows and the picker made).
  state.counters["handler_ms"] = handler_ms / std::max<double>(1, double(state.iterations()));
}
BENCHMARK(BM_model_picker_open)->Unit(benchmark::kMillisecond);

void BM_model_picker_wheel_notch(benchmark::State& state) {
  PickerPane pane;
  pane.state().toggle_picker();
  pane.frame();
  QQuickItem* list = visual_part(pane.root(), QStringLiteral("model_list"));
  if (list == nullptr) {
    state.SkipWithError("the picker did not open");
    return;
  }
  const QPointF over = list->mapToItem(pane.root(), QPointF(list->width() / 2, 60));
  double offset = 0;
  for (auto _ : state) {
    pane.surface.window->wheel(over, QPointF(0, -120));
    pane.frame();
    state.PauseTiming();
    offset = QQmlProperty::read(list, QStringLiteral("contentY")).toDouble();
    QQmlProperty::write(list, QStringLiteral("contentY"), 0);
    pane.frame();
    state.ResumeTiming();
  }
  // How far the notch moved the list: 0 would mean the wheel never reached it.
  state.counters["offset_after_notch"] = offset;
}
BENCHMARK(BM_model_picker_wheel_notch)->Unit(benchmark::kMillisecond);

}  // namespace

// The UI thread's slots, the step trace and the stand-ins of start-up and teardown.
#include "addin/lifecycle.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "bridge/fonts.h"

namespace corvella::windows {
namespace {

thread_local UiSlots slots;

std::atomic<bool> tracing{false};
std::mutex trace_mutex;
std::vector<std::string> trace;

std::atomic<std::uint64_t> warm_ups{0};

}  // namespace

UiSlots& ui_slots() {
  return slots;
}

void trace_step(std::string_view step) {
  if (!tracing.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(trace_mutex);
  trace.emplace_back(step);
}

void set_step_tracing(bool on) {
  tracing.store(on);
}

std::vector<std::string> take_step_trace() {
  std::lock_guard lock(trace_mutex);
  return std::exchange(trace, {});
}

void set_text_measurer_once() {
  // The chart engine's slot is set once: the first connection's measurer stays.
  install_bridge_text_measure();
  trace_step("text measurer");
}

void find_sandbox_python() {}
void find_font_files() {
  warm_ups.fetch_add(1);
}
std::uint64_t warm_up_runs() {
  return warm_ups.load();
}

void start_account_renewal(bool force) {
  trace_step(force ? "account renewal (forced)" : "account renewal");
}
void start_update_check() {
  trace_step("update check");
}

void remove_keyboard_hook() {
  trace_step("keyboard hook");
}
void take_out_function_hooks() {
  trace_step("function hooks");
}
void destroy_chart_menu_window() {
  trace_step("chart menu window");
}
void drop_chart_windows() {
  trace_step("chart windows");
}
void destroy_chart_handles_layers() {
  trace_step("chart handles layers");
}
void remove_slide_and_chart_input_hooks() {
  trace_step("slide and chart input hooks");
}
void destroy_tool_windows() {
  trace_step("toolbar, data sheet and library windows");
}

}  // namespace corvella::windows

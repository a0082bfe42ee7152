#include "hooks/deck_commands.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/addin_log.h"
#include "bridge/application.h"
#include "bridge/object_model.h"
#include "chart_host/chart_host.h"
#include "chart_toolbar/controller.h"
#include "desktop/hooks.h"
#include "desktop/win32.h"
#include "hooks/command_hooks.h"
#include "hooks/toolbar_window.h"
#include "slide_tools/neighbours.h"

namespace corvella::windows {
namespace {

thread_local std::optional<std::uint64_t> last_nudge;
std::atomic<DataSheetWaker> data_sheet_waker{nullptr};

constexpr std::uint64_t nudge_run_ms = 600;

// Whether this nudge starts a new undo step: not when the previous one was less than 600 ms ago
// (a clock that went backwards counts as less).
bool nudge_starts_undo_step(std::uint64_t now) {
  const std::optional<std::uint64_t> previous = std::exchange(last_nudge, now);
  if (!previous) return true;
  if (now < *previous) return false;
  return now - *previous >= nudge_run_ms;
}

std::string ids_text(std::span<const std::int32_t> ids) {
  return fmt::format("[{}]", fmt::join(ids, ", "));
}

}  // namespace

DispatchResult<DeckFile> current_deck_file(IDispatch* presentation, std::string_view prefix) {
  // The copies go where the deck host's go: the process's private 0700 folder, mkstemp names,
  // exclusive creation, deleted with the answer. A shared folder with predictable names would
  // let a planted link turn the copy and its removal onto someone else's file.
  DispatchResult<DeckCopy> copy = save_template_copy(presentation, prefix);
  if (!copy) return std::unexpected(std::move(copy.error()));
  return DeckFile{std::move(*copy)};
}

std::string group_command_text(const GroupCommand& command) {
  return chart::shape_command_text(command);
}

void set_data_sheet_waker(DataSheetWaker wake) {
  data_sheet_waker.store(wake);
}

void forget_last_nudge() {
  last_nudge.reset();
}

void run_mso_command(std::span<const std::int32_t> shape_ids, const GroupCommand& command) {
  auto application = current_application();
  if (!application || !*application) return;
  using Tag = GroupCommand::Tag;

  bool new_step = command.tag != Tag::copy;
  if (command.tag == Tag::nudge) {
    new_step = nudge_starts_undo_step(GetTickCount64());
  } else {
    last_nudge.reset();
  }
  if (new_step) start_undo_entry(application->get());

  BridgeChartHost host(*application);
  const std::vector<chart::ChartId> ids(shape_ids.begin(), shape_ids.end());
  auto changed = host.edit_chart_group(ids, command);
  if (!changed) {
    // The undo entry started above stays as it is.
    write_addin_log(fmt::format("chart toolbar: {} on {} failed: {}", group_command_text(command),
                                ids_text(shape_ids), changed.error()));
    return;
  }

  // The toolbar takes the outcome in (the command's tag is its outcome code); releasing the
  // controller runs the effects it asked for and posts the messages it deferred meanwhile.
  const auto tag = static_cast<std::uint8_t>(command.tag);
  if (toolbar_controller_in_use()) {
    write_addin_log(fmt::format("chart toolbar: {} ran, but the toolbar's state is in use",
                                group_command_text(command)));
  } else {
    ToolbarUse use;
    chart::apply_command_outcome(use.controller(), tag, *changed);
    use.release();
  }

  if ((tag & 0b101) == 0) {
    if (DataSheetWaker wake = data_sheet_waker.load(); wake != nullptr) wake();
  }
}

}  // namespace corvella::windows

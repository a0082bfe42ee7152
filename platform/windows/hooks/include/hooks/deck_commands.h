// Routines of the hooks module that the chart toolbar, the ribbon and the deck's readers call:
// a file with the deck's current content and the routed commands run on a chart's group.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <chart/host.h>

#include "bridge/deck_copy.h"
#include "bridge/dispatch.h"
#include "hooks/hover_view.h"

namespace corvella::windows {

// A `.pptx` file with the presentation's current content: its own file when it is saved as it
// stands (`temporary_copy` false), else a copy in the process's one private folder under a name
// made by mkstemp from the prefix ("check", "template", "build"), created exclusively and deleted
// when the answer is dropped (`temporary_copy` true).
struct DeckFile {
  DeckCopy copy;
  const std::string& path() const { return copy.path; }
  bool temporary_copy() const { return copy.copied; }
};
DispatchResult<DeckFile> current_deck_file(IDispatch* presentation, std::string_view prefix);

// A command carried out on a chart's group of shapes.
using GroupCommand = chart::ShapeCommand;
// "Delete", "Nudge{dx: 2, dy: 0}", "Order(to front)", "Align(left)".
std::string group_command_text(const GroupCommand& command);

// Runs the command on the shapes through the chart host as one undo step (a run of nudges less
// than 600 ms apart shares one; Copy starts none), hands the toolbar's state the command and the
// changed charts, runs the effects it asks for, posts the toolbar's deferred messages, and after
// Delete and Cut wakes the data sheet. Failures are logged ("chart toolbar: Delete on [7]
// failed: ..."), never shown.
void run_mso_command(std::span<const std::int32_t> shape_ids, const GroupCommand& command);

// What wakes the chart data sheet window (once until it handles it); set by the add-in, which
// owns that window.
using DataSheetWaker = void (*)();
void set_data_sheet_waker(DataSheetWaker wake);
// Forgets the last nudge (between tests and at disconnection).
void forget_last_nudge();

}  // namespace corvella::windows

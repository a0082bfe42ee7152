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
// than 600 ms apart shares one; Copy starts none), brings the toolbar up to date, and after
// Delete and Cut wakes the data sheet. Failures are logged, never shown.
void run_mso_command(std::span<const std::int32_t> shape_ids, const GroupCommand& command);

// ---- the hover view ----

// A chart's box on the slide (points) and the slide view's transform.
struct SlotBox {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
};
struct ViewTransform {
  double origin_x = 0;
  double origin_y = 0;
  double scale_x = 1;  // pixels per point
  double scale_y = 1;
};
struct ScreenBox {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const ScreenBox&) const = default;
};
// The box in screen pixels: each edge rounded half away from zero and clamped to the 32-bit
// range, NaN as 0.
ScreenBox slot_screen_box(const SlotBox& box, const ViewTransform& view);

// Pointer moves over the slide view. The hover view needs the chart toolbar's slots and the
// chart overlay, which are not there yet: until then the moves are counted and no hover starts.
void show_hover_view(HWND toolbar_window, std::int32_t x, std::int32_t y, HWND under);
std::uint64_t hover_moves_seen();

// What wakes the chart data sheet window (once until it handles it); set by the add-in, which
// owns that window.
using DataSheetWaker = void (*)();
void set_data_sheet_waker(DataSheetWaker wake);
// Forgets the last nudge (between tests and at disconnection).
void forget_last_nudge();

}  // namespace corvella::windows

// The small reads and helpers every chart operation on the slide shares: the step timer of an
// operation's log line, the slide's id, the native chart behind a shape, whether a chart is
// selected, the per-thread caches of chart reads, the native chart types and the value arrays
// the object model answers with, and the animations kept across a repaste.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <bridge/dispatch.h>
#include <chart/model.h>

namespace corvella::windows {

// ---- step timer ----

struct StepTimer {
  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();
  std::vector<std::pair<std::string_view, Clock::time_point>> marks;
};
void mark_step(StepTimer& timer, std::string_view step);
// "save 2 / copy 140 / read 3 / restore 1 ms (146 ms)".
std::string show_step_timer(const StepTimer& timer);

// ---- slide and selection ----

// The slide's `SlideID` (the current slide's when none is given); none when it can't be read.
std::optional<std::int32_t> slide_id_of(IDispatch* application, IDispatch* slide);
// The shape's `Chart`, or the look-up's error text, or "PowerPoint: {}".
std::expected<ComPtr<IDispatch>, std::string> native_chart_of_shape(IDispatch* application,
                                                                    IDispatch* slide,
                                                                    std::int32_t shape_id);
// Whether a selected shape belongs to the chart with that id (an unreadable selection: no).
bool chart_in_selection(IDispatch* application, std::int32_t chart_id);
// Empties the thread's cached chart package and chart data.
void forget_chart_reads();

// ---- native types and value arrays ----

inline constexpr std::uint8_t no_chart_kind = 255;
// The `ChartKind` number of a native `ChartType`, or 255.
std::uint8_t chart_kind_of_native_type(std::int32_t chart_type);
bool kind_has_horizontal_bars(chart::ChartKind kind);
// The elements of an array value (`VT_ARRAY` of `VT_R8` or `VT_VARIANT`); a scalar gives none.
DispatchResult<std::vector<Variant>> read_safearray_values(VARTYPE type, SAFEARRAY* array);

// ---- animations ----

struct Effect {
  std::int32_t index = 0;
  std::int32_t kind = 0;
  bool exit = false;
  std::int32_t trigger = 0;
  float duration = 0;
  float delay = 0;
  std::optional<std::int32_t> direction;
  bool operator==(const Effect&) const = default;
};

// The current slide's main sequence.
DispatchResult<ComPtr<IDispatch>> main_sequence(IDispatch* application);
// The effects of the main sequence whose shape has either id, in order; never fails.
std::vector<Effect> read_chart_animations(IDispatch* application, std::int32_t first_id,
                                          std::int32_t second_id);
// Adds the effects to the target shape at their saved places, with their timing.
void restore_chart_animations(IDispatch* application, IDispatch* target,
                              const std::vector<Effect>& effects);

}  // namespace corvella::windows

// The shared reads of the chart operations: step timer, slide id, native chart, selection,
// native types and value arrays, and the animations carried across a repaste.
#include "slide_chart/chart_reads.h"

#include <base/addin_log.h>
#include <bridge/object_model.h>
#include <bridge/shapes.h>
#include <chart/command_text.h>
#include <chart/family.h>
#include <fmt/format.h>

namespace corvella::windows {

void mark_step(StepTimer& timer, std::string_view step) {
  timer.marks.emplace_back(step, StepTimer::Clock::now());
}

std::string show_step_timer(const StepTimer& timer) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  auto whole_ms = [](StepTimer::Clock::duration d) {
    return d.count() < 0 ? 0 : static_cast<long long>(duration_cast<milliseconds>(d).count());
  };
  std::string out;
  auto previous = timer.start;
  for (const auto& [name, at] : timer.marks) {
    if (!out.empty()) out += " / ";
    out += fmt::format("{} {}", name, whole_ms(at - previous));
    previous = at;
  }
  const long long total =
      timer.marks.empty() ? 0 : whole_ms(timer.marks.back().second - timer.start);
  out += fmt::format(" ms ({} ms)", total);
  return out;
}

std::optional<std::int32_t> slide_id_of(IDispatch* application, IDispatch* slide) {
  ComPtr<IDispatch> target(slide);
  if (!target) {
    auto current = current_slide(application);
    if (!current) return std::nullopt;
    target = std::move(*current);
  }
  auto id = dispatch_get_i32(target.get(), "SlideID");
  if (!id) return std::nullopt;
  return *id;
}

std::expected<ComPtr<IDispatch>, std::string> native_chart_of_shape(IDispatch* application,
                                                                    IDispatch* slide,
                                                                    std::int32_t shape_id) {
  auto shape = find_shape_by_id(application, slide, shape_id);
  if (!shape) return std::unexpected(std::move(shape.error()));
  auto chart = dispatch_get_object(shape->get(), "Chart");
  if (!chart) return std::unexpected(powerpoint_error(std::move(chart.error())));
  return std::move(*chart);
}

bool chart_in_selection(IDispatch* application, std::int32_t chart_id) {
  auto selected = selected_shapes(application);
  if (!selected) return false;
  for (const SelectedShape& entry : *selected) {
    const std::optional<std::int32_t> id =
        entry.holds_chart ? std::optional(entry.chart_id) : chart_group_id(entry.shape.get());
    if (id == chart_id) return true;
  }
  return false;
}

std::uint8_t chart_kind_of_native_type(std::int32_t chart_type) {
  using chart::ChartKind;
  auto k = [](ChartKind kind) { return static_cast<std::uint8_t>(kind); };
  switch (chart_type) {
    case 51:
      return k(ChartKind::clustered);
    case 52:
      return k(ChartKind::stacked);
    case 53:
      return k(ChartKind::stacked100);
    case 57:
      return k(ChartKind::bar_clustered);
    case 58:
      return k(ChartKind::bar_stacked);
    case 59:
      return k(ChartKind::bar_stacked100);
    case 4:
    case 65:
      return k(ChartKind::line);
    case 76:
      return k(ChartKind::area);
    case 77:
      return k(ChartKind::area100);
    case 5:
      return k(ChartKind::pie);
    case -4120:
      return k(ChartKind::doughnut);
    case -4169:
      return k(ChartKind::scatter);
    case 15:
      return k(ChartKind::bubble);
    default:
      return no_chart_kind;
  }
}

bool kind_has_horizontal_bars(chart::ChartKind kind) {
  const chart::PlotFamily family = chart::family_of(kind);
  return family.family() == chart::FamilyKind::column_bar &&
         (kind == chart::ChartKind::bar_clustered || kind == chart::ChartKind::bar_stacked ||
          kind == chart::ChartKind::bar_stacked100);
}

DispatchResult<std::vector<Variant>> read_safearray_values(VARTYPE type, SAFEARRAY* array) {
  std::vector<Variant> out;
  if ((type & VT_ARRAY) == 0 || array == nullptr) return out;
  LONG lower = 0;
  LONG upper = 0;
  if (HRESULT hr = SafeArrayGetLBound(array, 1, &lower); FAILED(hr))
    return std::unexpected(DispatchError::from_failure(hr));
  if (HRESULT hr = SafeArrayGetUBound(array, 1, &upper); FAILED(hr))
    return std::unexpected(DispatchError::from_failure(hr));
  const VARTYPE element = static_cast<VARTYPE>(type & ~VT_ARRAY);
  for (LONG i = lower; i <= upper; ++i) {
    if (element == VT_R8) {
      double value = 0;
      if (HRESULT hr = SafeArrayGetElement(array, &i, &value); FAILED(hr))
        return std::unexpected(DispatchError::from_failure(hr));
      out.push_back(Variant::r8(value));
    } else if (element == VT_VARIANT) {
      Variant value;
      if (HRESULT hr = SafeArrayGetElement(array, &i, value.put()); FAILED(hr))
        return std::unexpected(DispatchError::from_failure(hr));
      out.push_back(std::move(value));
    } else {
      out.emplace_back();
    }
  }
  return out;
}

// ---- animations ----

DispatchResult<ComPtr<IDispatch>> main_sequence(IDispatch* application) {
  auto slide = current_slide(application);
  if (!slide) return slide;
  auto timeline = dispatch_get_object(slide->get(), "TimeLine");
  if (!timeline) return timeline;
  return dispatch_get_object(timeline->get(), "MainSequence");
}

namespace {

DispatchResult<Effect> read_effect(IDispatch* effect, std::int32_t index) {
  Effect out;
  out.index = index;
  auto timing = dispatch_get_object(effect, "Timing");
  if (!timing) return std::unexpected(std::move(timing.error()));
  auto kind = dispatch_get_i32(effect, "EffectType");
  if (!kind) return std::unexpected(std::move(kind.error()));
  auto exit = dispatch_get_i32(effect, "Exit");
  if (!exit) return std::unexpected(std::move(exit.error()));
  auto trigger = dispatch_get_i32(timing->get(), "TriggerType");
  if (!trigger) return std::unexpected(std::move(trigger.error()));
  auto duration = dispatch_get_f32(timing->get(), "Duration");
  if (!duration) return std::unexpected(std::move(duration.error()));
  auto delay = dispatch_get_f32(timing->get(), "TriggerDelayTime");
  if (!delay) return std::unexpected(std::move(delay.error()));
  out.kind = *kind;
  out.exit = *exit != 0;
  out.trigger = *trigger;
  out.duration = *duration;
  out.delay = *delay;
  if (auto parameters = dispatch_get_object(effect, "EffectParameters")) {
    if (auto direction = dispatch_get_i32(parameters->get(), "Direction"))
      out.direction = *direction;
  }
  return out;
}

std::string effect_text(const Effect& e) {
  return fmt::format(
      "Effect {{ index: {}, kind: {}, exit: {}, trigger: {}, duration: {}, delay: {}, direction: "
      "{} }}",
      e.index, e.kind, e.exit, e.trigger, chart::float_log_text(e.duration),
      chart::float_log_text(e.delay),
      e.direction ? fmt::format("Some({})", *e.direction) : std::string("None"));
}

DispatchResult<void> add_effect(IDispatch* sequence, IDispatch* target, const Effect& e) {
  const Variant args[] = {Variant::dispatch(target), Variant::i4(e.kind), Variant::i4(0),
                          Variant::i4(e.trigger), Variant::i4(e.index)};
  auto added = dispatch_call(sequence, "AddEffect", invoke_method, args);
  if (!added) return std::unexpected(std::move(added.error()));
  auto effect = object_from_variant(std::move(*added));
  if (!effect) return std::unexpected(std::move(effect.error()));
  if (e.exit) {
    if (auto put = dispatch_put(effect->get(), "Exit", Variant::i4(-1)); !put) return put;
  }
  if (e.direction) {
    if (auto parameters = dispatch_get_object(effect->get(), "EffectParameters"))
      (void)dispatch_put(parameters->get(), "Direction", Variant::i4(*e.direction));
  }
  auto timing = dispatch_get_object(effect->get(), "Timing");
  if (!timing) return std::unexpected(std::move(timing.error()));
  if (auto put = dispatch_put_f32(timing->get(), "Duration", e.duration); !put) return put;
  return dispatch_put_f32(timing->get(), "TriggerDelayTime", e.delay);
}

}  // namespace

std::vector<Effect> read_chart_animations(IDispatch* application, std::int32_t first_id,
                                          std::int32_t second_id) {
  std::vector<Effect> effects;
  auto sequence = main_sequence(application);
  DispatchResult<std::int32_t> count =
      sequence ? dispatch_get_i32(sequence->get(), "Count")
               : DispatchResult<std::int32_t>(std::unexpected(std::move(sequence.error())));
  if (!count) {
    write_addin_log(
        fmt::format("chart: its animations couldn't be read: {}", count.error().message()));
    return effects;
  }
  for (std::int32_t i = 1; i <= *count; ++i) {
    auto skip = [i](const DispatchError& error) {
      write_addin_log(fmt::format("chart: effect {} of the slide's animations couldn't be read: {}",
                                  i, error.message()));
    };
    auto effect = dispatch_item(sequence->get(), i);
    if (!effect) {
      skip(effect.error());
      continue;
    }
    auto shape = dispatch_get_object(effect->get(), "Shape");
    if (!shape) {
      skip(shape.error());
      continue;
    }
    auto id = dispatch_get_i32(shape->get(), "Id");
    if (!id) {
      skip(id.error());
      continue;
    }
    if (*id != first_id && *id != second_id) continue;
    auto read = read_effect(effect->get(), i);
    if (!read) {
      skip(read.error());
      continue;
    }
    effects.push_back(*read);
  }
  return effects;
}

void restore_chart_animations(IDispatch* application, IDispatch* target,
                              const std::vector<Effect>& effects) {
  auto sequence = main_sequence(application);
  if (!sequence) return;
  for (const Effect& e : effects) {
    if (auto done = add_effect(sequence->get(), target, e); !done)
      write_addin_log(fmt::format("chart: an animation ({}) wasn't carried over: {}",
                                  effect_text(e), done.error().message()));
  }
}

}  // namespace corvella::windows

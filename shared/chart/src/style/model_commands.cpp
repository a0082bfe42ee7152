// What each chart command does to the chart's style (the interpreter prepares the kind and data
// commands itself, and the format commands live in format_commands.cpp).
#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "chart/annotate.h"
#include "chart/apply.h"
#include "chart/clean_text.h"
#include "chart/family.h"
#include "chart/numbers.h"
#include "chart/sheet.h"
#include "chart/waterfall.h"
#include "json/utf8.h"

namespace chart {
namespace model_commands {
namespace {

// Joins several lambdas into one callable for std::visit; the using line brings in each one's call
// operator so that overload resolution can pick by type. Without a catch-all lambda, an
// alternative that has no handler fails to compile.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Unicode white space off both ends.
std::string trimmed(std::string_view text) {
  // The text's size stands for "no visible character yet", as no character can start there.
  std::size_t first = text.size();
  std::size_t last = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const char32_t c = json::utf8::next_code_point(text, at);
    if (json::utf8::is_white_space(c)) continue;
    if (first == text.size()) first = start;
    // Marks the end of the latest visible character, so a character of several bytes stays whole.
    // For " ab " first ends at 1 and last at 3, which gives "ab".
    last = at;
  }
  if (first == text.size()) return {};
  return std::string(text.substr(first, last - first));
}

// The list must already be sorted. Equal values aren't filtered out here, so callers run
// remove_all first to keep each value in the list once.
void insert_sorted(std::vector<std::uint64_t>& list, std::uint64_t value) {
  list.insert(std::ranges::upper_bound(list, value), value);
}

void remove_all(std::vector<std::uint64_t>& list, std::uint64_t value) {
  std::erase(list, value);
}

// The data as the chart draws it, for the value a moved label keeps.
ChartData drawn_data(const ChartData& data, const Style& style) {
  // A waterfall's labels sit on its computed bars, so it takes this branch and skips the "Other"
  // setting.
  if (data.kind == ChartKind::waterfall) return waterfall_bars(data);
  return apply_other_setting(data, style.other);
}

// Keeps at most one entry for a series and category by erasing the old one first. A command
// without an offset stops there, which puts the label back in its own place.
void move_label(const ChartData& data, Style& style, const ChartCommand::MoveLabel& command) {
  std::erase_if(style.moved, [&](const MovedLabel& label) {
    return label.series == command.series && label.category == command.category;
  });
  if (!command.offset) return;
  // A label moved by a distance that is not a number would be lost when the chart is written.
  if (!std::isfinite((*command.offset)[0]) || !std::isfinite((*command.offset)[1])) return;
  const ChartData drawn = drawn_data(data, style);
  // The indices are checked against the drawn data, where folding may have left fewer series than
  // the sheet has. They are also checked at full width, before the casts.
  if (command.series >= drawn.series.size()) return;
  const auto& values = drawn.series[static_cast<std::size_t>(command.series)].values;
  if (command.category >= values.size()) return;
  const std::optional<double>& value = values[static_cast<std::size_t>(command.category)];
  // An empty cell has no value to store with the label, so nothing is recorded.
  if (!value) return;
  style.moved.push_back(
      MovedLabel{command.series, command.category, *command.offset, *value, command.on});
}

bool same_target(const TextAt& a, const TextAt& b) {
  return a == b;
}

// The typed text is stored together with the text it replaces. When the command doesn't say what
// that was, it is looked up before the earlier entry for the same target is erased.
void type_text(const ChartData& data, Style& style, ChartCommand::TypeText command) {
  std::string over = std::move(command.over);
  if (over.empty()) {
    const Tag tag{.kind = data.kind, .style = style};
    over = target_text(tag, data, command.at).value_or(std::string{});
  }
  std::erase_if(style.typed,
                [&](const TypedText& typed) { return same_target(typed.at, command.at); });
  std::string text = clean_text(command.text);
  // White space alone counts as no text: the earlier entry is already gone, so the target is left
  // without a typed text. Trimming serves this test only; the stored text keeps its outer spaces.
  if (trimmed(text).empty()) return;
  style.typed.push_back(TypedText{command.at, std::move(text), std::move(over)});
}

// True for signs that change nothing: no plus, an ordinary minus, and neither prefix nor suffix.
bool carries_nothing(const Signs& signs) {
  return !signs.plus && signs.negatives == Negatives::minus && signs.prefix.empty() &&
         signs.suffix.empty();
}

void drop_empty_formats(Style& style) {
  std::erase_if(style.formats, [](const auto& entry) { return entry.second == Format{}; });
}

// Signs set for the whole chart replace those on single elements, so every entry loses its own
// first. The new signs then go on the chart's entry, which is added only when there is something
// to store.
void chart_signs(Style& style, Signs signs) {
  for (auto& entry : style.formats)
    entry.second.signs.reset();
  // Has to be worked out before the signs are moved into a format below.
  const bool none = carries_nothing(signs);
  const auto chart = std::ranges::find_if(style.formats, [](const auto& entry) {
    return std::holds_alternative<Element::Chart>(entry.first.kind);
  });
  if (chart != style.formats.end()) {
    if (!none) chart->second.signs = std::move(signs);
  } else if (!none) {
    Format format;
    format.signs = std::move(signs);
    style.formats.emplace_back(Element{Element::Chart{}}, std::move(format));
  }
  // Entries that held nothing but signs are empty after the reset above.
  drop_empty_formats(style);
}

// Going through the upright kind lets a lying chart qualify whenever its upright form does.
bool takes_other(ChartKind kind) {
  const ChartKind upright = family_of(kind).upright_kind();
  return upright == ChartKind::stacked || upright == ChartKind::stacked100;
}

void set_other(const ChartData& data, Style& style, std::optional<std::uint64_t> wanted) {
  const bool folds = takes_other(data.kind);
  const std::uint64_t series = data.series.size();
  // A count folds only from 1 to one less than the number of series. With 5 series, 4 is active,
  // while 0 and 5 are not.
  const auto active = [&](std::optional<std::uint64_t> count) {
    return folds && count && *count > 0 && *count < series;
  };
  // The old setting must be captured before style.other is overwritten below.
  const OtherSetting before{active(style.other), style.other.value_or(0)};
  const OtherSetting after{active(wanted), wanted.value_or(0)};
  // A count that wouldn't fold anything is stored as no setting at all.
  style.other = after.active ? wanted : std::nullopt;
  if (!before.active && !after.active) return;
  // The same count moves no series, so nothing is reindexed; only the value-axis break is cleared.
  if (before.active && after.active && before.count == after.count) {
    style.axes.cut.reset();
    return;
  }
  // Series below the smaller active count keep their position under both settings. Going from 4 to
  // 2 gives threshold 2: series 0 and 1 stay, "Other" moves from 4 to 2, and what was tied to
  // series 3 is dropped. At least one setting is active here, so the starting maximum never
  // remains.
  std::uint64_t threshold = UINT64_MAX;
  if (before.active) threshold = std::min(threshold, before.count);
  if (after.active) threshold = std::min(threshold, after.count);
  reindex_for_other(style, before, after, threshold);
  // The break is kept when folding is switched off.
  if (after.active) style.axes.cut.reset();
}

// JSON has no form for a number that is not finite: a range or an annotation holding one would
// be dropped when the chart is written, so a command that brings one changes nothing.
bool finite_pair(const NumberPair& pair) {
  return std::isfinite(pair[0]) && std::isfinite(pair[1]);
}

// Value, SizeLegend and Partition are the kinds checked for numbers. A new kind that holds a
// floating-point number needs a branch here, or it falls into the last one and passes unchecked.
bool finite_numbers(const Annotation& annotation) {
  return std::visit(
      [](const auto& kind) {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, Annotation::Value> ||
                      std::is_same_v<T, Annotation::SizeLegend>) {
          return std::isfinite(kind.value);
        } else if constexpr (std::is_same_v<T, Annotation::Partition>) {
          return finite_pair(kind.from) && finite_pair(kind.to);
        } else {
          return true;
        }
      },
      annotation.kind);
}

// A fixed scale needs finite bounds with the minimum below the maximum.
bool usable_range(const std::optional<NumberPair>& range) {
  // No range passes too, because that is how a command takes a fixed scale away. A range such as 5
  // to 5 is refused.
  return !range || (finite_pair(*range) && (*range)[0] < (*range)[1]);
}

// Checks only that the numbers are finite. Their order and the share's range are left to
// compress_break_range, which returns the bounds unchanged when they don't fit.
bool finite_cut(const std::optional<Break>& cut) {
  return !cut || (std::isfinite(cut->from) && std::isfinite(cut->to) && std::isfinite(cut->share));
}

void replace_annotation(Style& style, ChartCommand::Replace command) {
  if (command.index >= style.annotations.size() || !finite_numbers(command.annotation)) return;
  const auto position = static_cast<std::size_t>(command.index);
  // If the new annotation equals another one in the list, the replaced entry is removed instead,
  // so the list never gains a duplicate. The entry's own position is skipped, so replacing an
  // annotation with its equal doesn't delete it.
  for (std::size_t other = 0; other < style.annotations.size(); ++other) {
    if (other != position && annotation_eq(style.annotations[other], command.annotation)) {
      remove_annotation(style, position);
      return;
    }
  }
  style.annotations[position] = std::move(command.annotation);
}

// New annotations go at the end, so the indices that typed texts hold stay valid. One that is
// already listed is not added again.
void annotate(Style& style, Annotation annotation) {
  if (!finite_numbers(annotation)) return;
  const bool listed = std::ranges::any_of(
      style.annotations, [&](const Annotation& known) { return annotation_eq(known, annotation); });
  if (!listed) style.annotations.push_back(std::move(annotation));
}

// Which way an index tied to a series goes when the "Other" series moves.
std::optional<std::uint64_t> reindexed(std::uint64_t series, OtherSetting before,
                                       OtherSetting after, std::uint64_t threshold) {
  // Tested first: below the threshold a position means the same series before and after.
  if (series < threshold) return series;
  // The "Other" series itself has a counterpart only when both settings fold. An empty result
  // tells the caller to drop whatever was tied to the series.
  if (before.active && after.active && series == before.count) return after.count;
  return std::nullopt;
}

}  // namespace
}  // namespace model_commands

// Changes only the style; the data is read for decimals, moved labels, typed texts and the "Other"
// limits. The kinds with empty handlers do nothing here. There is no catch-all, so a new command
// kind won't compile until it gets a handler.
void apply_command_to_model(const ChartData& data, Style& style, ChartCommand command) {
  using namespace model_commands;
  using C = ChartCommand;
  std::visit(
      Overloaded{
          [](C::Kind&) {},
          [](C::CategoryOrder&) {},
          [](C::Swap&) {},
          [](C::Order&) {},
          [](C::MoveToOther&) {},
          [&](C::Color& c) { apply_format_command(style, ChartCommand{std::move(c)}); },
          [&](C::Format& c) { apply_format_command(style, ChartCommand{std::move(c)}); },
          [&](C::ClearFormat& c) { apply_format_command(style, ChartCommand{std::move(c)}); },
          [&](C::Unset& c) { apply_format_command(style, ChartCommand{std::move(c)}); },
          [&](C::Labels& c) { style.labels = c.on; },
          [&](C::Decimals& c) {
            style.decimals = std::min<std::uint8_t>(c.decimals, 3);
            // Stops a later magnitude command from working the decimals out again.
            style.decimals_chosen = true;
          },
          [&](C::Magnitude& c) {
            style.magnitude = c.magnitude;
            // The decimals follow the magnitude only until someone has chosen them.
            if (!style.decimals_chosen) style.decimals = auto_decimals(data.series, c.magnitude);
          },
          [&](C::Adopt&) { style.decimals = auto_decimals(data.series, style.magnitude); },
          [&](C::Gap& c) { style.gap = std::clamp<std::int32_t>(c.gap, 0, 300); },
          [&](C::Legend& c) { style.legend = c.place; },
          [&](C::Annotate& c) { annotate(style, std::move(c.annotation)); },
          [&](C::RemoveAnnotation& c) {
            // The index is checked before the cast, which could cut it down to a valid position
            // where std::size_t is narrower.
            if (c.index < style.annotations.size())
              remove_annotation(style, static_cast<std::size_t>(c.index));
          },
          [&](C::Replace& c) { replace_annotation(style, std::move(c)); },
          [&](C::Scale& c) {
            // An unusable range leaves the present axis alone, while a command without a range
            // clears it.
            if (usable_range(c.range)) style.axis = c.range;
          },
          [&](C::MoveLabel& c) { move_label(data, style, c); },
          [&](C::Separator& c) { style.separator = c.on; },
          [&](C::ValueAxis& c) { style.value_axis = c.on; },
          [&](C::AxisRight& c) { apply_axes_command(style, ChartCommand{c}); },
          [&](C::Ticks& c) { apply_axes_command(style, ChartCommand{c}); },
          [&](C::AxisTitle& c) { apply_axes_command(style, ChartCommand{std::move(c)}); },
          [&](C::SecondAxis& c) { apply_axes_command(style, ChartCommand{c}); },
          [&](C::SecondScale& c) { apply_axes_command(style, ChartCommand{c}); },
          [&](C::Break& c) { apply_axes_command(style, ChartCommand{c}); },
          [&](C::TickSpacing& c) { apply_axes_command(style, ChartCommand{c}); },
          [&](C::Upright& c) { apply_axes_command(style, ChartCommand{c}); },
          [&](C::CategoryBreak& c) { apply_axes_command(style, ChartCommand{c}); },
          [&](C::DateAxis& c) { apply_axes_command(style, ChartCommand{c}); },
          [&](C::Colors& c) { style.colors = std::move(c.colors); },
          [&](C::Each& c) {
            // The commands run in order on the same style, so each one sees what the earlier ones
            // changed. Nested lists work through the recursion.
            for (ChartCommand& each : c.commands)
              apply_command_to_model(data, style, std::move(each));
          },
          [&](C::Resize& c) { style.layout = std::move(c.layout); },
          [&](C::Layout& c) { style.layout = std::move(c.layout); },
          [&](C::Pie& c) { style.pie = std::move(c.pie); },
          [&](C::Scatter& c) { style.scatter = std::move(c.scatter); },
          [&](C::Hole& c) {
            // A hole under 10 percent is ignored and one above 90 is cut back: 5 changes nothing,
            // 95 becomes 90.
            if (c.percent >= 10) style.pie.hole = std::min<std::uint8_t>(c.percent, 90);
          },
          [&](C::CentreTitle& c) { style.pie.title = clean_text(c.title); },
          [&](C::ChartSigns& c) {
            // Cleaned before chart_signs so that its test for empty signs sees the texts that will
            // be stored.
            c.signs.prefix = clean_text(c.signs.prefix);
            c.signs.suffix = clean_text(c.signs.suffix);
            chart_signs(style, std::move(c.signs));
          },
          [&](C::TypeText& c) { type_text(data, style, std::move(c)); },
          [&](C::Other& c) { set_other(data, style, c.from); },
      },
      command.command);
}

// Unlike apply_command_to_model, this visitor ends in a catch-all, so a command without a handler
// compiles and silently does nothing. The typed lambdas win over the generic one whenever both
// fit.
void apply_axes_command(Style& style, ChartCommand command) {
  using namespace model_commands;
  using C = ChartCommand;
  Axes& axes = style.axes;
  std::visit(Overloaded{
                 [&](C::AxisRight& c) { axes.right = c.on; },
                 [&](C::Ticks& c) { axes.ticks = c.ticks; },
                 [&](C::AxisTitle& c) { axes.title = trimmed(clean_text(c.title)); },
                 [&](C::SecondAxis& c) {
                   // Removing first serves both directions: switching off is then done, and
                   // switching on can't list the series twice.
                   remove_all(axes.second, c.series);
                   if (c.on) {
                     insert_sorted(axes.second, c.series);
                     // A second axis also turns the value axis on. Removing the series later
                     // doesn't turn it off again.
                     style.value_axis = true;
                   }
                   // With no series left on the second axis, its fixed scale would have nothing to
                   // apply to.
                   if (axes.second.empty()) axes.second_scale.reset();
                 },
                 [&](C::SecondScale& c) {
                   if (usable_range(c.range)) axes.second_scale = c.range;
                 },
                 [&](C::Break& c) {
                   if (finite_cut(c.cut)) axes.cut = c.cut;
                 },
                 [&](C::TickSpacing& c) {
                   // A spacing that is not a finite number could not be stored.
                   if (c.spacing && *c.spacing > 0 && std::isfinite(*c.spacing)) {
                     axes.spacing = c.spacing;
                   } else {
                     // A missing, zero, negative or non-finite spacing clears the stored one,
                     // whereas a bad scale leaves the old scale in place.
                     axes.spacing.reset();
                   }
                 },
                 [&](C::Upright& c) { axes.upright = c.on; },
                 [&](C::CategoryBreak& c) {
                   // The same remove-then-insert order as for the second axis keeps the gaps
                   // sorted and without duplicates.
                   remove_all(axes.gaps, c.after);
                   if (c.on) insert_sorted(axes.gaps, c.after);
                 },
                 [&](C::DateAxis& c) { axes.date = c.date; },
                 [](auto&) {},
             },
             command.command);
}

// Typed texts refer to annotations by index, so the two lists must change together; erasing from
// style.annotations directly would leave texts on the wrong annotation.
void remove_annotation(Style& style, std::size_t position) {
  if (position >= style.annotations.size()) return;
  style.annotations.erase(style.annotations.begin() + static_cast<std::ptrdiff_t>(position));
  // Must run before the shift below. After removing 1, the text on 2 becomes 1, and erasing
  // afterwards would delete it as well.
  std::erase_if(style.typed, [&](const TypedText& typed) {
    const auto* on = std::get_if<TextAt::Annotation>(&typed.at.kind);
    return on != nullptr && on->index == position;
  });
  for (TypedText& typed : style.typed) {
    auto* on = std::get_if<TextAt::Annotation>(&typed.at.kind);
    if (on != nullptr && on->index > position) --on->index;
  }
}

// Carries colours, formats, annotations, typed texts and moved labels over to the new series
// positions, and drops those whose series has none. The threshold must be the smallest active
// count, as set_other works it out.
void reindex_for_other(Style& style, OtherSetting before, OtherSetting after,
                       std::uint64_t threshold) {
  using namespace model_commands;
  const auto follow = [&](std::uint64_t series) {
    return reindexed(series, before, after, threshold);
  };

  // Colours: the new "Other" position may lie past the old list's end.
  {
    std::size_t length = style.colors.size();
    // Makes room for the new "Other" position: a list of 3 with a new count of 5 grows to 6.
    if (after.active && after.count + 1 >= length)
      length = static_cast<std::size_t>(after.count + 1);
    std::vector<std::optional<Paint>> colors(length);
    for (std::size_t s = 0; s < style.colors.size(); ++s) {
      if (const auto to = follow(s); to && *to < length)
        colors[static_cast<std::size_t>(*to)] = style.colors[s];
    }
    // Trailing positions without a colour carry nothing, so the spare room made above goes again
    // if it wasn't used.
    while (!colors.empty() && !colors.back())
      colors.pop_back();
    style.colors = std::move(colors);
  }

  // The test also rewrites the index of each entry it keeps. erase_if calls it once per entry, so
  // no index is moved twice. Elements not tied to a series pass through unchanged.
  std::erase_if(style.formats, [&](auto& entry) {
    return std::visit(
        [&](auto& element) {
          using T = std::decay_t<decltype(element)>;
          if constexpr (std::is_same_v<T, Element::Series> || std::is_same_v<T, Element::Point> ||
                        std::is_same_v<T, Element::Labels>) {
            const auto to = follow(element.series);
            if (!to) return true;
            element.series = *to;
          }
          return false;
        },
        entry.first.kind);
  });

  // Annotations tied to series follow them; the typed texts on annotations follow the list.
  std::vector<std::optional<std::uint64_t>> new_position(style.annotations.size());
  std::vector<Annotation> kept;
  for (std::size_t i = 0; i < style.annotations.size(); ++i) {
    Annotation annotation = style.annotations[i];
    bool removed = false;
    const auto apply = [&](std::uint64_t& series) {
      const auto to = follow(series);
      if (to) {
        series = *to;
      } else {
        removed = true;
      }
    };
    std::visit(
        [&](auto& kind) {
          using T = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<T, Annotation::LevelDifference> ||
                        std::is_same_v<T, Annotation::Connector>) {
            // Both ends must survive: losing either series removes the whole annotation.
            apply(kind.from_series);
            apply(kind.to_series);
          } else if constexpr (std::is_same_v<T, Annotation::SeriesConnector>) {
            apply(kind.series);
          }
        },
        annotation.kind);
    if (removed) continue;
    // The size before the push is the entry's new index. If the second of three annotations goes,
    // the positions read 0, none, 1.
    new_position[i] = kept.size();
    kept.push_back(std::move(annotation));
  }
  style.annotations = std::move(kept);

  std::erase_if(style.typed, [&](TypedText& typed) {
    if (auto* on = std::get_if<TextAt::Annotation>(&typed.at.kind)) {
      // A text on an annotation goes by the position table and not by series, and is dropped along
      // with its annotation.
      if (on->index >= new_position.size() || !new_position[static_cast<std::size_t>(on->index)])
        return true;
      on->index = *new_position[static_cast<std::size_t>(on->index)];
      return false;
    }
    // std::get throws on any alternative but Label, so every other kind of target has to be dealt
    // with above this line.
    auto& label = std::get<TextAt::Label>(typed.at.kind);
    const auto to = follow(label.series);
    if (!to) return true;
    label.series = *to;
    return false;
  });

  // Only the series index changes; the label's stored offset and value stay as they were.
  std::erase_if(style.moved, [&](MovedLabel& moved) {
    const auto to = follow(moved.series);
    if (!to) return true;
    moved.series = *to;
    return false;
  });
}

}  // namespace chart

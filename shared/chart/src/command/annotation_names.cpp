// The display names of a chart's annotations.
#include "chart/annotation_names.h"

#include <fmt/format.h>

#include <string_view>
#include <type_traits>
#include <variant>

namespace chart {

namespace {

// The dash is spelled as its three UTF-8 bytes, so the text does not depend on the encoding the
// source is read in.
constexpr std::string_view name_dash = "\xE2\x80\x93";  // U+2013, no blanks around it

// An index past the end gives an empty text and not a read outside the vector, so a span with one
// bad end still gets its dash and its other name.
std::string category_name(const ChartData& data, std::uint64_t index) {
  return index < data.categories.size() ? data.categories[index] : std::string();
}

std::string series_name(const ChartData& data, std::uint64_t index) {
  return index < data.series.size() ? data.series[index].name : std::string();
}

std::string category_span(const ChartData& data, std::uint64_t from, std::uint64_t to) {
  return category_name(data, from) + std::string(name_dash) + category_name(data, to);
}

// Fixed notation with six decimals, trailing zeros and then a trailing point removed.
std::string line_value_text(double value) {
  // 2.5 becomes "2.500000" and then "2.5"; 100 becomes "100.000000", then "100." and at last
  // "100".
  std::string text = fmt::format("{:.6f}", value);
  // Zeros may be cut only behind a point. The texts for infinity and not-a-number have none and
  // pass through unchanged.
  if (text.find('.') != std::string::npos) {
    while (text.ends_with('0'))
      text.pop_back();
    if (text.ends_with('.')) text.pop_back();
  }
  // A tiny negative value such as -0.0000001 is rounded to "-0.000000" and cut down to "-0". The
  // test matches only that short form, so it has to follow the cutting.
  if (text == "-0") text = "0";
  return text;
}

// The series a series-bound name is told apart by; none for the kinds whose name is final.
std::optional<std::uint64_t> named_series(const Annotation& annotation) {
  using A = Annotation;
  return std::visit(
      [](const auto& a) -> std::optional<std::uint64_t> {
        using T = std::decay_t<decltype(a)>;
        // base_name leaves the series out of the text for these kinds; annotation_label adds it
        // from the index returned here.
        if constexpr (std::is_same_v<T, A::Cagr> || std::is_same_v<T, A::Difference> ||
                      std::is_same_v<T, A::Level> || std::is_same_v<T, A::Value> ||
                      std::is_same_v<T, A::Average>) {
          return a.series;
        } else if constexpr (std::is_same_v<T, A::Break> || std::is_same_v<T, A::Gap>) {
          return 0;
        } else {
          // Level differences and connectors already carry their series suffix from base_name, so
          // an index here would give them a second one.
          return std::nullopt;
        }
      },
      annotation.kind);
}

std::string base_name(const Annotation& annotation, const ChartData& data) {
  using A = Annotation;
  return std::visit(
      [&](const auto& a) -> std::string {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, A::Totals>) {
          return "Totals";
        } else if constexpr (std::is_same_v<T, A::Cagr>) {
          return "CAGR " + category_span(data, a.from, a.to);
        } else if constexpr (std::is_same_v<T, A::Difference>) {
          switch (a.mode) {
            case DifferenceMode::absolute:
              return "Difference " + category_span(data, a.from, a.to);
            case DifferenceMode::percent:
              return "Difference in % " + category_span(data, a.from, a.to);
            case DifferenceMode::percent_back:
              // The ends change places: with from at 2019 and to at 2021 the name ends in
              // "2021–2019", where the plain percent mode gives "2019–2021".
              return "Difference in % " + category_span(data, a.to, a.from);
          }
          return {};
        } else if constexpr (std::is_same_v<T, A::Level>) {
          return "Line at " + category_name(data, a.at);
        } else if constexpr (std::is_same_v<T, A::Value>) {
          return "Line at " + line_value_text(a.value);
        } else if constexpr (std::is_same_v<T, A::Average>) {
          return "Average line";
        } else if constexpr (std::is_same_v<T, A::LevelDifference>) {
          const bool back = a.mode == DifferenceMode::percent_back;
          const std::string title =
              a.mode == DifferenceMode::absolute ? "Level difference" : "Level difference in %";
          // The title and the order of the categories follow the mode, but the series pair keeps
          // its from-to order in all modes.
          return title + " " +
                 (back ? category_span(data, a.to, a.from) : category_span(data, a.from, a.to)) +
                 series_pair_suffix(data, a.from_series, a.to_series);
        } else if constexpr (std::is_same_v<T, A::SeriesConnector>) {
          // Passing the same index twice makes the suffix a single name in brackets, not a pair.
          return "Series connectors" + series_pair_suffix(data, a.series, a.series);
        } else if constexpr (std::is_same_v<T, A::Connector>) {
          return "Connector " + category_span(data, a.from, a.to) +
                 series_pair_suffix(data, a.from_series, a.to_series);
        } else if constexpr (std::is_same_v<T, A::SeriesCagr>) {
          return "Series CAGRs " + category_span(data, a.from, a.to);
        } else if constexpr (std::is_same_v<T, A::Hundred>) {
          return "100% indicator";
        } else if constexpr (std::is_same_v<T, A::Break> || std::is_same_v<T, A::Gap>) {
          return "Break";
        } else if constexpr (std::is_same_v<T, A::Partition>) {
          return "Partition";
        } else if constexpr (std::is_same_v<T, A::SizeLegend>) {
          return "Size legend";
        } else {
          return "Series names";
        }
      },
      annotation.kind);
}

}  // namespace

std::string series_pair_suffix(const ChartData& data, std::uint64_t first, std::uint64_t second) {
  // A lone series needs no telling apart, and a waterfall gets no suffix whatever its series
  // count. Otherwise indices 0 and 1 of the series A and B give " (A–B)", and 0 and 0 give " (A)".
  if (data.series.size() < 2 || data.kind == ChartKind::waterfall) return {};
  if (first == second) return " (" + series_name(data, first) + ")";
  return " (" + series_name(data, first) + std::string(name_dash) + series_name(data, second) + ")";
}

std::string annotation_label(const Annotation& annotation, const ChartData& data) {
  std::string name = base_name(annotation, data);
  const auto series = named_series(annotation);
  const bool side_by_side = data.kind == ChartKind::clustered ||
                            data.kind == ChartKind::bar_clustered || data.kind == ChartKind::line;
  // The suffix needs a series-bound kind, one of the three chart kinds above and at least two
  // series. An index out of range leaves the bare name and is never used for a read.
  if (series && side_by_side && data.series.size() >= 2 && *series < data.series.size()) {
    name += " (" + data.series[*series].name + ")";
  }
  return name;
}

}  // namespace chart

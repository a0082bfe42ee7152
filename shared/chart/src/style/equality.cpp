// Chart equality. The model's records compare their members with ==, which already is the
// equality asked for: floats by value (a NaN equals nothing, 0 equals -0), texts by bytes,
// lists by length and then in order, optionals and variants by presence and content. The
// functions name the comparisons their callers make, and keep them in one place should a
// record ever gain a member that must not take part.
#include "chart/equality.h"

#include "chart/annotate.h"

namespace chart {

// Out of line: the comparison of the command variant's 43 alternatives is instantiated here once
// instead of in every file that includes chart/command.h (about 0.45 s of each such compile).
bool ChartCommand::Each::operator==(const Each& other) const {
  return commands == other.commands;
}

bool ChartCommand::operator==(const ChartCommand& other) const {
  return command == other.command;
}

bool format_eq(const Format& a, const Format& b) {
  return a == b;
}

bool element_eq(const Element& a, const Element& b) {
  return a == b;
}

bool command_eq(const ChartCommand& a, const ChartCommand& b) {
  return a == b;
}

bool data_eq(const ChartData& a, const ChartData& b) {
  return a.kind == b.kind && a.categories == b.categories && a.series == b.series &&
         a.totals == b.totals && a.scatter == b.scatter;
}

bool colors_eq(const std::vector<std::optional<Paint>>& a,
               const std::vector<std::optional<Paint>>& b) {
  return a == b;
}

bool moved_labels_eq(const std::vector<MovedLabel>& a, const std::vector<MovedLabel>& b) {
  return a == b;
}

bool typed_texts_eq(const std::vector<TypedText>& a, const std::vector<TypedText>& b) {
  return a == b;
}

bool fonts_eq(const std::shared_ptr<const ThemeFonts>& a,
              const std::shared_ptr<const ThemeFonts>& b) {
  if (!a || !b) return !a && !b;
  return a->major == b->major && a->minor == b->minor && a->families == b->families;
}

bool style_eq(const Style& a, const Style& b) {
  if (a.labels != b.labels || a.decimals != b.decimals || a.decimals_chosen != b.decimals_chosen ||
      a.separator != b.separator || a.value_axis != b.value_axis) {
    return false;
  }
  if (!colors_eq(a.colors, b.colors)) return false;
  if (a.magnitude != b.magnitude || a.gap != b.gap || a.legend != b.legend) return false;
  if (a.annotations.size() != b.annotations.size()) return false;
  for (std::size_t i = 0; i < a.annotations.size(); ++i) {
    if (!annotation_eq(a.annotations[i], b.annotations[i])) return false;
  }
  if (a.axis != b.axis || !moved_labels_eq(a.moved, b.moved) || a.axes != b.axes) return false;
  if (a.formats.size() != b.formats.size()) return false;
  for (std::size_t i = 0; i < a.formats.size(); ++i) {
    if (!element_eq(a.formats[i].first, b.formats[i].first) ||
        !format_eq(a.formats[i].second, b.formats[i].second)) {
      return false;
    }
  }
  return a.layout == b.layout && a.pie == b.pie && a.scatter == b.scatter && a.other == b.other &&
         typed_texts_eq(a.typed, b.typed);
}

}  // namespace chart

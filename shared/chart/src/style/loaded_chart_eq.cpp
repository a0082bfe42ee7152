// Whether two chart records are the same chart for the toolbar.
#include "chart/equality.h"
#include "chart/loaded_chart.h"

namespace chart {

// The numbers are compared with ==, so a NaN largest value or font size makes a record differ even
// from itself. The style and data comparisons come after the simple fields.
bool loaded_chart_eq(const LoadedChart& a, const LoadedChart& b) {
  if (a.has_tag != b.has_tag || a.legend_box != b.legend_box) return false;
  if (!(a.largest_value == b.largest_value) || a.data_edited != b.data_edited) return false;
  if (!(a.label_font_size == b.label_font_size) || a.kind != b.kind) return false;
  // The loop below indexes b.series by a's length, so the sizes must match first.
  if (a.series.size() != b.series.size()) return false;
  for (std::size_t i = 0; i < a.series.size(); ++i)
    if (a.series[i].name != b.series[i].name || !(a.series[i].color == b.series[i].color))
      return false;
  if (a.series_count != b.series_count || !style_eq(a.style, b.style)) return false;
  if (a.gap != b.gap || !data_eq(a.data, b.data) || !fonts_eq(a.fonts, b.fonts)) return false;
  return a.slot_a == b.slot_a && a.slot_b == b.slot_b;
}

}  // namespace chart

// The library's records, their factory for markup and the preview's colour mix.
#include "pane_ui/library_records.hpp"

#include <algorithm>
#include <cmath>

#include "pane_ui/record_list_model.hpp"

namespace pane_ui {
namespace {

// A channel value on 0 … 255 held there and rounded to the nearest whole one, an exact half
// going down.
int mix_channel(double value) {
  return static_cast<int>(std::ceil(std::clamp(value, 0.0, 255.0) - 0.5));
}

}  // namespace

QColor mix_colors(const QColor& a, const QColor& b, double weight) {
  const double p = std::isfinite(weight) ? std::clamp(weight, 0.0, 1.0) : 0.0;
  const double alpha_a = a.alpha() / 255.0;
  const double alpha_b = b.alpha() / 255.0;
  const double w = 2 * p - 1;
  const double delta = alpha_a - alpha_b;
  const double leaning = w * delta == -1 ? w : (w + delta) / (1 + w * delta);
  const double c = (leaning + 1) / 2;
  const auto channel = [c](int from_a, int from_b) {
    return mix_channel(from_a * c + from_b * (1 - c));
  };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                channel(a.blue(), b.blue()), mix_channel((alpha_a * p + alpha_b * (1 - p)) * 255));
}

ColorRoleRowData LibraryRecords::color_role_row(const QVariantMap& fields) const {
  return record_from_fields<ColorRoleRowData>(fields);
}

PreviewLook LibraryRecords::preview_look(const QVariantMap& fields) const {
  return record_from_fields<PreviewLook>(fields);
}

QObject* LibraryRecords::color_role_rows(const QVariantList& rows) const {
  return script_owned_model_of<ColorRoleRowData>(rows);
}

QColor LibraryRecords::mix(const QColor& a, const QColor& b, double weight) const {
  return mix_colors(a, b, weight);
}

}  // namespace pane_ui

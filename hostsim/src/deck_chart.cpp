// The native chart of a JSON deck's chart shape (format: hostsim/README.md).
#include <fmt/format.h>

#include "deck_chart.h"

namespace hostsim::detail {

namespace {

struct Bad {
  std::string message;
};

[[noreturn]] void bad(const std::string& where, std::string_view what) {
  throw Bad{fmt::format("{}: {}", where, what)};
}

double number(const json::Value& v, const std::string& where) {
  if (!v.is_number()) bad(where, "expected a number");
  return v.get<double>();
}

ChartBox box(const json::Value& v, const std::string& where) {
  if (!v.is_array() || v.size() != 4) bad(where, "expected [left, top, width, height]");
  return {static_cast<float>(number(v[0], where + "[0]")),
          static_cast<float>(number(v[1], where + "[1]")),
          static_cast<float>(number(v[2], where + "[2]")),
          static_cast<float>(number(v[3], where + "[3]"))};
}

void only(const json::Value& v, const std::string& where,
          std::initializer_list<std::string_view> keys) {
  if (!v.is_object()) bad(where, "expected an object");
  for (const auto& [key, value] : v.items()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
      bad(where, fmt::format("unknown field `{}`", key));
  }
}

ChartSeries series(const json::Value& v, const std::string& where) {
  only(v, where, {"name", "values", "type", "axis_group", "labels", "dragged"});
  ChartSeries s;
  if (v.contains("name")) {
    if (!v["name"].is_string()) bad(where + ".name", "expected a text");
    s.name = v["name"].get<std::string>();
  }
  if (!v.contains("values") || !v["values"].is_array()) bad(where + ".values", "expected a list");
  for (std::size_t i = 0; i < v["values"].size(); ++i) {
    const json::Value& value = v["values"][i];
    if (value.is_null())
      s.values.emplace_back();
    else
      s.values.emplace_back(number(value, fmt::format("{}.values[{}]", where, i)));
  }
  if (v.contains("type"))
    s.chart_type = static_cast<std::int32_t>(number(v["type"], where + ".type"));
  if (v.contains("axis_group"))
    s.axis_group = static_cast<std::int32_t>(number(v["axis_group"], where + ".axis_group"));
  s.points.resize(s.values.size());
  if (v.contains("labels")) {
    if (!v["labels"].is_boolean()) bad(where + ".labels", "expected true or false");
    s.has_labels = v["labels"].get<bool>();
    // Labels stand above their points, spread over the plot by the caller's chart area.
    for (std::size_t i = 0; i < s.points.size(); ++i) {
      s.points[i].has_label = s.has_labels;
      s.points[i].label = {40.0f + 60.0f * static_cast<float>(i), 30, 30, 14};
    }
  }
  if (v.contains("dragged")) {
    const json::Value& list = v["dragged"];
    if (!list.is_array()) bad(where + ".dragged", "expected a list of point numbers");
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::string at = fmt::format("{}.dragged[{}]", where, i);
      double n = number(list[i], at);
      if (n < 1 || n > static_cast<double>(s.points.size())) bad(at, "no such point");
      s.points[static_cast<std::size_t>(n) - 1].label_position = xl::LabelPositionCustom;
    }
  }
  return s;
}

}  // namespace

std::string read_native_chart(const json::Value& v, const std::string& where, NativeChart& chart) {
  try {
    only(v, where,
         {"type", "legend", "area", "plot", "gap_width", "categories", "series", "scale",
          "workbook_after"});
    if (v.contains("type"))
      chart.chart_type = static_cast<std::int32_t>(number(v["type"], where + ".type"));
    if (v.contains("legend")) {
      chart.has_legend = true;
      chart.legend = box(v["legend"], where + ".legend");
    }
    if (v.contains("area")) chart.area = box(v["area"], where + ".area");
    if (v.contains("plot")) chart.plot_inside = box(v["plot"], where + ".plot");
    if (v.contains("gap_width"))
      chart.gap_width = static_cast<std::int32_t>(number(v["gap_width"], where + ".gap_width"));
    if (v.contains("scale")) {
      const json::Value& s = v["scale"];
      if (!s.is_array() || s.size() != 2) bad(where + ".scale", "expected [minimum, maximum]");
      chart.value_scale.minimum = number(s[0], where + ".scale[0]");
      chart.value_scale.maximum = number(s[1], where + ".scale[1]");
      chart.value_scale.minimum_auto = chart.value_scale.maximum_auto = false;
    }
    if (v.contains("workbook_after"))
      chart.workbook_after_reads =
          static_cast<int>(number(v["workbook_after"], where + ".workbook_after"));
    if (v.contains("categories")) {
      const json::Value& c = v["categories"];
      if (!c.is_array()) bad(where + ".categories", "expected a list of texts");
      for (std::size_t i = 0; i < c.size(); ++i) {
        if (!c[i].is_string()) bad(fmt::format("{}.categories[{}]", where, i), "expected a text");
        chart.categories.push_back(c[i].get<std::string>());
      }
    }
    if (v.contains("series")) {
      if (!v["series"].is_array()) bad(where + ".series", "expected a list");
      for (std::size_t i = 0; i < v["series"].size(); ++i)
        chart.series.push_back(series(v["series"][i], fmt::format("{}.series[{}]", where, i)));
    }
  } catch (const Bad& b) {
    return b.message;
  }
  return {};
}

}  // namespace hostsim::detail

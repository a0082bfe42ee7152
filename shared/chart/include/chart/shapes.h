// The plot geometry a chart's annotations are laid out over, the shapes they become, and the
// edits that bring the shapes beside a chart in step with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "chart/model.h"

namespace chart {

// A value-axis break as the plot applies it: values from `from` to `to` take `room` units.
using ValueBreak = Squeeze;

// The plot of a chart on the slide, in points with y downward.
struct PlotGeometry {
  bool second_axis = false;
  NumberPair second_range{};
  std::optional<ValueBreak> value_break;
  std::optional<double> tick_spacing;
  std::optional<NumberPair> x_range;       // scatter and bubble charts
  std::vector<double> category_positions;  // 1-based category units; may be empty
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  double value_min = 0;
  double value_max = 0;
  std::uint64_t category_count = 0;
  bool horizontal = false;
  bool categories_on_edges = false;
  bool operator==(const PlotGeometry&) const = default;
};

struct TextBox {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  bool operator==(const TextBox&) const = default;
};

using PointList = std::vector<std::pair<double, double>>;

struct ShapeBody {
  // No member initialisers in the first alternative, so that the variant is default-constructible
  // inside the class; a default body value-initialises it (all zero).
  struct Text {
    std::string text;
    double x;
    double y;
    float size;
    bool horizontal;
    bool centred;
    std::uint8_t placement;
    bool operator==(const Text&) const = default;
  };
  struct Line {
    PointList points;
    float weight = 0;
    float tone = 0;
    bool start_arrow = false;
    bool end_arrow = false;
    bool level = false;
    bool operator==(const Line&) const = default;
  };
  struct Band {
    PointList points;
    bool operator==(const Band&) const = default;
  };
  struct Shade {
    PointList points;
    bool operator==(const Shade&) const = default;
  };
  using Variant = std::variant<Text, Line, Band, Shade>;
  Variant body;
  bool operator==(const ShapeBody&) const = default;
};

// One shape drawn for an annotation; `annotation` and `id` together identify it.
struct AnnotationShape {
  std::string id;
  Format format;
  ShapeBody body;
  Annotation annotation;
  bool operator==(const AnnotationShape&) const = default;
};

// One change to the shapes beside a chart.
struct PartEdit {
  struct Add {
    AnnotationShape shape;
    std::string tag_text;
    bool operator==(const Add&) const = default;
  };
  struct Update {
    AnnotationShape shape;
    std::optional<std::string> tag_text;  // none keeps the shape's tag
    std::int32_t shape_id = 0;
    bool format_changed = false;
    bool operator==(const Update&) const = default;
  };
  struct Delete {
    std::int32_t shape_id = 0;
    bool operator==(const Delete&) const = default;
  };
  using Variant = std::variant<Add, Update, Delete>;
  Variant edit;
  bool operator==(const PartEdit&) const = default;
};

// A text shape's text and box in slide points.
struct GroupText {
  std::string text;
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool operator==(const GroupText&) const = default;
};

// One shape of a chart's group other than its frame, as the host reads it: its text and box, or
// the points of a line or freeform shape.
struct GroupItem {
  std::string tag_text;  // the CORVELLA.PART text; possibly empty or not JSON
  std::variant<GroupText, PointList> content;
  std::int32_t shape_id = 0;
  bool operator==(const GroupItem&) const = default;
};

}  // namespace chart

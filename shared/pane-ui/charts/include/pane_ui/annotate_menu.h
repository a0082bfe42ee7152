// The annotate menu's program side: from the picker's state (`AnnotationMenuState`) to what the
// toolbar window's annotate card shows — the choice rows, the annotations on the chart, the
// series chips, the span caption and the live preview of the chart with the chosen annotation
// drawn as if added.
//
//   AnnotateMenuView view = annotate_menu_view(model.annotation);  // pure, for tests
//   annotate_menu_model(model.annotation, *model.window);         // the same, written
//
// The toolbar calls `annotate_menu_model` after every refresh and every callback of the panel.
// The preview is drawn in the preview area's own pixels (268 × 108); its paths are written as
// path commands with one decimal place and a blank after every letter and number.
#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/annotate.h"
#include "core/theme_colors.h"
#include "pane_ui/toolbar_model.h"

namespace pane_ui {

// ---- what the menu shows, as plain values ----

struct AnnotationChoiceRow {
  std::string label;
  std::string note;
  std::string value;  // the text the annotation would show; empty when none
  std::string icon;   // icon id
  bool on_chart = false;
  bool enabled = false;
  bool toggle = false;
  bool operator==(const AnnotationChoiceRow&) const = default;
};

struct ChartAnnotationRow {
  std::string icon;
  std::string label;
  std::string value;
  bool operator==(const ChartAnnotationRow&) const = default;
};

struct SeriesChoiceRow {
  std::string name;
  corvella::core::Rgb color{};
  bool operator==(const SeriesChoiceRow&) const = default;
};

struct PreviewBar {
  corvella::core::Rgb color{};
  double opacity = 1;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const PreviewBar&) const = default;
};

struct PreviewSlot {
  std::string name;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool selected = false;
  bool operator==(const PreviewSlot&) const = default;
};

struct PreviewLabel {
  std::string text;
  double x = 0;
  double y = 0;
  bool on_point = false;
  bool operator==(const PreviewLabel&) const = default;
};

struct AnnotationPreview {
  std::vector<PreviewBar> bars;
  std::vector<PreviewSlot> slot_rows;
  std::vector<PreviewLabel> labels;
  std::string series_path;
  corvella::core::Rgb series_color{0, 0, 0};
  std::string other_series_path;
  std::string strokes;
  std::string arrows;
  std::string highlight_strokes;
  std::string highlight_arrows;
  bool horizontal = false;
  bool operator==(const AnnotationPreview&) const = default;
};

struct AnnotateMenuView {
  bool value_tools = false;
  std::vector<AnnotationChoiceRow> rows;
  std::vector<ChartAnnotationRow> chart_rows;
  std::vector<SeriesChoiceRow> series_rows;
  std::uint64_t series = 0;
  std::string span_caption;
  std::string span_hint;
  AnnotationPreview preview;
  bool operator==(const AnnotateMenuView&) const = default;
};

// ---- the rules ----

// Two annotations are equal by variant and every field; numbers compare as numbers, so a NaN
// field makes them unequal (the chart engine's rule, shared with the chart's own checks).
using chart::annotation_eq;
// The annotation a choice stands for over the state's span and series; none for a value
// outside 0 to 9 or without a chart.
std::optional<chart::Annotation> choice_annotation(const AnnotationMenuState& state,
                                                   std::uint8_t choice);
// The chosen choice's annotation unless the chart already stores an equal one.
std::optional<chart::Annotation> preview_annotation(const AnnotationMenuState& state);

// The whole menu for the state's chart; an empty view without a chart.
AnnotateMenuView annotate_menu_view(const AnnotationMenuState& state);
// The preview of the chart in `facts` from `items` (its annotation items with `preview` added).
AnnotationPreview annotation_preview(const AnnotationMenuState& state, const ToolbarChart& facts,
                                     const std::vector<chart::AnnotationItem>& items,
                                     const std::optional<chart::Annotation>& preview);

// Rebuilds the menu and writes it into the window; nothing without a chart.
void annotate_menu_model(const AnnotationMenuState& state, ChartToolbarWindow& window);
// Writes the preview's rows, paths and flag into the window.
void draw_annotation_preview(const AnnotationMenuState& state, ChartToolbarWindow& window,
                             const ToolbarChart& facts,
                             const std::vector<chart::AnnotationItem>& items,
                             const std::optional<chart::Annotation>& preview);

// The path command text of a move or a line: "M 12.0 40.5 " (one decimal, a blank after each).
std::string path_command(char letter, double x, double y);

}  // namespace pane_ui

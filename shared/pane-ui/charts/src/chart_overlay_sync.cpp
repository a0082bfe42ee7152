#include "pane_ui/chart_overlay_sync.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <string>
#include <vector>

#include "pane_ui/record_list_model.hpp"

namespace pane_ui {
namespace {

QRectF overlay_rect_value(const chart::OverlayRect& r) {
  return {r.x, r.y, r.width, r.height};
}

QString overlay_text(const std::string& text) {
  return QString::fromStdString(text);
}

// Brings the list property `name` to `rows` in place, or gives it a new model.
template <class Row>
void update_overlay_rows(QObject* root, const char* name, std::vector<Row> rows) {
  auto* model =
      dynamic_cast<RecordListModel<Row>*>(root->property(name).template value<QObject*>());
  if (model == nullptr) {
    auto* fresh = new RecordListModel<Row>(std::move(rows), root);
    root->setProperty(name, QVariant::fromValue(static_cast<QObject*>(fresh)));
    return;
  }
  const int old_count = model->count();
  const int new_count = static_cast<int>(rows.size());
  for (int i = 0; i < new_count; ++i) {
    if (i < old_count)
      model->set_row(i, std::move(rows[static_cast<std::size_t>(i)]));
    else
      model->append(std::move(rows[static_cast<std::size_t>(i)]));
  }
  for (int i = old_count - 1; i >= new_count; --i)
    model->remove(i);
}

template <class From, class Row>
std::vector<Row> converted_rows(const std::vector<From>& from, Row (*convert)(const From&)) {
  std::vector<Row> rows;
  rows.reserve(from.size());
  for (const From& item : from)
    rows.push_back(convert(item));
  return rows;
}

void set_overlay_value(QObject* root, const char* name, const QVariant& value) {
  root->setProperty(name, value);
}

}  // namespace

OutlineRow outline_row_of(const chart::OverlayPathItem& item) {
  return {.commands = overlay_text(item.path),
          .draws_path = item.is_path,
          .emphasized = item.selected,
          .height = item.height,
          .unfilled = item.boxed,
          .width = item.width,
          .x = item.x,
          .y = item.y};
}

HandleRow handle_row_of(const chart::HandleRow& row) {
  return {.active = row.active, .flip = row.flip, .kind = row.kind, .x = row.x, .y = row.y};
}

OverlayRect overlay_rect_of(const chart::OverlayRect& rect) {
  return {.height = rect.height, .width = rect.width, .x = rect.x, .y = rect.y};
}

void write_overlay_view(const chart::OverlayView& v, QObject* root) {
  if (root == nullptr) return;
  const auto set = [root](const char* name, const QVariant& value) {
    set_overlay_value(root, name, value);
  };
  update_overlay_rows(root, "outline_rows", converted_rows(v.outline_rows, &outline_row_of));
  set("selection_box", overlay_rect_value(v.selection_box));
  set("selection_ghost_box", overlay_rect_value(v.selection_ghost_box));
  set("selection_accent", v.selection_accent);
  set("selection_visible", v.selection_visible);
  set("element_outline_path", overlay_text(v.element_outline_path));
  set("tip_x", v.tip_x);
  set("tip_y", v.tip_y);
  set("tip_below", v.tip_below);
  set("tip_title", overlay_text(v.tip_title));
  set("tip_label", overlay_text(v.tip_label));
  set("tip_swatch_color",
      QColor(v.tip_swatch_color.red, v.tip_swatch_color.green, v.tip_swatch_color.blue));
  set("tip_value", overlay_text(v.tip_value));
  set("tip_has_swatch", v.tip_has_swatch);
  set("tip_visible", v.tip_visible);
  set("toolbar_box", overlay_rect_value(v.toolbar_box));
  set("toolbar_visible", v.toolbar_visible);
  update_overlay_rows(root, "handle_rows", converted_rows(v.handle_rows, &handle_row_of));
  set("resize_box", overlay_rect_value(v.resize_box));
  set("resize_visible", v.resize_visible);
  set("nothing_selected", v.nothing_selected);
  set("plot_frame_path", overlay_text(v.plot_frame_path));
  set("feedback_box", overlay_rect_value(v.feedback_box));
  set("feedback_visible", v.feedback_visible);
  set("target_path", overlay_text(v.target_path));
  set("guide_path", overlay_text(v.guide_path));
  update_overlay_rows(root, "highlight_rows", converted_rows(v.highlight_rows, &overlay_rect_of));
  update_overlay_rows(root, "slot_rows", converted_rows(v.slot_rows, &overlay_rect_of));
  update_overlay_rows(root, "guide_rows", converted_rows(v.guide_rows, &overlay_rect_of));
  set("annotation_path", overlay_text(v.annotation_path));
  set("annotation_heads_path", overlay_text(v.annotation_heads_path));
  set("annotation_guide_path", overlay_text(v.annotation_guide_path));
  set("annotation_box", overlay_rect_value(v.annotation_box));
  set("annotation_box_visible", v.annotation_box_visible);
  update_overlay_rows(root, "warning_rows", converted_rows(v.warning_rows, &overlay_rect_of));
  set("active_slot_index", v.active_slot_index);
  set("target_box", overlay_rect_value(v.target_box));
  set("target_visible", v.target_visible);
  set("caption_x", v.caption_x);
  set("caption_y", v.caption_y);
  set("caption_anchor", v.caption_anchor);
  set("label_font_size", v.label_font_size);
  set("caption_text", overlay_text(v.caption_text));
  set("badge_x", v.badge_x);
  set("badge_y", v.badge_y);
  set("badge_text", overlay_text(v.badge_text));
  set("editor_x", v.editor_x);
  set("editor_y", v.editor_y);
  set("editor_width", v.editor_width);
  set("editor_text", overlay_text(v.editor_text));
  set("editor_all_selected", v.editor_all_selected);
  set("editor_invalid", v.editor_invalid);
  set("editor_visible", v.editor_visible);
}

}  // namespace pane_ui

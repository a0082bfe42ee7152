// The chart overlay's picture written into its window: every field of a `chart::OverlayView`
// copied into the `ChartOverlayWindow` property of the same name.
//
//   chart::sync_overlay_ui(overlay, view);
//   pane_ui::write_overlay_view(view, window->root());
//
// The row lists are brought to the view's rows in place: equal rows stay, changed rows are
// replaced, new rows appended and surplus rows removed one by one from the end, so the
// window's layers keep the instances of unchanged rows while a handle is dragged. A property
// that does not hold a record model of the row's kind yet gets a new one.
#pragma once

#include <QObject>

// The chart engine's records have a member named as one of the toolkit's keyword macros.
#pragma push_macro("slots")
#undef slots
#include "chart/overlay_view.h"
#pragma pop_macro("slots")
#include "pane_ui/chart_overlay_rows.h"

namespace pane_ui {

// The window's rows of the view's rows.
OutlineRow outline_row_of(const chart::OverlayPathItem& item);
HandleRow handle_row_of(const chart::HandleRow& row);
OverlayRect overlay_rect_of(const chart::OverlayRect& rect);

// Copies the whole view into the overlay window's root item.
void write_overlay_view(const chart::OverlayView& view, QObject* root);

}  // namespace pane_ui

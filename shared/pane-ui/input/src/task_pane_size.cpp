// The task pane window's size answer. The window row holds the main column and, while the format
// strip exists, the strip's 74 px beside it; the main column stacks the top bar, the update notice,
// the body (sized by the chat column in it), the notice banner while it exists and the status row.
// The height is asked at the window's preferred width, so a wrapping banner is measured at the
// width the column will really give it.
#include <QMetaObject>
#include <QVariant>

#include <algorithm>
#include <vector>

#include "pane_ui/box_items.hpp"
#include "pane_ui/task_pane_root.hpp"

namespace pane_ui {
namespace {

using layout::Constraint;
using layout::unbounded;

constexpr float top_bar_height = 36;
constexpr float status_row_height = 28;
constexpr float strip_width = 74;
constexpr float chat_header_height = 32;
// Below and above the composer area inside the chat column.
constexpr float composer_margin = 20;

float add_lengths(float a, float b) {
  return a >= unbounded - b ? unbounded : a + b;
}

// An element of the column whose height is fixed: its own constraint merged with an element's
// neutral values (stretch 1) and then pinned.
Constraint fixed_element(float size) {
  return Constraint{.min = size, .max = size, .preferred = size, .stretch = 1};
}

// A row of the frame laid out by a box: what the box reports; a missing row reports nothing.
Constraint box_constraint(const QQuickItem* item, Qt::Orientation orientation) {
  const auto* box = qobject_cast<const BoxLayoutItem*>(item);
  if (box == nullptr) return Constraint{};
  return orientation == Qt::Horizontal ? box->horizontal() : box->vertical();
}

QQuickItem* place_instance(const QQuickItem* place) {
  if (place == nullptr) return nullptr;
  return qvariant_cast<QQuickItem*>(place->property("item"));
}

// The window's own neutral values: it takes what it is given and never asks for more.
Constraint window_neutral(Constraint c) {
  c.max = std::min(c.max, unbounded);
  c.max_percent = std::min(c.max_percent, 100.0f);
  c.min = std::max(c.min, 0.0f);
  c.min_percent = std::max(c.min_percent, 0.0f);
  c.preferred = std::max(c.preferred, 0.0f);
  c.stretch = std::min(c.stretch, 0.0f);
  return c;
}

// The chat column: a 32 px header row, the conversation area and the composer area with its
// margins; only the conversation area may grow.
Constraint chat_column(const Constraint& message, float composer_height, const Constraint& header) {
  const float fixed_part = chat_header_height + composer_height + composer_margin;
  const float message_min = std::max(message.min, 0.0f);
  Constraint out;
  out.min = message_min + fixed_part;
  out.max = std::max(add_lengths(std::min(message.max, unbounded), fixed_part), out.min);
  out.preferred =
      std::max(message_min, std::min(std::max(message.preferred, 0.0f), message.max)) + fixed_part;
  out.stretch = std::min(header.stretch, 1.0f) + 1;
  return out;
}

}  // namespace

void TaskPaneRoot::set_frame(const QVariantMap& parts) {
  const auto item = [&](const char* name) {
    return qvariant_cast<QQuickItem*>(parts.value(QString::fromLatin1(name)));
  };
  frame_.header_row = item("header_row");
  frame_.update_row = item("update_row");
  frame_.status_row = item("status_row");
  frame_.notice = item("notice");
  frame_.strip = item("strip");
  frame_.chat = item("chat");
}

Constraint TaskPaneRoot::size_constraint(Qt::Orientation orientation) const {
  QQuickItem* notice = place_instance(frame_.notice);
  QQuickItem* strip = place_instance(frame_.strip);
  const bool update_shown = frame_.update_row && frame_.update_row->parentItem() &&
                            frame_.update_row->parentItem()->isVisible();

  // The main column across: each row's width needs, the body's neutral ones.
  std::vector<Constraint> rows;
  rows.push_back(layout::capped(box_constraint(frame_.header_row, Qt::Horizontal)));
  if (update_shown)
    rows.push_back(layout::capped(box_constraint(frame_.update_row, Qt::Horizontal)));
  rows.push_back(Constraint{.stretch = 1});
  if (notice)
    rows.push_back(layout::capped(BoxLayoutItem::cell_constraint(notice, Qt::Horizontal)));
  rows.push_back(layout::capped(box_constraint(frame_.status_row, Qt::Horizontal)));
  const Constraint column_width = layout::combine_across(rows, 0);

  std::vector<Constraint> window_row = {layout::capped(column_width)};
  if (strip) {
    Constraint cell = layout::capped(BoxLayoutItem::cell_constraint(strip, Qt::Horizontal));
    cell.min = cell.max = cell.preferred = strip_width;
    window_row.push_back(cell);
  }
  const Constraint width =
      window_neutral(layout::combine_along(window_row, 0, 0, layout::Alignment::stretch));
  if (orientation == Qt::Horizontal) return width;

  const float column_at = layout::solve(window_row, layout::Box{.size = width.preferred})[0].size;

  float composer_height = 0;
  // The composer keeps to the room it is left (its cards scroll, its text shrinks to a line):
  // the pane's least counts the composer's least, not the height its cards and lines ask now.
  if (frame_.chat)
    composer_height = float(frame_.chat->property("composer_least_height").toDouble());
  const Constraint chat =
      chat_column(Constraint{}, std::max(composer_height, 0.0f), Constraint{.stretch = 1});

  std::vector<Constraint> cells;
  cells.push_back(fixed_element(top_bar_height));
  cells.push_back(fixed_element(float(property("update_height").toDouble())));
  cells.push_back(
      Constraint{.min = chat.min, .max = chat.max, .preferred = chat.preferred, .stretch = 1});
  if (notice) {
    QVariant height;
    QMetaObject::invokeMethod(notice, "height_at", Q_RETURN_ARG(QVariant, height),
                              Q_ARG(QVariant, QVariant(double(column_at))));
    cells.push_back(fixed_element(float(height.toDouble())));
  }
  cells.push_back(fixed_element(status_row_height));
  Constraint height = layout::combine_along(cells, 0, 0, layout::Alignment::stretch);
  height.min_percent = 0;
  height.max_percent = 100;

  if (strip) {
    const Constraint own = layout::capped(BoxLayoutItem::cell_constraint(strip, Qt::Vertical));
    height.min = std::max(height.min, own.min);
    height.max = std::max(std::min(height.max, own.max), height.min);
    height.preferred =
        std::clamp(std::max(height.preferred, own.preferred), height.min, height.max);
  }
  height = window_neutral(height);
  height.min_percent = 0;
  height.max_percent = 100;
  return height;
}

}  // namespace pane_ui

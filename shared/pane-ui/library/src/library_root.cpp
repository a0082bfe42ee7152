#include "pane_ui/library_root.hpp"

#include <algorithm>

namespace pane_ui {

namespace {

// The right area is what the 500-wide left column leaves; the looks grid takes its 24 + 24
// margins, the 16 between its two columns and 10 for the scroll bar's room off that.
constexpr double looks_grid_inset = 500 + 48 + 16 + 10;

}  // namespace

LibraryRoot::LibraryRoot(QQuickItem* parent) : PlaceRoot(parent) {
  set_initial_width(1080);
  set_initial_height(700);
  set_chosen_component(-1);
  set_highlighted_look(-1);
  set_open_color_role(-1);
}

void LibraryRoot::set_color_roles(QAbstractItemModel* rows) {
  if (color_roles_ == rows) return;
  if (color_roles_) disconnect(color_roles_, &QObject::destroyed, this, nullptr);
  color_roles_ = rows;
  if (rows != nullptr)
    connect(rows, &QObject::destroyed, this, [this] { Q_EMIT color_roles_changed(); });
  Q_EMIT color_roles_changed();
}

void LibraryRoot::open_role_menu(int row, double y) {
  set_open_color_role(open_color_role() == row ? -1 : row);
  set_color_menu_y(y + 4);
}

void LibraryRoot::set_components(QAbstractItemModel* rows) {
  if (components_ == rows) return;
  if (components_) disconnect(components_, &QObject::destroyed, this, nullptr);
  components_ = rows;
  if (rows != nullptr)
    connect(rows, &QObject::destroyed, this, [this] { Q_EMIT components_changed(); });
  Q_EMIT components_changed();
}

void LibraryRoot::set_looks(QAbstractItemModel* rows) {
  if (looks_ == rows) return;
  if (looks_) disconnect(looks_, &QObject::destroyed, this, nullptr);
  looks_ = rows;
  if (rows != nullptr) connect(rows, &QObject::destroyed, this, [this] { Q_EMIT looks_changed(); });
  Q_EMIT looks_changed();
}

double LibraryRoot::look_preview_width() const {
  return (width() - looks_grid_inset) * 0.5;
}

double LibraryRoot::look_preview_height() const {
  return (width() - looks_grid_inset) * 0.225;
}

void LibraryRoot::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
  PlaceRoot::geometryChange(new_geometry, old_geometry);
  if (new_geometry.width() != old_geometry.width()) Q_EMIT look_preview_size_changed();
}

bool LibraryRoot::press_key(int key) {
  if (key == Qt::Key_Escape) {
    // An open colour menu takes the first Escape; only then does Escape close the window.
    if (open_color_role() >= 0)
      set_open_color_role(-1);
    else
      close();
    return true;
  }
  const int look_count = looks_ != nullptr ? looks_->rowCount() : 0;
  if (current_tab() != 0 || look_count == 0 || busy()) return false;
  int step = 0;
  if (key == Qt::Key_Left)
    step = -1;
  else if (key == Qt::Key_Right)
    step = 1;
  else
    return false;
  // A highlight out of range (the program's, or none) comes back into range here.
  const int next = std::max(std::min(highlighted_look() + step, look_count - 1), 0);
  set_highlighted_look(next);
  select_look(next);
  return true;
}

}  // namespace pane_ui

// LibraryRoot: the root item of the library window (LibraryWindow.qml is its body), from which the
// user picks a slide component, chooses how many items it holds and clicks one of its looks to put
// it on a new slide. The program fills the properties and answers the callbacks; the window keeps
// only interface state (the tab, the highlighted look, the open colour menu).
//
//   auto ui = pane_ui::UiWindow::create(u"LibraryWindow");
//   auto& library = *qobject_cast<pane_ui::LibraryRoot*>(ui->root());
//   library.set_components(&component_rows);          // RecordListModel<ComponentRow>
//   library.pick_component.set_handler([&](int index) { ... library.set_chosen_component(index); });
//
// Its conditional parts (the left column's, the right area's, the bottom bar's and the colour
// menu's) are `Place`s brought up to date by the update pass of `PlaceRoot`.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractItemModel>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "pane_ui/callback.hpp"
#include "pane_ui/global_property.hpp"
#include "pane_ui/library_records.hpp"
#include "pane_ui/place_root.hpp"

namespace pane_ui {

class LibraryRoot : public PlaceRoot {
  Q_OBJECT
  QML_ELEMENT
  using Self = LibraryRoot;
  // The size the program gives the native window when it makes it (1080 × 700); the window itself
  // never reads them.
  PANE_PROPERTY(double, initial_width)
  PANE_PROPERTY(double, initial_height)
  // 0 "Components", 1 "Colors & Styles"; set by the tab headers.
  PANE_PROPERTY(int, current_tab)
  // The library's components, rows of `ComponentRow`; a model destroyed while set reads as null.
  Q_PROPERTY(
      QAbstractItemModel* components READ components WRITE set_components NOTIFY components_changed)
  // The component whose looks are shown, -1 while none is chosen, and its name.
  PANE_PROPERTY(int, chosen_component)
  PANE_PROPERTY(QString, component_title)
  // The chosen component's look tiles, rows of `LookTileData`; their count bounds the arrow keys.
  Q_PROPERTY(QAbstractItemModel* looks READ looks WRITE set_looks NOTIFY looks_changed)
  // The highlighted look, moved by the Left and Right keys; -1: none.
  PANE_PROPERTY(int, highlighted_look)
  // The chosen component's item counts ("3", "4", ...), what the row calls them, and the one
  // chosen (linked both ways with the count row).
  PANE_PROPERTY(QStringList, count_choices)
  PANE_PROPERTY(QString, count_label)
  PANE_PROPERTY(int, picked_count)
  // A look is being put on a slide.
  PANE_PROPERTY(bool, busy)
  // A status or error message for the bottom bar.
  PANE_PROPERTY(QString, message)
  // Shown in the left column of "Colors & Styles" in place of the styles while not empty.
  PANE_PROPERTY(QString, template_notice)
  // The template's look holds changes: "Reset to template" is offered.
  PANE_PROPERTY(bool, look_modified)
  // The colour role whose colour menu is open (-1: none) and the menu's top edge in the window.
  PANE_PROPERTY(int, open_color_role)
  PANE_PROPERTY(double, color_menu_y)
  // Colors & Styles: the 60 theme colours and shades of the palette (opaque colours, row by row)
  // and their names ("Accent 1, lighter 40%").
  PANE_PROPERTY(QVariantList, palette_colors)
  PANE_PROPERTY(QStringList, palette_names)
  // The four colour roles, rows of `ColorRoleRowData`; a model destroyed while set reads as null.
  Q_PROPERTY(QAbstractItemModel* color_roles READ color_roles WRITE set_color_roles NOTIFY
                 color_roles_changed)
  // The corner radius in points (linked both ways with the Corners field), whether it is the
  // template's, and the template's own as a text ("6 pt"; empty: not known).
  PANE_PROPERTY_NOTIFY(double, corner_radius, corner_radius_edited)
  PANE_PROPERTY(bool, corners_automatic)
  PANE_PROPERTY(QString, corners_template_text)
  // 0 "Automatic", 1 "None", 2 "Small", 3 "Medium", 4 "Large"; the template's ("small").
  PANE_PROPERTY(int, shadow_choice)
  PANE_PROPERTY(QString, shadow_template_text)
  // 0 "Automatic", 1 "Outlines", 2 "Filled"; the template's ("filled").
  PANE_PROPERTY(int, panels_choice)
  PANE_PROPERTY(QString, panels_template_text)
  // The look the sample slide is drawn in.
  PANE_PROPERTY(pane_ui::PreviewLook, current_look)
  // The size of a look tile's preview: half of what the right area leaves beside its margins, at
  // 9 : 20; they follow the window's width.
  Q_PROPERTY(double look_preview_width READ look_preview_width NOTIFY look_preview_size_changed)
  Q_PROPERTY(double look_preview_height READ look_preview_height NOTIFY look_preview_size_changed)

 public:
  explicit LibraryRoot(QQuickItem* parent = nullptr);

  QAbstractItemModel* components() const { return components_; }
  void set_components(QAbstractItemModel* rows);
  Q_SIGNAL void components_changed();

  QAbstractItemModel* looks() const { return looks_; }
  void set_looks(QAbstractItemModel* rows);
  Q_SIGNAL void looks_changed();

  QAbstractItemModel* color_roles() const { return color_roles_; }
  void set_color_roles(QAbstractItemModel* rows);
  Q_SIGNAL void color_roles_changed();

  // A colour role's row was clicked, `y` its bottom edge in the window: the role's menu closes
  // when it is the open one and opens 4 below the row otherwise.
  Q_INVOKABLE void open_role_menu(int row, double y);

  double look_preview_width() const;
  double look_preview_height() const;
  Q_SIGNAL void look_preview_size_changed();

  // A key pressed in the window, as the toolkit's key code: Escape closes the colour menu, else
  // asks to close the window; Left and Right move the highlighted look on the Components tab while
  // there are looks and no work runs. Answers whether the key was taken (others pass on).
  Q_INVOKABLE bool press_key(int key);

  // The window asks to be closed (the Close button, Escape).
  PANE_CALLBACK(close, void)
  // Highlight the look with this index.
  PANE_CALLBACK(select_look, void, int)
  // Put the look with this index on a new slide after the current one.
  PANE_CALLBACK(insert_look, void, int)
  // A tab header was clicked (after `current_tab` took its index).
  PANE_CALLBACK(tab_changed, void, int)
  // Show the looks of the component with this index.
  PANE_CALLBACK(pick_component, void, int)
  // The item count at this index of `count_choices` was picked.
  PANE_CALLBACK(count_picked, void, int)
  // Drop the template's look changes (after the colour menu closed).
  PANE_CALLBACK(reset_to_template, void)
  // Colors & Styles: a shadow or panel option was clicked (its index, also the selected one).
  PANE_CALLBACK(shadow_picked, void, int)
  PANE_CALLBACK(panels_picked, void, int)
  // "Use the template's" was clicked under Corners.
  PANE_CALLBACK(use_template_corners, void)
  // The Corners field settled on a new value (typed, stepped or set by the program).
  PANE_CALLBACK(corner_radius_changed, void, double)
  // A colour was picked for a role from its menu: the palette column (theme colour 1 to 10) and
  // row (shade 0 to 5); column 0 is "Automatic".
  PANE_CALLBACK(pick_role_color, void, int, int, int)

 protected:
  void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;

 private:
  QPointer<QAbstractItemModel> components_;
  QPointer<QAbstractItemModel> looks_;
  QPointer<QAbstractItemModel> color_roles_;
};

}  // namespace pane_ui

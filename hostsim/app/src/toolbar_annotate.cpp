/*
 * Lets a run open the toolbar's annotate card and list its parts with their positions. The option
 * sets one process-wide flag, which the caller reads back; the card is then opened and filled, and
 * only after that can it be printed. Printing walks the visual item tree by object name and pairs
 * the nth item found with the nth row of the window's data.
 */
#include "toolbar_annotate.h"

#include <QQuickItem>
#include <QString>

#include <cstdio>
#include <functional>
#include <vector>

#include <CLI/CLI.hpp>

#include "pane_ui/annotate_menu.h"
#include "pane_ui/chart_toolbar_window.h"
#include "pane_ui/toolbar_model.h"

namespace hostsim_app {

namespace {

// The option parser keeps a reference to this flag, so it has to outlive the registration call; a
// function-local static does.
bool& annotate_flag() {
  static bool requested = false;
  return requested;
}

// Depth first, a parent before its children, and the search goes on below a match. The order
// matters: callers use an item's place in the result as its row index.
std::vector<QQuickItem*> annotate_items_named(QQuickItem* root, const QString& name) {
  std::vector<QQuickItem*> items;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
    for (QQuickItem* child : under->childItems()) {
      if (child->objectName() == name) items.push_back(child);
      walk(child);
    }
  };
  walk(root);
  return items;
}

// The position is mapped into the root's coordinates, while width and height are the item's own.
void print_annotate_box(const char* what, std::size_t index, const QString& text, QQuickItem* item,
                        QQuickItem* root) {
  const QPointF at = item->mapToItem(root, QPointF(0, 0));
  std::printf("hostsim:   %s %zu \"%s\" at %g,%g %gx%g\n", what, index, text.toStdString().c_str(),
              at.x(), at.y(), item->width(), item->height());
}

}  // namespace

void add_toolbar_annotate_option(CLI::App& cli) {
  cli.add_flag("--toolbar-annotate", annotate_flag(),
               "open the annotate card of the --toolbar-shot chart and print its category "
               "zones, choices and annotations with where they stand");
}

bool toolbar_annotate_requested() {
  return annotate_flag();
}

void open_toolbar_annotate(pane_ui::ToolbarModel& model) {
  if (!model.window) return;
  // The card is opened before it is filled, on the same window; a model without a window is left
  // alone.
  model.window->open_annotate_menu();
  pane_ui::annotate_menu_model(model.annotation, *model.window);
}

void print_annotate_menu(const pane_ui::ChartToolbarWindow& window) {
  QQuickItem* root = window.root();
  if (root == nullptr || window.open_panel() != 4) return;
  std::printf("hostsim: annotate card \"%s\" \"%s\":\n",
              window.text("annotate_title").toStdString().c_str(),
              window.text("annotate_hint").toStdString().c_str());
  const auto zones = annotate_items_named(root, QStringLiteral("preview_zone"));
  const auto& zone_rows = window.preview_bars();
  // Bounded by both lists, so an item without a row, or a row without an item, is left out rather
  // than read past the end.
  for (std::size_t i = 0; i < zones.size() && i < zone_rows.size(); ++i)
    print_annotate_box(zone_rows[i].picked ? "category (picked)" : "category", i,
                       zone_rows[i].category, zones[i], root);
  const auto choices = annotate_items_named(root, QStringLiteral("choice_button"));
  const auto& choice_rows = window.annotate_choices();
  for (std::size_t i = 0; i < choices.size() && i < choice_rows.size(); ++i) {
    const pane_ui::ToolbarMenuEntry& row = choice_rows[i];
    QString text = row.label;
    if (!row.side_text.isEmpty()) text += QStringLiteral(" · ") + row.side_text;
    // A disabled row with label A, side text B and reason C prints as "A · B (disabled: C)".
    if (!row.enabled) text += QStringLiteral(" (disabled: ") + row.reason + QStringLiteral(")");
    print_annotate_box("choice", i, text, choices[i], root);
  }
  const auto on_chart = annotate_items_named(root, QStringLiteral("annotate_on_chart_row"));
  const auto& on_chart_rows = window.annotations_on_chart();
  for (std::size_t i = 0; i < on_chart.size() && i < on_chart_rows.size(); ++i) {
    QString text = on_chart_rows[i].label;
    if (!on_chart_rows[i].detail.isEmpty()) text += QStringLiteral(" · ") + on_chart_rows[i].detail;
    print_annotate_box("on the chart", i, text, on_chart[i], root);
    // The remove button is the row's last 24 × 28, 2 in from its right end.
    const QPointF at = on_chart[i]->mapToItem(root, QPointF(on_chart[i]->width() - 26, 0));
    // For a row 300 wide at x 10 the button starts at 10 + 300 - 26 = 284 and ends at 308, 2 short
    // of the row's end.
    std::printf("hostsim:   remove %zu at %g,%g 24x28\n", i, at.x(), at.y());
  }
}

}  // namespace hostsim_app

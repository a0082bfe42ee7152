// The chart toolbar's annotate card in hostsim_app (--toolbar-annotate with --toolbar-shot): the
// card opened as the annotate action opens it, filled from the chart, and its parts printed with
// where they stand (the preview's category zones, the choice rows, the annotations on the chart
// and their remove buttons), so that --toolbar-click can pick a span, choose an annotation or
// take one off.
#pragma once

namespace pane_ui {
class ChartToolbarWindow;
struct ToolbarModel;
}  // namespace pane_ui

namespace CLI {
class App;
}  // namespace CLI

namespace hostsim_app {

void add_toolbar_annotate_option(CLI::App& cli);
bool toolbar_annotate_requested();
// Opens the card under the column's left edge and fills it from the model's chart.
void open_toolbar_annotate(pane_ui::ToolbarModel& model);
// Prints the open card's parts in window coordinates; nothing while it is closed.
void print_annotate_menu(const pane_ui::ChartToolbarWindow& window);

}  // namespace hostsim_app
